// Renders tiny scenes with the ray tracer into caller memory and checks pixels that follow from
// the scene: exact constant colours, the silhouette of a sphere, the cosine law of a matte
// surface and a shadow.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "raytrace/shade_hit.h"
#include "support/error_recorder.h"
#include "support/memory_render.h"

namespace pavo::raytrace {
namespace {

using frontend::Renderer;

// Interns the text in the frontend string table and drops const, because the renderer calls take a
// non-const RtToken.
RtToken tok(const char* s) {
    return const_cast<RtToken>(frontend::internString(s));
}

using testsupport::Picture;

// Forwards to testsupport::renderToMemory. The world callback adds the scene's shaders and
// geometry; configure may stay null and otherwise adjusts the render options.
void render(Picture& picture, int w, int h, float fov,
            const std::function<void(Renderer&)>& world,
            const std::function<void(frontend::RenderOptions&)>& configure = nullptr) {
    testsupport::renderToMemory(picture, w, h, fov, world, configure);
}

// A square in the plane z with corners at plus and minus half, given as one "P" list of twelve
// floats straight to Renderer::polygon. With the default half of 10 at z = 5 it fills a 90-degree
// view, whose half-width there is 5 · tan 45° = 5.
void square(Renderer& r, float z, float half = 10) {
    float p[12] = {-half, -half, z, half, -half, z, half, half, z, -half, half, z};
    RtToken tokens[1] = {tok("P")};
    RtPointer values[1] = {p};
    r.polygon(4, 1, tokens, values);
}

// Sets the named surface shader, with no parameters, on the current graphics state; geometry added
// afterwards uses it.
void surface(Renderer& r, const char* name) {
    r.shader(tok(name), frontend::SHADER_SURFACE, 0, nullptr, nullptr);
}

TEST(Render, ConstantShaderGivesItsColourExactly) {
    testsupport::ErrorRecorder errors;
    Picture p;
    render(p, 8, 6, 90, [](Renderer& r) {
        // The colour goes into the writable graphics state before the square is added, so the
        // polygon takes it up.
        frontend::GState* gs = r.writableGState();
        gs->color[0] = 0.2f;
        gs->color[1] = 0.4f;
        gs->color[2] = 0.6f;
        surface(r, "constant");
        square(r, 5);
    });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = p.at(x, y);
            ASSERT_EQ(px[0], 51) << x << "," << y;
            ASSERT_EQ(px[1], 102) << x << "," << y;
            ASSERT_EQ(px[2], 153) << x << "," << y;
            ASSERT_EQ(px[3], 255) << x << "," << y;
        }
    }
}

