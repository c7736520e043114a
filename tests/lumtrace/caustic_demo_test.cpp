// The caustic demo end to end: lumtrace renders scenes/caustic.rib (at a small size), and the
// cusp of the caustic, where the paraxial rays reflected by the ring's far wall meet on the
// floor, is much brighter than the lit floor around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "image/tiff_io.h"
#include "support/text_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int WIDTH = 120, HEIGHT = 90;

// The scene's camera: Projection "perspective" "fov" [30], Translate 0 0 6, Rotate -40 1 0 0.
void project(const float p[3], float& px, float& py) {
    const double a = -40 * M_PI / 180;
    const double y = p[1] * std::cos(a) - p[2] * std::sin(a);
    const double z = p[1] * std::sin(a) + p[2] * std::cos(a) + 6;
    const double k = std::tan(15 * M_PI / 180), aspect = double(WIDTH) / HEIGHT;
    px = float((p[0] / z / k + aspect) / (2 * aspect) * WIDTH);
    py = float((1 - y / z / k) / 2 * HEIGHT);
}

// Replaces the one occurrence of `from` in `text` (false when there is none).
bool replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        return false;
    }
    text.replace(at, from.size(), to);
    return true;
}

struct Picture {
    int channels = 0;
    std::unique_ptr<uint8_t[]> data;
    // r + g + b of the pixel.
    float at(int x, int y) const {
        const uint8_t* p = data.get() + (size_t(y) * WIDTH + size_t(x)) * size_t(channels);
        return float(p[0]) + float(p[1]) + float(p[2]);
    }
    // The brightest pixel within two of a projected world point.
    float brightestNear(const float world[3]) const {
        float px, py;
        project(world, px, py);
        float best = 0;
        for (int y = int(py) - 2; y <= int(py) + 2; ++y) {
            for (int x = int(px) - 2; x <= int(px) + 2; ++x) {
                if (x >= 0 && y >= 0 && x < WIDTH && y < HEIGHT) {
                    best = std::max(best, at(x, y));
                }
            }
        }
        return best;
    }
    float atPoint(const float world[3]) const {
        float px, py;
        project(world, px, py);
        return at(int(px), int(py));
    }
};

// Renders the scene text in a folder of its own.
void render(const std::string& scene, const std::string& name, Picture& out) {
    fs::path dir = fs::path(PAVO_BINARY_DIR) / "testsuite-run" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    pavo::testsupport::writeTextFile((dir / "caustic.rib").string(), scene);
    const std::string command =
        "cd '" + dir.string() + "' && '" PAVO_LUMTRACE_PATH "' -silent caustic.rib > out.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    pavo::image::TiffInfo info;
    out.data.reset(pavo::image::readTiffImage((dir / "caustic.tif").c_str(), info));
    ASSERT_NE(out.data, nullptr);
    ASSERT_EQ(info.width, WIDTH);
    ASSERT_EQ(info.height, HEIGHT);
    ASSERT_EQ(info.bitsPerSample, 8);
    ASSERT_GE(info.samplesPerPixel, 3);
    out.channels = info.samplesPerPixel;
    fs::remove_all(dir);
}

}  // namespace

// The floor round the cusp stands in the light (the picture does not change where shadows are
// switched off), and the cusp is far brighter than that floor.
TEST(CausticDemo, TheCuspIsFarBrighterThanTheLitFloorAroundIt) {
    std::string scene = pavo::testsupport::readTextFile(
        (fs::path(PAVO_SOURCE_DIR) / "scenes" / "caustic.rib").string());
    ASSERT_TRUE(
        replaceOnce(scene, "Format 240 180 1",
                    "Format " + std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + " 1"));
    ASSERT_TRUE(replaceOnce(scene, "PixelSamples 2 2", "PixelSamples 1 1"));
    ASSERT_NE(scene.find("\"from\" [0 3 -4]"), std::string::npos) << "the test knows the light";
    std::string unshadowed = scene;
    ASSERT_TRUE(replaceOnce(unshadowed, "\"shadows\" [\"on\"]", "\"shadows\" [\"off\"]"));
    Picture lit, open;
    render(scene, "caustic-demo", lit);
    render(unshadowed, "caustic-demo-unshadowed", open);
    if (HasFatalFailure()) {
        return;
    }

    // The ring (radius 1) seen from the light 5 away from its far wall along the floor: the
    // mirror equation 1/s + 1/s' = 2/R puts the cusp s' from the wall, on the line of symmetry.
    const float s = 5, R = 1;
    const float image = 1 / (2 / R - 1 / s);
    const float cusp[3] = {0, 0, 1 - image};
    const float peak = lit.brightestNear(cusp);
    // Floor inside the ring round the cusp, off the caustic curve.
    const float floor[][3] = {
        {0, 0, 0}, {0.5f, 0, -0.2f}, {-0.5f, 0, -0.2f}, {0.4f, 0, 0.25f}, {-0.4f, 0, 0.25f}};
    for (const auto& f : floor) {
        const float here = lit.atPoint(f);
        EXPECT_NEAR(here, open.atPoint(f), 0.05f * here + 3)
            << "in a shadow: " << f[0] << " " << f[2];
        EXPECT_GT(peak, 3 * lit.brightestNear(f)) << f[0] << " " << f[2];
    }
}
