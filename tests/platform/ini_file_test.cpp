/*
 * Checks IniFile, which parses text into sections and keys while keeping every original byte, so
 * text() returns an unchanged document exactly. Lookups ignore letter case and take the first
 * matching section and key; edits touch only the lines they must and refuse names or values that
 * would not parse back the same. save writes a new file and renames it over the old one, and the
 * free functions read or change one value in the file at a path. Numbers are written and read
 * without regard to the locale.
 */
#include "platform/ini/ini_file.h"

#include <climits>
#include <clocale>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/text_files.h"

using pavo::platform::IniFile;
using pavo::testsupport::readTextFile;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

// Comments, blank and unknown lines, CRLF and LF ends, quotes, blanks inside values, a ";" line
// holding "=", a duplicate key and a duplicate section, and no line end at the very end.
const char* const FIXTURE =
    "; settings\r\n"
    "stray line before any section\r\n"
    "[Main Window]\r\n"
    "Left=10\r\n"
    "Title=  \"Moravex\" x  \r\n"
    ";Hidden=1\r\n"
    "  Spaced Key  = v\n"
    "Left=99\r\n"
    "just words\r\n"
    "\r\n"
    "[Render]\r\n"
    "Quality=high\r\n"
    "[main window]\r\n"
    "Left=500\r\n"
    "[Empty]";

// parse takes the whole document; the returned copy holds that text.
IniFile parsed(const char* text) {
    IniFile f;
    f.parse(text);
    return f;
}

}  // namespace

TEST(IniFile, UnchangedDocumentIsByteForByte) {
    // CRLF and LF ends, stray lines and a missing final line end all survive parse and text().
    EXPECT_EQ(parsed(FIXTURE).text(), FIXTURE);
    EXPECT_EQ(parsed("").text(), "");
    EXPECT_EQ(parsed("\n\n[a]\nno end").text(), "\n\n[a]\nno end");
}

TEST(IniFile, LookupRules) {
    IniFile f = parsed(FIXTURE);
    const struct {
        const char* section;
        const char* key;
        const char* expected;  // null: missing
    } CASES[] = {
        {"Main Window", "Left", "10"},                  // first of duplicate keys, first section
        {"MAIN WINDOW", "left", "10"},                  // letter case of both ignored
        {"Main Window", "Title", "  \"Moravex\" x  "},  // not trimmed, quotes kept
        {"Main Window", "Spaced Key", " v"},            // blanks around a key name do not count
        {"Main Window", ";Hidden", nullptr},            // a comment is no key even with "="
        {"Main Window", "Hidden", nullptr},
        {"Render", "Quality", "high"},
        {"Render", "Left", nullptr},
        {"Empty", "x", nullptr},
        {"Nowhere", "Left", nullptr},
    };
    for (const auto& c : CASES) {
        // An empty optional means the section or key is missing.
        std::optional<std::string> v = f.value(c.section, c.key);
        if (c.expected) {
            ASSERT_TRUE(v) << c.section << "/" << c.key;
            EXPECT_EQ(*v, c.expected) << c.section << "/" << c.key;
        } else {
            EXPECT_FALSE(v) << c.section << "/" << c.key;
        }
    }
    // With a default, a missing key gives the default.
    EXPECT_EQ(f.value("Render", "Missing", "dflt"), "dflt");
    EXPECT_TRUE(f.hasSection("render"));
    // The later "[main window]" adds no second name; the first spelling is kept.
    EXPECT_EQ(f.sectionNames(), (std::vector<std::string>{"Main Window", "Render", "Empty"}));
    auto e = f.entries("Main Window");
    // Only the first "Main Window" block counts: Left, Title, Spaced Key and the second Left, with
    // the comment and "just words" left out.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[2].first, "Spaced Key");
    EXPECT_EQ(e[3].second, "99");
}

TEST(IniFile, SetValueChangesOnlyWhatItMust) {
    IniFile f = parsed(FIXTURE);
    // The line keeps "Left" as spelled and its CRLF end; only the value changes.
    ASSERT_TRUE(f.setValue("main window", "LEFT", "\"7\" "));  // existing: spelling kept
    // The new line goes right after "Left=99", before "just words", with CRLF like its neighbours.
    ASSERT_TRUE(f.setValue("Main Window", "Top", "3"));        // new key after last key line
    // A key written by setValue has no blanks around it.
    ASSERT_TRUE(f.setValue("Render", "Spaced Key", "y"));
    // "[Empty]" had no line end, so one is added before the new key.
    ASSERT_TRUE(f.setValue("Empty", "k", "v"));   // section that ends the file
    ASSERT_TRUE(f.setValue("New One", "a", ""));  // new section at the end
    EXPECT_EQ(f.text(),
              "; settings\r\n"
              "stray line before any section\r\n"
              "[Main Window]\r\n"
              "Left=\"7\" \r\n"
              "Title=  \"Moravex\" x  \r\n"
              ";Hidden=1\r\n"
              "  Spaced Key  = v\n"
              "Left=99\r\n"
              "Top=3\r\n"
              "just words\r\n"
              "\r\n"
              "[Render]\r\n"
              "Quality=high\r\n"
              "Spaced Key=y\r\n"
              "[main window]\r\n"
              "Left=500\r\n"
              "[Empty]\r\n"
              "k=v\r\n"
              "[New One]\r\n"
              "a=\r\n");
    EXPECT_TRUE(f.modified());
    // The stored value keeps its quotes and trailing blank.
    EXPECT_EQ(f.value("Main Window", "left"), "\"7\" ");
}

