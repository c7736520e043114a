// IGES export options: setter clamps, the INI form of an export type, and the owned strings of
// the option and header classes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "moravdialogs.h"
#include "support/pictures.h"
#include "support/text_files.h"

using pavo::testsupport::readTextFile;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

// Checks that an options object holds the defaults apart from Scale; the eighteen remaining
// getters are summed and expected to total 0, so with no negative values a pass means each of them
// is 0.
void expectDefaultsBut(const CIgesOptions& o, double scale) {
    EXPECT_EQ(o.IgesVersion(), 1);
    EXPECT_EQ(o.Eol(), 1);
    EXPECT_DOUBLE_EQ(o.Scale(), scale);
    EXPECT_EQ(o.PointObjects(), 116);
    EXPECT_EQ(o.Surfaces(), 143);
    EXPECT_EQ(o.UseParentLabelOnCurves(), 1);
    EXPECT_EQ(o.UseParentLabelOnSurfaces(), 1);
    EXPECT_EQ(o.HideDependentObjects() + o.DoublesUseE() + o.CurveMaxDegree() +
                  o.CompositeCurvesAsSingleBsplines() + o.SimplifyCurves() +
                  o.FitRationalCurves() + o.ClampCurveEndKnots() +
                  o.ForceBezierKnotsOnCurves() + o.FlagDependentCurvesAs03() +
                  o.PolySurfaces() + o.MaxSurfaceDegree() + o.Solids() + o.Meshes() +
                  o.SimplifySurfaces() + o.FitRationalSurfaces() + o.ClampSurfaceEndKnots() +
                  o.ForceBezierKnotsOnSurfaces() + o.FlagDependentSurfacesAs03(),
              0);
}

// Compares all twenty-four integer options as one vector, so a mismatch prints both full lists;
// Scale is a double and is left out, so callers check it on its own.
void expectSameOptions(const CIgesOptions& a, const CIgesOptions& b) {
    const auto all = [](const CIgesOptions& o) {
        return std::vector<int>{o.IgesVersion(), o.Eol(), o.HideDependentObjects(),
                                o.DoublesUseE(), o.PointObjects(), o.CurveMaxDegree(),
                                o.CompositeCurvesAsSingleBsplines(), o.SimplifyCurves(),
                                o.FitRationalCurves(), o.ClampCurveEndKnots(),
                                o.UseParentLabelOnCurves(), o.ForceBezierKnotsOnCurves(),
                                o.FlagDependentCurvesAs03(), o.Surfaces(), o.PolySurfaces(),
                                o.MaxSurfaceDegree(), o.Solids(), o.Meshes(),
                                o.SimplifySurfaces(), o.FitRationalSurfaces(),
                                o.ClampSurfaceEndKnots(), o.UseParentLabelOnSurfaces(),
                                o.ForceBezierKnotsOnSurfaces(), o.FlagDependentSurfacesAs03()};
    };
    EXPECT_EQ(all(a), all(b));
}

