/*
 * Runs the renderer frontend inside a RecordingSession, whose renderer is the currentRenderer for
 * the test. The tests check the starting state, the runtime statistics text, how matrix slots
 * allocated at each nesting level are freed by releaseMatrices and RiFrameEnd, the matrices
 * spaceToSpaceMatrix builds between named and standard spaces, and the object name an error report
 * adds inside the world block.
 */
#include "frontend/renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frontend/errors.h"
#include "frontend/string_table.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;
using pavo::testsupport::RecordingSession;

namespace {

TEST(Renderer, FreshState) {
    RecordingSession session;
    auto& r = session.renderer();
    // The session's renderer is current and starts at NEST_BEGUN with empty attribute and
    // transform stacks.
    EXPECT_EQ(currentRenderer, &r);
    EXPECT_EQ(r.nestingLevel, NEST_BEGUN);
    EXPECT_EQ(r.attributeDepth(), 0);
    EXPECT_EQ(r.transformDepth(), 0);
    ASSERT_NE(r.currentGState(), nullptr);
    EXPECT_EQ(r.currentGState()->flags, GS_DEFAULT_FLAGS);
    ASSERT_NE(r.currentTransformation(), nullptr);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(r.currentTransformation()->matrix[i][j], i == j ? 1.0f : 0.0f);
    EXPECT_EQ(r.options.xResolution, 640);
    EXPECT_EQ(r.extraQueryA(), 1);
    EXPECT_EQ(r.extraQueryB(), 1);
    // Qualifying with Renderer:: calls the base versions directly, past any override in the
    // recording renderer.
    EXPECT_EQ(r.Renderer::maxMotionTimes(), 2);
    EXPECT_EQ(r.Renderer::unknownOption("x", "y", nullptr), 0);
}

std::string runtimeStats(time_t elapsed) {
    RecordingSession session;
    auto& r = session.renderer();
    // Moving startTime back by elapsed seconds makes the printed real time equal elapsed.
    r.startTime = std::time(nullptr) - elapsed;
    FILE* f = std::tmpfile();
    r.printStatistics(f);
    // The file must be rewound before reading what printStatistics wrote.
    std::rewind(f);
    char buf[256] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
}

TEST(Renderer, RuntimeStats) {
    // 59 s prints as 00:59; 3725 s is 1 h 2 min 5 s and prints as 1:02:05, with hours only when
    // needed.
    EXPECT_EQ(runtimeStats(59), "Runtime stats:\n\tReal time:    00:59\n\tUser time: \n");
    EXPECT_EQ(runtimeStats(3725), "Runtime stats:\n\tReal time: 1:02:05\n\tUser time: \n");
}

TEST(Renderer, MatrixSlotsFollowScopes) {
    RecordingSession session;
    auto& r = session.renderer();
    RtMatrix m = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    long before = matrixCounters().outstanding;
    RtFloat(*global)[4] = allocRendererMatrix(m);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global[1][1], 2);
    RiFrameBegin(1);
    r.allocMatrix(nullptr);
    RiWorldBegin();
    r.allocMatrix(nullptr);
    r.allocMatrix(nullptr);
    // Four slots: the global one, one made in the frame and two in the world.
    EXPECT_EQ(matrixCounters().outstanding, before + 4);
    r.releaseMatrices(NEST_WORLD);  // what the ray tracer does at world end
    // Only the two world slots go.
    EXPECT_EQ(matrixCounters().outstanding, before + 2);
    RiWorldEnd();
    RiFrameEnd();  // the frame end frees the frame's slots
    EXPECT_EQ(matrixCounters().outstanding, before + 1);
    // The global slot remains, with its values intact.
    EXPECT_EQ(global[1][1], 2);
}

TEST(SpaceToSpace, NamedAndStandardSpaces) {
    RecordingSession session;
    auto& r = session.renderer();
    // Before RiWorldBegin the translation builds world to camera, moving points 5 along z.
    RiTranslate(0, 0, 5);  // world to camera
    RiWorldBegin();
    RiTranslate(1, 0, 0);
    // Inside the world the current transform adds 1 to x and is saved under a name.
    RiCoordinateSystem("sts_shifted");
    // object serves as both the object and the shader transformation in the calls below.
    Transformation* object = r.currentTransformation();

    const struct {
        const char* from;
        const char* to;
        float in[3];
        float out[3];
    } CASES[] = {
        {"world", "camera", {0, 0, 0}, {0, 0, 5}},       {"eye", "camera", {0, 0, 0}, {0, 0, 5}},
        {"current", "camera", {0, 0, 0}, {0, 0, 5}},     {"camera", "world", {0, 0, 5}, {0, 0, 0}},
        {"object", "world", {0, 0, 0}, {1, 0, 0}},       {"world", "object", {1, 0, 0}, {0, 0, 0}},
        {"sts_shifted", "camera", {0, 0, 0}, {1, 0, 5}}, {"shader", "world", {0, 0, 0}, {1, 0, 0}},
    };
    // world, eye and current all send the origin to (0, 0, 5), so here they name the same space;
    // shader uses the shader transformation passed in, which is object.
    for (const auto& c : CASES) {
        RtMatrix m;
        ASSERT_EQ(
            spaceToSpaceMatrix(internString(c.from), internString(c.to), 0, object, object, m), 1)
            << c.from << " " << c.to;
        float p[3];
        for (int j = 0; j < 3; ++j)
            p[j] = c.in[0] * m[0][j] + c.in[1] * m[1][j] + c.in[2] * m[2][j] + m[3][j];
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(p[j], c.out[j], 1e-5f) << c.from << " " << c.to;
    }

    // raster to world is the inverse of world to raster.
    RtMatrix toRaster, fromRaster, product;
    ASSERT_EQ(spaceToSpaceMatrix(internString("world"), internString("raster"), 0, object, object,
                                 toRaster),
              1);
    ASSERT_EQ(spaceToSpaceMatrix(internString("raster"), internString("world"), 0, object, object,
                                 fromRaster),
              1);
    // Multiplying the two results gives the identity within 1e-4.
    multiplyMatrices(toRaster, fromRaster, product);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(product[i][j], i == j ? 1 : 0, 1e-4f);

    ErrorRecorder rec;
    RtMatrix m;
    // An unknown space, or shader with no shader transformation, gives 0 and reports nothing.
    EXPECT_EQ(
        spaceToSpaceMatrix(internString("nowhere"), internString("world"), 0, object, object, m),
        0);
    EXPECT_EQ(
        spaceToSpaceMatrix(internString("shader"), internString("world"), 0, nullptr, object, m),
        0);
    EXPECT_EQ(rec.count(), 0u);
}

TEST(ErrorReportInWorld, NamesTheObject) {
    RecordingSession session;
    auto& r = session.renderer();
    r.writableGState()->identifier = internString("teapot");
    resetErrorState();
    ::testing::internal::CaptureStderr();
    reportError(RIE_RANGE, RIE_WARNING);  // outside the world: no object line
    RiWorldBegin();
    // Set again after RiWorldBegin, on the record current inside the world.
    r.writableGState()->identifier = internString("teapot");
    reportError(RIE_MATH, RIE_WARNING);
    std::string out = ::testing::internal::GetCapturedStderr();
    // Only the report made inside the world names the object.
    EXPECT_EQ(out,
              "WARNING: Parameter out of range\n"
              "WARNING: Math error\n\t(error encountered in object \"teapot\")\n");
    resetErrorState();
}

}  // namespace
