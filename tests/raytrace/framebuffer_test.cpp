// The framebuffer display's picture: how scanline rows become window pixels during the
// interlaced passes, and how the picture is drawn (off-screen target here; windows in
// tests/lumtrace).
#include "raytrace/framebuffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "raytrace/sampling.h"
#include "support/error_recorder.h"
#include "support/xvfb.h"

namespace pavo::raytrace {
namespace {

// Rows of a width x height image whose pixels all hold one colour and alpha.
struct Rows {
    SampleTables tables;  // filtered mode, nothing sampled
    PixelAccumulator pixels;
    Rows(int width, int height) {
        pixels.init(&tables, 1, width, height, PixelRect{0, width - 1, 0, height - 1});
    }
    void set(int y, float r, float g, float b, float alpha) {
        ScanlineRow& row = pixels.writableRow(y);
        for (int x = 0; x < row.width; ++x) {
            float* p = row.pixels + size_t(x) * ScanlineRow::FLOATS_PER_PIXEL;
            p[0] = r, p[1] = g, p[2] = b;
            p[3] = p[4] = p[5] = alpha;
            p[6] = alpha;
        }
    }
};

RowConversion conversion(int height, int rowStep, int tracedRow) {
    RowConversion c;
    c.cropY1 = height - 1;
    c.rowStep = rowStep;
    c.tracedRow = tracedRow;
    c.quantize.ditherAmplitude = 0;
    return c;
}

std::unique_ptr<FramebufferWindow> offscreen(int width, int height, int zoom) {
    auto fb = std::make_unique<FramebufferWindow>();
    EXPECT_TRUE(fb->setUp("test", width, height, zoom, true));
    return fb;
}

// The red byte of image row y.
int red(const FramebufferWindow& fb, int y) {
    return fb.image()[size_t(y) * size_t(fb.imageWidth()) * 4];
}

TEST(FramebufferImage, CoarsePassesShowTheNearestTracedRowBrightened) {
    const struct {
        const char* name;
        int rowStep;
        bool adaptive;
        float factor;
    } CASES[] = {
        {"finalPass", 1, false, 1.0f},
        {"stepTwo", 2, false, 1.3f},
        {"stepFour", 4, false, 1.4f},
        {"stepEight", 8, false, 1.4f},
        {"adaptiveNeverBrightened", 4, true, 1.0f},
    };
    for (const auto& c : CASES) {
        Rows rows(2, 8);
        for (int y = 0; y < 8; ++y) {
            rows.set(y, 0.1f * float(y + 1), 0, 0, 0.5f);
        }
        auto fb = offscreen(2, 8, 1);
        RowConversion conv = conversion(8, c.rowStep, 7);
        conv.adaptive = c.adaptive;
        fb->convertRows(rows.pixels, conv);
        for (int y = 0; y < 8; ++y) {
            const int source = y - y % c.rowStep;
            const int expected = int(std::floor(0.1f * float(source + 1) * c.factor * 255));
            EXPECT_EQ(red(*fb, y), expected) << c.name << " row " << y;
            EXPECT_EQ(fb->image()[size_t(y) * 8 + 3], int(std::floor(0.5f * c.factor * 255)))
                << c.name;
        }
    }
}

// Rows whose source lies beyond the row being traced keep what they showed; rows without
// pixels show black; values are clamped.
TEST(FramebufferImage, UntracedRowsKeepTheirContent) {
    Rows rows(1, 6);
    rows.set(0, 2.0f, 0.5f, -1.0f, 1);  // over and under the range
    rows.set(2, 0.2f, 0, 0, 1);
    auto fb = offscreen(1, 6, 1);
    fb->convertRows(rows.pixels, conversion(6, 2, 5));
    EXPECT_EQ(fb->image()[0], 255);
    EXPECT_EQ(fb->image()[1], 165);  // 0.5 x 1.3
    EXPECT_EQ(fb->image()[2], 0);
    EXPECT_EQ(red(*fb, 3), 66);  // row 2 at 1.3
    EXPECT_EQ(red(*fb, 4), 0);   // row 4 has no pixels
    // The next pass has traced up to row 1 only: rows 2 to 5 keep their content.
    rows.set(1, 1.0f, 0, 0, 1);
    fb->convertRows(rows.pixels, conversion(6, 1, 1));
    EXPECT_EQ(red(*fb, 1), 255);
    EXPECT_EQ(red(*fb, 3), 66);
}

TEST(FramebufferImage, ExposureAndCropFollowTheOutput) {
    Rows rows(4, 3);
    for (int y = 0; y < 3; ++y) {
        rows.set(y, 0.25f, 0.25f, 0.25f, 1);
    }
    rows.pixels.row(2).pixels[size_t(3) * ScanlineRow::FLOATS_PER_PIXEL] = 1.0f;  // (3, 2)
    auto fb = offscreen(2, 1, 1);
    RowConversion c = conversion(3, 1, 2);
    c.cropX0 = 2;
    c.cropY0 = c.cropY1 = 2;
    c.quantize.exposureSet = true;
    c.quantize.gain = 2;
    c.quantize.gamma = 2;
    fb->convertRows(rows.pixels, c);
    // (2 x 0.25)^(1/2) = 0.7071 -> 180; (2 x 1)^(1/2) clamps to 255.
    EXPECT_EQ(fb->image()[0], 180);
    EXPECT_EQ(fb->image()[4], 255);
    EXPECT_EQ(fb->image()[5], 180);
}

// What the window module's target shows, and windows drawn through it: a build without GL has
// no module.
#ifndef PAVO_NO_WINDOW_MODULE
// A 2 x 2 picture at zoom 3 covers 6 x 6 pixels, row 0 at the top.
TEST(FramebufferImage, ZoomedPictureReadsBackTopRowFirst) {
    Rows rows(2, 2);
    rows.set(0, 1, 0, 0, 1);
    rows.set(1, 0, 0, 1, 1);
    rows.pixels.row(0).pixels[ScanlineRow::FLOATS_PER_PIXEL + 1] = 1;  // (1, 0) yellow
    auto fb = offscreen(2, 2, 3);
    ASSERT_TRUE(fb->opened());
    fb->convertRows(rows.pixels, conversion(2, 1, 1));
    fb->draw();
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(fb->readShown(shown, width, height));
    ASSERT_EQ(width, 6);
    ASSERT_EQ(height, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = &shown[(size_t(y) * 6 + size_t(x)) * 4];
            const bool top = y < 3, right = x >= 3;
            EXPECT_EQ(p[0], top ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[1], top && right ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], top ? 0 : 255) << x << "," << y;
        }
    }
}

