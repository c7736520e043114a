#include "setuputils/moravsetup_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "setuputils/engine_table.h"
#include "support/xvfb.h"

extern char** environ;

namespace pavo::setuptest {

std::string enginePath() {
    return std::string(PAVO_BINARY_DIR) + "/setuputils/moravsetup";
}

EngineRun runEngine(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment) {
    EngineRun run;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return run;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("PAVO_SETUP_ANSWER");
        for (const std::string& e : environment) ::putenv(::strdup(e.c_str()));
        std::vector<char*> argv;
        std::string path = enginePath();
        argv.push_back(path.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execve(path.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buf, size_t(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    run.exitCode = testsupport::waitWithWatchdog(pid, 30.0);
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (line.compare(0, eq, "result") == 0 && run.result < 0)
            run.result = std::atoi(line.c_str() + eq + 1);
        else
            run.changed[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return run;
}

EngineRun callExport(int (*entry)(setuputils::InstallerCallBlock*), const char* parameters,
                     const std::vector<std::string>& variables) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    setuputils::EngineTable table(16, 32, 1024, parameters);
    for (const std::string& v : variables) {
        size_t eq = v.find('=');
        table.add(v.substr(0, eq), v.substr(eq + 1));
    }
    table.remember();
    EngineRun run;
    run.exitCode = 0;
    testing::internal::CaptureStderr();
    run.result = entry(&table.block());
    run.err = testing::internal::GetCapturedStderr();
    for (const auto& [name, value] : table.changed()) run.changed[name] = value;
    return run;
}

}  // namespace pavo::setuptest
