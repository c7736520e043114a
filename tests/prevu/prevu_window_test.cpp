// prevu on a real (virtual) display: the window opens with the scene's size and title, keeps
// the last picture, and a 'q' ends the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "prevu/prevu_run_util.h"
#include "support/xvfb.h"

namespace fs = std::filesystem;
using namespace pavo::prevutest;
using pavo::testsupport::ProgramRun;
using pavo::testsupport::runProgram;

namespace {

ProgramRun tool(const std::vector<std::string>& argv, const std::string& display) {
    return runProgram(argv, {"DISPLAY=" + display}, 10);
}

TEST(PrevuWindow, OpensWithSizeAndTitleAndEndsOnQ) {
    pavo::testsupport::Watchdog watchdog(120);
    pavo::testsupport::XvfbServer server;
    if (!server.start()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    if (tool({"xdotool", "version"}, server.display()).status != 0) {
        GTEST_SKIP() << "xdotool is not there";
    }
    fs::path dir = freshDir("window");
    writeText(dir / "scene.rib",
              "Display \"preview window\" \"file\" \"rgba\"\nFormat 96 64 1\n"
              "Projection \"perspective\" \"fov\" [40]\nTranslate 0 0 4\n"
              "WorldBegin\nLightSource \"distantlight\" 1\nSphere 1 -1 1 360\nWorldEnd\n");
    pavo::testsupport::RunningProgram prevu;
    ASSERT_TRUE(prevu.start({PAVO_PREVU_PATH, "scene.rib"}, {"DISPLAY=" + server.display()},
                            dir.string(), (dir / ".stdout").string(), (dir / ".stderr").string()));
    // The window appears; the program then waits for a key.
    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        ProgramRun found = tool({"xdotool", "search", "--name", "^preview window$"},
                                server.display());
        if (found.status == 0 && !found.out.empty()) {
            window = found.out.substr(0, found.out.find('\n'));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_FALSE(window.empty()) << "no window titled with the display name";
    ProgramRun geometry = tool({"xdotool", "getwindowgeometry", window}, server.display());
    EXPECT_NE(geometry.out.find("Geometry: 96x64"), std::string::npos) << geometry.out;

    // The kept picture is on screen once drawn: the lit sphere, not a black window.
    const std::string shot = (dir / "shot.png").string();
    double brightness = 0;
    // The window may not be mapped yet when first found: keep trying for a while.
    for (int i = 0; i < 100 && brightness <= 0.02; ++i) {
        if (tool({"import", "-window", window, shot}, server.display()).status == 0) {
            ProgramRun mean = tool({"convert", shot, "-format", "%[fx:mean]", "info:"},
                                   server.display());
            brightness = std::atof(mean.out.c_str());
        }
        if (brightness <= 0.02) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_GT(brightness, 0.02);
    // Drawn, shown and looked at: the program is still there, waiting for a key.
    EXPECT_TRUE(prevu.running()) << "prevu did not wait for a key";

    tool({"xdotool", "key", "--window", window, "q"}, server.display());
    EXPECT_EQ(prevu.wait(10), 0) << "'q' did not end the run with status 0";
}

}  // namespace