// A later frame of another size replaces the picture and the target grows with it, cleared.
TEST(FramebufferImage, NextFrameOfAnotherSizeResizes) {
    auto fb = offscreen(2, 2, 2);
    ASSERT_TRUE(fb->opened());
    Rows rows(2, 2);
    rows.set(0, 1, 1, 1, 1);
    rows.set(1, 1, 1, 1, 1);
    fb->convertRows(rows.pixels, conversion(2, 1, 1));
    fb->draw();
    ASSERT_TRUE(fb->setUp("test", 3, 1, 2, true));
    EXPECT_EQ(fb->imageWidth(), 3);
    EXPECT_EQ(fb->imageHeight(), 1);
    EXPECT_EQ(fb->image(), std::vector<uint8_t>(12, 0));
    std::vector<uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(fb->readShown(shown, width, height));
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(shown[0], 0);
    // No window: the closing loop returns at once and frees the picture.
    fb->closingLoop([] { FAIL() << "nothing is written without a window"; });
    EXPECT_TRUE(fb->image().empty());
    EXPECT_FALSE(fb->opened());
}

// The window module's table on its own: an off-screen target draws the picture zoomed from the
// top-left corner, resizes, clears, and queues no events.
TEST(FramebufferModule, OffscreenTargetDrawsResizesAndClears) {
    std::string why;
    const PavoFramebufferModule* m = framebufferModule(&why);
    ASSERT_NE(m, nullptr) << why;
    EXPECT_EQ(m->version, PAVO_FRAMEBUFFER_MODULE_VERSION);
    char error[128] = "";
    PavoFbWindow* w = m->open("module", 4, 2, 1, error, sizeof error);
    ASSERT_NE(w, nullptr) << error;
    EXPECT_EQ(m->isWindow(w), 0);
    EXPECT_EQ(m->width(w), 4);
    EXPECT_EQ(m->height(w), 2);
    const uint8_t picture[] = {255, 0, 0, 255, 0, 0, 255, 255};  // red, blue
    m->show(w, picture, 2, 1, 2);
    std::vector<uint8_t> shown(4 * 2 * 4);
    ASSERT_EQ(m->readPixels(w, shown.data()), 1);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &shown[(size_t(y) * 4 + size_t(x)) * 4];
            EXPECT_EQ(p[0], x < 2 ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], x < 2 ? 0 : 255) << x << "," << y;
        }
    }
    EXPECT_EQ(m->processEvents(w, 0), 1);
    PavoFbEvent e;
    EXPECT_EQ(m->nextEvent(w, &e), 0);
    ASSERT_EQ(m->resize(w, 3, 3), 1);
    EXPECT_EQ(m->width(w), 3);
    m->clear(w);
    shown.assign(3 * 3 * 4, 1);
    ASSERT_EQ(m->readPixels(w, shown.data()), 1);
    EXPECT_EQ(shown, std::vector<uint8_t>(3 * 3 * 4, 0));
    m->close(w);
    m->close(nullptr);
}

