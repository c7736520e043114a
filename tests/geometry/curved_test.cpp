// Known answers of the curved primitives: bilinear, bicubic and NURBS patches and the torus.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frontend/gstate.h"
#include "frontend/primvars.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/dice.h"
#include "geometry/nurbs.h"
#include "geometry/torus.h"
#include "geometry/trim.h"
#include "geometry_test_util.h"
#include "geometry/ray.h"
#include "shading/registry.h"
#include "support/error_recorder.h"

namespace pavo::geometry {
namespace {

using raytrace::Ray;
using test::expectDistances;
using test::hitDistances;
using test::makeRay;

// A bulging 4 x 4 net over [-1, 1]^2 at height z0 (u fastest).
std::vector<float> bulge(float z0) {
    // Points are appended row by row, u fastest. x and y run from -1 to 1 in steps of 2/3, and
    // only the four inner points are raised by 0.8.
    std::vector<float> p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float x = -1 + c * 2.0f / 3, y = -1 + r * 2.0f / 3;
            const bool inner = (r == 1 || r == 2) && (c == 1 || c == 2);
            p.insert(p.end(), {x, y, z0 + (inner ? 0.8f : 0.0f)});
        }
    }
    return p;
}

// Corner order is (0,0), (1,0), (0,1), (1,1), with u varying fastest.
const float UNIT_SQUARE[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};

TEST(BilinearPatch, UnitSquareHitFromAbove) {
    // The numbers after the points are a piece index and count per direction: piece 0 of 1 spans
    // the whole parameter range.
    BilinearPatch patch(UNIT_SQUARE, 0, 1, 0, 1, nullptr);
    patch.refreshBounds();
    // Straight down from z = 1 onto the axis-aligned square, the hit is at distance 1, and its
    // primU and primV equal the ray's x and y.
    HitList hits = makeRay(0.25f, 0.75f, 1, 0, 0, -1).intersectObject(&patch);
    ASSERT_EQ(hits.count, 1);
    EXPECT_NEAR(hits.head->distance, 1, 1e-5);
    EXPECT_NEAR(hits.head->primU, 0.25, 1e-5);
    EXPECT_NEAR(hits.head->primV, 0.75, 1e-5);
    hits.head->neededGlobals = 0;
    patch.completeHit(hits.head);
    // dPdu = (1,0,0) and dPdv = (0,1,0), whose cross product is +z.
    EXPECT_NEAR(hits.head->Ng[2], 1, 1e-5);  // along dPdu x dPdv
    hits.clear();
}

TEST(BilinearPatch, MissesAndGrazingRays) {
    BilinearPatch patch(UNIT_SQUARE, 0, 1, 0, 1, nullptr);
    patch.refreshBounds();
    const struct {
        const char* name;
        float o[3], d[3];
    } CASES[] = {
        {"besideTheSquare", {1.001f, 0.5f, 1}, {0, 0, -1}},
        {"parallelInThePlane", {-1, 0.5f, 0}, {1, 0, 0}},
    };
    // The first ray lands just past x = 1. The second runs inside the square's plane. Neither may
    // produce a hit.
    for (const auto& c : CASES) {
        EXPECT_TRUE(hitDistances(patch, makeRay(c.o, c.d)).empty()) << c.name;
    }
}

TEST(BilinearPatch, MeshPieceReportsMeshParameters) {
    // Piece 2 of 4 in u maps piece u 0.5 to mesh u (2 + 0.5) / 4 = 0.625.
    BilinearPatch patch(UNIT_SQUARE, 2, 4, 0, 1, nullptr);
    ShaderVars* h = newShaderVars();
    h->init(&patch, 1, 0);
    h->primU = 0.5f;
    h->primV = 0.5f;
    h->neededGlobals = 0;
    patch.completeHit(h);
    EXPECT_FLOAT_EQ(h->u, 0.625f);
    h->free();
}

