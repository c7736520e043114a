/*
 * Runs a piece of a test in a forked child and waits for it against a deadline. runInChild forks,
 * and the child exits with fn's return value. The parent polls through waitWithWatchdog, which
 * kills the child and reaps it once the deadline passes.
 */
#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace pavo::testsupport {

int waitWithWatchdog(pid_t pid, double timeoutSeconds) {
    // With a timeout of 0, a child still running at the first poll is killed at once.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // This covers a pid that is not a child of this process or was already reaped; it returns
        // -1 without killing anything.
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int runInChild(int (*fn)(void*), void* arg, double timeoutSeconds) {
    pid_t pid = ::fork();
    // _exit does not run the parent's atexit handlers or flush the stdio buffers the child
    // inherited.
    if (pid == 0)
        ::_exit(fn(arg));
    if (pid < 0)
        return -1;
    return waitWithWatchdog(pid, timeoutSeconds);
}

}  // namespace pavo::testsupport