TEST(Render, SphereCoversItsProjectedDisk) {
    testsupport::ErrorRecorder errors;
    Picture p;
    const int size = 41;
    const float distance = 5, radius = 1;
    render(p, size, size, 90, [&](Renderer& r) {
        surface(r, "constant");
        RiTranslate(0, 0, distance);
        r.sphere(radius, -radius, radius, 360, 0, nullptr, nullptr);
    });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // fov 90: the screen spans [-1, 1]; the silhouette's angular radius is asin(r / d).
    const double screenRadius = std::tan(std::asin(radius / distance)) * size / 2;
    // Worked numbers: r / d = 0.2, and tan(asin 0.2) = 0.2 / √0.96 ≈ 0.204. Times 20.5 this gives
    // a screen radius of about 4.18 pixels and an expected coverage of π · 4.18² ≈ 55 pixels.
    int covered = 0, wrong = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance of the pixel centre from the frame centre at 20.5, in pixels.
            const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            const bool inside = p.at(x, y)[3] == 255;
            covered += inside;
            // Pixels within 0.75 of the silhouette may be partly covered and are not judged.
            // Pixels clearly inside must be opaque, and pixels clearly outside must have alpha 0.
            if ((d < screenRadius - 0.75 && !inside) ||
                (d > screenRadius + 0.75 && p.at(x, y)[3] != 0)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // The count of opaque pixels must match the disk's area to within a tenth.
    EXPECT_NEAR(covered, M_PI * screenRadius * screenRadius, 0.1 * covered);
}

TEST(Render, LambertianSurfaceFollowsTheCosineLaw) {
    for (float degrees : {0.0f, 30.0f, 60.0f, 80.0f}) {
        testsupport::ErrorRecorder errors;
        Picture p;
        // A 30-degree view keeps the centre pixel (2, 2) looking almost straight along the z axis
        // at the wall.
        render(p, 5, 5, 30, [&](Renderer& r) {
            const float a = degrees * float(M_PI) / 180;
            // The light travels from `from` towards `to`, `degrees` away from the wall's normal.
            float from[3] = {0, 0, 0};
            float to[3] = {std::sin(a), 0, std::cos(a)};
            RtToken tokens[2] = {tok("from"), tok("to")};
            RtPointer values[2] = {from, to};
            r.shader(tok("distantlight"), frontend::SHADER_LIGHT, 2, tokens, values);
            surface(r, "matte");
            square(r, 5);
        });
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
        // Worked numbers: 0, 30, 60 and 80 degrees give about 255, 220.8, 127.5 and 44.3.
        const double expected = 255 * std::cos(degrees * M_PI / 180);
        EXPECT_NEAR(p.at(2, 2)[0], expected, 1.0) << degrees;
        // Red and blue agree, so the lit wall is grey.
        EXPECT_EQ(p.at(2, 2)[0], p.at(2, 2)[2]) << degrees;
    }
}

TEST(Render, ShadowedPointIsDark) {
    testsupport::ErrorRecorder errors;
    Picture p;
    // Light at (2, 0, 0); a small sphere at (0, 0, 2.5) throws its shadow on the wall z = 5
    // around (-2, 0, 5), seen at pixel (3, 10); (2, 0, 5), seen at pixel (17, 10), is lit.
    render(p, 21, 21, 60, [](Renderer& r) {
        r.writableGState()->flags |= frontend::GS_LIGHT_SHADOWS;
        float from[3] = {2, 0, 0};
        float intensity = 25;
        RtToken tokens[2] = {tok("from"), tok("intensity")};
        RtPointer values[2] = {from, &intensity};
        r.shader(tok("pointlight"), frontend::SHADER_LIGHT, 2, tokens, values);
        surface(r, "matte");
        square(r, 5);
        RiTransformBegin();
        RiTranslate(0, 0, 2.5f);
        r.sphere(0.3f, -0.3f, 0.3f, 360, 0, nullptr, nullptr);
        RiTransformEnd();
    });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // Worked numbers: with a 60-degree view the wall's half-width at z = 5 is 5 · tan 30° ≈ 2.89.
    // So x = -2 maps to column (1 - 2 / 2.89) · 10.5 ≈ 3.2 and x = 2 to about 17.8, giving pixels
    // 3 and 17 of row 10.
    EXPECT_EQ(p.at(3, 10)[0], 0);
    // Alpha 255 shows that the black pixel is the shadowed wall, not a miss.
    EXPECT_EQ(p.at(3, 10)[3], 255);
    EXPECT_GT(p.at(17, 10)[0], 20);
    // Objects remembered while tracing die with the world; nothing keeps pointing at them.
    EXPECT_EQ(lastBlocker(), nullptr);
}

TEST(Render, StatisticsAtWorldEndWithAdaptiveHistogram) {
    testsupport::ErrorRecorder errors;
    std::vector<uint8_t> image(4 * 4 * 4);
    ::testing::internal::CaptureStdout();
    RiBegin(RI_NULL);
    Renderer& r = *frontend::currentRenderer;
    r.options.xResolution = r.options.yResolution = 4;
    r.options.displayType = frontend::DISPLAY_MEMORY;
    r.options.frameBufferAddress = image.data();
    // Verbosity 8 asks for the statistics, and the pixel variance brings the sampling histogram;
    // the 4 x 4 frame accounts for the 16 pixels.
    r.options.verbosity = 8;
    r.options.pixelVariance = 0.01f;
    RiWorldBegin();
    surface(r, "constant");
    square(r, 5);
    RiWorldEnd();
    RiEnd();
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_NE(text.find("Bounding volume construction time = "), std::string::npos) << text;
    EXPECT_NE(text.find("Variance sampling histogram:\n"), std::string::npos) << text;
    // A constant colour finishes every pixel at the minimum of 4 samples.
    EXPECT_NE(text.find("      16 pixels had 4 samples\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Average samples per pixel: 4\n"), std::string::npos) << text;
}

// Frame 1 comes before the first frame, set to 5 through frontend::firstFrame, so the frame is
// skipped and the memory display filled with 0xAB must stay untouched.
TEST(Render, FrameOutsideTheFrameRangeRendersNothing) {
    testsupport::ErrorRecorder errors;
    const int savedFirst = frontend::firstFrame;
    frontend::firstFrame = 5;
    Picture p;
    p.width = p.height = 4;
    p.rgba.assign(4 * 4 * 4, 0xAB);
    RiBegin(RI_NULL);
    Renderer& r = *frontend::currentRenderer;
    r.options.xResolution = r.options.yResolution = 4;
    r.options.displayType = frontend::DISPLAY_MEMORY;
    r.options.frameBufferAddress = p.rgba.data();
    r.options.verbosity = 0;
    RiFrameBegin(1);
    RiWorldBegin();
    surface(r, "constant");
    square(r, 5);
    RiWorldEnd();
    RiFrameEnd();
    RiEnd();
    // Restores the process-wide first frame so later tests render their frames.
    frontend::firstFrame = savedFirst;
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(p.rgba, std::vector<uint8_t>(4 * 4 * 4, 0xAB));
}

// The sinc filter with its negative lobes: a flat area keeps its colour exactly and an edge
// between two greys stays near the two greys (the bare cut-off sinc gave saturated rims).
TEST(Render, SincFilterKeepsFlatAreasAndEdgesInRange) {
    testsupport::ErrorRecorder errors;
    Picture p;
    const int size = 24;
    render(
        p, size, size, 90,
        [](Renderer& r) {
            surface(r, "constant");
            frontend::GState* gs = r.writableGState();
            // Mid-way between two 8-bit levels, so float rounding of the weight sums cannot
            // move a flat pixel to the next level.
            for (int c = 0; c < 3; ++c) gs->color[c] = 0.202f;
            // The left half spans x from -10 to 0 and the right half 0 to 10, so the edge between
            // the greys runs down the middle of the frame, at column 12.
            float left[12] = {-10, -10, 5, 0, -10, 5, 0, 10, 5, -10, 10, 5};
            float right[12] = {0, -10, 5, 10, -10, 5, 10, 10, 5, 0, 10, 5};
            RtToken tokens[1] = {tok("P")};
            RtPointer values[1] = {left};
            r.polygon(4, 1, tokens, values);
            // The brighter grey is set inside an attribute block so that only the right half takes
            // it.
            RiAttributeBegin();
            gs = r.writableGState();
            for (int c = 0; c < 3; ++c) gs->color[c] = 0.602f;
            values[0] = right;
            r.polygon(4, 1, tokens, values);
            RiAttributeEnd();
        },
        [](frontend::RenderOptions& o) {
            o.filter = RiSincFilter;
            o.filterXWidth = o.filterYWidth = 4;
            o.xSamples = o.ySamples = 3;
        });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int v = p.at(x, y)[0];
            // Columns 0 to 8 must hold 51 and columns 15 to 23 must hold 153 (0.202 and 0.602
            // times 255 are 51.51 and 153.51). Columns 9 to 14 around the edge may ring but must
            // stay within 41 to 163.
            if (x < size / 2 - 3) {
                ASSERT_EQ(v, 51) << x << "," << y;
            } else if (x >= size / 2 + 3) {
                ASSERT_EQ(v, 153) << x << "," << y;
            } else {
                ASSERT_GE(v, 51 - 10) << x << "," << y;
                ASSERT_LE(v, 153 + 10) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace pavo::raytrace
