// Solids rendered by the ray tracer: layers of transparency, transparent shadows, and shadow
// rays that start inside an operand, with plain, deferred and hierarchy-traced operands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "support/error_recorder.h"
#include "support/memory_render.h"

namespace pavo::raytrace {
namespace {

using frontend::Renderer;
using frontend::ShadowMode;
using testsupport::Picture;
using testsupport::render;

RtToken tok(const char* s) {
    return const_cast<RtToken>(frontend::internString(s));
}

// How an operand reaches its solid.
enum class Operand { PLAIN, DEFERRED, ACCELERATED };

void makeSphere(RtPointer data, RtFloat) {
    const float r = *static_cast<float*>(data);
    RiSphere(r, -r, r, 360, RI_NULL);
}
void freeRadius(RtPointer data) {
    delete static_cast<float*>(data);
}

// A sphere of radius r at (0, 0, z) as an operand of the open solid.
void sphereOperand(Operand kind, float r, float z) {
    RiTransformBegin();
    RiTranslate(0, 0, z);
    switch (kind) {
        case Operand::PLAIN:
            RiSphere(r, -r, r, 360, RI_NULL);
            break;
        case Operand::DEFERRED: {
            RtBound b = {-r, r, -r, r, -r, r};
            RiProcedural(new float(r), b, makeSphere, freeRadius);
            break;
        }
        case Operand::ACCELERATED:
            setenv("LUMTRACE_CSG_ACCEL", "1", 1);
            RiSolidBegin("primitive");
            RiSphere(r, -r, r, 360, RI_NULL);
            RiSolidEnd();
            unsetenv("LUMTRACE_CSG_ACCEL");
            break;
    }
    RiTransformEnd();
}

const char* kindName(Operand kind) {
    return kind == Operand::PLAIN ? "plain" : kind == Operand::DEFERRED ? "deferred" : "hierarchy";
}

// A matte wall at z = 10 under a shadowing point light.
void litWall(Renderer& r, float x, float y, float z, RtFloat intensity) {
    r.writableGState()->flags |= frontend::GS_LIGHT_SHADOWS;
    RtPoint from = {x, y, z};
    RiLightSource("pointlight", "from", from, "intensity", &intensity, RI_NULL);
    RiSurface("matte", RI_NULL);
    RtPoint p[4] = {{-30, -30, 10}, {30, -30, 10}, {30, 30, 10}, {-30, 30, 10}};
    RiPolygon(4, "P", p, RI_NULL);
}

// The camera sees through a hole (C) in a shell (A minus B) to the wall inside the hollow; the
// light stands to the side, so its rays to that wall point leave the hollow through the shell.
// A shadow ray from there starts inside A and B: only the crossings behind it tell so.
TEST(SolidRender, ShadowRayFromInsideTheOperandsIsBlockedByTheShell) {
    for (Operand kind : {Operand::PLAIN, Operand::DEFERRED, Operand::ACCELERATED}) {
        SCOPED_TRACE(kindName(kind));
        testsupport::ErrorRecorder errors;
        Picture p;
        render(p, 21, 21, 60, [&](Renderer& r) {
            litWall(r, 10, 0, 5, 150);
            RiSolidBegin("difference");
            sphereOperand(kind, 2, 10);
            sphereOperand(kind, 1.5f, 10);
            sphereOperand(kind, 1, 8);
            RiSolidEnd();
        });
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
        // The wall at (0, 0, 10), seen through the hole: in the shell's shadow.
        EXPECT_EQ(p.at(10, 10)[3], 255);
        EXPECT_EQ(p.at(10, 10)[0], 0);
        // The wall at about (4, 0, 10), clear of the solid: lit.
        EXPECT_GT(p.at(17, 10)[0], 30);
    }
}

// Opacity 0.5 per crossing kept: the alpha of a ray through the middle counts the layers.
TEST(SolidRender, TransparencyCountsTheKeptCrossings) {
    const struct {
        const char* name;
        const char* type;
        float ra, rb, zb;
        int alpha;  // 255 (1 - 0.5^n)
    } CASES[] = {
        {"unionOfOverlapping", "union", 1, 1, 1, 191},
        {"intersectionOfOverlapping", "intersection", 1, 1, 1, 191},
        {"compositeKeepsAll", "primitive", 1, 1, 1, 239},
        {"shell", "difference", 2, 1, 0, 239},
    };
    for (Operand kind : {Operand::PLAIN, Operand::DEFERRED, Operand::ACCELERATED}) {
        for (const auto& c : CASES) {
            SCOPED_TRACE(std::string(c.name) + " " + kindName(kind));
            testsupport::ErrorRecorder errors;
            Picture p;
            render(p, 5, 5, 30, [&](Renderer&) {
                RtColor half = {0.5f, 0.5f, 0.5f};
                RiOpacity(half);
                RiSurface("constant", RI_NULL);
                RiSolidBegin(tok(c.type));
                sphereOperand(kind, c.ra, 10);
                sphereOperand(kind, c.rb, 10 + c.zb);
                RiSolidEnd();
            });
            EXPECT_EQ(errors.count(), 0u) << errors.summary();
            EXPECT_EQ(p.at(2, 2)[3], c.alpha);
            EXPECT_EQ(p.at(0, 0)[3], 0);  // beside the solid
        }
    }
}

// A shadow through a transparent union is dimmed by its two surfaces, not by the four of its
// operands. The light at (4, 0, 0) throws the shadow of the solid around (2, 0, 5.5) onto the
// wall near (0.4, 0, 10), which the camera sees at pixel (11, 10) past the solid.
TEST(SolidRender, TransparentShadowThroughAUnion) {
    auto wallPixel = [](const char* solid) {
        testsupport::ErrorRecorder errors;
        Picture p;
        render(p, 21, 21, 60, [&](Renderer& r) {
            litWall(r, 4, 0, 0, 60);
            if (solid) {
                RiAttributeBegin();
                RtColor half = {0.5f, 0.5f, 0.5f};
                RiOpacity(half);
                r.writableGState()->castsShadows = ShadowMode::BY_OPACITY;
                RiTranslate(2, 0, 0);
                RiSolidBegin(tok(solid));
                sphereOperand(Operand::PLAIN, 1, 5);
                sphereOperand(Operand::PLAIN, 1, 6);
                RiSolidEnd();
                RiAttributeEnd();
            }
        });
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
        return float(p.at(11, 10)[0]);
    };
    const float open = wallPixel(nullptr);
    ASSERT_GT(open, 100);
    ASSERT_LT(open, 250);  // not clipped
    EXPECT_NEAR(wallPixel("union") / open, 0.25f, 0.02f);
    EXPECT_NEAR(wallPixel("primitive") / open, 0.0625f, 0.02f);
}

}  // namespace
}  // namespace pavo::raytrace
