// A private X server for window tests: started on a free display number, ended with the object.
// Tests that need it skip themselves when Xvfb cannot start.
#pragma once

#include <string>
#include <sys/types.h>

namespace pavo::testsupport {

class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs fn in a child process and waits at most timeoutSeconds for it; a child still running
// then is killed. Returns the child's exit status, or -1 when it was killed or crashed.
int runInChild(int (*fn)(void*), void* arg, double timeoutSeconds);

// Waits for a started child like runInChild does.
int waitWithWatchdog(pid_t pid, double timeoutSeconds);

}  // namespace pavo::testsupport
