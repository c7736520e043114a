#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "splash/picture.h"
#include "splash/splash_screen.h"
#include "support/child_process.h"
#include "support/xvfb.h"

// After gtest: Xlib's macros would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace pavo::splash;

namespace {

std::string splashLibrary() {
    return std::string(PAVO_BINARY_DIR) + "/splash/libsplash.so";
}
std::string splashHost() {
    return std::string(PAVO_BINARY_DIR) + "/splash/splash_host";
}

// Distinct colours in the screen's centre region where the splash sits (1 = blank).
int centreColours() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return -1;
    int s = DefaultScreen(d);
    int w = DisplayWidth(d, s), h = DisplayHeight(d, s);
    XImage* img =
        XGetImage(d, RootWindow(d, s), w / 2 - 200, h / 2 - 100, 400, 200, AllPlanes, ZPixmap);
    std::vector<unsigned long> seen;
    for (int y = 0; y < 200 && seen.size() < 50; y += 3)
        for (int x = 0; x < 400 && seen.size() < 50; x += 3) {
            unsigned long p = XGetPixel(img, x, y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end())
                seen.push_back(p);
        }
    XDestroyImage(img);
    XCloseDisplay(d);
    return int(seen.size());
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits up to ms for the centre of the screen to show a picture (true) or to be blank (false).
bool screenBecomes(bool picture, int ms) {
    for (int t = 0;; t += 50) {
        int c = centreColours();
        if (picture ? c >= 10 : c == 1)
            return true;
        if (t >= ms)
            return false;
        sleepMs(50);
    }
}

bool waitFor(bool (*cond)(SplashScreen&), SplashScreen& s, int ms) {
    for (int t = 0; t < ms; t += 20) {
        if (cond(s))
            return true;
        sleepMs(20);
    }
    return cond(s);
}

class ManualClock : public SplashClock {
  public:
    int64_t nowMs() const override { return now.load(); }
    std::atomic<int64_t> now{1000};
};

}  // namespace

TEST(Splash, NoSplashSwitch) {
    using namespace std::string_literals;
    const struct {
        std::string cmdline;
        bool no;
    } CASES[] = {
        {"app\0-NOSPLASH\0"s, true},
        {"app\0/nosplash\0"s, true},
        {"app\0-NoSplash\0file.3dm\0"s, true},
        {"app\0\"-nosplash\"\0"s, false},
        {"app\0--nosplash\0"s, false},
        {"app\0-nosplashx\0"s, false},
        {"app\0open this -nosplash\0"s, true},  // arguments are split at blanks
        {"app\0"s, false},
        {""s, false},
    };
    for (const auto& c : CASES) EXPECT_EQ(commandLineAsksNoSplash(c.cmdline), c.no) << c.cmdline;
}

TEST(Splash, PictureAndText) {
    Picture p = builtInPicture();
    EXPECT_EQ(p.width, 506);
    EXPECT_EQ(p.height, 262);
    // Not one flat colour.
    ASSERT_FALSE(p.rgb.empty());
    EXPECT_NE(std::count(p.rgb.begin(), p.rgb.end(), p.rgb[0]), std::ptrdiff_t(p.rgb.size()));
    EXPECT_EQ(versionLine(5, 1, ""), "Version 5.1");
    EXPECT_EQ(versionLine(5, 1, "5.1.0.42"), "Version 5.1, 5.1.0.42");
    EXPECT_EQ(versionLine(1, 0, std::string(150, '9')).size(),
              std::string("Version 1.0, ").size() + 99);
    // Damaged pictures decode as nothing.
    const unsigned char junk[60] = {'B', 'M'};
    EXPECT_EQ(decodeBmp(junk, sizeof junk).width, 0);
    EXPECT_EQ(decodeBmp(junk, 10).width, 0);
}

