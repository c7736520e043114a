// The previewer's grids, apart from GL: counts, shapes, normals and the limits on divisions.
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/ri.h"
#include "prevu/gl_preview_renderer.h"
#include "prevu/tessellation.h"
#include "support/error_recorder.h"

using namespace pavo::prevu;

namespace {

float length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

bool allFinite(const Grid& g) {
    for (int j = 0; j <= g.nv; ++j) {
        for (int i = 0; i <= g.nu; ++i) {
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(g.p(i, j)[k]) || !std::isfinite(g.n(i, j)[k])) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The cases fit eight times the detail, with 5 giving 32 rather than 40; zero, negative and NaN
// detail all fall to the lowest level, 1.
TEST(Tessellation, LevelFromRelativeDetail) {
    const struct {
        float detail;
        int level;
    } CASES[] = {{0.1f, 1}, {1.0f, 8}, {0.5f, 4}, {5.0f, 32}, {0.0f, 1}, {-3.0f, 1}, {NAN, 1}};
    for (const auto& c : CASES) {
        EXPECT_EQ(tessellationLevel(c.detail), c.level) << c.detail;
    }
}

TEST(Tessellation, QuadricCellCounts) {
    Grid g;
    const float p1[3] = {1, 0, -1}, p2[3] = {1, 0, 1};
    // The two zeros after the level leave the division counts automatic. The remaining arguments
    // are radius 1, z from -1 to 1 and a full sweep. At level 8 the sphere gets 16 cells around
    // and 8 along.
    tessellateSphere(g, 8, 0, 0, 1, -1, 1, 360);
    EXPECT_EQ(g.nu, 16);
    EXPECT_EQ(g.nv, 8);
    // At level 1 the whole sphere still has two cells in all, so no grid collapses to zero cells.
    tessellateSphere(g, 1, 0, 0, 1, -1, 1, 360);
    EXPECT_EQ(g.nu * g.nv, 2);
    // Whatever the level, the cone keeps a single row in v, while its u count follows the
    // sphere's.
    tessellateCone(g, 8, 0, 0, 1, 1, 360);
    EXPECT_EQ(g.nu, 16);
    EXPECT_EQ(g.nv, 1);
    // The hyperboloid's v count does depend on the level: 2 rows at level 8 and 1 at level 2.
    tessellateHyperboloid(g, 8, 0, 0, p1, p2, 360);
    EXPECT_EQ(g.nv, 2);
    tessellateHyperboloid(g, 2, 0, 0, p1, p2, 360);
    EXPECT_EQ(g.nv, 1);
    tessellateTorus(g, 32, 0, 0, 2, 0.5f, 0, 360, 360);
    EXPECT_EQ(g.nu, 64);  // never above 64 x 32 cells
    EXPECT_EQ(g.nv, 32);
    // "udivisions" and "vdivisions" replace the automatic counts.
    tessellateSphere(g, 8, 10, 7, 1, -1, 1, 360);
    EXPECT_EQ(g.nu, 10);
    EXPECT_EQ(g.nv, 7);
    tessellateCylinder(g, 8, 5, 1, 0, 1, 360);
    EXPECT_EQ(g.nu, 5);
    EXPECT_EQ(g.nv, 1);
}

TEST(Tessellation, DivisionsOutsideTheRangeAreClampedWithAWarning) {
    pavo::testsupport::ErrorRecorder errors;
    Grid g;
    // The 100000 in u is cut to MAX_DIVISIONS. The zero vdivisions beside it ends as 1 and brings
    // its own warning, so the recorder holds exactly two warnings: u first, then v.
    tessellateSphere(g, 8, 100000, 0, 1, -1, 1, 360);
    EXPECT_EQ(g.nu, MAX_DIVISIONS);
    EXPECT_EQ(g.nv, 1);
    ASSERT_EQ(errors.count(), 2u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].severity, RIE_WARNING);
    EXPECT_NE(errors.errors()[0].message.find("udivisions"), std::string::npos)
        << errors.summary();
    EXPECT_NE(errors.errors()[1].message.find("vdivisions"), std::string::npos);
    EXPECT_TRUE(allFinite(g));
    // Cleared so the next count covers only the in-range call, which must return 12 unchanged and
    // record nothing.
    errors.clear();
    EXPECT_EQ(clampDivisions(12, "udivisions"), 12);
    EXPECT_EQ(errors.count(), 0u);
}

TEST(Tessellation, SphereZLimitsBeyondTheRadiusAreClamped) {
    Grid g;
    // Radius 2 with z limits -5 and 7 must be cut to -2 and 2. Otherwise the square root for the
    // ring radius would go negative and give NaN points.
    GridDraw d = tessellateSphere(g, 8, 0, 0, 2, -5, 7, 360);
    EXPECT_TRUE(d.draw);
    ASSERT_TRUE(allFinite(g));
    EXPECT_NEAR(g.p(0, 0)[2], -2, 1e-5);
    EXPECT_NEAR(g.p(0, g.nv)[2], 2, 1e-5);
    // Row 3 is an interior ring. Each of its points lies on the radius-2 sphere and carries a unit
    // normal.
    for (int i = 0; i <= g.nu; ++i) {
        EXPECT_NEAR(length(g.p(i, 3)), 2, 1e-4);
        EXPECT_NEAR(length(g.n(i, 3)), 1, 1e-4);
    }
}

TEST(Tessellation, ParaboloidTipHasAFiniteNormal) {
    Grid g;
    // Radius 1 at height 2 gives the profile z = 2 rho^2, with the tip at row 0 where rho is 0.
    // The normal derived from the slope there must not become a zero or NaN vector.
    GridDraw d = tessellateParaboloid(g, 8, 0, 0, 1, 0, 2, 360);
    ASSERT_TRUE(d.draw);
    ASSERT_TRUE(allFinite(g));
    // At the tip the normal runs along the axis.
    const float* tip = g.n(3, 0);
    EXPECT_GT(length(tip), 0);
    EXPECT_NEAR(tip[0], 0, 1e-6);
    EXPECT_NEAR(tip[1], 0, 1e-6);
    // Elsewhere it is perpendicular to the surface: along the profile z = 2 rho^2 the tangent
    // (d rho, d z) = (1, 4 rho) is orthogonal to (rho-direction, z) components of the normal.
    const float* p = g.p(0, 4);
    const float* n = g.n(0, 4);
    const float rho = p[0];
    EXPECT_NEAR(n[0] * 1 + n[2] * 4 * rho, 0, 1e-4 * length(n));
    // A paraboloid of zero height has no surface, so it reports nothing to draw.
    EXPECT_FALSE(tessellateParaboloid(g, 8, 0, 0, 1, 0, 0, 360).draw);
}

TEST(Tessellation, FlatConeDrawsNothing) {
    Grid g;
    // Height 0 makes the cone a flat disk. It reports no drawing, while height 2 gives a finite
    // grid.
    EXPECT_FALSE(tessellateCone(g, 8, 0, 0, 0, 1, 360).draw);
    GridDraw d = tessellateCone(g, 8, 0, 0, 2, 1, 360);
    EXPECT_TRUE(d.draw);
    EXPECT_TRUE(allFinite(g));
}

TEST(Tessellation, NormalFlagsFollowTheSweep) {
    Grid g;
    const float p1[3] = {1, 0, 1}, p2[3] = {1, 0, -1};
    // A negative sweep turns the disk's winding around, and the flip flag records it.
    EXPECT_TRUE(tessellateDisk(g, 8, 0, 0, 1, -360).flip);
    EXPECT_FALSE(tessellateDisk(g, 8, 0, 0, 1, 360).flip);
    // Here p2 lies below p1, which reverses the v direction and sets flip. The hyperboloid also
    // asks for its normals to be computed from the grid.
    GridDraw h = tessellateHyperboloid(g, 8, 0, 0, p1, p2, 360);
    EXPECT_TRUE(h.flip);  // second point below the first
    EXPECT_TRUE(h.compute);
    // Swapping zmin and zmax on a sphere also flips its normals.
    EXPECT_TRUE(tessellateSphere(g, 8, 0, 0, 1, 1, -1, 360).flip);
}

TEST(Tessellation, GridNormalsFromDifferences) {
    Grid g;
    // This is a 2 x 1 cell grid, so it has 3 x 2 vertices in the plane z = 0, with u running along
    // x and v along y.
    g.resize(2, 1);
    for (int j = 0; j <= 1; ++j) {
        for (int i = 0; i <= 2; ++i) {
            float* p = g.p(i, j);
            p[0] = float(i);
            p[1] = float(j);
            p[2] = 0;
        }
    }
    // The u step (1, 0, 0) crossed with the v step (0, 1, 0) gives +z. That must hold at the edge
    // vertices too, where the differences are one-sided.
    computeGridNormals(g);
    for (int j = 0; j <= 1; ++j) {
        for (int i = 0; i <= 2; ++i) {
            EXPECT_FLOAT_EQ(g.n(i, j)[2], 1) << i << "," << j;
        }
    }
}

// A flat 4 x 4 Bezier patch over [0, 3]^2 in x and y.
void flatPoints(float values[48]) {
    // Row r gives y and column c gives x, three floats per point, for 16 points in all.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float* p = values + 3 * (4 * r + c);
            p[0] = float(c);
            p[1] = float(r);
            p[2] = 0;
        }
    }
}

