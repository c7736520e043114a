// Trim loops: the even-odd inside test, sampling and its reuse, range correction.
#include "geometry/trim.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/error_recorder.h"

namespace pavo::geometry {
namespace {

// A closed axis-aligned square loop [lo, hi]^2 of four order-2 curves.
struct SquareLoop {
    // Each curve has order 2 and two control points, so each curve is one straight edge. The knots
    // {0, 0, 1, 1} span the parameter range amin..amax = [0, 1].
    std::vector<RtInt> order{2, 2, 2, 2}, n{2, 2, 2, 2};
    std::vector<RtFloat> knot, amin{0, 0, 0, 0}, amax{1, 1, 1, 1}, u, v, w;
    explicit SquareLoop(float lo, float hi) {
        // The corner lists repeat the first corner at the end, so curve c runs from corner c to
        // corner c + 1. The loop goes (lo, lo), (hi, lo), (hi, hi), (lo, hi) and back to (lo, lo).
        const float cu[5] = {lo, hi, hi, lo, lo}, cv[5] = {lo, lo, hi, hi, lo};
        for (int c = 0; c < 4; ++c) {
            knot.insert(knot.end(), {0, 0, 1, 1});
            u.insert(u.end(), {cu[c], cu[c + 1]});
            v.insert(v.end(), {cv[c], cv[c + 1]});
            w.insert(w.end(), {1, 1});
        }
    }
    // Appends every array of this loop to those of all, so all holds its loops back to back, as
    // TrimLoops reads them when split by ncurves. The integer arrays and the float arrays have
    // different element types, so they need two separate pair lists.
    void appendTo(SquareLoop& all) const {
        for (auto [src, dst] : {std::pair{&order, &all.order}, {&n, &all.n}}) {
            dst->insert(dst->end(), src->begin(), src->end());
        }
        for (auto [src, dst] : {std::pair{&knot, &all.knot},
                                {&amin, &all.amin},
                                {&amax, &all.amax},
                                {&u, &all.u},
                                {&v, &all.v},
                                {&w, &all.w}}) {
            dst->insert(dst->end(), src->begin(), src->end());
        }
    }
};

// The edges are half open, so a point on an edge is counted as on exactly one side of it.
TEST(TrimLoops, SquareLoopInsideTest) {
    SquareLoop s(0.25f, 0.75f);
    const RtInt ncurves[1] = {4};
    TrimLoops loops(1, ncurves, s.order.data(), s.knot.data(), s.amin.data(), s.amax.data(),
                    s.n.data(), s.u.data(), s.v.data(), s.w.data());
    const struct {
        float u, v;
        int inside;
    } CASES[] = {{0.5f, 0.5f, 1}, {0.1f, 0.5f, 0},  {0.9f, 0.5f, 0},
                 {0.5f, 0.1f, 0}, {0.5f, 0.25f, 1},  // the lower edge counts
                 {0.5f, 0.75f, 0}};                  // the upper edge does not
    for (const auto& c : CASES) {
        EXPECT_EQ(insideTrimLoops(loops, c.u, c.v, 0.1f), c.inside) << c.u << " " << c.v;
    }
}

// The outer square spans 0.1..0.9 and the inner one 0.4..0.6. Under the even-odd rule, (0.2, 0.5)
// is inside only the outer loop, an odd count, so it is inside. (0.5, 0.5) is inside both, an even
// count, so it is outside.
TEST(TrimLoops, NestedLoopsMakeARing) {
    SquareLoop all(0.1f, 0.9f);
    SquareLoop(0.4f, 0.6f).appendTo(all);
    const RtInt ncurves[2] = {4, 4};
    TrimLoops loops(2, ncurves, all.order.data(), all.knot.data(), all.amin.data(), all.amax.data(),
                    all.n.data(), all.u.data(), all.v.data(), all.w.data());
    EXPECT_EQ(insideTrimLoops(loops, 0.2f, 0.5f, 0.1f), 1);
    EXPECT_EQ(insideTrimLoops(loops, 0.5f, 0.5f, 0.1f), 0);
}

TEST(TrimCurve, SamplingKeepsEndsAndReusesSamples) {
    const float knots[4] = {0, 0, 1, 1};
    const float u[2] = {0, 1}, v[2] = {0.5f, 0.5f}, w[2] = {1, 1};
    // The constructor takes the order, knots, parameter min and max, control point count, then u,
    // v and w. This is the same order as the per-curve arrays given to TrimLoops.
    TrimCurve flat(2, knots, 0, 1, 2, u, v, w);
    sampleTrimCurve(flat, 0.1f);
    // samples holds u, v pairs, so four floats are two points.
    EXPECT_EQ(flat.samples.size(), 4u);  // v constant: the two end points
    const float* first = flat.samples.data();
    // Half of the stored 0.1 is 0.05. A request of 0.06 is not below that, so the buffer and the
    // tolerance stay as they were. A request of 0.04 is below it, so the curve is resampled and
    // 0.04 is recorded.
    sampleTrimCurve(flat, 0.06f);  // not below half the last tolerance: kept
    EXPECT_EQ(flat.samples.data(), first);
    EXPECT_FLOAT_EQ(flat.tolerance, 0.1f);
    sampleTrimCurve(flat, 0.04f);
    EXPECT_FLOAT_EQ(flat.tolerance, 0.04f);
}

TEST(TrimCurve, TurningPointsOfVAreSamples) {
    // A parabola-like arc: v rises then falls; its top must be a vertex of the polyline.
    const float knots[6] = {0, 0, 0, 1, 1, 1};
    // This is a quadratic Bézier with v(t) = 2t(1 - t) and u(t) = t. Its top is v = 0.5 at t =
    // 0.5, which is the vmax expected.
    const float u[3] = {0, 0.5f, 1}, v[3] = {0, 1, 0}, w[3] = {1, 1, 1};
    TrimCurve arc(3, knots, 0, 1, 3, u, v, w);
    sampleTrimCurve(arc, 0.1f);
    EXPECT_NEAR(arc.vmax, 0.5f, 1e-3);
    // The arc reaches v = 0.25 at u ≈ 0.146 and u ≈ 0.854, one on each side of u = 0.7, so one
    // crossing is counted. The height v = 0.6 lies above the top at 0.5, so there are no crossings
    // there.
    EXPECT_EQ(arc.crossings(0.7f, 0.25f, 0.1f), 1);
    EXPECT_EQ(arc.crossings(0.7f, 0.6f, 0.1f), 0);
}

TEST(TrimCurve, BadRangeIsCorrectedWithAWarning) {
    testsupport::ErrorRecorder errors;
    const float knots[4] = {0, 0, 1, 1};
    const float u[2] = {0, 1}, v[2] = {0, 1}, w[2] = {1, 1};
    // The requested range -1..2 is wider than the knot range 0..1. It is clamped to 0..1, and a
    // consistency warning is recorded instead of the curve being refused.
    TrimCurve c(2, knots, -1, 2, 2, u, v, w);
    EXPECT_FLOAT_EQ(c.min, 0);
    EXPECT_FLOAT_EQ(c.max, 1);
    EXPECT_TRUE(errors.has(RIE_CONSISTENCY, "TrimCurve min/max bad range (corrected)"));
}

TEST(TrimLoops, StatisticsFollowTheSets) {
    // The count is compared against the value before this test, since other tests may have left
    // sets alive.
    const int64_t before = trimStats().setsOutstanding;
    {
        SquareLoop s(0.25f, 0.75f);
        const RtInt ncurves[1] = {4};
        TrimLoops loops(1, ncurves, s.order.data(), s.knot.data(), s.amin.data(), s.amax.data(),
                        s.n.data(), s.u.data(), s.v.data(), s.w.data());
        EXPECT_EQ(trimStats().setsOutstanding, before + 1);
    }
    // Leaving the scope destroys loops, and the outstanding count must drop back to its earlier
    // value.
    EXPECT_EQ(trimStats().setsOutstanding, before);
}

}  // namespace
}  // namespace pavo::geometry
