/*
 * Tests splineEval, which evaluates a spline over n control values at t in a chosen basis, and
 * splineBasisFromName, which maps a name to a basis. The cases pin how t outside 0..1 is clamped
 * and give known values for each basis. Further tests cover reading one component of interleaved
 * triples through a stride, and staying inside the n values for t just below 1, for NaN t, and for
 * counts under four.
 */
#include "shading/ops_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace pavo::shading;

TEST(SplineEval, KnownValues) {
    const struct {
        const char* name;
        const char* basis;
        std::vector<float> c;
        float t;
        float want;
    } CASES[] = {
        {"startGivesC1", nullptr, {3, 5, 7, 11}, 0.0f, 5},
        {"negativeGivesC1", "bezier", {3, 5, 7, 11}, -2.0f, 5},
        {"endGivesCnMinus2", nullptr, {3, 5, 7, 11, 13}, 1.0f, 11},
        {"pastEndGivesCnMinus2", "linear", {3, 5, 7, 11, 13}, 4.0f, 11},
        {"catmullRomMiddle", nullptr, {0, 1, 2, 3}, 0.5f, 1.5f},
        {"catmullRomBump", "catmull-rom", {0, 0, 1, 1}, 0.5f, 0.5f},
        {"catmullRomCurve", nullptr, {0, 0, 1, 0}, 0.5f, 0.5625f},
        {"linearHalf", "linear", {0, 0, 10, 10}, 0.5f, 5},
        {"linearSecondSegment", "linear", {0, 0, 10, 20, 20}, 0.75f, 15},
        {"bezierHalf", "bezier", {0, 1, 2, 3}, 0.5f, 1.5f},
        {"bezierControlPull", "bezier", {0, 4, 4, 0}, 0.5f, 3},
        {"bsplineHalf", "bspline", {0, 6, 12, 6}, 0.5f, 8.75f},
        {"hermiteSegmentStart", "hermite", {7, 1, 9, 2, 4}, 0.5f, 1},
        {"hermiteHalf", "hermite", {0, 0, 1, 0}, 0.5f, 0.5f},
    };
    // For interpolating bases the curve runs from c1 to c(n-2), and a null name gives Catmull-Rom.
    // For example, linear over {0,0,10,20,20} has n-3 = 2 segments; t = 0.75 maps to 1.5, halfway
    // from 10 to 20, giving 15. The Catmull-Rom curve {0,0,1,0} at 0.5 gives 0.5 * (0.5 + 1 -
    // 0.375) = 0.5625.
    for (const auto& c : CASES) {
        const float got =
            splineEval(splineBasisFromName(c.basis), static_cast<int>(c.c.size()), c.t, c.c.data());
        EXPECT_NEAR(got, c.want, 1e-5f) << c.name;
    }
}

TEST(SplineEval, UnknownBasisMatchesCatmullRom) {
    const float c[] = {0.5f, -1, 2, 7, 3, 0};
    // Unknown names map to CATMULL_ROM_MATRIX, which must match CATMULL_ROM within 1e-5 at every t
    // tried.
    EXPECT_EQ(splineBasisFromName("sideways"), SplineBasis::CATMULL_ROM_MATRIX);
    for (float t : {0.1f, 0.33f, 0.5f, 0.71f, 0.99f}) {
        EXPECT_NEAR(splineEval(SplineBasis::CATMULL_ROM_MATRIX, 6, t, c),
                    splineEval(SplineBasis::CATMULL_ROM, 6, t, c), 1e-5f)
            << t;
    }
}

TEST(SplineEval, StrideReadsOneComponentOfTriples) {
    // Four triples; component 1 is 10 x the index, component 2 constant.
    const float c[12] = {0, 0, 5, 1, 10, 5, 2, 20, 5, 3, 30, 5};
    // With stride 3 from c + 1 the values read are 0, 10, 20, 30; linear at 0.5 spans c1 to c2, 10
    // to 20, giving 15.
    EXPECT_NEAR(splineEval(SplineBasis::LINEAR, 4, 0.5f, c + 1, 3), 15.0f, 1e-5f);
    // From c + 2 every value is 5, and B-spline weights sum to one, so the result is 5.
    EXPECT_NEAR(splineEval(SplineBasis::BSPLINE, 4, 0.3f, c + 2, 3), 5.0f, 1e-5f);
}

TEST(SplineEval, NeverReadsOutsideTheValues) {
    // The evaluation must stay inside n values, even for t just below 1 where t (n - 3) can
    // round up to n - 3. AddressSanitizer checks the heap copies.
    for (int n = 4; n < 300; n += 7) {
        std::vector<float> heap(n);
        for (int k = 0; k < n; ++k) {
            heap[k] = static_cast<float>(k);
        }
        // The float just below 1.
        const float t = std::nextafter(1.0f, 0.0f);
        // Interpolating bases end the last segment at c(n-2), Bezier at its last control value.
        EXPECT_NEAR(splineEval(SplineBasis::LINEAR, n, t, heap.data()), n - 2.0f, 1e-3f * n);
        EXPECT_NEAR(splineEval(SplineBasis::CATMULL_ROM, n, t, heap.data()), n - 2.0f, 1e-3f * n);
        EXPECT_NEAR(splineEval(SplineBasis::BEZIER, n, t, heap.data()), n - 1.0f, 1e-3f * n);
        // A NaN t gives c1, here 1, as t at or below 0 does.
        EXPECT_EQ(splineEval(SplineBasis::LINEAR, n, std::numeric_limits<float>::quiet_NaN(),
                             heap.data()),
                  1.0f);
    }
    const float few[3] = {1, 2, 3};
    // Fewer than four values, or a negative count, give 0.
    EXPECT_EQ(splineEval(SplineBasis::CATMULL_ROM, 3, 0.5f, few), 0.0f);
    EXPECT_EQ(splineEval(SplineBasis::CATMULL_ROM, -8, 0.5f, few), 0.0f);
}