TEST(Tessellation, BicubicPatchInterpolatesItsCorners) {
    float values[48];
    flatPoints(values);
    BicubicPoints points;
    // The control points are evenly spaced in a straight line, so the Bezier surface maps u and v
    // linearly onto [0, 3]. At the middle vertex (2, 2), u is 0.5 and x is 1.5.
    ASSERT_TRUE(bicubicPointsFrom(points, "P", values, 0, 1, 0, 1, 3, 3));
    Grid g;
    tessellateBicubic(g, 4, RiBezierBasis, RiBezierBasis, points);
    EXPECT_EQ(g.nu, 4);
    EXPECT_EQ(g.nv, 4);
    EXPECT_FLOAT_EQ(g.p(0, 0)[0], 0);
    EXPECT_FLOAT_EQ(g.p(4, 4)[0], 3);
    EXPECT_FLOAT_EQ(g.p(4, 4)[1], 3);
    EXPECT_NEAR(g.p(2, 2)[0], 1.5f, 1e-5);
    for (int j = 0; j <= 4; ++j) {
        for (int i = 0; i <= 4; ++i) {
            // The patch is flat in z = 0, so every normal points up with no x part, the corners
            // included.
            EXPECT_GT(g.n(i, j)[2], 0);
            EXPECT_NEAR(g.n(i, j)[0], 0, 1e-5);
        }
    }
}

