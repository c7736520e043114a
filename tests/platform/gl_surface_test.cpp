// The GL drawing targets: the off-screen target (no display needed) and windows on a private
// X server.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/gl/surface.h"
#include "support/xvfb.h"

namespace pavo::gl {
namespace {

using testsupport::XvfbServer;

// Left half red at depth 0.25 (z = -0.5), right half blue at depth 0.75, bottom row green.
void drawPattern() {
    // The depth buffer is cleared to 1, the far end, so both quads pass the depth test.
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // With identity matrices a vertex z maps straight to depth (z + 1) / 2: z = -0.5 gives 0.25, z
    // = 0.5 gives 0.75.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glColor3f(1, 0, 0);
    glVertex3f(-1, -1, -0.5f), glVertex3f(0, -1, -0.5f), glVertex3f(0, 1, -0.5f);
    glVertex3f(-1, 1, -0.5f);
    glColor3f(0, 0, 1);
    glVertex3f(0, -1, 0.5f), glVertex3f(1, -1, 0.5f), glVertex3f(1, 1, 0.5f);
    glVertex3f(0, 1, 0.5f);
    glEnd();
    // The raster position below has z = 0, depth 0.5, which is behind the red quad at 0.25; with
    // depth testing left on, the left half of the green row would be dropped.
    glDisable(GL_DEPTH_TEST);
    // Bottom row: GL rows start at the bottom.
    glRasterPos2f(-1, -1);
    // Four RGBA pixels, one for each column of the 4-wide target, with green and alpha at 255 and
    // red and blue at 0.
    std::vector<uint8_t> green(size_t(4) * 4, 0);
    for (int i = 0; i < 4; ++i) {
        green[size_t(i) * 4 + 1] = 255;
        green[size_t(i) * 4 + 3] = 255;
    }
    glDrawPixels(4, 1, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
}

// The pattern on a 4 x 3 target, read back top row first.
void checkPattern(Surface& s, bool depth) {
    ASSERT_EQ(s.width(), 4);
    ASSERT_EQ(s.height(), 3);
    // Four bytes for each of the 4 x 3 pixels.
    std::vector<uint8_t> rgba(4 * 3 * 4);
    ASSERT_TRUE(s.readColour(rgba.data(), true));
    // Pixel (x, y) starts at byte (y * 4 + x) * 4; px(3, 0) starts at byte 12.
    auto px = [&](int x, int y) { return &rgba[(size_t(y) * 4 + size_t(x)) * 4]; };
    EXPECT_EQ(px(0, 0)[0], 255);  // red, top left
    EXPECT_EQ(px(0, 0)[2], 0);
    EXPECT_EQ(px(3, 0)[2], 255);  // blue, top right
    EXPECT_EQ(px(0, 2)[1], 255);  // green bottom row
    EXPECT_EQ(px(0, 2)[0], 0);
    // Bottom-up order puts the green row first.
    ASSERT_TRUE(s.readColour(rgba.data(), false));
    // Row 0 is now the bottom green row and row 2 the top, where column 2 lies in the blue right
    // half.
    EXPECT_EQ(px(2, 0)[1], 255);
    EXPECT_EQ(px(2, 2)[2], 255);
    if (depth) {
        ASSERT_GE(s.depthBits(), 16);
        std::vector<float> z(4 * 3);
        ASSERT_TRUE(s.readDepth(z.data(), true));
        // Read top row first, index 0 is the top-left pixel (red) and index 3 the top-right pixel
        // (blue).
        EXPECT_NEAR(z[0], 0.25f, 1e-3f);
        EXPECT_NEAR(z[3], 0.75f, 1e-3f);
    }
}

TEST(GlOffscreen, DrawsAndReadsColourAndDepth) {
    SurfaceOptions o;
    o.width = 4;
    o.height = 3;
    o.depthBits = 24;
    std::string error;
    auto s = openOffscreen(o, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_FALSE(s->isWindow());
    ASSERT_TRUE(s->makeCurrent());
    drawPattern();
    // The pattern is still readable after present on the off-screen target.
    s->present();
    checkPattern(*s, true);
    // An off-screen target reports itself as running and never queues events.
    EXPECT_TRUE(s->processEvents(0));
    Event e;
    EXPECT_FALSE(s->nextEvent(e));
}

TEST(GlOffscreen, WithoutDepthAndResized) {
    SurfaceOptions o;
    o.width = 2;
    o.height = 2;
    o.depthBits = 0;
    std::string error;
    auto s = openOffscreen(o, &error);
    ASSERT_TRUE(s) << error;
    std::vector<float> z(4);
    // A target opened without a depth buffer refuses depth reads.
    EXPECT_FALSE(s->readDepth(z.data(), true));
    // Two targets at once keep their own contexts.
    o.depthBits = 16;
    auto other = openOffscreen(o, &error);
    ASSERT_TRUE(other) << error;
    // Resizing after a second target exists must keep each target's own context.
    ASSERT_TRUE(s->resize(5, 7));
    EXPECT_EQ(s->width(), 5);
    EXPECT_EQ(s->height(), 7);
    ASSERT_TRUE(s->makeCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(other->makeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgba(5 * 7 * 4);
    ASSERT_TRUE(s->readColour(rgba.data(), true));
    // size - 3 is the green byte of the last pixel, so the clear reached the whole resized 5 x 7
    // target; byte 0 is the first pixel's red.
    EXPECT_EQ(rgba[rgba.size() - 3], 255);  // green everywhere, to the last pixel
    EXPECT_EQ(rgba[0], 0);
    ASSERT_TRUE(other->readColour(rgba.data(), true));
    // Red here shows the second clear went to the other target only.
    EXPECT_EQ(rgba[0], 255);
}

TEST(GlOffscreen, RefusesAnEmptySize) {
    SurfaceOptions o;
    o.width = 0;
    std::string error;
    EXPECT_FALSE(openOffscreen(o, &error));
    EXPECT_FALSE(error.empty());
}

TEST(GlSurface, WithoutDisplayTheOffscreenTargetIsChosen) {
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    // DISPLAY is removed for this test and restored at the end when it was set.
    unsetenv("DISPLAY");
    EXPECT_FALSE(displayAvailable());
    SurfaceOptions o;
    o.width = o.height = 2;
    std::string error;
    auto s = openSurface(o, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_FALSE(s->isWindow());
    std::string windowError;
    EXPECT_FALSE(openWindow(o, &windowError));
    EXPECT_FALSE(windowError.empty());
    if (saved) {
        setenv("DISPLAY", keep.c_str(), 1);
    }
}

// Windows on a private X server. The server lives for the whole suite.
class GlWindow : public testsupport::XvfbSuite {
  protected:
    // server_ comes from XvfbSuite and is shared by every test in the suite; without it each test
    // is skipped. DISPLAY points at that server for the test and is put back in TearDown.
    void SetUp() override {
        if (!server_) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        const char* saved = std::getenv("DISPLAY");
        savedDisplay_ = saved ? saved : "";
        hadDisplay_ = saved != nullptr;
        setenv("DISPLAY", server_->display().c_str(), 1);
    }
    void TearDown() override {
        // Restores the earlier value, or removes DISPLAY if there was none.
        if (hadDisplay_) {
            setenv("DISPLAY", savedDisplay_.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    // Runs a tool against the private server.
    static testsupport::ProgramRun tool(const std::vector<std::string>& argv) {
        // The tool sees the private server through its own DISPLAY, whatever this process has set.
        return testsupport::runProgram(argv, {"DISPLAY=" + server_->display()}, 10);
    }

    std::string savedDisplay_;
    bool hadDisplay_ = false;
    testsupport::Watchdog watchdog_{120};
};

TEST_F(GlWindow, DoubleAndSingleBufferedWindowsDrawAndReadBack) {
    // Each buffering mode gets its own window with its own title, so xdotool finds the right one.
    for (bool doubleBuffer : {true, false}) {
        SurfaceOptions o;
        o.width = 4;
        o.height = 3;
        o.title = doubleBuffer ? "pavo double" : "pavo single";
        o.doubleBuffer = doubleBuffer;
        o.depthBits = 16;
        std::string error;
        auto w = openSurface(o, &error);
        ASSERT_TRUE(w) << error;
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->doubleBuffered(), doubleBuffer);
        ASSERT_TRUE(w->makeCurrent());
        drawPattern();
        checkPattern(*w, true);  // before the swap: the back buffer
        w->present();
        EXPECT_TRUE(w->processEvents(0));
        // xdotool search exits with 0 only when a window with that title exists on the server.
        const auto found = tool({"xdotool", "search", "--name", o.title});
        EXPECT_EQ(found.status, 0) << o.title;
    }
}

TEST_F(GlWindow, MovesResizesAndRetitles) {
    SurfaceOptions o;
    o.width = 40;
    o.height = 30;
    o.title = "first";
    o.x = 10;
    o.y = 20;
    std::string error;
    auto w = openWindow(o, &error);
    ASSERT_TRUE(w) << error;
    w->processEvents(0);
    // "^first$" is a regular expression, so only a window titled exactly "first" matches.
    const auto geometry = tool({"xdotool", "search", "--name", "^first$", "getwindowgeometry"});
    EXPECT_NE(geometry.out.find("Position: 10,20"), std::string::npos) << geometry.out;
    EXPECT_NE(geometry.out.find("Geometry: 40x30"), std::string::npos) << geometry.out;
    // The three changes are checked together after events are processed once more.
    w->setTitle("second");
    w->move(50, 60);
    ASSERT_TRUE(w->resize(64, 48));
    EXPECT_EQ(w->width(), 64);
    EXPECT_EQ(w->height(), 48);
    w->processEvents(0);
    const auto moved = tool({"xdotool", "search", "--name", "^second$", "getwindowgeometry"});
    EXPECT_NE(moved.out.find("Position: 50,60"), std::string::npos) << moved.out;
    EXPECT_NE(moved.out.find("Geometry: 64x48"), std::string::npos) << moved.out;
}

TEST_F(GlWindow, KeysAndCloseRequestsArriveAsEvents) {
    SurfaceOptions o;
    o.width = 16;
    o.height = 16;
    o.title = "keys";
    o.x = o.y = 0;
    std::string error;
    auto w = openWindow(o, &error);
    ASSERT_TRUE(w) << error;
    w->processEvents(0.05);
    // windowfocus --sync waits until the window has focus, so the four keys go to it.
    const auto sent = tool({"xdotool", "search", "--name", "^keys$", "windowfocus", "--sync", "key",
                            "q", "Escape", "w", "F1"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    std::vector<int> keys;
    // Keys may arrive over several rounds of event processing; the loop stops after four keys or
    // five seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (keys.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(w->processEvents(0.05));
        Event e;
        while (w->nextEvent(e)) {
            if (e.kind == Event::Kind::KEY) {
                keys.push_back(e.key);
            }
        }
    }
    ASSERT_EQ(keys.size(), 4u);
    // Letter keys arrive as upper-case characters, named keys as KEY_ constants, and keys with no
    // own code such as F1 at KEY_OTHER or above.
    EXPECT_EQ(keys[0], 'Q');
    EXPECT_EQ(keys[1], KEY_ESCAPE);
    EXPECT_EQ(keys[2], 'W');
    EXPECT_GE(keys[3], KEY_OTHER);
    // The close box: a WM_DELETE_WINDOW message, as a window manager sends it.
    const auto closed = tool({"xdotool", "search", "--name", "^keys$", "windowclose"});
    bool sawClose = false;
    bool alive = true;
    // The loop ends once a close event is seen or the window reports it is gone.
    for (int i = 0; i < 40 && !sawClose && alive; ++i) {
        alive = w->processEvents(0.05);
        Event e;
        while (w->nextEvent(e)) {
            sawClose = sawClose || e.kind == Event::Kind::CLOSE;
        }
    }
    // xdotool's windowclose destroys the window: either way the window reports it.
    EXPECT_TRUE(sawClose || !alive);
}

// A window whose display goes away reports it; the process is not ended by the window system.
TEST_F(GlWindow, LostConnectionEndsTheWindowNotTheProcess) {
    // The child starts afresh: GL driver threads of this process do not survive a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A server of its own, so killing it leaves server_ running for the other tests.
    XvfbServer own;
    ASSERT_TRUE(own.start());
    const std::string display = own.display();
    const pid_t serverPid = own.pid();
    // The block runs in a child process; 0 means the window lost its connection and reported it, 3
    // that it never opened, 4 that some part still claimed to work.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", display.c_str(), 1);
            SurfaceOptions o;
            o.width = o.height = 8;
            std::string error;
            auto w = openWindow(o, &error);
            int code = 3;
            if (w) {
                kill(serverPid, SIGKILL);
                bool alive = true;
                // Events are processed until the window reports its connection lost, or after 200
                // rounds.
                for (int i = 0; i < 200 && alive; ++i) {
                    alive = w->processEvents(0.05);
                }
                std::vector<uint8_t> rgba(8 * 8 * 4);
                const bool read = w->readColour(rgba.data(), true);
                // processEvents, alive and readColour must all report the loss.
                code = !alive && !w->alive() && !read ? 0 : 4;
            }
            // _exit skips destructors: the servers this child started are stopped here.
            own.stop();
            server_->stop();
            _exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pavo::gl
