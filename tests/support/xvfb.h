// Test helper: a private X server (Xvfb) for window tests, started on a free display number
// and killed when the object goes away; plus a watchdog that ends a test process stuck in a
// window loop.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace pavo::testsupport {

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb with one 1024x768x24 screen; false when it cannot be started.
    bool start();
    void stop();
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// A test suite sharing one private X server, started before its first test and stopped after
// its last; server_ is null when Xvfb could not be started.
class XvfbSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static XvfbServer* server_;
};

// Runs a program with the environment changes ("NAME=value", or "NAME" to remove) and waits
// at most `timeoutSeconds`; the program is killed when it takes longer. Standard output and
// error are captured. `status` is the exit status, or -1 when it was killed or failed to run.
struct ProgramRun {
    int status = -1;
    bool timedOut = false;
    std::string out, err;
};
ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      double timeoutSeconds, const std::string& workDir = "",
                      const std::string& stdinText = "");

// A program left running while a test talks to it; standard output and error go to files.
// Killed when the object goes away.
class RunningProgram {
  public:
    RunningProgram() = default;
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& workDir, const std::string& outPath, const std::string& errPath);
    // Waits up to `timeoutSeconds` for the end; the exit status, or -1 when still running
    // (then it is killed) or ended by a signal.
    int wait(double timeoutSeconds);
    bool running();

  private:
    pid_t pid_ = -1;
};

// Ends the whole test process after `seconds` unless disarmed (a window left open must never
// hang the test run).
class Watchdog {
  public:
    explicit Watchdog(unsigned seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace pavo::testsupport
