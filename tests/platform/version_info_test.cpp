/*
 * Checks that version entries stored as NUL-separated "name=value" strings in an ELF section can
 * be read back. They are read from this test program's own section and, by file path, from a
 * copied binary given the section with objcopy. Missing names, files without the section, non-ELF
 * files, truncated copies of this test binary, missing files and directories all read as not
 * found.
 */
#include "platform/verinfo/version_info.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/text_files.h"

// The three strings are what ownVersionEntry must return below for FileVersion, ProductVersion and
// SpecialBuild.
PAVO_VERSION_SECTION("1.2.3", "1.2", "test build");

using pavo::platform::readVersionEntry;
using pavo::testsupport::readTextFile;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

// Runs the command through the shell; the result is 0 when the command succeeded.
int run(const std::string& command) {
    return std::system(command.c_str());
}

}  // namespace

TEST(VersionInfo, OwnProgramCarriesItsSection) {
    EXPECT_EQ(pavo::platform::ownVersionEntry("FileVersion"), "1.2.3");
    EXPECT_EQ(pavo::platform::ownVersionEntry("ProductVersion"), "1.2");
    EXPECT_EQ(pavo::platform::ownVersionEntry("SpecialBuild"), "test build");
    // Lookup is exact: a different letter case, or a name that is only a prefix of a stored one
    // ("File"), finds nothing.
    EXPECT_FALSE(pavo::platform::ownVersionEntry("fileversion"));  // letter case counts
    EXPECT_FALSE(pavo::platform::ownVersionEntry("File"));
}

TEST(VersionInfo, SectionAddedToACopyOfABinary) {
    ScratchDir dir;
    std::string plain = dir.file("plain"), marked = dir.file("marked"), data = dir.file("v.bin");
    // A copy of /bin/true is an ELF file without the section, so it serves as the plain case.
    std::filesystem::copy_file("/bin/true", plain);
    // sizeof counts the closing NUL, so the last entry "SpecialBuild=" ends like the others;
    // building the string with an explicit length keeps the embedded NULs that a plain char
    // pointer constructor would stop at.
    static const char SECTION[] = "FileVersion=4.5.6.7\0ProductVersion=4.5\0SpecialBuild=";
    writeTextFile(data, std::string(SECTION, sizeof SECTION));
    // Requires objcopy on the PATH; the marked copy carries the data file as a section named
    // .pavonis_version.
    ASSERT_EQ(run("objcopy --add-section .pavonis_version=" + data + " " + plain + " " + marked),
              0);

    const struct {
        const char* file;
        const char* entry;
        const char* expected;  // null: not found
    } CASES[] = {
        {"marked", "FileVersion", "4.5.6.7"}, {"marked", "ProductVersion", "4.5"},
        {"marked", "SpecialBuild", ""},       {"marked", "Comments", nullptr},
        {"plain", "FileVersion", nullptr},    {"v.bin", "FileVersion", nullptr},  // not ELF
        {"missing", "FileVersion", nullptr},
    };
    for (const auto& c : CASES) {
        auto v = readVersionEntry(dir.file(c.file), c.entry);
        if (c.expected) {
            ASSERT_TRUE(v) << c.file << " " << c.entry;
            EXPECT_EQ(*v, c.expected);
        } else {
            EXPECT_FALSE(v) << c.file << " " << c.entry;
        }
    }
}

TEST(VersionInfo, DamagedFilesReadAsNotFound) {
    ScratchDir dir;
    // The test program's own binary supplies real ELF bytes; it must be longer than 4096 so every
    // cut below is shorter than the whole file.
    std::string bytes = readTextFile(std::string(PAVO_BINARY_DIR) + "/tests/platform_tests");
    ASSERT_GT(bytes.size(), 4096u);
    // Cuts inside the header (16, 64), after the first page, and just short of the end, where
    // sections may point past the data that is left.
    for (size_t keep : {size_t(16), size_t(64), size_t(4096), bytes.size() - 100}) {
        std::string cut = dir.file("cut" + std::to_string(keep));
        writeTextFile(cut, bytes.substr(0, keep));
        EXPECT_FALSE(readVersionEntry(cut, "FileVersion")) << keep;
    }
    // A directory path must also read as not found rather than fail.
    EXPECT_FALSE(readVersionEntry(dir.path(), "FileVersion"));
}
