// Curved surfaces rendered end to end into memory: a sphere built from NURBS patches covers the
// analytic sphere's pixels and is evenly lit from its centre, and true displacement grows a
// sphere's silhouette.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "raytrace/gi_util.h"
#include "support/error_recorder.h"
#include "support/memory_render.h"

namespace pavo::raytrace {
namespace {

using frontend::Renderer;
using testsupport::Picture;

RtToken tok(const char* s) {
    return const_cast<RtToken>(frontend::internString(s));
}

void constantSurface(Renderer& r) {
    r.shader(tok("constant"), frontend::SHADER_SURFACE, 0, nullptr, nullptr);
}

// One quarter (in longitude) of a unit sphere as a rational quadratic NuPatch: a quarter circle
// around z times a half circle from pole to pole.
void sphereQuarter(Renderer& r, int quarter) {
    const float h = std::sqrt(0.5f);
    const float cu[3][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}};  // x, y, weight
    const float pv[5][3] = {{0, -1, 1}, {1, -1, h}, {1, 0, 1}, {1, 1, h}, {0, 1, 1}};  // r, z, w
    const float angle = float(quarter) * 1.5707964f;
    const float c = std::cos(angle), s = std::sin(angle);
    std::vector<float> pw;
    for (const auto& v : pv) {
        for (const auto& u : cu) {
            const float x = u[0] * v[0], y = u[1] * v[0], w = u[2] * v[2];
            pw.insert(pw.end(), {(c * x - s * y) * w, (s * x + c * y) * w, v[1] * w, w});
        }
    }
    float uknots[6] = {0, 0, 0, 1, 1, 1};
    float vknots[8] = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    RtToken tokens[1] = {tok("Pw")};
    RtPointer values[1] = {pw.data()};
    r.nuPatch(3, 3, uknots, 0, 1, 5, 3, vknots, 0, 1, 1, tokens, values);
}

// Alpha coverage of the picture.
std::vector<bool> coverage(const Picture& p) {
    std::vector<bool> out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) out.push_back(p.at(x, y)[3] == 255);
    }
    return out;
}

// Pixels whose coverage disagrees with a disk of the given screen radius around the centre,
// ignoring those within `tolerance` pixels of its edge.
int disagreements(const Picture& p, double screenRadius, double tolerance) {
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double dx = x + 0.5 - p.width / 2.0, dy = y + 0.5 - p.height / 2.0;
            const double d = std::sqrt(dx * dx + dy * dy);
            const bool inside = p.at(x, y)[3] == 255;
            if ((d < screenRadius - tolerance && !inside) ||
                (d > screenRadius + tolerance && inside)) {
                ++wrong;
            }
        }
    }
    return wrong;
}

constexpr int SIZE = 61;
constexpr float DISTANCE = 5;

double screenRadiusOf(double radius) {
    // fov 90: the screen spans [-1, 1]; the silhouette's angular radius is asin(r / d).
    return std::tan(std::asin(radius / DISTANCE)) * SIZE / 2;
}

TEST(CurvedRender, NurbsSphereCoversTheAnalyticSphere) {
    testsupport::ErrorRecorder errors;
    Picture analytic, nurbs;
    testsupport::renderToMemory(analytic, SIZE, SIZE, 90, [](Renderer& r) {
        constantSurface(r);
        RiTranslate(0, 0, DISTANCE);
        r.sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    });
    testsupport::renderToMemory(nurbs, SIZE, SIZE, 90, [](Renderer& r) {
        constantSurface(r);
        RtInt one = 1;
        RiAttribute(tok("dice"), tok("binary"), &one, RI_NULL);
        RiTranslate(0, 0, DISTANCE);
        RiRotate(30, 1, 0.3f, 0);  // seams and poles in view
        for (int q = 0; q < 4; ++q) sphereQuarter(r, q);
    });
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    const double radius = screenRadiusOf(1);
    // No holes or cracks inside, nothing outside, beyond one pixel at the edge.
    EXPECT_EQ(disagreements(nurbs, radius, 1.0), 0);
    const std::vector<bool> a = coverage(analytic), b = coverage(nurbs);
    int differ = 0;
    for (size_t k = 0; k < a.size(); ++k) differ += a[k] != b[k];
    EXPECT_LT(differ, int(2 * M_PI * radius));  // at most about one pixel along the edge
}