TEST(Splash, ClosingRule) {
    const struct {
        bool notified;
        int64_t shown, now;
        bool close;
    } CASES[] = {
        {false, 0, 100000, false}, {true, 0, 2499, false},   {true, 0, 2500, true},
        {true, 1000, 3400, false}, {true, 1000, 3500, true},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(startupSplashMayClose(c.notified, c.shown, c.now), c.close) << c.now;
}

TEST(Splash, WithoutADisplayEverythingStillWorks) {
    int status = pavo::testsupport::runInChild(
        [](void*) {
            ::unsetenv("DISPLAY");
            void* h = dlopen(splashLibrary().c_str(), RTLD_NOW);
            if (!h)
                return 10;
            auto notify = reinterpret_cast<void (*)()>(dlsym(h, "SplashScreenNotify"));
            auto show = reinterpret_cast<void* (*)()>(dlsym(h, "ShowSplash"));
            if (!notify || !show)
                return 11;
            notify();
            if (show() != nullptr)
                return 12;
            dlclose(h);
            return 0;
        },
        nullptr, 20.0);
    EXPECT_EQ(status, 0);
}

namespace {

// Under the private server: the start-up splash on a manual clock.
int startupSplashOnManualClock(void*) {
    ManualClock clock;
    SplashScreen s(&clock);
    s.start();
    if (!waitFor([](SplashScreen& x) { return x.startupWindowShown(); }, s, 5000))
        return 10;
    if (!screenBecomes(true, 5000))
        return 11;  // the picture is on the screen
    if (s.showModal() == nullptr)
        return 12;  // answers at once while the start-up splash is up
    clock.now += 100;
    s.notify();
    clock.now += 2300;  // 2.4 s after it was shown
    s.wake();
    sleepMs(300);
    if (!s.startupWindowShown())
        return 13;
    clock.now += 100;  // 2.5 s
    s.wake();
    if (!waitFor([](SplashScreen& x) { return !x.startupActive(); }, s, 3000))
        return 14;
    if (!screenBecomes(false, 3000))
        return 15;
    return 0;
}

int clickRemovesWindowButThreadWaits(void*) {
    ManualClock clock;
    SplashScreen s(&clock);
    s.start();
    if (!waitFor([](SplashScreen& x) { return x.startupWindowShown(); }, s, 5000))
        return 10;
    Display* d = XOpenDisplay(nullptr);
    XEvent ev{};
    ev.type = ButtonPress;
    ev.xbutton.button = Button1;
    Window w = 0;
    // The splash's window is the only child of the root.
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n);
    if (n >= 1)
        w = kids[n - 1];
    if (kids)
        XFree(kids);
    ev.xbutton.window = w;
    XSendEvent(d, w, False, ButtonPressMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    if (!waitFor([](SplashScreen& x) { return !x.startupWindowShown(); }, s, 3000))
        return 11;
    sleepMs(200);
    if (!s.startupActive())
        return 12;  // never notified: the thread keeps waiting
    s.stop();       // as at unload: no wait for a notify that never comes
    return s.startupActive() ? 13 : 0;
}

// ShowSplash with nothing up: a modal splash that takes the focus and closes on a key.
int modalSplashClosedByKey(void*) {
    int fds[2];
    if (pipe(fds) != 0)
        return 30;
    pid_t pid = fork();
    if (pid == 0) {
        SplashScreen s;
        void* r = s.showModal();
        _exit(r == nullptr ? 0 : 1);
    }
    int colours = 0;
    for (int t = 0; t < 100 && colours <= 1; ++t) {
        sleepMs(50);
        colours = centreColours();
    }
    if (colours <= 1)
        return 31;
    Display* d = XOpenDisplay(nullptr);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    XClassHint hint{};
    bool ours = focus > 1 && XGetClassHint(d, focus, &hint) && hint.res_class &&
                std::string(hint.res_class) == "Pavonis Splash";
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    XCloseDisplay(d);
    if (!ours)
        return 32;
    if (std::system("xdotool key a") != 0)
        return 33;
    if (pavo::testsupport::waitWithWatchdog(pid, 10.0) != 0)
        return 34;
    return screenBecomes(false, 3000) ? 0 : 35;
}

struct HostRun {
    const char* args[4];
};

int runHost(void* arg) {
    auto* h = static_cast<HostRun*>(arg);
    std::string host = splashHost();
    pid_t pid = fork();
    if (pid == 0) {
        // The host exits normally, so the leak check runs; fontconfig's own caches are not ours.
        setenv("LSAN_OPTIONS", "suppressions=" PAVO_TEST_DATA_DIR "/splash/fontconfig.supp", 1);
        execl(host.c_str(), host.c_str(), h->args[0], h->args[1], h->args[2], h->args[3],
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Look at the screen for as long as the host runs: a busy machine may be slow to show it.
    int colours = 0;
    int status = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        colours = std::max(colours, centreColours());
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        if (r < 0 || std::chrono::steady_clock::now() > end) {
            status = pavo::testsupport::waitWithWatchdog(pid, 0.0);
            break;
        }
        sleepMs(50);
    }
    if (status != 0)
        return 20;
    return colours > 1 ? 1 : 0;
}

}  // namespace

TEST(Splash, UnderAPrivateXServer) {
    pavo::testsupport::XvfbServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb did not start";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    EXPECT_EQ(pavo::testsupport::runInChild(startupSplashOnManualClock, nullptr, 30.0), 0);
    EXPECT_EQ(pavo::testsupport::runInChild(clickRemovesWindowButThreadWaits, nullptr, 30.0), 0);

    EXPECT_EQ(pavo::testsupport::runInChild(modalSplashClosedByKey, nullptr, 30.0), 0);

    // The real library loaded by an application: shown at load, and not with -NOSPLASH.
    HostRun shown{{"100", "3000", "--probe", nullptr}};
    EXPECT_EQ(pavo::testsupport::runInChild(runHost, &shown, 30.0), 1);
    HostRun hidden{{"100", "2000", "-NOSPLASH", nullptr}};
    EXPECT_EQ(pavo::testsupport::runInChild(runHost, &hidden, 30.0), 0);
    ::unsetenv("DISPLAY");
}
