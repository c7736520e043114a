// IGES export options and their INI form: one export type is one section of the host's INI file.
#include "iges_options.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>
#include <string_view>

#include "app.h"
#include "dialog_support.h"
#include "platform/ini/ini_file.h"

namespace {

using pavo::platform::IniFile;

// Marks a key the section does not hold.
constexpr const char* kMissing = "XX_none_XX";

// Compares byte by byte, folding only ASCII A to Z to lower case, so "Iges_A" equals "iges_a" but
// bytes above 127 must match exactly; strings of different length are never equal.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}

// Returns null instead of throwing when the allocation fails; callers own the result and free it
// with delete[].
char* heapCopy(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The value as the host's fixed-size read buffer would hold it (capacity less the terminator).
std::string readKey(const IniFile& ini, const char* section, const char* key, size_t capacity) {
    // A missing key comes back as the kMissing marker. It is cut like any other value, so a
    // capacity of 500 keeps at most 499 characters.
    std::string v = ini.value(section, key, kMissing);
    if (v.size() > capacity - 1)
        v.resize(capacity - 1);
    return v;
}

// Numbers: white space first, then only digits, signs, "." and exponent letters; the C locale
// whatever the process runs in.
bool readNumber(const IniFile& ini, const char* section, const char* key, double* out) {
    // A number of 500 or more characters is cut to 499 before it is parsed.
    std::string v = readKey(ini, section, key, 500);
    if (equalsNoCase(v, kMissing))
        return false;
    // Only leading white space is skipped: "  1.5e3" parses as 1500, while "1.5 " or "1,5" fail
    // the character check below.
    size_t i = v.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos)
        return false;
    std::string rest = v.substr(i);
    // The character check lets through text such as "--" or "e". strtod then consumes nothing, so
    // the end test below rejects it.
    if (rest.find_first_not_of("0123456789+-.Ee") != std::string::npos)
        return false;
    // Made once and kept for the life of the process, so that a decimal comma in the user's locale
    // cannot change how "1.5" reads; if it cannot be made, plain strtod is used.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    double d = cLocale ? strtod_l(rest.c_str(), &end, cLocale) : std::strtod(rest.c_str(), &end);
    // Beyond the range of a double the scan gives infinity: unreadable, like any other junk.
    if (end == rest.c_str() || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

// Matching ignores case, so "YES", "On" and "f" all count. A missing key, an empty value or any
// other word, such as "maybe", returns the fallback.
int readFlag(const IniFile& ini, const char* section, const char* key, int fallback) {
    // With a capacity of 16, at most 15 characters are kept.
    std::string v = readKey(ini, section, key, 16);
    for (const char* yes : {"y", "yes", "true", "t", "1", "on"})
        if (equalsNoCase(v, yes))
            return 1;
    for (const char* no : {"n", "no", "false", "f", "0", "off"})
        if (equalsNoCase(v, no))
            return 0;
    return fallback;
}

// dst must have room for 100 chars. A null src leaves an empty string, and longer text is cut at
// 99 characters.
void copyText(char* dst, const char* src) {
    // 99 characters and the terminator.
    size_t n = 0;
    if (src)
        while (n < 99 && src[n])
            ++n;
    if (n)
        std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

// ---- CIgesOptions ----

CIgesOptions::CIgesOptions() : name(nullptr) {
    // Defaults go through the setters, so they are held to the same ranges as values read from an
    // INI file or copied.
    setIgesVersion(IGES_VERSION_5_2);
    setEol(EOL_CRLF);
    setScale(1.0);
    setHideDependentObjects(0);
    setDoublesUseE(0);
    setPointObjects(POINT_OBJECTS_116);
    setCurveMaxDegree(MAX_DEGREE_NO_LIMIT);
    setCompositeCurvesAsSingleBsplines(0);
    setSimplifyCurves(0);
    setFitRationalCurves(0);
    setClampCurveEndKnots(0);
    setUseParentLabelOnCurves(1);
    setForceBezierKnotsOnCurves(0);
    setFlagDependentCurvesAs03(0);
    setSurfaces(SURFACES_143);
    setPolySurfaces(POLY_SURFACES_NONE);
    setMaxSurfaceDegree(MAX_DEGREE_NO_LIMIT);
    setSolids(SOLIDS_SEPARATE_SURFACES);
    setMeshes(MESHES_SKIP);
    setSimplifySurfaces(0);
    setFitRationalSurfaces(0);
    setClampSurfaceEndKnots(0);
    setUseParentLabelOnSurfaces(1);
    setForceBezierKnotsOnSurfaces(0);
    setFlagDependentSurfacesAs03(0);
}

// Delegating first leaves name null, so the setName inside operator= has nothing stale to delete.
CIgesOptions::CIgesOptions(const CIgesOptions& other) : CIgesOptions() { *this = other; }

CIgesOptions::~CIgesOptions() { delete[] name; }

CIgesOptions& CIgesOptions::operator=(const CIgesOptions& other) {
    if (this == &other)
        return *this;
    // An unnamed source yields a heap copy of "" rather than a null name in the target.
    setName(other.name ? other.name : "");
    // Enum fields are read through their accessors and flag fields directly; every value passes
    // through its setter again.
    setIgesVersion(other.IgesVersion());
    setEol(other.Eol());
    setScale(other.scale);
    setHideDependentObjects(other.hideDependentObjects);
    setDoublesUseE(other.doublesUseE);
    setPointObjects(other.PointObjects());
    setCurveMaxDegree(other.CurveMaxDegree());
    setCompositeCurvesAsSingleBsplines(other.compositeCurvesAsSingleBsplines);
    setSimplifyCurves(other.simplifyCurves);
    setFitRationalCurves(other.fitRationalCurves);
    setClampCurveEndKnots(other.clampCurveEndKnots);
    setUseParentLabelOnCurves(other.useParentLabelOnCurves);
    setForceBezierKnotsOnCurves(other.forceBezierKnotsOnCurves);
    setFlagDependentCurvesAs03(other.flagDependentCurvesAs03);
    setSurfaces(other.Surfaces());
    setPolySurfaces(other.PolySurfaces());
    setMaxSurfaceDegree(other.MaxSurfaceDegree());
    setSolids(other.Solids());
    setMeshes(other.Meshes());
    setSimplifySurfaces(other.simplifySurfaces);
    setFitRationalSurfaces(other.fitRationalSurfaces);
    setClampSurfaceEndKnots(other.clampSurfaceEndKnots);
    setUseParentLabelOnSurfaces(other.useParentLabelOnSurfaces);
    setForceBezierKnotsOnSurfaces(other.forceBezierKnotsOnSurfaces);
    setFlagDependentSurfacesAs03(other.flagDependentSurfacesAs03);
    return *this;
}

// Passing the current pointer changes nothing. A null text clears the name and returns 1. A failed
// allocation also clears the name but returns 0, so the old name is lost in either case.
int CIgesOptions::setName(const char* text) {
    if (text == name)
        return 1;
    // Copy first: the text may point into the name being replaced.
    char* copy = nullptr;
    if (text && !(copy = heapCopy(text))) {
        delete[] name;
        name = nullptr;
        return 0;
    }
    delete[] name;
    name = copy;
    return 1;
}

void CIgesOptions::setIgesVersion(IGES_VERSION v) { igesVersion = v; }
// Keeps the value within 1..3: 0 becomes 1 and 7 becomes 3.
void CIgesOptions::setEol(EOL v) { eol = v <= 0 ? 1 : v > 3 ? 3 : v; }
// Scales below 1 become 1, so 0.5 is stored as 1.0 while 2.5 is kept.
void CIgesOptions::setScale(double v) { scale = v < 1.0 ? 1.0 : v; }
// These two store 0 or 1, while the flag setters further down keep any int as given:
// setSimplifyCurves(2) stores 2, and WriteToIni writes "Y" for it.
void CIgesOptions::setHideDependentObjects(int v) { hideDependentObjects = v != 0; }
void CIgesOptions::setDoublesUseE(int v) { doublesUseE = v != 0; }
void CIgesOptions::setPointObjects(POINT_OBJECTS v) {
    // Any value other than 116 or 106 falls back to 116.
    pointObjects = (v == 116 || v == 106) ? v : 116;
}
// Limits the degree to 0..5: 9 becomes 5 and -1 becomes 0.
void CIgesOptions::setCurveMaxDegree(MAX_DEGREE v) { curveMaxDegree = v < 0 ? 0 : v > 5 ? 5 : v; }
void CIgesOptions::setCompositeCurvesAsSingleBsplines(int v) { compositeCurvesAsSingleBsplines = v; }
void CIgesOptions::setSimplifyCurves(int v) { simplifyCurves = v; }
void CIgesOptions::setFitRationalCurves(int v) { fitRationalCurves = v; }
void CIgesOptions::setClampCurveEndKnots(int v) { clampCurveEndKnots = v; }
void CIgesOptions::setUseParentLabelOnCurves(int v) { useParentLabelOnCurves = v; }
void CIgesOptions::setForceBezierKnotsOnCurves(int v) { forceBezierKnotsOnCurves = v; }
void CIgesOptions::setFlagDependentCurvesAs03(int v) { flagDependentCurvesAs03 = v; }
void CIgesOptions::setSurfaces(SURFACES v) {
    surfaces = (v == 143 || v == 144 || v == 128) ? v : 143;
}
void CIgesOptions::setPolySurfaces(POLY_SURFACES v) { polySurfaces = (v == 0 || v == 402) ? v : 0; }
void CIgesOptions::setMaxSurfaceDegree(MAX_DEGREE v) {
    maxSurfaceDegree = v < 0 ? 0 : v > 5 ? 5 : v;
}
// Unlike the other enum setters, this one clamps instead of checking a list, so any value from 0
// to 402 is kept.
void CIgesOptions::setSolids(SOLIDS v) { solids = v < 0 ? 0 : v > 402 ? 402 : v; }
void CIgesOptions::setMeshes(MESHES v) { meshes = (v == 0 || v == 12 || v == 13) ? v : 0; }
void CIgesOptions::setSimplifySurfaces(int v) { simplifySurfaces = v; }
void CIgesOptions::setFitRationalSurfaces(int v) { fitRationalSurfaces = v; }
void CIgesOptions::setClampSurfaceEndKnots(int v) { clampSurfaceEndKnots = v; }
void CIgesOptions::setUseParentLabelOnSurfaces(int v) { useParentLabelOnSurfaces = v; }
void CIgesOptions::setForceBezierKnotsOnSurfaces(int v) { forceBezierKnotsOnSurfaces = v; }
void CIgesOptions::setFlagDependentSurfacesAs03(int v) { flagDependentSurfacesAs03 = v; }

// Any eol other than 2 or 3 prints as "CRLF".
const char* CIgesOptions::EolString() const {
    return eol == 2 ? "CR" : eol == 3 ? "LF" : "CRLF";
}

// When the checks fail, the function returns 0 and leaves every field as it was. The prefix test
// ignores case, so "IGES_Foo" passes. Once they pass, it always returns 1.
int CIgesOptions::ReadFromIni(const char* section, const char* iniFileName) {
    if (!section || !iniFileName || !*iniFileName || std::strlen(section) < 5 ||
        !equalsNoCase(std::string_view(section, 5), "iges_"))
        return 0;
    // A file that cannot be read reads as all defaults, like a missing one.
    IniFile ini;
    // The result of load is not checked.
    ini.load(iniFileName);
    const char* s = section;
    auto flag = [&](const char* key, int fallback) { return readFlag(ini, s, key, fallback); };

    // The section name becomes the type's name.
    setName(section);
    double number = 0;
    // Only a value that parses to exactly 5.3, as "5.3" or "5.30" do, selects 5.3. A missing key,
    // junk or "5.2" gives 5.2.
    setIgesVersion(readNumber(ini, s, "IgesVersion", &number) && number == 5.3 ? IGES_VERSION_5_3
                                                                              : IGES_VERSION_5_2);
    // A capacity of 19 keeps 18 characters. Matching ignores case, so "lf" selects LF, and
    // anything unknown gives CRLF.
    std::string eolText = readKey(ini, s, "EOL", 19);
    setEol(equalsNoCase(eolText, "LF") ? EOL_LF : equalsNoCase(eolText, "CR") ? EOL_CR : EOL_CRLF);
    // A read scale such as 0.25 is raised to 1 by setScale.
    setScale(readNumber(ini, s, "Scale", &number) ? number : 1.0);
    setHideDependentObjects(flag("HideDependentObjects", 0));
    setDoublesUseE(flag("DoublesUseE", 0));
    // Integer keys rely on the setters to replace values outside the allowed set, so "Points=5"
    // becomes 116.
    setPointObjects(static_cast<POINT_OBJECTS>(ini.intValue(s, "Points", 116)));
    setCurveMaxDegree(static_cast<MAX_DEGREE>(ini.intValue(s, "MaxCurveDegree", 0)));
    setCompositeCurvesAsSingleBsplines(flag("CurvesAsSingleBspline", 0));
    setSimplifyCurves(flag("SimplifyCurves", 0));
    setFitRationalCurves(flag("FitRationalCurves", 0));
    setClampCurveEndKnots(flag("ClampCurveEndKnots", 0));
    setUseParentLabelOnCurves(flag("UseParentLabelOnCurves", 1));
    setForceBezierKnotsOnCurves(flag("ForceBezierKnotsOnCurves", 0));
    setFlagDependentCurvesAs03(flag("FlagDependentCurvesAs03", 0));
    setSurfaces(static_cast<SURFACES>(ini.intValue(s, "Surfaces", 143)));
    setPolySurfaces(static_cast<POLY_SURFACES>(ini.intValue(s, "PolySurfaces", 0)));
    setMaxSurfaceDegree(static_cast<MAX_DEGREE>(ini.intValue(s, "MaxSurfaceDegree", 0)));
    setSolids(static_cast<SOLIDS>(ini.intValue(s, "Solids", 0)));
    std::string meshText = readKey(ini, s, "Meshes", 19);
    // Unlike EOL, this match is exact and case-sensitive: "106-12" selects that mode, while
    // "106-12 " or any other text gives skip.
    setMeshes(meshText == "106-12" ? MESHES_106_12 : meshText == "106-13" ? MESHES_106_13
                                                                          : MESHES_SKIP);
    setSimplifySurfaces(flag("SimplifySurfaces", 0));
    setFitRationalSurfaces(flag("FitRationalSurfaces", 0));
    setClampSurfaceEndKnots(flag("ClampSurfaceEndKnots", 0));
    setUseParentLabelOnSurfaces(flag("UseParentLabelOnSurfaces", 1));
    setForceBezierKnotsOnSurfaces(flag("ForceBezierKnotsOnSurfaces", 0));
    setFlagDependentSurfacesAs03(flag("FlagDependentSurfacesAs03", 0));
    return 1;
}

// Unlike ReadFromIni, the section's prefix is not checked. The file must load; otherwise nothing
// is written and 0 is returned.
int CIgesOptions::WriteToIni(const char* section, const char* iniFileName) {
    if (!section || !iniFileName || !*iniFileName)
        return 0;
    IniFile ini;
    if (!ini.load(iniFileName))
        return 0;
    auto yn = [](int v) { return v ? "Y" : "N"; };
    // Six decimals after up to 309 digits: the largest double printed in full.
    char scaleText[400];
    // A scale set to infinity by the host is written as what reading it back would give.
    const double scaleValue = std::isfinite(Scale()) ? Scale() : 1.0;
    // One byte is held back from to_chars, so the terminator always has room.
    auto res = std::to_chars(scaleText, scaleText + sizeof scaleText - 1, scaleValue,
                             std::chars_format::fixed, 6);
    *res.ptr = '\0';
    // These strings are built before the array because its string_views point into them and must
    // stay alive until the loop ends.
    const std::string points = std::to_string(pointObjects), maxCurve = std::to_string(curveMaxDegree),
                      surf = std::to_string(surfaces), poly = std::to_string(polySurfaces),
                      maxSurf = std::to_string(maxSurfaceDegree), sol = std::to_string(solids);
    // Keys are set in this order, so a refusal leaves the later keys as they were in the file.
    const std::pair<const char*, std::string_view> keys[] = {
        {"IgesVersion", igesVersion == 2 ? "5.3" : "5.2"},
        {"EOL", EolString()},
        {"Scale", scaleText},
        {"HideDependentObjects", yn(hideDependentObjects)},
        {"DoublesUseE", yn(doublesUseE)},
        {"Points", points},
        {"MaxCurveDegree", maxCurve},
        {"CurvesAsSingleBspline", yn(compositeCurvesAsSingleBsplines)},
        {"SimplifyCurves", yn(simplifyCurves)},
        {"FitRationalCurves", yn(fitRationalCurves)},
        {"ClampCurveEndKnots", yn(clampCurveEndKnots)},
        {"UseParentLabelOnCurves", yn(useParentLabelOnCurves)},
        {"ForceBezierKnotsOnCurves", yn(forceBezierKnotsOnCurves)},
        {"FlagDependentCurvesAs03", yn(flagDependentCurvesAs03)},
        {"Surfaces", surf},
        {"PolySurfaces", poly},
        {"MaxSurfaceDegree", maxSurf},
        {"Solids", sol},
        {"Meshes", meshes == 12 ? "106-12" : meshes == 13 ? "106-13" : "skip"},
        {"SimplifySurfaces", yn(simplifySurfaces)},
        {"FitRationalSurfaces", yn(fitRationalSurfaces)},
        {"ClampSurfaceEndKnots", yn(clampSurfaceEndKnots)},
        {"UseParentLabelOnSurfaces", yn(useParentLabelOnSurfaces)},
        {"ForceBezierKnotsOnSurfaces", yn(forceBezierKnotsOnSurfaces)},
        {"FlagDependentSurfacesAs03", yn(flagDependentSurfacesAs03)},
    };
    for (const auto& [key, value] : keys) {
        // When a key is refused, the keys already set are saved and 0 is returned.
        if (!ini.setValue(section, key, value)) {
            // Keys set before the refused one stay written.
            if (ini.modified())
                ini.save(iniFileName);
            return 0;
        }
    }
    // Returns 1 only when the save succeeds.
    return ini.save(iniFileName) ? 1 : 0;
}

// ---- CIgesHeader ----

CIgesHeader::CIgesHeader()
    : author{}, organization{}, senderID{}, receiverID{}, tolerance(0.0), units(-1),
      notesInStartSection(1), renderColorAsIgesColor(0), section(nullptr) {}

// Delegation zeroes the text arrays and nulls section first; each text is then cut to 99
// characters by copyText.
CIgesHeader::CIgesHeader(char* a, char* o, char* s, char* r, double tol, int u, int notes,
                         int color)
    : CIgesHeader() {
    setAuthor(a);
    setOrganization(o);
    setSenderID(s);
    setReceiverID(r);
    setTolerance(tol);
    setUnits(u);
    setNotesInStartSection(notes);
    setRenderColorAsIgesColor(color);
}

// operator= never copies section, so the copy constructor copies it separately; plain assignment
// keeps the target's own section.
CIgesHeader::CIgesHeader(const CIgesHeader& other) : CIgesHeader() {
    *this = other;
    setSection(other.section);
}

CIgesHeader::~CIgesHeader() { delete[] section; }

CIgesHeader& CIgesHeader::operator=(const CIgesHeader& other) {
    if (this == &other)
        return *this;
    setAuthor(other.author);
    setOrganization(other.organization);
    setSenderID(other.senderID);
    setReceiverID(other.receiverID);
    setTolerance(other.tolerance);
    setUnits(other.units);
    setNotesInStartSection(other.notesInStartSection);
    setRenderColorAsIgesColor(other.renderColorAsIgesColor);
    return *this;
}

void CIgesHeader::setAuthor(const char* text) { copyText(author, text); }
void CIgesHeader::setOrganization(const char* text) { copyText(organization, text); }
void CIgesHeader::setSenderID(const char* text) { copyText(senderID, text); }
void CIgesHeader::setReceiverID(const char* text) { copyText(receiverID, text); }

// A null or empty text leaves section null. The copy is made before the old text is freed, so text
// may point into it.
void CIgesHeader::setSection(const char* text) {
    if (text == section)
        return;
    char* copy = (text && *text) ? heapCopy(text) : nullptr;
    delete[] section;
    section = copy;
}

// ---- CIgesDlgControl ----

CIgesDlgControl::CIgesDlgControl()
    : names(nullptr), nameCount(0), initialised(0), currentName(nullptr), unitStyles(nullptr),
      unitStyleCount(0), defUnitStyle(-1), iniFileName(nullptr) {}

// The pointers are stored, not copied, and the destructor does not free them, so they must outlive
// the control. Without a header, defUnitStyle stays -1.
CIgesDlgControl::CIgesDlgControl(char* current, tagIGES_UNIT_STYLES* styles, int styleCount,
                                 char* ini, CIgesHeader* header)
    : CIgesDlgControl() {
    currentName = current;
    unitStyles = styles;
    unitStyleCount = styleCount;
    if (header)
        defUnitStyle = header->getUnits();
    iniFileName = ini;
    initialised = 1;
}

CIgesDlgControl::~CIgesDlgControl() = default;

// Copies every field except initialised, which keeps the target's value; the pointers end up
// shared between both controls.
CIgesDlgControl& CIgesDlgControl::operator=(const CIgesDlgControl& other) {
    names = other.names;
    nameCount = other.nameCount;
    currentName = other.currentName;
    unitStyles = other.unitStyles;
    unitStyleCount = other.unitStyleCount;
    defUnitStyle = other.defUnitStyle;
    iniFileName = other.iniFileName;
    return *this;
}

// The argument is ignored. When ensureApplication fails, nothing is shown.
void CIgesDlgControl::displayHelp(unsigned long) {
    if (!pavo::dialogs::ensureApplication())
        return;
    pavo::dialogs::messageBox(nullptr, QStringLiteral("Help not installed"), QString(),
                              QMessageBox::NoIcon);
}

// Both functions do nothing and always return 0.
int CIgesDlgControl::addName(const char*) { return 0; }
int CIgesDlgControl::deleteName(const char*) { return 0; }

// Stores the caller's array as given; the list reference is not changed.
void CIgesDlgControl::setNames(char**& list, int count) {
    names = list;
    nameCount = count;
}

void CIgesDlgControl::setUnitStyles(tagIGES_UNIT_STYLES* styles, int count) {
    unitStyles = styles;
    unitStyleCount = count;
}

char** CIgesDlgControl::getNames(int& count) const {
    count = nameCount;
    return names;
}

tagIGES_UNIT_STYLES* CIgesDlgControl::getUnitStyles(int& count) const {
    count = unitStyleCount;
    return unitStyles;
}
