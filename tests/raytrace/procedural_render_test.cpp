// A scene of many delayed archives, few of them in view: only the archives that rays reach are
// read, and the picture is the one the same archives give when read at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/ri.h"
#include "geometry/object.h"
#include "support/error_recorder.h"
#include "support/memory_render.h"

namespace pavo::raytrace {
namespace {

namespace fs = std::filesystem;
using testsupport::Picture;
using testsupport::render;

constexpr int VISIBLE_SIDE = 10;  // 10 x 10 requests in view
constexpr int HIDDEN_SIDE = 30;   // 30 x 30 behind the camera

// Eight small spheres inside [-1, 1]^3.
void writeCluster(const fs::path& file) {
    std::ofstream out(file);
    for (int k = 0; k < 8; ++k) {
        out << "TransformBegin\nTranslate " << ((k & 1) ? 0.6 : -0.6) << ' '
            << ((k & 2) ? 0.6 : -0.6) << ' ' << ((k & 4) ? 0.6 : -0.6)
            << "\nSphere 0.35 -0.35 0.35 360\nTransformEnd\n";
    }
}

// Every request of the scene: a grid in front of the camera and a larger one behind it.
// The data block stays the caller's: it must live until the archives are read at render time.
void placeArchives(RtString data[1], bool deferred) {
    RtBound bound = {-1, 1, -1, 1, -1, 1};
    auto request = [&](float x, float y, float z) {
        RiTransformBegin();
        RiTranslate(x, y, z);
        if (deferred) {
            RiProcedural(data, bound, RiProcDelayedReadArchive, nullptr);
        } else {
            RiReadArchive(data[0], nullptr, RI_NULL);
        }
        RiTransformEnd();
    };
    for (int i = 0; i < VISIBLE_SIDE; ++i) {
        for (int j = 0; j < VISIBLE_SIDE; ++j) {
            request(-11.25f + 2.5f * float(i), -11.25f + 2.5f * float(j), 30);
        }
    }
    for (int i = 0; i < HIDDEN_SIDE; ++i) {
        for (int j = 0; j < HIDDEN_SIDE; ++j) {
            request(-36.25f + 2.5f * float(i), -36.25f + 2.5f * float(j), -30);
        }
    }
}

TEST(ProceduralRender, OnlyTheArchivesRaysReachAreRead) {
    const fs::path dir = fs::temp_directory_path() / ("pavo_archives_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string archive = (dir / "cluster.rib").string();
    writeCluster(archive);
    testsupport::ErrorRecorder errors;

    RtString data[1] = {const_cast<char*>(archive.c_str())};
    auto scene = [&](bool deferred) {
        return [&, deferred](frontend::Renderer&) {
            RiSurface("constant", RI_NULL);
            placeArchives(data, deferred);
        };
    };
    Picture inlined, deferred;
    render(inlined, 80, 80, 45, scene(false));
    const int64_t before = geometry::geometryStats().proceduralsExpanded;
    render(deferred, 80, 80, 45, scene(true));
    const int64_t expanded = geometry::geometryStats().proceduralsExpanded - before;
    fs::remove_all(dir);

    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(expanded, VISIBLE_SIDE * VISIBLE_SIDE);
    EXPECT_EQ(deferred.rgba, inlined.rgba);
    int covered = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 80; ++x) covered += inlined.at(x, y)[3] == 255;
    }
    EXPECT_GT(covered, 80 * 80 / 10);
}

}  // namespace
}  // namespace pavo::raytrace
