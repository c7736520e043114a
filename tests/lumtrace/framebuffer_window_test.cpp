// The framebuffer display end to end: lumtrace shows its picture in a window on a private X
// server, keeps it until Esc, Q or the window going away, and writes it once on W; without a
// display, or without the window module (a build without GL), the run goes on without waiting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/tiff_io.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;
using pavo::testsupport::ProgramRun;
using pavo::testsupport::RunningProgram;
using pavo::testsupport::runProgram;
using pavo::testsupport::Watchdog;
using pavo::testsupport::XvfbServer;

namespace {

// An 8 x 6 constant sphere, one sample per pixel through a one-pixel box filter (so the order
// in which the loops add samples cannot round differently), no dither.
std::string scene(const std::string& display, const std::string& type) {
    return "Display \"" + display + "\" \"" + type + "\" \"rgb\"\n" + R"(Format 8 6 1
PixelSamples 1 1
PixelFilter "box" 1 1
Quantize "rgba" 255 0 255 0
Projection "perspective" "fov" 40
Translate 0 0 5
WorldBegin
Surface "constant"
Color [1 0.5 0.25]
Sphere 1.5 -1.5 1.5 360
WorldEnd
)";
}

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// RGB bytes of a TIFF picture (the first three samples of each pixel), empty when unreadable.
std::vector<uint8_t> tiffRgb(const fs::path& p) {
    pavo::image::TiffInfo info;
    std::unique_ptr<uint8_t[]> data(pavo::image::readTiffImage(p.c_str(), info));
    std::vector<uint8_t> rgb;
    if (!data || info.bitsPerSample != 8 || info.samplesPerPixel < 3) {
        return rgb;
    }
    for (int i = 0; i < info.width * info.height; ++i) {
        for (int c = 0; c < 3; ++c) {
            rgb.push_back(data[size_t(i) * size_t(info.samplesPerPixel) + size_t(c)]);
        }
    }
    return rgb;
}

#ifndef PAVO_NO_WINDOW_MODULE
// The same picture with each pixel repeated zoom x zoom times.
std::vector<uint8_t> zoomed(const std::vector<uint8_t>& rgb, int width, int height, int zoom) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height * zoom; ++y) {
        for (int x = 0; x < width * zoom; ++x) {
            const size_t i = (size_t(y / zoom) * size_t(width) + size_t(x / zoom)) * 3;
            out.insert(out.end(), rgb.begin() + long(i), rgb.begin() + long(i) + 3);
        }
    }
    return out;
}
#endif

template <typename Pred>
bool waitFor(Pred done, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class FramebufferWindow : public pavo::testsupport::XvfbSuite {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pavo_fbwin_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "ref.rib") << scene("ref.tif", "file");
        std::ofstream(dir_ / "shown.rib") << scene("shown.tif", "framebuffer");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The picture rendered to a TIFF file, RGB.
    std::vector<uint8_t> reference() {
        const ProgramRun run =
            runProgram({PAVO_LUMTRACE_PATH, "ref.rib"}, {"HOME=.", "DISPLAY"}, 60, dir_.string());
        EXPECT_EQ(run.status, 0) << run.err;
        return tiffRgb(dir_ / "ref.tif");
    }
    ProgramRun tool(const std::vector<std::string>& argv, const std::string& display = "") {
        return runProgram(argv, {"DISPLAY=" + (display.empty() ? server_->display() : display)},
                          10);
    }
    // Starts lumtrace on the window scene and waits until its picture is complete.
    bool startShown(RunningProgram& p, const std::vector<std::string>& options,
                    const std::string& display = "") {
        std::vector<std::string> argv = {PAVO_LUMTRACE_PATH};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("shown.rib");
        const std::string d = display.empty() ? server_->display() : display;
        fs::remove(dir_ / "out");  // an earlier run's output must not count
        if (!p.start(argv, {"HOME=.", "DISPLAY=" + d}, dir_.string(), (dir_ / "out").string(),
                     (dir_ / "err").string())) {
            return false;
        }
        return waitFor(
            [&] {
                return readText(dir_ / "out").find("Done computing image.") != std::string::npos;
            },
            30);
    }
    // A key typed into the focused window (a key that ends the run leaves no window for the
    // key's release, so the key goes through the keyboard, not to a window).
    void key(const std::string& k) {
        const ProgramRun focus =
            tool({"xdotool", "search", "--name", "^shown.tif$", "windowfocus", "--sync"});
        EXPECT_EQ(focus.status, 0) << focus.err;
        const ProgramRun sent = tool({"xdotool", "key", k});
        EXPECT_EQ(sent.status, 0) << sent.err;
    }
    // Raw RGB of the screen's top-left corner, where the window sits.
    std::vector<uint8_t> screen(int width, int height) {
        const ProgramRun shot = tool({"import", "-window", "root", "-crop",
                                      std::to_string(width) + "x" + std::to_string(height) + "+0+0",
                                      "-depth", "8", "rgb:-"});
        return std::vector<uint8_t>(shot.out.begin(), shot.out.end());
    }

    fs::path dir_;
    Watchdog watchdog_{150};
};

#define NEED_SERVER()                                \
    if (!server_) {                                  \
        GTEST_SKIP() << "Xvfb could not be started"; \
    }