TEST(IniFile, SettingTheSameValueChangesNothing) {
    IniFile f = parsed(FIXTURE);
    // The key's case differs but the value is the same, so the document is not marked changed.
    ASSERT_TRUE(f.setValue("Render", "quality", "high"));
    EXPECT_FALSE(f.modified());
}

TEST(IniFile, RefusesWhatCouldNotBeReadBack) {
    IniFile f = parsed(FIXTURE);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } CASES[] = {
        {"", "k", "v"},    {"a]b", "k", "v"},  {"a\nb", "k", "v"}, {"s", "", "v"},
        {"s", "  ", "v"},  {"s", "a=b", "v"},  {"s", ";k", "v"},   {"s", "[k", "v"},
        {"s", "k\r", "v"}, {"s", "k", "x\ny"}, {"s", "k", "x\r"},
    };
    // Each case is refused with a message: empty section; "]" or a line break in a section; empty
    // or blank key; "=", a leading ";" or "[", or CR in a key; CR or LF in a value. The text stays
    // as it was.
    for (const auto& c : CASES) {
        std::string error;
        EXPECT_FALSE(f.setValue(c.section, c.key, c.value, &error)) << c.section << "/" << c.key;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(f.text(), FIXTURE);
}

TEST(IniFile, RemoveKeyAndSection) {
    IniFile f = parsed(FIXTURE);
    // Removing a key removes its first line only.
    EXPECT_TRUE(f.removeKey("Main Window", "left"));  // the first line; the second now answers
    EXPECT_EQ(f.value("Main Window", "Left"), "99");
    EXPECT_FALSE(f.removeKey("Main Window", "Nope"));
    // The whole first block goes, with its comment, stray line and blank line.
    EXPECT_TRUE(f.removeSection("MAIN WINDOW"));  // the first section; the duplicate now answers
    EXPECT_EQ(f.value("Main Window", "Left"), "500");
    EXPECT_FALSE(f.removeSection("Nope"));
    EXPECT_EQ(f.text(),
              "; settings\r\nstray line before any section\r\n[Render]\r\nQuality=high\r\n"
              "[main window]\r\nLeft=500\r\n[Empty]");
}

TEST(IniFile, CopySectionWholeWhenAbsentKeyByKeyWhenPresent) {
    IniFile from = parsed(FIXTURE);
    IniFile to = parsed("[Render]\nQuality=low\nKeep=1\n\n; trailer\n");
    // An absent section is appended as its raw lines, CRLF ends and comments included, to the LF
    // file.
    EXPECT_TRUE(to.copySection(from, "main window"));
    // A present section is merged key by key: Quality changes to high and Keep stays.
    EXPECT_TRUE(to.copySection(from, "Render"));
    EXPECT_FALSE(to.copySection(from, "Nowhere"));
    EXPECT_EQ(to.text(),
              "[Render]\nQuality=high\nKeep=1\n\n; trailer\n"
              "[Main Window]\r\nLeft=10\r\nTitle=  \"Moravex\" x  \r\n;Hidden=1\r\n"
              "  Spaced Key  = v\nLeft=99\r\njust words\r\n\r\n");

    // Merging into a present section: the first of duplicate keys wins, comments stay behind.
    IniFile target = parsed("[main WINDOW]\nTitle=old\n");
    EXPECT_TRUE(target.copySection(from, "Main Window"));
    // The header keeps its spelling; Title is replaced, Left takes the first value 10, the key is
    // written as "Spaced Key" with no blanks, lines use the target's LF, and the comment and "just
    // words" are not copied.
    EXPECT_EQ(target.text(), "[main WINDOW]\nTitle=  \"Moravex\" x  \nLeft=10\nSpaced Key= v\n");
}

TEST(IniFile, IntegerReading) {
    IniFile f = parsed(
        "[n]\na=42\nb= -7x\nc=word\nd=\ne=+3\nf=99999999999999\ng=-99999999999999\nh=0x10\n");
    const struct {
        const char* key;
        int expected;
    } CASES[] = {{"a", 42},      {"b", -7},      {"c", 0}, {"d", 0},       {"e", 3},
                 {"f", INT_MAX}, {"g", INT_MIN}, {"h", 0}, {"missing", 11}};
    // Leading digits are read after optional blanks and a sign, and the rest is ignored ("-7x"
    // gives -7); overflow clamps to INT_MAX or INT_MIN; "0x10" stops at the x and gives 0. A
    // present key with no number gives 0, and only a missing key gives the default 11.
    for (const auto& c : CASES) EXPECT_EQ(f.intValue("n", c.key, 11), c.expected) << c.key;
}

