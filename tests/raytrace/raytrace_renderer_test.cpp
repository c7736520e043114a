// The ray tracer's renderer operations and frame road: the shading services it installs
// (spaces at the record's time, named coordinate systems), RiIlluminate's handle checks, the
// default surface, the display a frame opens (safety file, names, depth file, "-d"), shading
// reuse, and what world end prints and in which order.

#include "raytrace/raytrace_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri_options.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"
#include "geometry/shadervars.h"
#include "raytrace/frame.h"
#include "raytrace/lights.h"
#include "geometry/random.h"
#include "raytrace/traversal.h"
#include "shading/registry.h"
#include "shading/services.h"
#include "support/error_recorder.h"
#include "support/tiny_frame.h"

namespace pavo::raytrace {
namespace {

RtToken tok(const char* s) {
    return const_cast<RtToken>(frontend::internString(s));
}

// A renderer inside its world block for the test's lifetime.
class InWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        RiBegin(RI_NULL);
        frame_.apply();  // WorldEnd renders a frame these tests do not look at
        RiWorldBegin();
    }
    void TearDown() override {
        RiWorldEnd();
        RiEnd();
        frontend::CoordSysTable::clear();
    }
    testsupport::TinyFrame frame_;
};

// Translation part of a row-vector matrix (its last row).
void expectTranslation(const float m[16], float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(m[12], x, 1e-6) << what;
    EXPECT_NEAR(m[13], y, 1e-6) << what;
    EXPECT_NEAR(m[14], z, 1e-6) << what;
}

TEST_F(InWorld, ServicesFindNamedCoordinateSystemsAtTheRecordsTime) {
    testsupport::ErrorRecorder errors;
    RiTransformBegin();
    RiTranslate(1, 2, 3);
    RiCoordinateSystem(tok("fixed"));
    RiTransformEnd();
    RiTransformBegin();
    RiMotionBegin(2, 0.0f, 1.0f);
    RiTranslate(0, 0, 0);
    RiTranslate(4, 0, 0);
    RiMotionEnd();
    RiCoordinateSystem(tok("moving"));
    RiTransformEnd();
    ASSERT_EQ(errors.count(), 0u) << errors.summary();

    shading::ShadingServices& services = shading::shadingServices();
    ASSERT_NE(dynamic_cast<RayTraceRenderer::Services*>(&services), nullptr);
    const struct {
        const char* name;
        float time;
        float x, y, z;
    } CASES[] = {
        {"fixed", 0.0f, 1, 2, 3},  {"fixed", 0.7f, 1, 2, 3},  {"moving", 0.0f, 0, 0, 0},
        {"moving", 0.5f, 2, 0, 0}, {"moving", 1.0f, 4, 0, 0},
    };
    for (const auto& c : CASES) {
        const std::string what = std::string(c.name) + " at " + std::to_string(c.time);
        geometry::ShaderVars sv{};
        sv.time = c.time;
        shading::SpaceMatrices m;
        ASSERT_TRUE(services.spaceTransform(shading::SpaceRole::COORDSYS, tok(c.name), sv, m))
            << what;
        expectTranslation(m.matrix, c.x, c.y, c.z, what);
        expectTranslation(m.inverse, -c.x, -c.y, -c.z, what);
        // Points of the current (world) space carried into the system: the negated offset.
        float toSystem[16];
        ASSERT_TRUE(services.spaceToSpaceMatrix(tok("current"), tok(c.name), sv, toSystem)) << what;
        if (c.time == 0.0f) {  // the named-space chain takes the shutter-open matrices
            expectTranslation(toSystem, -c.x, -c.y, -c.z, what);
        }
    }
    geometry::ShaderVars sv{};
    shading::SpaceMatrices m;
    EXPECT_FALSE(services.spaceTransform(shading::SpaceRole::COORDSYS, tok("nosuch"), sv, m));
    float out[16];
    EXPECT_FALSE(services.spaceToSpaceMatrix(tok("current"), tok("nosuch"), sv, out));
}

TEST_F(InWorld, ShaderSpaceIsTakenAtTheRecordsTime) {
    RiMotionBegin(2, 0.0f, 1.0f);
    RiTranslate(0, 2, 0);
    RiTranslate(0, 6, 0);
    RiMotionEnd();
    geometry::ShaderVars sv{};
    sv.shaderSpace = frontend::currentRenderer->currentTransformation();
    sv.time = 0.25f;
    shading::SpaceMatrices m;
    ASSERT_TRUE(
        shading::shadingServices().spaceTransform(shading::SpaceRole::SHADER, nullptr, sv, m));
    expectTranslation(m.matrix, 0, 3, 0, "shader space at 0.25");
}