// Eol, CurveMaxDegree and Solids clamp to their nearest bound (Eol 0→1, 7→3; degree -2→0, 9→5;
// Solids -1→0, 999→402), while the point, surface, poly-surface and mesh setters keep their held
// value when given 5, 7 or 14.
TEST(IgesOptions, SetterClamps) {
    CIgesOptions o;
    expectDefaultsBut(o, 1.0);
    // A fresh object has no name at all: a null pointer, not an empty string.
    EXPECT_EQ(o.Name(), nullptr);
    o.setEol(static_cast<EOL>(0));
    EXPECT_EQ(o.Eol(), 1);
    o.setEol(static_cast<EOL>(7));
    EXPECT_EQ(o.Eol(), 3);
    o.setCurveMaxDegree(static_cast<MAX_DEGREE>(-2));
    EXPECT_EQ(o.CurveMaxDegree(), 0);
    o.setCurveMaxDegree(static_cast<MAX_DEGREE>(9));
    EXPECT_EQ(o.CurveMaxDegree(), 5);
    o.setSolids(SOLIDS_186);
    EXPECT_EQ(o.Solids(), 186);
    o.setSolids(static_cast<SOLIDS>(-1));
    EXPECT_EQ(o.Solids(), 0);
    o.setSolids(static_cast<SOLIDS>(999));
    EXPECT_EQ(o.Solids(), 402);
    // A scale of 0.25 leaves Scale at 1.0.
    o.setScale(0.25);
    EXPECT_DOUBLE_EQ(o.Scale(), 1.0);
    o.setPointObjects(static_cast<POINT_OBJECTS>(5));
    EXPECT_EQ(o.PointObjects(), 116);
    o.setSurfaces(static_cast<SURFACES>(5));
    EXPECT_EQ(o.Surfaces(), 143);
    o.setPolySurfaces(static_cast<POLY_SURFACES>(7));
    EXPECT_EQ(o.PolySurfaces(), 0);
    o.setMeshes(static_cast<MESHES>(14));
    EXPECT_EQ(o.Meshes(), 0);
    // The yes/no setters store any nonzero argument as 1.
    o.setSimplifyCurves(42);
    EXPECT_EQ(o.SimplifyCurves(), 1);
    o.setHideDependentObjects(9);
    EXPECT_EQ(o.HideDependentObjects(), 1);
    o.setEol(EOL_CRLF);
    EXPECT_STREQ(o.EolString(), "CRLF");
    o.setEol(EOL_CR);
    EXPECT_STREQ(o.EolString(), "CR");
    o.setEol(EOL_LF);
    EXPECT_STREQ(o.EolString(), "LF");
}

// setName copies its text, so editing the source buffer afterwards changes nothing, and a copy
// owns a separate buffer with the same text.
TEST(IgesOptions, NamesAreOwnedAndDeepCopied) {
    CIgesOptions a;
    std::string text = "IGES_Fine";
    EXPECT_EQ(a.setName(text.c_str()), 1);
    text[5] = 'X';
    EXPECT_STREQ(a.Name(), "IGES_Fine");
    // The argument is the object's own buffer, so setName has to copy it before it lets the old
    // text go.
    EXPECT_EQ(a.setName(a.Name()), 1);  // itself: unchanged
    EXPECT_STREQ(a.Name(), "IGES_Fine");
    a.setScale(3.0);
    CIgesOptions b(a);
    EXPECT_NE(b.Name(), a.Name());
    EXPECT_STREQ(b.Name(), "IGES_Fine");
    EXPECT_DOUBLE_EQ(b.Scale(), 3.0);
    CIgesOptions c;
    // Assigning from an unnamed source gives an empty name, while setName(nullptr) below gives a
    // null one.
    c = CIgesOptions();  // a source without name gives an empty name
    ASSERT_NE(c.Name(), nullptr);
    EXPECT_STREQ(c.Name(), "");
    EXPECT_EQ(c.setName(nullptr), 1);
    EXPECT_EQ(c.Name(), nullptr);
}

// One INI section body and the values expected after reading it; all other options are expected at
// their defaults.
struct ReadCase {
    const char* lines;  // key lines of section [IGES_T]
    double scale;
    int version, eol, hide, useParentCurves, meshes;
};

