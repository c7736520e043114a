/*
 * Checks AtomTable, a set of names kept in a folder. Adding, finding and removing ignore letter
 * case, and a second add or remove reports ALREADY. encode turns a name into a lowercased file
 * name with other bytes percent-escaped, or into an empty string when the name cannot be stored.
 * Unusable names and a folder path that is a plain file give FAILED, and user() picks its folder
 * from PAVO_ATOM_DIR, then XDG_RUNTIME_DIR, then /tmp with the user id.
 */
#include "platform/atoms/atom_table.h"

#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/text_files.h"

using pavo::platform::AtomTable;
using pavo::testsupport::ScratchDir;
using R = AtomTable::Result;

TEST(AtomTable, AddFindDeleteIgnoringCase) {
    ScratchDir dir;
    AtomTable t(dir.file("atoms"));
    EXPECT_FALSE(t.contains("$QXV$AUTORUN$"));
    EXPECT_EQ(t.add("$QXV$AUTORUN$"), R::DONE);
    EXPECT_EQ(t.add("$qxv$autorun$"), R::ALREADY);
    EXPECT_TRUE(t.contains("$Qxv$AutoRun$"));
    // Apart from letter case the match is exact: the name without the final "$" is a different
    // atom.
    EXPECT_FALSE(t.contains("$QXV$AUTORUN"));
    EXPECT_EQ(t.remove("$QXV$AUTORUN$"), R::DONE);
    EXPECT_EQ(t.remove("$QXV$AUTORUN$"), R::ALREADY);
    EXPECT_FALSE(t.contains("$QXV$AUTORUN$"));
    struct stat st;
    // After use the folder exists and only its owner may read, write or enter it.
    ASSERT_EQ(::stat(t.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomTable, NamesBecomeSafeFileNames) {
    const struct {
        std::string name;
        std::string file;
    } CASES[] = {
        {"Plain_name-1", "plain_name-1"},
        {"../x", "%2e%2e%2fx"},
        {"a b\"c\"", "a%20b%22c%22"},
        {"/", "%2f"},
        {std::string("\0\xff", 2), "%00%ff"},
        {"", ""},
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(256, 'a'), ""},
        {std::string(100, '.'), ""},  // would pass 255 bytes once escaped
    };
    // An empty file name marks a name that cannot be stored. 255 bytes is the largest that passes;
    // 100 dots escape to 300 bytes ("%2e" each), so they fail too.
    for (const auto& c : CASES) EXPECT_EQ(AtomTable::encode(c.name), c.file) << c.name;
}

TEST(AtomTable, UnusableNamesAndFolders) {
    ScratchDir dir;
    AtomTable t(dir.file("atoms"));
    EXPECT_EQ(t.add(""), R::FAILED);
    EXPECT_EQ(t.add(std::string(300, 'x')), R::FAILED);
    // A name that can never be stored is reported as already absent, not as a failure.
    EXPECT_EQ(t.remove(std::string(300, 'x')), R::ALREADY);
    pavo::testsupport::writeTextFile(dir.file("file"), "x");
    // This table's folder path names a regular file, so nothing can be created there.
    AtomTable onFile(dir.file("file"));
    EXPECT_EQ(onFile.add("a"), R::FAILED);
    EXPECT_EQ(onFile.remove("a"), R::FAILED);
    EXPECT_FALSE(onFile.contains("a"));
}

TEST(AtomTable, UserTableFollowsTheEnvironment) {
    ScratchDir dir;
    ::setenv("PAVO_ATOM_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(AtomTable::user().folder(), dir.path());
    ::unsetenv("PAVO_ATOM_DIR");
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = run ? run : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(AtomTable::user().folder(), dir.path() + "/pavonis-atoms");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(AtomTable::user().folder(), "/tmp/pavonis-atoms-" + std::to_string(::getuid()));
    // XDG_RUNTIME_DIR is restored only if it was set before; PAVO_ATOM_DIR stays unset.
    if (run)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