TEST_F(InWorld, IlluminateChangesOnlyLightsOfTheScene) {
    testsupport::ErrorRecorder errors;
    RtLightHandle light = RiLightSource(tok("ambientlight"), RI_NULL);
    ASSERT_NE(light, nullptr) << errors.summary();
    const int number = static_cast<LightInstance*>(light)->number;
    auto lit = [&] { return frontend::currentRenderer->currentGState()->lightOn(number); };
    ASSERT_TRUE(lit());
    RiIlluminate(light, RI_FALSE);
    EXPECT_FALSE(lit());
    RiIlluminate(light, RI_TRUE);
    EXPECT_TRUE(lit());
    EXPECT_EQ(errors.count(), 0u) << errors.summary();

    int notALight = 0;
    const RtLightHandle BAD[] = {nullptr, &notALight};
    for (RtLightHandle bad : BAD) {
        errors.clear();
        RiIlluminate(bad, RI_FALSE);
        ASSERT_EQ(errors.count(), 1u) << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, RIE_BADHANDLE);
        EXPECT_EQ(errors.errors()[0].severity, RIE_ERROR);
        EXPECT_EQ(errors.errors()[0].message, "Bad handle for RiIlluminate()");
        EXPECT_TRUE(lit());
    }
}

TEST_F(InWorld, WorldWithoutSurfaceGetsPlastic) {
    const frontend::GState* gs = frontend::currentRenderer->currentGState();
    ASSERT_NE(gs->shaderPrototypes[frontend::SHADER_SURFACE], nullptr);
    EXPECT_STREQ(gs->shaderPrototypes[frontend::SHADER_SURFACE]->name, "plastic");
}

