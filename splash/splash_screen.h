// The splash window: the start-up splash on a thread of its own with its own X connection, and
// the modal splash on the caller's thread. Without a display nothing is shown and every call
// still returns as it should.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "splash/picture.h"

namespace pavo::splash {

// Milliseconds of a steady clock; tests put their own in.
class SplashClock {
  public:
    virtual ~SplashClock() = default;
    virtual int64_t nowMs() const = 0;
};

// The start-up splash stays this long at least, counted from when it was shown.
constexpr int64_t MINIMUM_SHOWN_MS = 2500;

// The closing rule of the start-up splash.
inline bool startupSplashMayClose(bool notified, int64_t shownAtMs, int64_t nowMs) {
    return notified && nowMs - shownAtMs >= MINIMUM_SHOWN_MS;
}

class SplashScreen {
  public:
    // clock: null for the steady clock; it must outlive the object.
    explicit SplashScreen(const SplashClock* clock = nullptr);
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    // Starts the start-up splash thread (when DISPLAY is set); the picture and its text are
    // prepared here, on the caller's thread.
    void start();
    // The application's start-up is done.
    void notify();
    // Asks the thread to look at the clock again now (tests that move their clock call it).
    void wake();
    // Ends the start-up splash at once and waits for its thread.
    void stop();
    // ShowSplash: the handle of a splash that is up (at once), else the modal splash on this
    // thread, returning null once it is closed (at once when there is no display).
    void* showModal();

    // True while the start-up splash's window is on the screen.
    bool startupWindowShown() const { return startupWindow_.load() != 0; }
    // True from start() until the start-up splash has cleaned up.
    bool startupActive() const { return startupHandle_.load() != 0; }

  private:
    void runStartup();
    int64_t now() const;

    const SplashClock* clock_;
    Picture picture_;
    std::string versionText_;
    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> notified_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<uintptr_t> startupHandle_{0};  // non-zero while the start-up splash exists
    std::atomic<unsigned long> startupWindow_{0};
    std::atomic<unsigned long> modalWindow_{0};
    std::mutex modalMutex_;  // one modal splash at a time
};

}  // namespace pavo::splash
