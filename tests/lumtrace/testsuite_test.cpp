// End-to-end cases of lumtrace: each folder under testsuite/lumtrace holds a command line
// ("cmd"), its input files and the expected results in ref/. See testsuite/lumtrace/README.md.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/text_files.h"

namespace fs = std::filesystem;
using pavo::testsupport::linesOf;

namespace {

// Reads the file's bytes unchanged, so line ends survive. A path that cannot be opened gives an
// empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each case is a folder that holds a "cmd" file; other entries are skipped. Sorting makes the test
// order and names the same on every run, since directory iteration order is not fixed. A missing
// root gives no cases.
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    fs::path root = fs::path(PAVO_TEST_DATA_DIR) / "testsuite" / "lumtrace";
    if (fs::is_directory(root)) {
        for (const auto& e : fs::directory_iterator(root)) {
            if (e.is_directory() && fs::exists(e.path() / "cmd")) {
                names.push_back(e.path().filename().string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct RunResult {
    // Exit code when lumtrace ended normally, otherwise -1; out and err are the full text the
    // child wrote to .stdout and .stderr.
    int status;
    std::string out;
    std::string err;
};

// Runs lumtrace in dir with HOME=. and the given arguments; stdin from stdin.rib when present.
RunResult runLumtrace(const fs::path& dir, const std::vector<std::string>& args) {
    // The parent keeps full paths to read back; the child opens the same files by relative name
    // after its chdir.
    fs::path outPath = dir / ".stdout", errPath = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // Failing chdir ends the child with 127, the same code as a failed exec, so the case sees
        // status 127 instead of running in the wrong folder.
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        // Without stdin.rib, input is /dev/null, so lumtrace reads end-of-file at once and never
        // waits on the terminal.
        int in = open(fs::exists("stdin.rib") ? "stdin.rib" : "/dev/null", O_RDONLY);
        int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // HOME points into the case's copy, so per-user files lumtrace reads or writes stay inside
        // that folder.
        setenv("HOME", ".", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PAVO_LUMTRACE_PATH));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv needs a null-terminated array; argv[0] is the program path itself.
        argv.push_back(nullptr);
        execv(PAVO_LUMTRACE_PATH, argv.data());
        // Reached only when execv fails.
        _exit(127);
    }
    int status = 0;
    // The files are read only after the child has exited, so they hold all of its output.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
}

// Checks that the expected lines occur in got as a subsequence. With got a,x,b and expected a,b it
// passes; with expected b,a, "b" is found at index 2, at becomes 3, and "a" is reported missing.
void expectLinesInOrder(const std::string& text, const std::string& expected,
                        const std::string& context) {
    std::vector<std::string> got = linesOf(text);
    size_t at = 0;
    for (const std::string& want : linesOf(expected)) {
        while (at < got.size() && got[at] != want) {
            ++at;
        }
        EXPECT_LT(at, got.size()) << "missing line: " << want << "\n" << context;
        // A missing line leaves at at the end, so every later expected line is reported missing
        // too.
        if (at < got.size()) {
            ++at;
        }
    }
}

class LumtraceCase : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(LumtraceCase, MatchesReference) {
    fs::path src = fs::path(PAVO_TEST_DATA_DIR) / "testsuite" / "lumtrace" / GetParam();
    fs::path dir = fs::path(PAVO_BINARY_DIR) / "testsuite-run" / "lumtrace" / GetParam();
    // The run folder is rebuilt from the source on each run, so stale output never survives and
    // lumtrace never writes into the test data.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(src, dir, fs::copy_options::recursive);

    std::vector<std::string> args;
    {
        // Arguments are split on blanks with no quoting, so one argument cannot contain a space.
        std::stringstream ss(readFile(src / "cmd"));
        std::string a;
        while (ss >> a) {
            args.push_back(a);
        }
    }
    RunResult run = runLumtrace(dir, args);
    std::string context = "stdout:\n" + run.out + "\nstderr:\n" + run.err;

    fs::path ref = src / "ref";
    // Each ref file is optional; without it that check is skipped.
    if (fs::exists(ref / "status")) {
        EXPECT_EQ(run.status, std::stoi(readFile(ref / "status"))) << context;
    }
    if (fs::exists(ref / "stdout")) {
        // stdout is compared byte for byte, unlike stderr and stdout-lines.
        EXPECT_EQ(run.out, readFile(ref / "stdout")) << context;
    }
    // Expected lines appear in this order; other lines may come between them.
    if (fs::exists(ref / "stderr")) {
        expectLinesInOrder(run.err, readFile(ref / "stderr"), context);
    }
    if (fs::exists(ref / "stdout-lines")) {
        expectLinesInOrder(run.out, readFile(ref / "stdout-lines"), context);
    }
    if (fs::exists(ref / "stderr-absent")) {
        for (const std::string& bad : linesOf(readFile(ref / "stderr-absent"))) {
            // Each line is a substring that must not appear anywhere in stderr.
            EXPECT_EQ(run.err.find(bad), std::string::npos) << "unexpected: " << bad << "\n"
                                                            << context;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Testsuite, LumtraceCase, ::testing::ValuesIn(caseNames()),
                         [](const auto& info) {
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // "long-name" becomes "long_name".
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
