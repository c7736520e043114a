#pragma once
// Runs a real program of the suite in a folder and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace pavo::testsupport {

struct ProgramResult {
    int status;       // exit status, -1000 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the program in `dir` with the arguments (an argument vector, no shell; argv[0] is the
// program's file name); `path` replaces PATH when given.
ProgramResult runProgram(const char* program, const std::filesystem::path& dir,
                         const std::vector<std::string>& args, const char* path = nullptr);

std::string readFile(const std::filesystem::path& file);

}  // namespace pavo::testsupport