TEST(BilinearPatch, TwistedPatchDerivatives) {
    // The corners are P00 = (0,0,0), P10 = (1,0,1), P01 = (0,1,1) and P11 = (1,1,0). At v = 1, du
    // is P11 - P01 = (1, 0, -1).
    const float twisted[12] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0};
    BilinearPatch patch(twisted, 0, 1, 0, 1, nullptr);
    float du[3], dv[3];
    patch.evalDerivs(0, 1, du, dv);
    EXPECT_FLOAT_EQ(du[0], 1);  // P11 - P01
    EXPECT_FLOAT_EQ(du[2], -1);
}

TEST(BicubicPatch, BezierNuPatchEvaluatesLikeTheBicubicPatch) {
    const std::vector<float> net = bulge(5);
    BicubicPatch cubic(net.data(), false, 0, 1, 0, 1, nullptr);
    const float knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    // Order-4 knots 0,0,0,0,1,1,1,1 make each direction a single Bezier span, so the NURBS patch
    // must match the bicubic patch at every sampled point, edges included.
    NuPatch nurb(4, 4, knots, 0, 1, 4, 4, knots, 0, 1, net.data(), NU_POSITION_P);
    for (float u : {0.0f, 0.3f, 0.5f, 1.0f}) {
        for (float v : {0.0f, 0.7f, 1.0f}) {
            float a[3], b[3];
            cubic.evalP(u, v, a);
            nurb.evalP(u, v, b);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5) << u << " " << v;
        }
    }
}

TEST(BicubicPatch, RationalFormWithDoubledPointsIsThePlainPatch) {
    const std::vector<float> net = bulge(5);
    std::vector<float> hom;
    for (size_t k = 0; k < 16; ++k) {
        // Every point is doubled and given weight 2. Dividing by the weight recovers the plain
        // net, so both patches must evaluate alike.
        hom.insert(hom.end(), {2 * net[3 * k], 2 * net[3 * k + 1], 2 * net[3 * k + 2], 2});
    }
    BicubicPatch plain(net.data(), false, 0, 1, 0, 1, nullptr);
    BicubicPatch rational(hom.data(), true, 0, 1, 0, 1, nullptr);
    float a[3], b[3];
    plain.evalP(0.4f, 0.6f, a);
    rational.evalP(0.4f, 0.6f, b);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5);
}

TEST(BicubicPatch, RayThroughTheGridHitsTheSurface) {
    const std::vector<float> net = bulge(5);
    BicubicPatch patch(net.data(), false, 0, 1, 0, 1, nullptr);
    patch.refreshBounds();
    // Straight down the middle from z = 10: the Bezier weights at 0.5 are 1/8, 3/8, 3/8, 1/8,
    // so the raised inner points count (3/4)^2 and the height is 5 + 0.8 * 0.5625.
    HitList hits = makeRay(0, 0, 10, 0, 0, -1).intersectObject(&patch);
    ASSERT_EQ(hits.count, 1);
    // 5 + 0.8 * 0.5625 = 5.45. The 0.02 tolerance allows for the hit being found on a diced grid.
    EXPECT_NEAR(hits.head->distance, 10 - 5.45f, 0.02f);
    EXPECT_NEAR(hits.head->primU, 0.5f, 0.02f);
    EXPECT_NEAR(hits.head->primV, 0.5f, 0.02f);
    EXPECT_NE(hits.head->gridCell, nullptr);
    EXPECT_EQ(hits.head->object, &patch);
    ASSERT_NE(patch.dicedGrid(), nullptr);
    // One live hit refers to the grid until the hit list is cleared.
    EXPECT_EQ(patch.dicedGrid()->liveHits, 1);
    hits.clear();
    EXPECT_EQ(patch.dicedGrid()->liveHits, 0);
}

