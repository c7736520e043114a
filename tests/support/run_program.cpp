/*
 * Starts a program with posix_spawn in a given folder, with its standard output and error sent to
 * two files in that folder, waits for it, and returns its exit status and both outputs. The
 * argument vector is the program's file name followed by the given arguments. The environment is
 * the parent's, with PATH swapped when one is given. The two capture files are read and removed
 * once the program has ended.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace pavo::testsupport {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ProgramResult runProgram(const char* program, const std::filesystem::path& dir,
                         const std::vector<std::string>& args, const char* path) {
    const std::string outFile = (dir / ".stdout").string();
    const std::string errFile = (dir / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Open actions run in the child after the folder change, and O_TRUNC clears output left by an
    // earlier run.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {std::filesystem::path(program).filename().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The parent's PATH is dropped only when a replacement is given; rfind at position 0 is a
        // prefix test.
        if (!(path && std::string(*e).rfind("PATH=", 0) == 0)) {
            env.push_back(*e);
        }
    }
    if (path) {
        env.push_back(std::string("PATH=") + path);
    }
    std::vector<char*> cenv;
    for (auto& e : env) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program, &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    // The status stays -1000 when spawning fails, waitpid fails or the program ends by a signal.
    ProgramResult result{-1000, "", ""};
    if (rc != 0) {
        result.err = std::string("could not start ") + program;
        return result;
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it; any other failure returns at once with empty
    // outputs and leaves the capture files in place.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return result;
        }
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = readFile(outFile);
    result.err = readFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return result;
}

}  // namespace pavo::testsupport
