/*
 * Process helpers for window tests. XvfbServer forks Xvfb and learns the display number it chose
 * through a pipe. runProgram forks a program with pipes on its standard streams and collects
 * output until end of file or a deadline. RunningProgram forks a program whose output goes to
 * files, for the test to wait on later. Both program runners exec through execChild, which changes
 * folder, edits the environment and exits 127 on failure. XvfbSuite shares one server across a
 * gtest suite, and Watchdog arms a process-wide alarm.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pavo::testsupport {

namespace {

// Reads what is available on fd into text; false at end of file.
bool drain(int fd, std::string& text) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        text.append(buffer, size_t(n));
        return true;
    }
    // A read interrupted by a signal counts as still open; zero bytes (end of file) or any other
    // error closes the stream.
    return n < 0 && errno == EINTR;
}

// In a forked child: moves to workDir, applies the environment changes ("NAME=value", or
// "NAME" to remove) and runs the program; never returns.
[[noreturn]] void execChild(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, const std::string& workDir) {
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
        _exit(127);
    }
    for (const std::string& e : env) {
        // Entries without '=' remove the variable, so "DISPLAY" unsets it while "DISPLAY=:3" sets
        // it, overwriting any current value.
        const size_t eq = e.find('=');
        if (eq == std::string::npos) {
            unsetenv(e.c_str());
        } else {
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the atexit handlers and stdio buffers copied from the test process; 127 marks a
    // program that could not be run.
    _exit(127);
}

}  // namespace

bool XvfbServer::start() {
    // Stops any server this object already owns, so one object never holds two.
    stop();
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        // All three standard streams of Xvfb go to /dev/null to keep its messages out of test
        // output; only the pipe's write end is handed on.
        const int devnull = ::open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        // -displayfd: the server picks a free display and writes its number to the pipe.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Reads until a whole line arrives, for at most 15 seconds, polling 200 ms at a time; end of
    // file from a dead server stops early.
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 200) > 0 && !drain(fds[0], number)) {
            break;
        }
    }
    ::close(fds[0]);
    const size_t end = number.find('\n');
    // No newline or an empty first line means no display number, so the server is stopped; reading
    // "5\n" gives display ":5".
    if (end == std::string::npos || end == 0) {
        stop();
        return false;
    }
    display_ = ":" + number.substr(0, end);
    return true;
}

void XvfbServer::stop() {
    if (pid_ > 0) {
        // SIGTERM first, then up to 50 checks 20 ms apart (about one second) before SIGKILL and a
        // blocking wait reap it.
        kill(pid_, SIGTERM);
        int status;
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    // Cleared even when no server ran, so display() is empty after any stop.
    pid_ = -1;
    display_.clear();
}

ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      double timeoutSeconds, const std::string& workDir,
                      const std::string& stdinText) {
    ProgramRun run;
    int in[2], out[2], err[2];
    // A failed pipe returns the default run: status -1, not timed out, no output.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child maps the pipe ends onto its standard streams, then closes all six originals so
        // only descriptors 0 to 2 refer to the pipes.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        execChild(argv, env, workDir);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    // Small inputs only: written at once, then the pipe is closed (end of input).
    signal(SIGPIPE, SIG_IGN);
    if (!stdinText.empty()) {
        const ssize_t n = ::write(in[1], stdinText.data(), stdinText.size());
        (void)n;
    }
    ::close(in[1]);
    // The deadline is fixed once: 2.5 seconds gives 2500 ms, and each poll waits 200 ms or
    // whatever is left, whichever is less.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeoutSeconds * 1000));
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // On timeout the child is killed and the loop left; the blocking waitpid below then reaps
        // it.
        if (left <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // A negative descriptor makes poll ignore that entry, so a stream already at end of file
        // is not polled again.
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (poll(p, 2, int(std::min<long long>(left, 200))) <= 0) {
            continue;
        }
        // POLLHUP is checked too, so end of file with no pending data still reaches drain and
        // closes the stream.
        if (outOpen && (p[0].revents & (POLLIN | POLLHUP))) {
            outOpen = drain(out[0], run.out);
        }
        if (errOpen && (p[1].revents & (POLLIN | POLLHUP))) {
            errOpen = drain(err[0], run.err);
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Runs that timed out or ended by a signal report -1.
    run.status = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

XvfbServer* XvfbSuite::server_ = nullptr;

void XvfbSuite::SetUpTestSuite() {
    server_ = new XvfbServer;
    // A server that fails to start is deleted, leaving server_ null as the sign that Xvfb is
    // unavailable.
    if (!server_->start()) {
        delete server_;
        server_ = nullptr;
    }
}

void XvfbSuite::TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        // Killed without warning and reaped, so no child outlives the test.
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
}

bool RunningProgram::start(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& workDir,
                           const std::string& outPath, const std::string& errPath) {
    pid_ = fork();
    if (pid_ == 0) {
        // Standard input is /dev/null, so a program that reads it sees end of file at once; the
        // output files are created or truncated.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execChild(argv, env, workDir);
    }
    // A failed fork leaves pid_ negative, and start returns false.
    return pid_ > 0;
}

bool RunningProgram::running() {
    int status;
    // WNOHANG gives 0 while the child runs; once it has ended, this call reaps it.
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

int RunningProgram::wait(double timeoutSeconds) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeoutSeconds * 1000));
    int status = 0;
    pid_t done = 0;
    // Checks every 20 ms until the child ends or the deadline passes.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running at the deadline: killed, reaped and forgotten, returning -1.
    if (done == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }
    // Cleared so the destructor does not signal a process id that is already reaped.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Watchdog::Watchdog(unsigned seconds) {
    signal(SIGALRM, SIG_DFL);  // the default action ends the process
    // alarm replaces any earlier alarm of the process, so only one Watchdog can be armed at a
    // time.
    alarm(seconds);
}

Watchdog::~Watchdog() {
    // alarm(0) cancels the pending alarm.
    alarm(0);
}

}  // namespace pavo::testsupport
