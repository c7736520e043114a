// Golden runs of the real program: every directory under tests/testsuite/shadex/ is one case
// with its sources, a file "cmd" holding the arguments (one per line) and ref/ holding the
// expected standard output, standard error and exit status.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "shadex/shadex_util.h"

namespace pavo::shadex {
namespace {

namespace fs = std::filesystem;

// Splits text into its lines and drops empty ones, so a trailing newline or a blank line in "cmd"
// adds no empty argument; for example "-o\nx\n\n" gives {"-o", "x"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

TEST(Testsuite, GoldenRuns) {
    const fs::path root = fs::path(PAVO_TEST_DATA_DIR) / "testsuite" / "shadex";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) {
            continue;
        }
        const fs::path source = entry.path();
        const std::string name = source.filename().string();
        // The process id and the case name make the scratch directory distinct for each run and
        // case, and remove_all first clears anything an earlier run with the same id left behind.
        const fs::path work =
            fs::temp_directory_path() / ("shadex_suite_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(work);
        fs::create_directories(work);
        for (const auto& file : fs::recursive_directory_iterator(source)) {
            fs::path rel = fs::relative(file.path(), source);
            // Only the first path component is tested for "ref", so everything under ref/ is
            // skipped, while "cmd" is skipped only at the case's top level; the program never sees
            // its own expectations.
            if (*rel.begin() == "ref" || rel == "cmd") {
                continue;
            }
            // recursive_directory_iterator visits a directory before its contents, so the
            // directory exists by the time copy_file writes into it.
            if (file.is_directory()) {
                fs::create_directories(work / rel);
            } else {
                fs::copy_file(file.path(), work / rel);
            }
        }
        testing::ProgramResult r =
            testing::runShadexProgram(work, lines(testing::readFile(source / "cmd")));
        EXPECT_EQ(r.out, testing::readFile(source / "ref" / "stdout")) << name;
        EXPECT_EQ(r.err, testing::readFile(source / "ref" / "stderr")) << name;
        // The status reference file holds the exit code as text followed by a newline.
        EXPECT_EQ(std::to_string(r.status) + "\n", testing::readFile(source / "ref" / "status"))
            << name;
        fs::remove_all(work);
        ++cases;
    }
    // Fails if the root has no case directories, so an empty suite cannot pass.
    EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace pavo::shadex