TEST(BicubicPatch, VertexVariablesBindWithThePatchBasis) {
    // A "vertex" float whose control values are the net's x: bound, it is the surface's x.
    const std::vector<float> net = bulge(5);
    std::vector<float> xs;
    for (size_t k = 0; k < 16; ++k) xs.push_back(net[3 * k]);
    frontend::VVDataList vars;
    RtToken tokens[1] = {const_cast<RtToken>("vertex float xval")};
    RtPointer values[1] = {xs.data()};
    ASSERT_EQ(
        frontend::parseVertexVariables(vars, 16, 4, 1, frontend::POSITION_NONE, 1, tokens, values),
        0);
    // This is piece 1 of 2 in u, so piece u 0.3 is mesh u (1 + 0.3) / 2 = 0.65, the value passed
    // to bindVariables.
    BicubicPatch patch(net.data(), false, 1, 2, 0, 1, &vars);  // the second of two pieces
    shading::ParamInfo params[2] = {{frontend::internString("xval"), frontend::VT_FLOAT, 1, 4},
                                    {nullptr, 0, 0, 0}};
    shading::ShaderPrototype proto;
    proto.params = params;
    proto.paramBytes = 4;
    float bound = -1;
    shading::installBindingHooks();
    patch.bindVariables(&proto, &bound, 0, 0.5f + 0.3f / 2, 0.6f);  // mesh u of piece u 0.3
    float p[3];
    patch.evalP(0.3f, 0.6f, p);
    // The bound value of xval must equal the patch's x at the same piece parameters.
    EXPECT_NEAR(bound, p[0], 1e-5);
}

TEST(NuPatch, RangeCorrectionWarnsOnce) {
    testsupport::ErrorRecorder errors;
    const float knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<float> net = bulge(0);
    // The u range -1..2 and v minimum -0.5 are pulled into the knots' 0..1, yet only one
    // consistency error may be recorded.
    NuPatch patch(4, 4, knots, -1, 2, 4, 4, knots, -0.5f, 1, net.data(), NU_POSITION_P);
    EXPECT_FLOAT_EQ(patch.umin, 0);
    EXPECT_FLOAT_EQ(patch.umax, 1);
    EXPECT_FLOAT_EQ(patch.vmin, 0);
    EXPECT_EQ(errors.errors().size(), 1u);
    EXPECT_TRUE(errors.has(RIE_CONSISTENCY));
}

TEST(NuPatch, UnitWeightsAreNotRational) {
    const float knots[4] = {0, 0, 1, 1};
    // Every weight is 1, so the patch is not rational. At (1, 1) it must reach the corner point
    // (1, 1, 1).
    const float pw[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    NuPatch patch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, pw, NU_POSITION_PW);
    EXPECT_FALSE(patch.rational());
    float p[3];
    patch.evalP(1, 1, p);  // the last span reaches the boundary point
    EXPECT_FLOAT_EQ(p[2], 1);
}

TEST(NuPatch, HalvesCoverTheirRangeOverTheFullParameter) {
    const float knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<float> net = bulge(0);
    NuPatch whole(4, 4, knots, 0, 1, 4, 4, knots, 0, 1, net.data(), NU_POSITION_P);
    NuPatch lower(4, 4, knots, 0, 1, 4, 4, knots, 0, 1, net.data(), NU_POSITION_P);
    // splitHalf returns the upper u half as a new patch and leaves lower as the lower half. Each
    // half's 0..1 covers half the range, so half-parameter 0.5 matches whole u 0.75 or 0.25.
    std::unique_ptr<NuPatch> upper(lower.splitHalf(true));
    float a[3], b[3];
    whole.evalP(0.75f, 0.3f, a);
    upper->evalP(0.5f, 0.3f, b);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5);
    whole.evalP(0.25f, 0.3f, a);
    lower.evalP(0.5f, 0.3f, b);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5);
}

