// Every export through the moravsetup stand-in engine, on small fixtures.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "setuputils/helpers.h"
#include "setuputils/ini_migration.h"
#include "setuputils/migration_fixture.h"
#include "setuputils/moravsetup_util.h"
#include "support/text_files.h"

using pavo::setuptest::callExport;
using pavo::setuptest::runEngine;
using pavo::testsupport::readTextFile;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

// The old file has LF endings, comment lines, a commented-out key, a duplicate Left, a quoted
// value with trailing spaces, a section the new file lacks (MyPlugin), NetworkDebug, and a section
// that both files have.
const char* const OLD_INI =
    "; old settings\n"
    "[Main Window]\n"
    "Left=10\n"
    "Title=\"Old Title\"  \n"
    ";Width=1=2\n"
    "Left=20\n"
    "[MyPlugin]\n"
    "; plugin comment\n"
    "Path=\"C:\\plugin\" ; not a comment\n"
    "\n"
    "[NetworkDebug]\n"
    "Trace=1\n"
    "[Shared Unlisted]\n"
    "Old=1\n";

// The new file has CRLF endings and names the listed section in lower case; the merge below still
// matches it to "Main Window".
const char* const NEW_INI =
    "[main window]\r\n"
    "Left=0\r\n"
    "Top=5\r\n"
    "\r\n"
    "[Shared Unlisted]\r\n"
    "New=2\r\n";

}  // namespace

TEST(SetupExports, MigrateINIFileCarriesSettingsOver) {
    ScratchDir dir;
    std::string oldIni = dir.file("old.ini"), newIni = dir.file("new.ini");
    writeTextFile(oldIni, OLD_INI);
    writeTextFile(newIni, NEW_INI);
    // The export runs in the separate engine binary, and its result is read from the lines the
    // engine prints.
    auto run = runEngine({"MigrateINIFile", oldIni + " " + newIni});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The expected text shows several things. A key added to a merged section takes the new file's
    // CRLF ending and goes after that section's last key, before its blank line. The appended
    // MyPlugin section keeps its LF lines and the comment inside it. The commented-out ";Width" is
    // not carried over.
    EXPECT_EQ(run.result, 1);
    // A listed section present in both is merged key by key (old values win, the first of a
    // duplicate key counts); an unlisted old section the new file lacks comes whole with its
    // comments; "NetworkDebug" and unlisted sections the new file has stay as they were.
    EXPECT_EQ(readTextFile(newIni),
              "[main window]\r\n"
              "Left=10\r\n"
              "Top=5\r\n"
              "Title=\"Old Title\"  \r\n"
              "\r\n"
              "[Shared Unlisted]\r\n"
              "New=2\r\n"
              "[MyPlugin]\n"
              "; plugin comment\n"
              "Path=\"C:\\plugin\" ; not a comment\n"
              "\n");
    // The backup holds the new file as it was before the merge, and the old file is left alone.
    EXPECT_EQ(readTextFile(newIni + ".bak"), NEW_INI);
    EXPECT_EQ(readTextFile(oldIni), OLD_INI);

    // Again: nothing left to change, nothing written.
    std::filesystem::remove(newIni + ".bak");
    // The backup was removed above, so its absence after this in-process call shows that an
    // unchanged merge writes nothing.
    std::string params = oldIni + " " + newIni;
    run = callExport(MigrateINIFile, params.c_str());
    EXPECT_EQ(run.result, 1);
    EXPECT_FALSE(std::filesystem::exists(newIni + ".bak"));
}