TEST(IniFile, NumbersIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    // Where the locale is not installed setlocale fails and the test runs under the old one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma, where the locale exists
    IniFile f;
    ASSERT_TRUE(f.setDouble("n", "scale", 2.5));
    ASSERT_TRUE(f.setInt("n", "count", -12));
    // Both setters create the section, and the double is written with a point.
    EXPECT_EQ(f.text(), "[n]\nscale=2.5\ncount=-12\n");
    EXPECT_EQ(pavo::platform::parseIniDouble("2.5"), 2.5);
    EXPECT_EQ(pavo::platform::parseIniDouble("+1e3"), 1000.0);
    // parseIniDouble takes only a whole number text: a comma, a trailing blank or an empty string
    // gives no value.
    EXPECT_FALSE(pavo::platform::parseIniDouble("2,5"));
    EXPECT_FALSE(pavo::platform::parseIniDouble("2.5 "));
    EXPECT_FALSE(pavo::platform::parseIniDouble(""));
    // Formatting keeps enough digits that 0.1 reads back equal.
    EXPECT_EQ(pavo::platform::parseIniDouble(pavo::platform::formatIniDouble(0.1)), 0.1);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(IniFile, SaveReplacesThroughRenameKeepingMode) {
    ScratchDir dir;
    std::string path = dir.file("app.ini");
    writeTextFile(path, FIXTURE);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    IniFile f;
    ASSERT_TRUE(f.load(path));
    ASSERT_TRUE(f.setValue("Render", "Quality", "low"));
    std::string error;
    ASSERT_TRUE(f.save(path, &error)) << error;

    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A different inode shows a new file was renamed into place; the permission bits still match
    // the old file's 0640.
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(readTextFile(path), f.text());
    // Nothing is left beside it.
    auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                 std::filesystem::directory_iterator());
    // No temporary file is left beside it.
    EXPECT_EQ(entries, 1);
}

TEST(IniFile, SaveFollowsALinkAndFailsCleanly) {
    ScratchDir dir;
    std::string real = dir.file("real.ini"), link = dir.file("link.ini");
    writeTextFile(real, "[a]\nk=1\n");
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    // Writing through the link changes the real file and leaves the link a link; "A" and "K" match
    // "[a]" and "k" and keep their spelling.
    ASSERT_TRUE(pavo::platform::writeIniString(link, "A", "K", "2"));
    EXPECT_EQ(readTextFile(real), "[a]\nk=2\n");
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    std::string error;
    EXPECT_FALSE(
        pavo::platform::writeIniString(dir.file("no/such/dir.ini"), "a", "k", "v", &error));
    // The error message names the path that could not be written.
    EXPECT_NE(error.find("no/such"), std::string::npos);
    EXPECT_FALSE(IniFile().save(dir.path(), &error));  // a folder is not replaced
}

TEST(IniFile, LoadMissingIsEmptyOtherFailuresAreErrors) {
    ScratchDir dir;
    IniFile f;
    // A missing file loads as an empty document without error.
    EXPECT_TRUE(f.load(dir.file("missing.ini")));
    EXPECT_TRUE(f.sectionNames().empty());
    std::string error;
    // A folder cannot be loaded and the failure is reported.
    EXPECT_FALSE(f.load(dir.path(), &error));
    EXPECT_FALSE(error.empty());
    // Both read helpers fall back to the default when the file is missing.
    EXPECT_EQ(pavo::platform::readIniString(dir.file("missing.ini"), "a", "b", "d"), "d");
    EXPECT_EQ(pavo::platform::readIniInt(dir.file("missing.ini"), "a", "b", 5), 5);
}

TEST(IniFile, PrivateProfileHelpers) {
    ScratchDir dir;
    std::string path = dir.file("p.ini");
    ASSERT_TRUE(pavo::platform::writeIniString(path, "IGES_Fine", "Scale", "2.5"));
    ASSERT_TRUE(pavo::platform::writeIniString(path, "iges_fine", "Points", "116"));
    ASSERT_TRUE(pavo::platform::writeIniString(path, "Other", "x", "1"));
    // The second write finds "[IGES_Fine]" despite its other case and adds to it.
    EXPECT_EQ(readTextFile(path), "[IGES_Fine]\nScale=2.5\nPoints=116\n[Other]\nx=1\n");
    EXPECT_EQ(pavo::platform::readIniInt(path, "IGES_FINE", "points", 0), 116);
    EXPECT_TRUE(pavo::platform::removeIniSection(path, "iges_FINE"));
    // Removing a section that is not there still succeeds.
    EXPECT_TRUE(pavo::platform::removeIniSection(path, "absent"));
    EXPECT_EQ(readTextFile(path), "[Other]\nx=1\n");
    EXPECT_TRUE(pavo::platform::syncIniFile(path));
    // Syncing succeeds even when the file does not exist.
    EXPECT_TRUE(pavo::platform::syncIniFile(dir.file("missing.ini")));
}