// The window itself: these need the module.
#ifndef PAVO_NO_WINDOW_MODULE
TEST_F(FramebufferWindow, ShowsTheRenderWritesItOnceAndEndsOnQ) {
    NEED_SERVER();
    const std::vector<uint8_t> ref = reference();
    ASSERT_EQ(ref.size(), 8u * 6 * 3);
    RunningProgram lumtrace;
    ASSERT_TRUE(startShown(lumtrace, {}));
    const ProgramRun geometry =
        tool({"xdotool", "search", "--name", "^shown.tif$", "getwindowgeometry"});
    EXPECT_NE(geometry.out.find("Geometry: 8x6"), std::string::npos) << geometry.out;
    EXPECT_EQ(screen(8, 6), ref);

    key("w");
    ASSERT_TRUE(waitFor([&] { return tiffRgb(dir_ / "shown.tif").size() == ref.size(); }, 10));
    EXPECT_EQ(tiffRgb(dir_ / "shown.tif"), ref);
    pavo::image::TiffInfo info;
    ASSERT_TRUE(pavo::image::readTiffInfo((dir_ / "shown.tif").c_str(), info));
    EXPECT_EQ(info.samplesPerPixel, 4);  // the shown picture with its alpha
    // Only the first W writes.
    fs::remove(dir_ / "shown.tif");
    key("w");
    key("q");
    EXPECT_EQ(lumtrace.wait(20), 0);
    EXPECT_FALSE(fs::exists(dir_ / "shown.tif"));
}

TEST_F(FramebufferWindow, ZoomEnlargesTheWindowAndEscEnds) {
    NEED_SERVER();
    const std::vector<uint8_t> ref = reference();
    RunningProgram lumtrace;
    ASSERT_TRUE(startShown(lumtrace, {"-zoom", "3"}));
    const ProgramRun geometry =
        tool({"xdotool", "search", "--name", "^shown.tif$", "getwindowgeometry"});
    EXPECT_NE(geometry.out.find("Geometry: 24x18"), std::string::npos) << geometry.out;
    EXPECT_EQ(screen(24, 18), zoomed(ref, 8, 6, 3));
    key("Escape");
    EXPECT_EQ(lumtrace.wait(20), 0);
}

// Under "-safe" W keeps an existing file.
TEST_F(FramebufferWindow, SafeModeKeepsAnExistingFile) {
    NEED_SERVER();
    std::ofstream(dir_ / "shown.tif") << "keep";
    RunningProgram lumtrace;
    ASSERT_TRUE(startShown(lumtrace, {"-safe"}));
    key("w");
    key("q");
    EXPECT_EQ(lumtrace.wait(20), 0);
    EXPECT_EQ(readText(dir_ / "shown.tif"), "keep");
    EXPECT_NE(readText(dir_ / "err").find("exists"), std::string::npos);
}

// A window destroyed from outside, or a display that goes away, ends the closing loop.
TEST_F(FramebufferWindow, WindowOrDisplayGoingAwayEndsTheRun) {
    NEED_SERVER();
    {
        RunningProgram lumtrace;
        ASSERT_TRUE(startShown(lumtrace, {}));
        tool({"xdotool", "search", "--name", "^shown.tif$", "windowkill"});
        EXPECT_EQ(lumtrace.wait(20), 0) << readText(dir_ / "err");
    }
    XvfbServer own;
    ASSERT_TRUE(own.start());
    RunningProgram lumtrace;
    ASSERT_TRUE(startShown(lumtrace, {}, own.display()));
    own.stop();
    EXPECT_EQ(lumtrace.wait(20), 0) << readText(dir_ / "err");
}

#endif

// Without a display, or without the window module (whatever the display), the run goes on
// and says so once.
TEST_F(FramebufferWindow, WithoutDisplayOrModuleTheRunGoesOnAndSaysSoOnce) {
    std::ofstream(dir_ / "two.rib") << "FrameBegin 1\n"
                                    << scene("two", "framebuffer") << "FrameEnd\nFrameBegin 2\n"
                                    << scene("two", "framebuffer") << "FrameEnd\n";
    const struct {
        const char* name;
        std::vector<std::string> env;
        const char* message;
    } CASES[] = {
        {"noDisplay", {"HOME=.", "DISPLAY"}, "no display (DISPLAY is not set)"},
        // The display is never asked for: a name that cannot be reached shows it.
        {"noModule",
         {"HOME=.", "DISPLAY=:59999", "PAVO_FRAMEBUFFER_MODULE=" + (dir_ / "none.so").string()},
         "no window module"},
        {"notAModule",
         {"HOME=.", "DISPLAY=:59999", "PAVO_FRAMEBUFFER_MODULE=" + (dir_ / "two.rib").string()},
         "no window module"},
#ifdef PAVO_NO_WINDOW_MODULE
        // Built without one: none is found where a build or an installation would put it.
        {"notBuilt", {"HOME=.", "DISPLAY=:59999", "PAVO_FRAMEBUFFER_MODULE"}, "no window module"},
#endif
    };
    for (const auto& c : CASES) {
        // A run that waited for a window would be killed by the hang guard: no status 0.
        const ProgramRun run =
            runProgram({PAVO_LUMTRACE_PATH, "-d", "two.rib"}, c.env, 60, dir_.string());
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        const std::string message = "the \"framebuffer\" window cannot be shown";
        const size_t first = run.err.find(message);
        EXPECT_NE(first, std::string::npos) << c.name << run.err;
        EXPECT_EQ(run.err.find(message, first + 1), std::string::npos) << c.name << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << run.err;
        const std::string done = "Done computing image.";
        EXPECT_NE(run.out.find(done), run.out.rfind(done)) << c.name << ": both frames render";
    }
}

#ifndef PAVO_NO_WINDOW_MODULE
// With a display named that cannot be reached, the window failure is severe.
TEST_F(FramebufferWindow, UnreachableDisplayIsSevere) {
    const ProgramRun run = runProgram({PAVO_LUMTRACE_PATH, "shown.rib"},
                                      {"HOME=.", "DISPLAY=:59999"}, 60, dir_.string());
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_NE(run.err.find("couldn't create an X11 window on display \":59999\""),
              std::string::npos)
        << run.err;
}
#endif

}  // namespace