TEST(NuPatch, TrimSenseKeepsInsideOrOutside) {
    installTrimHooks();
    // The square loop (0.25..0.75)^2 of four order-2 curves.
    const RtInt ncurves[1] = {4}, order[4] = {2, 2, 2, 2}, n[4] = {2, 2, 2, 2};
    const RtFloat knot[16] = {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1};
    const RtFloat amin[4] = {0, 0, 0, 0}, amax[4] = {1, 1, 1, 1};
    const RtFloat u[8] = {0.25f, 0.75f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f, 0.25f};
    const RtFloat v[8] = {0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 0.75f, 0.25f};
    const RtFloat w[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const float knots[4] = {0, 0, 1, 1};
    // A flat square at z = 5 over the trim loop's unit parameter square. The rays rise from z = 0
    // at x, y, which equal u, v here.
    const float square[12] = {0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 5};
    const struct {
        const char* name;
        bool outside;
        float x, y;
        size_t hits;
    } CASES[] = {
        {"insideKeepsInside", false, 0.5f, 0.5f, 1},
        {"insideDropsOutside", false, 0.1f, 0.5f, 0},
        {"outsideKeepsOutside", true, 0.1f, 0.5f, 1},
        {"outsideDropsInside", true, 0.5f, 0.5f, 0},
    };
    for (const auto& c : CASES) {
        auto* gs = new frontend::GState();
        gs->setTrimLoops(new TrimLoops(1, ncurves, order, knot, amin, amax, n, u, v, w));
        // GS_TRIM_OUTSIDE reverses which side of the loop is kept.
        if (c.outside) {
            gs->flags |= frontend::GS_TRIM_OUTSIDE;
        }
        NuPatch patch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, square, NU_POSITION_P, gs);
        patch.refreshBounds();
        const size_t before = hitFreeListLength();
        EXPECT_EQ(hitDistances(patch, makeRay(c.x, c.y, 0, 0, 0, 1)).size(), c.hits) << c.name;
        // A trimmed-away hit goes back to the free list rather than staying in the result.
        EXPECT_GE(hitFreeListLength(), before) << c.name;
    }
}

TEST(Torus, RayAlongXAtQuarterHeightGivesFourOrderedHits) {
    // (|x| - 1)^2 + 0.25^2 = 0.5^2 gives |x| = 1 -+ sqrt(0.1875).
    const double s = std::sqrt(0.1875);
    Torus torus(1, 0.5f, 0, 360, 360);
    torus.refreshBounds();
    // The hits lie at x = -1.433, -0.567, 0.567 and 1.433, and 3 is added to each because the ray
    // starts at x = -3.
    expectDistances(hitDistances(torus, makeRay(-3, 0, 0.25f, 1, 0, 0)),
                    {float(3 - 1 - s), float(3 - 1 + s), float(3 + 1 - s), float(3 + 1 + s)});
}

TEST(Torus, AngleLimitsAndDegenerateTubes) {
    const struct {
        const char* name;
        float R, r, phimin, phimax, thetamax;
        float o[3], d[3];
        size_t hits;
    } CASES[] = {
        {"throughTheHole", 1, 0.5f, 0, 360, 360, {0, 0, -3}, {0, 0, 1}, 0},
        {"upperHalfOnlyAbove", 1, 0.5f, 0, 180, 360, {-3, 0, 0.25f}, {1, 0, 0}, 4},
        {"upperHalfOnlyBelow", 1, 0.5f, 0, 180, 360, {-3, 0, -0.25f}, {1, 0, 0}, 0},
        {"quarterSweep", 1, 0.5f, 0, 360, 90, {-3, 0.01f, 0.25f}, {1, 0, 0}, 2},
        {"minorRadiusZero", 1, 0, 0, 360, 360, {-3, 0, 0}, {1, 0, 0}, 0},
    };
    for (const auto& c : CASES) {
        Torus torus(c.R, c.r, c.phimin, c.phimax, c.thetamax);
        torus.refreshBounds();
        EXPECT_EQ(hitDistances(torus, makeRay(c.o, c.d)).size(), c.hits) << c.name;
    }
}

TEST(Torus, HugeRatioEndsWithAtMostFourHits) {
    // Far more intervals than any ray may spend: the search stops at its bound.
    Torus torus(1000, 0.001f, 0, 360, 360);
    torus.refreshBounds();
    EXPECT_LE(hitDistances(torus, makeRay(-2000, 0, 0.0005f, 1, 0, 0)).size(), 4u);
}

TEST(Torus, NormalPointsOutOfTheTube) {
    Torus torus(1, 0.5f, 0, 360, 360);
    float p[3], n[3];
    // At (0, 0) the point is (R + r, 0, 0) = (1.5, 0, 0), and the normal must point outward along
    // +x.
    torus.evalP(0, 0, p);  // outer equator on +x
    torus.evalN(0, 0, n);
    EXPECT_NEAR(p[0], 1.5f, 1e-6);
    EXPECT_GT(n[0], 0);
}

}  // namespace
}  // namespace pavo::geometry