// Without a display a window cannot be had: the reason fits the caller's buffer.
TEST(FramebufferModule, FailedWindowSaysWhyWithinTheBuffer) {
    const PavoFramebufferModule* m = framebufferModule();
    ASSERT_NE(m, nullptr);
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    char error[8];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(m->open("none", 4, 4, 0, error, sizeof error), nullptr);
    EXPECT_GT(std::strlen(error), 0u);
    EXPECT_LT(std::strlen(error), sizeof error);
    if (saved) {
        setenv("DISPLAY", keep.c_str(), 1);
    }
}

// The window module keeps its X connection for the life of the process, per display name,
// and a later server would likely take the name of one that has gone: that connection would
// be dead. One server, kept to the end, serves every run of the window test in a process.
testsupport::XvfbServer* processServer() {
    static testsupport::XvfbServer server;
    if (server.display().empty() && !server.start()) {
        return nullptr;
    }
    return &server;
}

// Keys pressed while the picture is still being drawn are kept and acted on by the closing
// loop, in order: W writes once, Q then ends the loop.
TEST(FramebufferWindowKeys, KeysDuringTheRenderActAtTheEnd) {
    testsupport::Watchdog watchdog(120);
    testsupport::XvfbServer* own = processServer();
    if (!own) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    const testsupport::XvfbServer& server = *own;
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    {
        FramebufferWindow fb;
        ASSERT_TRUE(fb.setUp("keys while rendering", 4, 4, 2));
        ASSERT_TRUE(fb.isWindow());
        fb.draw();
        const auto env = std::vector<std::string>{"DISPLAY=" + server.display()};
        testsupport::runProgram(
            {"xdotool", "search", "--name", "^keys while rendering$", "windowfocus", "--sync"}, env,
            10);
        const auto sent = testsupport::runProgram({"xdotool", "key", "w", "w", "q"}, env, 10);
        ASSERT_EQ(sent.status, 0) << sent.err;
        // Progress points of the render: the keys arrive here and are kept (the watchdog ends
        // a wait for keys that never come).
        while (fb.keptEvents() < 3) {
            fb.draw();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int writes = 0;
        fb.closingLoop([&] { ++writes; });
        EXPECT_EQ(writes, 1);
        EXPECT_FALSE(fb.opened());
    }
    if (saved) {
        setenv("DISPLAY", keep.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}
#endif

}  // namespace
}  // namespace pavo::raytrace