TEST(Tessellation, RationalPatchDividesByTheWeights) {
    float values[64];
    float flat[48];
    flatPoints(flat);
    // Point k has its x, y and z doubled and w set to 2. Dividing by w gives back the flat patch,
    // so the middle still lands at x = 1.5.
    for (int k = 0; k < 16; ++k) {
        // Every weight 2 and the coordinates given homogeneous: the same surface.
        for (int a = 0; a < 3; ++a) values[4 * k + a] = 2 * flat[3 * k + a];
        values[4 * k + 3] = 2;
    }
    BicubicPoints points;
    ASSERT_TRUE(bicubicPointsFrom(points, "Pw", values, 0, 1, 0, 1, 3, 3));
    Grid g;
    tessellateBicubic(g, 4, RiBezierBasis, RiBezierBasis, points);
    EXPECT_NEAR(g.p(2, 2)[0], 1.5f, 1e-5);
    EXPECT_NEAR(g.p(4, 4)[1], 3, 1e-5);
    EXPECT_GT(g.n(2, 2)[2], 0);
}

TEST(Tessellation, HeightPatchFillsAllSixteenPoints) {
    float heights[16];
    for (int k = 0; k < 16; ++k) heights[k] = float(k);
    BicubicPoints points;
    ASSERT_TRUE(bicubicPointsFrom(points, "Pz", heights, 0, 1, 0, 1, 3, 3));
    // The 16 heights form a 4 x 4 mesh over the unit square. Column c gives x = c / 3, row r gives
    // y = r / 3, and point 4r + c takes height number 4r + c as z.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float* p = points.P[4 * r + c];
            EXPECT_FLOAT_EQ(p[0], c / 3.0f);
            EXPECT_FLOAT_EQ(p[1], r / 3.0f);
            EXPECT_FLOAT_EQ(p[2], float(4 * r + c));
        }
    }
    // The second of two patches in u starts where the first ends.
    ASSERT_TRUE(bicubicPointsFrom(points, "Pz", heights, 1, 2, 0, 1, 3, 3));
    EXPECT_FLOAT_EQ(points.P[0][0], 0.5f);
    EXPECT_FLOAT_EQ(points.P[3][0], 1.0f);
}