// Leading blanks after '=' are skipped, but trailing blanks or junk reject the value and leave the
// default ("Scale=2.5 " reads as 1.0); a scale below 1 is rejected and "4e1" reads as 40.
// IgesVersion maps "5.3"/"5.30" to 2 and anything else to 1. EOL names match in any case (CRLF 1,
// CR 2, LF 3), yes/no words likewise, and Meshes "106-12" and "106-13" give 12 and 13.
TEST(IgesOptions, ReadsTheFileForms) {
    const ReadCase cases[] = {
        {"Scale=2.5\n", 2.5, 1, 1, 0, 1, 0},
        {"Scale= \t2.5\n", 2.5, 1, 1, 0, 1, 0},
        {"Scale=2.5 \n", 1.0, 1, 1, 0, 1, 0},
        {"Scale=2.5x\n", 1.0, 1, 1, 0, 1, 0},
        {"Scale=\n", 1.0, 1, 1, 0, 1, 0},
        {"Scale=0.5\n", 1.0, 1, 1, 0, 1, 0},
        {"Scale=4e1\n", 40.0, 1, 1, 0, 1, 0},
        {"IgesVersion=5.30\n", 1.0, 2, 1, 0, 1, 0},
        {"IgesVersion=5.3\n", 1.0, 2, 1, 0, 1, 0},
        {"IgesVersion=5.2\n", 1.0, 1, 1, 0, 1, 0},
        {"IgesVersion=6\n", 1.0, 1, 1, 0, 1, 0},
        {"IgesVersion=five\n", 1.0, 1, 1, 0, 1, 0},
        {"EOL=lf\n", 1.0, 1, 3, 0, 1, 0},
        {"EOL=Cr\n", 1.0, 1, 2, 0, 1, 0},
        {"EOL=CRLF\n", 1.0, 1, 1, 0, 1, 0},
        {"EOL=LF \n", 1.0, 1, 1, 0, 1, 0},
        {"HideDependentObjects=YES\nUseParentLabelOnCurves=Off\n", 1.0, 1, 1, 1, 0, 0},
        {"HideDependentObjects=maybe\nUseParentLabelOnCurves=maybe\n", 1.0, 1, 1, 0, 1, 0},
        {"HideDependentObjects=xx_NONE_xx\n", 1.0, 1, 1, 0, 1, 0},
        {"Meshes=106-12\n", 1.0, 1, 1, 0, 1, 12},
        {"Meshes=106-13\n", 1.0, 1, 1, 0, 1, 13},
        {"Meshes=106-12 \n", 1.0, 1, 1, 0, 1, 0},
        {"Meshes=skip\n", 1.0, 1, 1, 0, 1, 0},
    };
    ScratchDir dir;
    const std::string ini = dir.file("iges.ini");
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.lines);
        writeTextFile(ini, std::string("[IGES_T]\n") + c.lines);
        CIgesOptions o;
        // No case holds a Solids key, so expecting 0 afterwards shows that reading resets every
        // missing key instead of keeping the held value.
        o.setSolids(SOLIDS_184);  // a missing key gives the default, whatever was held
        ASSERT_EQ(o.ReadFromIni("IGES_T", ini.c_str()), 1);
        EXPECT_DOUBLE_EQ(o.Scale(), c.scale);
        EXPECT_EQ(o.IgesVersion(), c.version);
        EXPECT_EQ(o.Eol(), c.eol);
        EXPECT_EQ(o.HideDependentObjects(), c.hide);
        EXPECT_EQ(o.UseParentLabelOnCurves(), c.useParentCurves);
        EXPECT_EQ(o.Meshes(), c.meshes);
        EXPECT_EQ(o.Solids(), 0);
    }
}

// Section lookup ignores case ("IgEs_FINE" finds "[iges_fine]") and the name is stored as the
// caller wrote it. Values read pass the setter rules: Solids=999 ends as 402 and "12abc" for the
// curve degree ends as 5, while Points=5 leaves PointObjects at 116.
TEST(IgesOptions, OnlyScaleReadsAsDefaultsAndStoredValuesGoThroughSetters) {
    ScratchDir dir;
    const std::string ini = dir.file("iges.ini");
    writeTextFile(ini, "[iges_fine]\nScale=2.5\n[IGES_Odd]\nPoints=5\nSolids=999\nSurfaces=144\n"
                       "MaxCurveDegree=12abc\nPolySurfaces=402\n");
    CIgesOptions o;
    ASSERT_EQ(o.ReadFromIni("IgEs_FINE", ini.c_str()), 1);
    EXPECT_STREQ(o.Name(), "IgEs_FINE");
    expectDefaultsBut(o, 2.5);
    ASSERT_EQ(o.ReadFromIni("IGES_Odd", ini.c_str()), 1);
    EXPECT_EQ(o.PointObjects(), 116);
    EXPECT_EQ(o.Solids(), 402);
    EXPECT_EQ(o.Surfaces(), 144);
    EXPECT_EQ(o.CurveMaxDegree(), 5);
    EXPECT_EQ(o.PolySurfaces(), 402);
    // A missing file reads as all defaults.
    ASSERT_EQ(o.ReadFromIni("IGES_Odd", dir.file("none.ini").c_str()), 1);
    expectDefaultsBut(o, 1.0);
}