// One 4 x 4 frame of a constant square, with the options set by `setup`; returns what went
// to standard output.
std::string renderFrame(const std::function<void(frontend::RenderOptions&)>& setup,
                        int frame = -1) {
    ::testing::internal::CaptureStdout();
    RiBegin(RI_NULL);
    frontend::Renderer& r = *frontend::currentRenderer;
    r.options.xResolution = r.options.yResolution = 4;
    r.options.verbosity = 0;
    setup(r.options);
    if (frame >= 0) {
        RiFrameBegin(frame);
    }
    RiWorldBegin();
    RiSurface(tok("constant"), RI_NULL);
    RtPoint square[4] = {{-9, -9, 5}, {9, -9, 5}, {9, 9, 5}, {-9, 9, 5}};
    RiPolygon(4, tok("P"), square, RI_NULL);
    RiWorldEnd();
    if (frame >= 0) {
        RiFrameEnd();
    }
    RiEnd();
    return ::testing::internal::GetCapturedStdout();
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FileOutput : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("pavo_rt_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        frontend::safetyFileMode = 0;
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(FileOutput, SafetyFileKeepsAnExistingImageAndRendersNothing) {
    const std::string path = (dir_ / "kept.tif").string();
    for (int safe : {1, 0}) {
        { std::ofstream(path, std::ios::binary) << "keep"; }
        frontend::safetyFileMode = safe;
        testsupport::ErrorRecorder errors;
        const std::string out = renderFrame([&](frontend::RenderOptions& o) {
            o.displayName = frontend::internString(path.c_str());
            o.displayType = frontend::DISPLAY_FILE;
            o.verbosity = 1;
        });
        const std::string after = readFile(path);
        if (safe) {
            EXPECT_EQ(after, "keep");
            EXPECT_EQ(out.find("Rendering"), std::string::npos) << out;
        } else {
            EXPECT_EQ(after.substr(0, 4), std::string("II*\0", 4));
            EXPECT_NE(out.find("\rRendering \"" + path + "\" ...       \n"), std::string::npos)
                << out;
            EXPECT_NE(out.find("\rDone computing image.               \n"), std::string::npos);
        }
    }
}

// A 2 x 1 orthographic depth file of a wall at z = 5 over the left pixel only: the header, the
// identity world-to-camera matrix, then 5 for the hit pixel and 1e38 for the miss.
TEST_F(FileOutput, DepthFileOfAHalfCoveredFrame) {
    const std::string path = (dir_ / "depth.z").string();
    testsupport::ErrorRecorder errors;
    RiBegin(RI_NULL);
    frontend::RenderOptions& o = frontend::currentRenderer->options;
    o.verbosity = 0;
    o.xResolution = 2;
    o.yResolution = 1;
    o.xSamples = o.ySamples = 1;
    o.filter = RiBoxFilter;
    o.filterXWidth = o.filterYWidth = 1;
    o.displayName = frontend::internString(path.c_str());
    o.displayType = frontend::DISPLAY_ZFILE;
    RiProjection(tok("orthographic"), RI_NULL);
    RiWorldBegin();
    RiSurface(tok("constant"), RI_NULL);
    RtPoint half[4] = {{-9, -9, 5}, {0, -9, 5}, {0, 9, 5}, {-9, 9, 5}};
    RiPolygon(4, tok("P"), half, RI_NULL);
    RiWorldEnd();
    RiEnd();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();

    const std::string bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 136u + 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xAB\x67\x08\x2F\x02\x00\x01\x00", 8));
    auto floatAt = [&](size_t offset) {
        float f;
        std::memcpy(&f, bytes.data() + offset, 4);
        return f;
    };
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(floatAt(72 + 4 * i), (i % 5 == 0) ? 1.0f : 0.0f) << "world-to-camera " << i;
    }
    EXPECT_FLOAT_EQ(floatAt(136), 5.0f);
    EXPECT_FLOAT_EQ(floatAt(140), 1e38f);
}

TEST_F(FileOutput, CommandLineNameJoinsTheDisplayName) {
    const std::string base = (dir_ / "shot").string();
    testsupport::ErrorRecorder errors;
    renderFrame([&](frontend::RenderOptions& o) {
        o.displayName = frontend::internString(base.c_str());
        o.outputName = frontend::internString("+_final.tif");
        o.displayType = frontend::DISPLAY_FILE;
    });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_TRUE(std::filesystem::exists(base + "_final.tif"));
    EXPECT_FALSE(std::filesystem::exists("+_final.tif"));
}

// "-d n" makes the frame an interlaced framebuffer frame starting at row step n (the command
// line has already made n a power of two); without it the frame goes to its own display.
TEST(FrameRoad, InterlaceCountForcesTheFramebuffer) {
    const int saved = frontend::displayOverride;
    for (int count : {0, 4, 1}) {
        testsupport::ErrorRecorder errors;
        frontend::displayOverride = count;
        std::vector<uint8_t> image(4 * 4 * 4, 0xAB);
        renderFrame([&](frontend::RenderOptions& o) {
            o.displayType = frontend::DISPLAY_MEMORY;
            o.frameBufferAddress = image.data();
        });
        EXPECT_EQ(renderState().interlaceActive, count);
        EXPECT_EQ(renderState().rowStep, count ? count : 1);
        // The framebuffer shows nothing yet; the memory display is written only without "-d".
        EXPECT_EQ(image == std::vector<uint8_t>(4 * 4 * 4, 0xAB), count != 0) << count;
    }
    frontend::displayOverride = saved;
}

// Blocks still open when the renderer ends (an object definition outside the world with a
// solid block inside it) are freed with it; the leak checker of the test build watches.
TEST(FrameRoad, BlocksOpenAtTheEndAreFreed) {
    testsupport::ErrorRecorder errors;
    RiBegin(RI_NULL);
    RiObjectBegin();
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiSolidBegin(const_cast<RtToken>("union"));
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiEnd();
    EXPECT_EQ(frontend::currentRenderer, nullptr);
}

// Radiosity and photons asked for in an empty world: nothing to mesh, no light to shoot from,
// no report, and the frame is still made.
TEST(FrameRoad, RadiosityAndPhotonsOfAnEmptyWorld) {
    testsupport::ErrorRecorder errors;
    std::vector<uint8_t> image(4 * 4 * 4, 0xAB);
    ::testing::internal::CaptureStdout();
    RiBegin(RI_NULL);
    frontend::RenderOptions& o = frontend::currentRenderer->options;
    o.verbosity = 0;
    o.xResolution = o.yResolution = 4;
    o.displayType = frontend::DISPLAY_MEMORY;
    o.frameBufferAddress = image.data();
    o.radiositySteps = 2;
    o.photonsWanted = 1;
    for (int frame = 0; frame < 2; ++frame) {
        RiFrameBegin(frame);
        RiWorldBegin();
        RiWorldEnd();
        RiFrameEnd();
    }
    RiEnd();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(image[3], 0);  // an empty world: alpha 0 written
}

// Consecutive camera samples on an object that allows it take the previous shading when both
// lie within half the square root of the shading rate (in pixels) in x and in y: never at
// rate 1 with one sample per pixel (neighbours are a pixel apart), often at rate 16, and never
// without "use_shadingrate". The picture is the same.
TEST(FrameRoad, ShadingReuseFollowsTheShadingRate) {
    const struct {
        float rate;
        bool useRate;
        bool reuses;
    } CASES[] = {{1, true, false}, {16, true, true}, {16, false, false}};
    for (const auto& c : CASES) {
        testsupport::ErrorRecorder errors;
        std::vector<uint8_t> image(8 * 8 * 4, 0xAB);
        const uint64_t before = rayStats().shadingReused;
        ::testing::internal::CaptureStdout();
        RiBegin(RI_NULL);
        frontend::RenderOptions& o = frontend::currentRenderer->options;
        o.verbosity = 0;
        o.xResolution = o.yResolution = 8;
        o.xSamples = o.ySamples = 1;
        o.filter = RiBoxFilter;
        o.filterXWidth = o.filterYWidth = 1;
        o.colorDither = 0;
        o.displayType = frontend::DISPLAY_MEMORY;
        o.frameBufferAddress = image.data();
        RiWorldBegin();
        RiShadingRate(c.rate);
        RtInt use = c.useRate;
        RiAttribute(tok("render"), tok("use_shadingrate"), &use, RI_NULL);
        RtColor grey = {0.5f, 0.5f, 0.5f};
        RiColor(grey);
        RiSurface(tok("constant"), RI_NULL);
        RtPoint square[4] = {{-9, -9, 5}, {9, -9, 5}, {9, 9, 5}, {-9, 9, 5}};
        RiPolygon(4, tok("P"), square, RI_NULL);
        RiWorldEnd();
        RiEnd();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
        const uint64_t reused = rayStats().shadingReused - before;
        EXPECT_EQ(reused > 0, c.reuses) << c.rate << " " << c.useRate << ": " << reused;
        for (size_t i = 0; i < image.size(); i += 4) {
            ASSERT_EQ(image[i], 127) << c.rate << " pixel " << i / 4;
            ASSERT_EQ(image[i + 3], 255) << c.rate << " pixel " << i / 4;
        }
    }
}

// With the diagnostics bit a new permutation table says so on standard error, once.
TEST(Diagnostics, NewPermutationTablesAreAnnounced) {
    // Tables are made once per process: a repeat of this test would find 977's already there.
    geometry::resetPermutationTablesForTests();
    RiBegin(RI_NULL);
    frontend::RenderOptions& o = frontend::currentRenderer->options;
    const struct {
        int verbosity;
        int n;
        const char* expected;
    } CASES[] = {
        {4, 977, "Allocating space for permutations[977]\n"},
        {4, 977, ""},  // already made
        {1, 978, ""},  // no diagnostics
    };
    for (const auto& c : CASES) {
        o.verbosity = int8_t(c.verbosity);
        ::testing::internal::CaptureStderr();
        permutedIndex(0, c.n, 1);
        permutedIndex(3, c.n, 2);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The heading of the very first table may come before.
        const std::string heading = "Allocating space for permutations\n";
        EXPECT_EQ(err.rfind(heading, 0) == 0 ? err.substr(heading.size()) : err, c.expected)
            << c.n << " at verbosity " << c.verbosity;
    }
    RiEnd();
}

// Position of each text in `out`, in order; fails when one is missing or out of order.
void expectInOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
        const size_t found = out.find(t, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << t << "\n" << out;
        at = found + t.size();
    }
}