TEST(Tessellation, BilinearCornersAndHeights) {
    Grid g;
    const float heights[4] = {1, 2, 3, 4};
    // With the same u pair, the four corners span x from 0.5 to 1 and y from 0 to 1. The last
    // corner takes the fourth height, 4.
    ASSERT_TRUE(tessellateBilinear(g, "Pz", heights, nullptr, 1, 2, 0, 1));
    EXPECT_FLOAT_EQ(g.p(0, 0)[0], 0.5f);
    EXPECT_FLOAT_EQ(g.p(1, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(g.p(0, 1)[1], 1.0f);
    EXPECT_FLOAT_EQ(g.p(1, 1)[2], 4);
    // Each point has w = 9. The expected x of 1 shows the coordinates are taken as given, not
    // divided by w.
    const float pw[16] = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9, 1, 1, 0, 9};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    ASSERT_TRUE(tessellateBilinear(g, "Pw", pw, normals, 0, 1, 0, 1));
    EXPECT_FLOAT_EQ(g.p(1, 1)[0], 1);  // the w is dropped
    EXPECT_FLOAT_EQ(g.n(1, 0)[2], 1);
    // Null point data is refused with false rather than read.
    EXPECT_FALSE(tessellateBilinear(g, "P", nullptr, nullptr, 0, 1, 0, 1));
}

TEST(Tessellation, NurbsSamplingCounts) {
    const struct {
        int spans;
        float detail;
        int samples, pieces;
    } CASES[] = {{20, 4, 40, 2}, {20, 1, 20, 1}, {4, 1, 8, 1}, {1, 0.1f, 1, 1}, {100, 100, 64, 16}};
    for (const auto& c : CASES) {
        NurbsSampling s = nurbsSampling(c.spans, c.spans, c.detail);
        EXPECT_EQ(s.su, c.samples) << c.spans << " " << c.detail;
        EXPECT_EQ(s.pu, c.pieces) << c.spans << " " << c.detail;
        EXPECT_EQ(s.sv, s.su);
    }
}

TEST(Tessellation, NurbsPatchEvaluates) {
    // Order 2 (bilinear) over the unit square, then a rational quarter circle in u.
    float knots[4] = {0, 0, 1, 1};
    const float square[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The corner points are in the order (0,0), (1,0), (0,1), (1,1). The range 0 to 1 already
    // matches the knots, so clampRange reports no change.
    NurbsSurface flat{2, 2, knots, 0, 1, 2, 2, knots, 0, 1, square, false};
    EXPECT_FALSE(flat.clampRange());
    Grid g;
    NurbsScratch scratch;
    NurbsSampling s;
    s.su = s.sv = 4;
    // The 4 x 4 samples land at quarter steps, so vertex (1, 3) evaluates at u 0.25 and v 0.75.
    // The bilinear patch gives the same numbers as the point.
    flat.tessellatePiece(g, s, 0, 0, scratch);
    EXPECT_NEAR(g.p(1, 3)[0], 0.25f, 1e-6);
    EXPECT_NEAR(g.p(1, 3)[1], 0.75f, 1e-6);

    float arcKnots[6] = {0, 0, 0, 1, 1, 1};
    const float w = std::sqrt(0.5f);
    // Quadratic arc from (1, 0) to (0, 1), extruded in z between two rows.
    const float arc[24] = {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1,
                           1, 0, 1, 1, w, w, w, w, 0, 1, 1, 1};
    NurbsSurface circle{3, 3, arcKnots, 0, 1, 2, 2, knots, 0, 1, arc, true};
    s.su = 8;
    s.sv = 1;
    circle.tessellatePiece(g, s, 0, 0, scratch);
    for (int i = 0; i <= 8; ++i) {
        const float* p = g.p(i, 0);
        EXPECT_NEAR(std::hypot(p[0], p[1]), 1, 1e-5) << i;
    }
    // The range -1 to 2 reaches past the knots. clampRange narrows it to 0 to 1 and returns true.
    NurbsSurface wide{2, 2, knots, -1, 2, 2, 2, knots, 0, 1, square, false};
    EXPECT_TRUE(wide.clampRange());
    EXPECT_EQ(wide.umin, 0);
    EXPECT_EQ(wide.umax, 1);
}

TEST(Tessellation, DepthFileNames) {
    const struct {
        const char* display;
        const char* depth;
    } CASES[] = {{"ri.tif", "ri.zfile"},
                 {"picture", "picture.zfile"},
                 {"dir.v2/picture", "dir.v2/picture.zfile"},
                 {"a/b.c.tif", "a/b.c.zfile"},
                 {"", ".zfile"}};
    // Only an extension after the last slash is replaced by ".zfile". A name without one gets the
    // suffix appended, "a/b.c.tif" keeps its inner dot, and an empty name becomes just ".zfile".
    for (const auto& c : CASES) {
        EXPECT_EQ(depthFileName(c.display), c.depth);
    }
}

}  // namespace
