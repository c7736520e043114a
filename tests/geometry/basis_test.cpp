/*
 * Checks the spline basis helpers: locating the knot span, B-spline basis values and derivatives,
 * the cubic weight rows of the standard bases, and rewriting a geometry matrix into power form.
 * knotSpan's result is the span argument passed to bsplineBasis and bsplineBasisDerivs, which fill
 * one value per order. The known answers are Bernstein polynomials, the partition of unity,
 * central differences and values of the standard bases at their ends.
 */
#include "geometry/basis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frontend/ri.h"

namespace pavo::geometry {
namespace {

TEST(Basis, KnotSpanFindsTheIntervalAndClampsTheEnd) {
    // Nine knots are five points plus order 4. The span is the last i with knots[i] <= x, so x = 0
    // gives 3 and x = 0.5 gives 4. x at or past the end knot is clamped to 4, the last point's
    // index.
    const float knots[] = {0, 0, 0, 0, 0.5f, 1, 1, 1, 1};  // 5 points, order 4
    const struct {
        float x;
        int span;
    } CASES[] = {{0, 3}, {0.25f, 3}, {0.5f, 4}, {0.75f, 4}, {1, 4}, {2, 4}};
    for (const auto& c : CASES) {
        EXPECT_EQ(knotSpan(c.x, knots, 5, 4), c.span) << c.x;
    }
}

TEST(Basis, BezierKnotsGiveBernsteinPolynomials) {
    const float knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
        float b[4];
        const int span = knotSpan(t, knots, 4, 4);
        // With single-segment Bezier knots the span is always 3. The test expects b[r] to be
        // Bernstein function 3 - r, so the values come out from the highest index down.
        bsplineBasis(t, span, knots, 4, b);
        const float s = 1 - t;
        const float bern[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(b[r], bern[span - r], 1e-6) << t << " " << r;
        }
    }
}

TEST(Basis, FunctionsSumToOneAndDerivativesToZero) {
    // Ten knots are seven points plus order 3. The steps of 0.37 cross the double knot at 2.
    const float knots[] = {0, 0, 0, 1, 2, 2, 3, 4, 4, 4};  // 7 points, order 3
    for (float x = 0; x < 4; x += 0.37f) {
        const int span = knotSpan(x, knots, 7, 3);
        float b[3], d[3];
        bsplineBasis(x, span, knots, 3, b);
        bsplineBasisDerivs(x, span, knots, 3, d);
        // The basis values must sum to 1 at every x, and their derivatives must therefore sum to
        // 0.
        EXPECT_NEAR(b[0] + b[1] + b[2], 1, 1e-5) << x;
        EXPECT_NEAR(d[0] + d[1] + d[2], 0, 1e-5) << x;
    }
}

TEST(Basis, DerivativesMatchDifferencesTimesSpanLength) {
    const float knots[] = {0, 0, 0, 0, 1, 3, 3, 3, 3};
    const float x = 1.7f, h = 1e-3f;
    const int span = knotSpan(x, knots, 5, 4);
    float b0[4], b1[4], d[4];
    bsplineBasis(x - h, span, knots, 4, b0);
    bsplineBasis(x + h, span, knots, 4, b1);
    bsplineBasisDerivs(x, span, knots, 4, d);
    // At x = 1.7 the span runs from knot 1 to knot 3, so its length is 2. The derivatives are
    // expected per unit of that span, which is why the central difference is scaled by it. The
    // tolerance absorbs the difference error for h = 1e-3.
    const float length = knots[span + 1] - knots[span];
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(d[r], (b1[r] - b0[r]) / (2 * h) * length, 2e-3) << r;
    }
}

TEST(Basis, CubicWeightsOfTheStandardBases) {
    float w[4];
    // At 0 the Bezier weights select the first point alone.
    cubicWeights(RiBezierBasis, 0, w);
    EXPECT_FLOAT_EQ(w[0], 1);
    EXPECT_FLOAT_EQ(w[1] + w[2] + w[3], 0);
    cubicWeights(RiBSplineBasis, 0, w);  // a blend of the first three points
    EXPECT_NEAR(w[0], 1.0 / 6, 1e-6);
    EXPECT_NEAR(w[1], 4.0 / 6, 1e-6);
    EXPECT_NEAR(w[2], 1.0 / 6, 1e-6);
    // Catmull-Rom at 1 passes through the third point. The Bezier derivative at 0 is 3(P1 - P0),
    // giving weights -3 and 3.
    cubicWeights(RiCatmullRomBasis, 1, w);  // interpolates the third point
    EXPECT_NEAR(w[2], 1, 1e-6);
    cubicDerivWeights(RiBezierBasis, 0, w);
    EXPECT_FLOAT_EQ(w[0], -3);
    EXPECT_FLOAT_EQ(w[1], 3);
}

TEST(Basis, PowerFormEvaluatesLikeTheBases) {
    float G[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) G[r][c] = std::sin(float(r * 4 + c));
    float P[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) P[r][c] = G[r][c];
    // toPowerForm rewrites P in place for a Catmull-Rom u basis and a B-spline v basis. Blending P
    // with power-basis weights must then reproduce G blended with the original weights at every
    // sampled u, v.
    toPowerForm(RiCatmullRomBasis, RiBSplineBasis, P);
    for (float u : {0.1f, 0.6f}) {
        for (float v : {0.3f, 0.95f}) {
            float wu[4], wv[4], pu[4], pv[4];
            cubicWeights(RiCatmullRomBasis, u, wu);
            cubicWeights(RiBSplineBasis, v, wv);
            cubicWeights(RiPowerBasis, u, pu);
            cubicWeights(RiPowerBasis, v, pv);
            EXPECT_NEAR(blendCubic(G, wu, wv), blendCubic(P, pu, pv), 1e-5);
        }
    }
}

}  // namespace
}  // namespace pavo::geometry