TEST(WorldEndStatistics, PrintInOrderWithTheHistogramLast) {
    testsupport::ErrorRecorder errors;
    std::vector<uint8_t> image(4 * 4 * 4);
    const std::string out = renderFrame([&](frontend::RenderOptions& o) {
        o.displayType = frontend::DISPLAY_MEMORY;
        o.frameBufferAddress = image.data();
        o.verbosity = 8;
        o.pixelVariance = 0.01f;
        o.filter = RiBoxFilter;
        o.filterXWidth = o.filterYWidth = 1;
    });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // A constant colour finishes every pixel at the minimum of 4 samples.
    expectInOrder(out, {"Bounding volume construction time = ", "Ray tracing:\n", "Geometry:\n",
                        "GStates allocated: ", "Transformations allocated: ", "Shaders: ",
                        "Variance sampling histogram:\n", "      16 pixels had 4 samples\n",
                        "Average samples per pixel: 4\n"});
}

TEST(WorldEndStatistics, SkippedFrameHasAnEmptyHistogram) {
    testsupport::ErrorRecorder errors;
    const int savedFirst = frontend::firstFrame;
    frontend::firstFrame = 5;
    std::vector<uint8_t> image(4 * 4 * 4);
    const std::string out = renderFrame(
        [&](frontend::RenderOptions& o) {
            o.displayType = frontend::DISPLAY_MEMORY;
            o.frameBufferAddress = image.data();
            o.verbosity = 8;
            o.pixelVariance = 0.01f;
        },
        1);
    frontend::firstFrame = savedFirst;
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_NE(out.find("Variance sampling histogram:\nAverage samples per pixel: 0\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace pavo::raytrace