// "Fine" and the bare "IGES" are refused with 0, unlike "IGES_T" or "IGES_Odd" elsewhere; a null
// section or file is also refused. None of these reads touches the held name or scale, and a null
// file is refused even though a missing file reads as defaults.
TEST(IgesOptions, UnusableSectionOrFileChangesNothing) {
    ScratchDir dir;
    const std::string ini = dir.file("iges.ini");
    writeTextFile(ini, "[Fine]\nScale=2.5\n");
    CIgesOptions o;
    o.setName("IGES_keep");
    o.setScale(7.0);
    EXPECT_EQ(o.ReadFromIni("Fine", ini.c_str()), 0);
    EXPECT_EQ(o.ReadFromIni(nullptr, ini.c_str()), 0);
    EXPECT_EQ(o.ReadFromIni("IGES_Fine", nullptr), 0);
    EXPECT_EQ(o.ReadFromIni("IGES", ini.c_str()), 0);
    EXPECT_STREQ(o.Name(), "IGES_keep");
    EXPECT_DOUBLE_EQ(o.Scale(), 7.0);
}

TEST(IgesOptions, WriteThenReadGivesEqualOptionsInAnyLocale) {
    // Numbers must not follow a process locale with a decimal comma.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // If this locale is not installed, setlocale returns null and the test runs under the previous
    // one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    ScratchDir dir;
    const std::string ini = dir.file("iges.ini");
    // The file uses CRLF, while the options ask for LF; the written keys expected below end in
    // "\r\n", so the line ending follows the file and not the EOL option.
    const std::string before = "; host settings\r\n[Other]\r\nKeep = me\r\n[IGES_Fine]\r\n"
                               "Unknown=stays\r\n";
    writeTextFile(ini, before);
    ::chmod(ini.c_str(), 0640);
    CIgesOptions o;
    o.setIgesVersion(IGES_VERSION_5_3);
    o.setEol(EOL_LF);
    o.setScale(2.1234567);
    o.setDoublesUseE(1);
    o.setPointObjects(POINT_OBJECTS_106);
    o.setCurveMaxDegree(static_cast<MAX_DEGREE>(3));
    o.setClampCurveEndKnots(1);
    o.setUseParentLabelOnCurves(0);
    o.setSurfaces(SURFACES_128);
    o.setPolySurfaces(POLY_SURFACES_402);
    o.setSolids(SOLIDS_186);
    o.setMeshes(MESHES_106_13);
    o.setFlagDependentSurfacesAs03(1);
    ASSERT_EQ(o.WriteToIni("IGES_Fine", ini.c_str()), 1);

    const std::string text = readTextFile(ini);
    // rfind(before, 0) == 0 is a starts-with test: the comment line, the other section and the
    // unknown key all stay byte for byte, and the new keys come after them.
    EXPECT_EQ(text.rfind(before, 0), 0u) << text;
    // Six decimals with a point, not a comma: 2.1234567 rounds to "2.123457".
    EXPECT_NE(text.find("Scale=2.123457\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("IgesVersion=5.3\r\n"), std::string::npos);
    EXPECT_NE(text.find("Meshes=106-13\r\n"), std::string::npos);
    EXPECT_NE(text.find("UseParentLabelOnCurves=N\r\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // Writing keeps the file's permission bits at 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    CIgesOptions back;
    ASSERT_EQ(back.ReadFromIni("IGES_Fine", ini.c_str()), 1);
    // The locale is restored only after reading back, so the read is done under the comma locale
    // as well.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_DOUBLE_EQ(back.Scale(), 2.123457);
    expectSameOptions(back, o);
}

}  // namespace

// Section names holding ']' or a newline are refused with 0, and the file stays exactly as it was.
TEST(IgesOptions, RefusedSectionNameWritesNothingBadIntoTheFile) {
    ScratchDir dir;
    const std::string ini = dir.file("iges.ini");
    writeTextFile(ini, "[IGES_A]\nScale=2\n");
    CIgesOptions o;
    EXPECT_EQ(o.WriteToIni("IGES_]x", ini.c_str()), 0);
    EXPECT_EQ(o.WriteToIni("IGES_a\nb", ini.c_str()), 0);
    EXPECT_EQ(readTextFile(ini), "[IGES_A]\nScale=2\n");
}

// The constructor cuts a 150-character author down to 99 characters. Assignment copies every field
// except the section, which the target keeps; a copy constructor copies the section into its own
// buffer. setSection("") stores null, and passing its own null section keeps it null.
TEST(IgesHeader, TextsAreBoundedAndAssignmentKeepsTheSection) {
    const std::string longText(150, 'a');
    CIgesHeader h(const_cast<char*>(longText.c_str()), const_cast<char*>("Org"),
                  const_cast<char*>("S"), const_cast<char*>("R"), 0.01, 3, 0, 1);
    EXPECT_EQ(std::strlen(h.getAuthor()), 99u);
    EXPECT_STREQ(h.getOrganization(), "Org");
    EXPECT_EQ(h.getSection(), nullptr);
    CIgesHeader d;
    EXPECT_EQ(d.getUnits(), -1);
    EXPECT_EQ(d.getNotesInStartSection(), 1);
    EXPECT_EQ(d.getRenderColorAsIgesColor(), 0);
    EXPECT_STREQ(d.getAuthor(), "");
    d.setSection("IGES_Target");
    h.setSection("IGES_Source");
    d = h;
    EXPECT_STREQ(d.getSection(), "IGES_Target");
    EXPECT_STREQ(d.getOrganization(), "Org");
    EXPECT_DOUBLE_EQ(d.getTolerance(), 0.01);
    EXPECT_EQ(d.getUnits(), 3);
    EXPECT_EQ(d.getRenderColorAsIgesColor(), 1);
    CIgesHeader copy(h);  // a copy owns its own section
    EXPECT_STREQ(copy.getSection(), "IGES_Source");
    EXPECT_NE(copy.getSection(), h.getSection());
    d.setSection("");
    EXPECT_EQ(d.getSection(), nullptr);
    d.setSection(d.getSection());
    EXPECT_EQ(d.getSection(), nullptr);
}

// The control keeps the caller's pointers rather than copying them: the current name, unit table,
// names list and INI path come back as the same addresses. The default unit style comes from the
// header (2 here). An assigned copy reports isInitialised 0, and addName and deleteName on it
// return 0.
TEST(IgesDlgControl, ConstructorAndAssignment) {
    char current[] = "IGES_Fine";
    char ini[] = "/tmp/x.ini";
    IGES_UNIT_STYLES units[] = {{"Millimeters", 2}, {"Inches", 1}};
    CIgesHeader header;
    header.setUnits(2);
    CIgesDlgControl c(current, units, 2, ini, &header);
    EXPECT_EQ(c.isInitialised(), 1);
    EXPECT_EQ(c.getDefUnitStyle(), 2);
    EXPECT_EQ(c.getCurrentName(), current);
    int count = 0;
    EXPECT_EQ(c.getUnitStyles(count), units);
    EXPECT_EQ(count, 2);
    char* names[] = {current};
    char** list = names;
    c.setNames(list, 1);
    CIgesDlgControl d;
    EXPECT_EQ(d.getDefUnitStyle(), -1);
    d = c;
    EXPECT_EQ(d.isInitialised(), 0);
    EXPECT_EQ(d.getNames(count), names);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(d.getIniFileName(), ini);
    EXPECT_EQ(d.addName("IGES_x"), 0);
    EXPECT_EQ(d.deleteName("x"), 0);
}

// mdIgesDlg returns -1 when any of its three pointers is null.
TEST(IgesDialog, RefusesMissingArguments) {
    char mode[9] = "simple";
    CIgesDlgControl control;
    CIgesHeader header;
    EXPECT_EQ(mdIgesDlg(nullptr, &control, &header), -1);
    EXPECT_EQ(mdIgesDlg(mode, nullptr, &header), -1);
    EXPECT_EQ(mdIgesDlg(mode, &control, nullptr), -1);
}