TEST(SetupExports, MigrateINIFileEdgeCases) {
    ScratchDir dir;
    std::string oldIni = dir.file("old.ini"), newIni = dir.file("new.ini");
    auto migrate = [](const std::string& params) {
        return callExport(MigrateINIFile, params.c_str());
    };
    // Missing old file: nothing copied, success, new file untouched.
    writeTextFile(newIni, NEW_INI);
    // When the old file is missing, the merge succeeds and the new file is unchanged.
    EXPECT_EQ(migrate(dir.file("none.ini") + " " + newIni).result, 1);
    EXPECT_EQ(readTextFile(newIni), NEW_INI);
    // Missing new file: made from the old one, no backup.
    writeTextFile(oldIni, OLD_INI);
    std::string fresh = dir.file("fresh.ini");
    // When the new file is missing, it is created from the old one without a backup, and
    // NetworkDebug is still left out.
    EXPECT_EQ(migrate(oldIni + " " + fresh).result, 1);
    EXPECT_NE(readTextFile(fresh).find("[MyPlugin]\n; plugin comment\n"), std::string::npos);
    EXPECT_EQ(readTextFile(fresh).find("NetworkDebug"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(fresh + ".bak"));
    // An unreadable new file (a folder) fails and writes nothing.
    EXPECT_EQ(migrate(oldIni + " " + dir.path()).result, 0);
    // Empty arguments and wrong counts.
    EXPECT_EQ(migrate("\"\" " + newIni).result, 0);
    // With a single argument the count check fails, and its box shows the export name with the
    // syntax indented below it.
    auto run = migrate(oldIni);
    EXPECT_EQ(run.result, 0);
    EXPECT_NE(run.err.find("MigrateINIFile\n    <OldIniFileName> <NewINIFileName>"),
              std::string::npos);
}

// The large fixture merged whole (its time is bench/setuputils_bench's BM_MigrateIniFile).
TEST(SetupExports, MigratingTenThousandLinesKeepsEverySetting) {
    ScratchDir dir;
    const pavo::setuptest::MigrationFixture fixture;
    writeTextFile(dir.file("old.ini"), fixture.oldText);
    writeTextFile(dir.file("new.ini"), fixture.newText);
    // This calls the library function directly, with no call block or argument parsing.
    ASSERT_TRUE(pavo::setuputils::migrateIniFile(dir.file("old.ini"), dir.file("new.ini")));
    std::string merged = readTextFile(dir.file("new.ini"));
    EXPECT_NE(merged.find("[Only Old]\nR0=1\n"), std::string::npos);
    // The new file has "Key1=new" in all 100 shared sections, since 1 is odd. The 62 listed
    // sections take the old value "old value ...", which leaves the 38 unlisted ones, numbers 62
    // to 99.
    size_t stale = 0;
    for (size_t at = merged.find("Key1=new"); at != std::string::npos;
         at = merged.find("Key1=new", at + 1))
        ++stale;
    EXPECT_EQ(stale, 38u);  // only in the unlisted sections both files have
}

// The CopyINIValue arguments are old file, new file, section, key and default.
TEST(SetupExports, CopyINIValueAndSection) {
    ScratchDir dir;
    std::string oldIni = dir.file("old.ini"), newIni = dir.file("new.ini");
    writeTextFile(oldIni, OLD_INI);
    writeTextFile(newIni, NEW_INI);
    const struct {
        std::string params;
        int result;
    } CASES[] = {
        {oldIni + " " + newIni + " \"Main Window\" Title dflt", 1},
        {oldIni + " " + newIni + " Absent Key \"the default\"", 1},
        {oldIni + " " + newIni + " \"Main Window\" Left \"\"", 0},  // empty default: nothing
        {"\"\" " + newIni + " A B C", 0},
    };
    bool first = true;
    for (const auto& c : CASES) {
        // The first case goes through the engine binary and the rest run in this process, so both
        // paths reach the same code.
        int result = first ? runEngine({"CopyINIValue", c.params}).result
                           : callExport(CopyINIValue, c.params.c_str()).result;
        EXPECT_EQ(result, c.result) << c.params;
        first = false;
    }
    EXPECT_EQ(readTextFile(newIni),
              "[main window]\r\nLeft=0\r\nTop=5\r\nTitle=\"Old Title\"  \r\n\r\n"
              "[Shared Unlisted]\r\nNew=2\r\n[Absent]\r\nKey=the default\r\n");

    // Section names match regardless of case. A section that is absent from the old file still
    // succeeds, and only two arguments gives 0.
    EXPECT_EQ(runEngine({"CopyINISection", oldIni + " " + newIni + " myplugin"}).result, 1);
    std::string nowhere = oldIni + " " + newIni + " Nowhere", two = oldIni + " " + newIni;
    EXPECT_EQ(callExport(CopyINISection, nowhere.c_str()).result, 1);
    EXPECT_EQ(callExport(CopyINISection, two.c_str()).result, 0);
    EXPECT_NE(readTextFile(newIni).find("[MyPlugin]\n; plugin comment\n"), std::string::npos);
}

TEST(SetupExports, ParsePathListLetters) {
    // This list has four non-empty lines, one, two, three and four. The empty line is not counted,
    // and the "\r" does not stay on "two".
    const std::string list = "\"one\ntwo\r\n\nthree\nfour\"";
    const struct {
        std::string letters;
        int result;
        const char* value;  // null: not set
    } CASES[] = {
        {"bc", 1, "two/three"}, {"CA", 1, "three"}, {"ACD", 1, "one/three/four"},
        {"a", 1, "one"},        {"E", 1, ""},       {"\"\"", 0, nullptr},
    };
    for (const auto& c : CASES) {
        std::string params = list + " " + c.letters + " PATHS";
        auto run = &c == CASES ? runEngine({"ParsePathList", params})
                               : callExport(ParsePathList, params.c_str());
        EXPECT_EQ(run.result, c.result) << c.letters;
        if (c.value) {
            ASSERT_EQ(run.changed.count("PATHS"), 1u) << c.letters << run.out;
            EXPECT_EQ(run.changed["PATHS"], c.value) << c.letters;
        } else {
            EXPECT_EQ(run.changed.count("PATHS"), 0u);
        }
    }
    std::string params = list + " B PATHS";
    // An existing value is replaced, not added to.
    auto existing = callExport(ParsePathList, params.c_str(), {"PATHS=before"});
    EXPECT_EQ(existing.changed["PATHS"], "two");
}

TEST(SetupExports, GlobalVariables) {
    ScratchDir dir;
    // runEngine takes the variable as NAME=VALUE for the child process, while the setenv below
    // covers the calls made in this process.
    std::string env = "PAVO_ATOM_DIR=" + dir.path();
    const struct {
        const char* exportName;
        const char* params;
        int result;
    } STEPS[] = {
        {"IsGlobalVar", "Setup Running", 0},
        {"AddGlobalVar", "Setup Running", 1},
        {"AddGlobalVar", "SETUP RUNNING", 0},
        {"IsGlobalVar", "setup running", 1},
        {"IsGlobalVar", "Setup", 0},
        {"DeleteGlobalVar", "Setup Running", 1},
        {"DeleteGlobalVar", "Setup Running", 1},
        {"IsGlobalVar", "Setup Running", 0},
        {"AddGlobalVar", nullptr, 1},
        {"IsGlobalVar", "$QXV$AUTORUN$", 1},
        {"DeleteGlobalVar", "", 1},
        {"IsGlobalVar", nullptr, 0},
    };
    ::setenv("PAVO_ATOM_DIR", dir.path().c_str(), 1);
    int (*const byName[])(pavo::setuputils::InstallerCallBlock*) = {AddGlobalVar, DeleteGlobalVar,
                                                                    IsGlobalVar};
    const char* const names[] = {"AddGlobalVar", "DeleteGlobalVar", "IsGlobalVar"};
    for (const auto& s : STEPS) {
        int result;
        // The first three steps run through the engine binary, and the rest call the exports in
        // this process.
        if (&s - STEPS < 3) {
            std::vector<std::string> args{s.exportName};
            if (s.params)
                args.push_back(s.params);
            result = runEngine(args, {env}).result;
        } else {
            int k = 0;
            while (std::strcmp(names[k], s.exportName) != 0) ++k;
            result = callExport(byName[k], s.params).result;
        }
        EXPECT_EQ(result, s.result) << s.exportName << " " << (s.params ? s.params : "(none)");
    }
    // No block at all: the default name.
    EXPECT_EQ(AddGlobalVar(nullptr), 1);
    // A null block also uses the default name, so Add creates it, Is finds it and Delete removes
    // it.
    EXPECT_EQ(IsGlobalVar(nullptr), 1);
    EXPECT_EQ(DeleteGlobalVar(nullptr), 1);
    ::unsetenv("PAVO_ATOM_DIR");
}

TEST(SetupExports, VersionQueries) {
    ScratchDir dir;
    std::string marked = dir.file("app"), data = dir.file("v.bin");
    // The data holds NUL-separated NAME=VALUE entries, and objcopy attaches them as a section to a
    // copy of /bin/true.
    static const char SECTION[] = "FileVersion=5.1.0.42\0ProductVersion=5.1\0SpecialBuild=beta";
    // sizeof keeps every embedded NUL and the final terminator; building the string from the
    // pointer alone would stop at the first NUL.
    writeTextFile(data, std::string(SECTION, sizeof SECTION));
    ASSERT_EQ(
        std::system(
            ("objcopy --add-section .pavonis_version=" + data + " /bin/true " + marked).c_str()),
        0);
    const struct {
        const char* exportName;
        std::string file;
        const char* value;  // null: the variable keeps "old"
    } CASES[] = {
        {"GetFileVersion", marked, "5.1.0.42"},
        {"GetProductVersion", marked, "5.1"},
        {"GetSpecialBuildDescription", marked, "beta"},
        {"GetFileVersion", "/bin/true", nullptr},
        {"GetProductVersion", dir.file("missing"), nullptr},
    };
    for (const auto& c : CASES) {
        std::string params = c.file + " VER";
        auto entry = std::strcmp(c.exportName, "GetFileVersion") == 0 ? GetFileVersion
                     : std::strcmp(c.exportName, "GetProductVersion") == 0
                         ? GetProductVersion
                         : GetSpecialBuildDescription;
        auto run = &c == CASES ? runEngine({c.exportName, params, "VER=old"})
                               : callExport(entry, params.c_str(), {"VER=old"});
        EXPECT_EQ(run.result, 0) << c.exportName;  // always 0
        if (c.value)
            EXPECT_EQ(run.changed["VER"], c.value) << c.exportName << " " << c.file;
        else
            EXPECT_EQ(run.changed.count("VER"), 0u) << c.exportName << " " << c.file;
    }
    // With only one argument the count check fails and shows the export's syntax.
    auto wrong = callExport(GetFileVersion, marked.c_str());
    EXPECT_NE(wrong.err.find("<Morav EXE path> <result variable>"), std::string::npos);
}

TEST(SetupExports, FolderQuestionWithoutADisplay) {
    ScratchDir dir;
    std::string args = "TI \"Install into <<FOLDER>>?\" second third";
    // A missing folder needs no question.
    std::string missingParams = dir.file("nothere") + " " + args;
    auto missing = callExport(IsMaindirOK, missingParams.c_str());
    EXPECT_EQ(missing.result, 1);
    EXPECT_EQ(missing.err, "");
    // An existing one is asked about on standard error and answered No, or Yes with --yes.
    auto no = runEngine({"IsMaindirOK", dir.path() + " " + args});
    EXPECT_EQ(no.result, 0);
    // The question is printed as "title: text" with <<FOLDER>> replaced by the path, followed by
    // each remaining argument on its own line. It is answered No unless --yes is given.
    EXPECT_EQ(no.err, "TI: Install into " + dir.path() + "?\nsecond\nthird\n");
    EXPECT_EQ(runEngine({"--yes", "IsMaindirOK", dir.path() + " " + args}).result, 1);
    std::string fourArgs = dir.path() + " TI a b";
    // Four arguments, one short, gives 0.
    EXPECT_EQ(callExport(IsMaindirOK, fourArgs.c_str()).result, 0);
}

// The pause asked for is the one waited for; a bad length waits not at all. The waiting itself
// is recorded, not done.
TEST(SetupExports, PauseForSeconds) {
    // The vector is static so that the lambdas below need no capture, because callExport takes a
    // plain function pointer.
    static std::vector<std::chrono::seconds> waits;
    const auto recordingPause = [](pavo::setuputils::InstallerCallBlock* block) {
        return pavo::setuputils::pauseForSeconds(
            block, [](std::chrono::seconds length) { waits.push_back(length); });
    };
    const struct {
        const char* parameters;
        int seconds;  // 0: refused
    } CASES[] = {
        {"\"  1  \"", 1}, {"+2", 2}, {"3600", 3600}, {"0", 0},     {"-1", 0},
        {"word", 0},       {"3601", 0}, {"2x", 0},   {"99999999999999999999", 0},
    };
    for (const auto& c : CASES) {
        waits.clear();
        auto run = callExport(recordingPause, c.parameters);
        if (c.seconds) {
            EXPECT_EQ(run.result, 1) << c.parameters;
            EXPECT_EQ(run.err, "") << c.parameters;
            EXPECT_EQ(waits, std::vector<std::chrono::seconds>{std::chrono::seconds(c.seconds)})
                << c.parameters;
        } else {
            EXPECT_EQ(run.result, 0) << c.parameters;
            EXPECT_EQ(run.err, "PauseForSeconds: Invalid number of seconds\n") << c.parameters;
            EXPECT_TRUE(waits.empty()) << c.parameters;
        }
    }
    // The export and the engine reach the same checks.
    EXPECT_EQ(callExport(PauseForSeconds, "word").result, 0);
    // "0" is refused, so the engine run never actually waits.
    EXPECT_EQ(runEngine({"PauseForSeconds", "0"}).result, 0);
}

TEST(SetupExports, FlushAndRunningCheckAndEngineErrors) {
    ScratchDir dir;
    writeTextFile(dir.file("a.ini"), "[a]\n");
    // An existing file and a missing file both give 1, while an empty name or no parameters give
    // 0.
    EXPECT_EQ(runEngine({"FlushIni", dir.file("a.ini")}).result, 1);
    std::string missing = dir.file("missing.ini");
    EXPECT_EQ(callExport(FlushIni, missing.c_str()).result, 1);
    EXPECT_EQ(callExport(FlushIni, "\"\"").result, 0);
    EXPECT_EQ(callExport(FlushIni, nullptr).result, 0);
    // Without a display, no running copy can be found, so this gives 0.
    EXPECT_EQ(runEngine({"MoravIsRunning"}).result, 0);  // no display
    // The engine exits with 2 for an unknown export, for a variable argument with no name before
    // "=", and when given no arguments.
    EXPECT_EQ(runEngine({"NotAnExport", "x"}).exitCode, 2);
    EXPECT_EQ(runEngine({"ParsePathList", "a b R", "=novalue"}).exitCode, 2);
    EXPECT_EQ(runEngine({}).exitCode, 2);
}