// A sphere of one rational NURBS patch (and one of four quarter patches) seen from its centre
// and lit by a point light there: every pixel is Kd x I / r^2 = 0.8, whatever its direction.
// The pole is in the middle of the picture, where the diced cells are thin slivers, and the
// rays along the picture's diagonals lie in the meridian planes at 45 degrees, which are grid
// lines of the diced patch: such a ray meets the surface on the edge between two cells.
TEST(CurvedRender, NurbsSphereSeenFromItsCentreIsEvenlyLit) {
    constexpr int PIXELS = 200;
    const RtFloat kd = 0.8f;
    for (bool quarters : {false, true}) {
        SCOPED_TRACE(quarters ? "four quarter patches" : "one patch");
        testsupport::ErrorRecorder errors;
        Picture p;
        testsupport::renderToMemory(p, PIXELS, PIXELS, 90, [&](Renderer& r) {
            RtPoint from = {0, 0, 0};
            RtFloat intensity = 1;
            RiLightSource("pointlight", "from", from, "intensity", &intensity, RI_NULL);
            RiSurface("matte", "Kd", &kd, RI_NULL);
            if (quarters) {
                for (int q = 0; q < 4; ++q) sphereQuarter(r, q);
                return;
            }
            const float centre[3] = {0, 0, 0};
            testing::NurbsSphere s(1, centre, 0);
            RtToken tokens[1] = {tok("Pw")};
            RtPointer values[1] = {s.pw.data()};
            r.nuPatch(s.NU, s.ORDER, s.uknots, 0, 1, s.NV, s.ORDER, s.vknots, 0, 1, 1, tokens,
                      values);
        });
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
        const double expected = 255 * kd;
        int wrong = 0;
        for (int y = 0; y < PIXELS; ++y) {
            for (int x = 0; x < PIXELS; ++x) {
                const uint8_t* px = p.at(x, y);
                if (px[3] != 255 || std::fabs(px[0] - expected) > 0.02 * expected) {
                    if (++wrong <= 5) {
                        ADD_FAILURE() << "pixel " << x << " " << y << ": " << int(px[0])
                                      << " alpha " << int(px[3]);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CurvedRender, TrueDisplacementGrowsTheSilhouette) {
    testsupport::ErrorRecorder errors;
    Picture plain, displaced;
    const float grow = 0.2f;
    auto scene = [&](bool displace) {
        return [=](Renderer& r) {
            constantSurface(r);
            if (displace) {
                RtInt on = 1;
                RtFloat bound = 0.25f;
                RiAttribute(tok("render"), tok("truedisplacement"), &on, RI_NULL);
                RiAttribute(tok("displacementbound"), tok("sphere"), &bound, RI_NULL);
                RiDeclare("Km", "uniform float");
                RiDeclare("frequency", "uniform float");
                RiDeclare("bias", "uniform float");
                RtFloat km = grow, frequency = 0, bias = 1;
                RtToken tokens[3] = {tok("Km"), tok("frequency"), tok("bias")};
                RtPointer values[3] = {&km, &frequency, &bias};
                r.shader(tok("ripples"), frontend::SHADER_DISPLACEMENT, 3, tokens, values);
            }
            RiTranslate(0, 0, DISTANCE);
            r.sphere(1, -1, 1, 360, 0, nullptr, nullptr);
        };
    };
    testsupport::renderToMemory(plain, SIZE, SIZE, 90, scene(false));
    testsupport::renderToMemory(displaced, SIZE, SIZE, 90, scene(true));
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(disagreements(plain, screenRadiusOf(1), 0.75), 0);
    EXPECT_EQ(disagreements(displaced, screenRadiusOf(1 + grow), 1.0), 0);
}

}  // namespace
}  // namespace pavo::raytrace
