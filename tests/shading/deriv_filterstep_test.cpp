/*
 * These tests check filterStepCurve, a piecewise curve that rises from 0 at d = 0 to 1 at d = 1,
 * and filteredStep, which picks the filter by name through stepFilterFromName. The box filter
 * gives a straight ramp across the width. A null name, "catmull-rom" and "gaussian" are expected
 * to give values of the curve. A width of zero turns the result into a hard step at the edge.
 */
#include "shading/ops_deriv.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pavo::shading;

TEST(FilterStep, CurvePieces) {
    const struct {
        float d, want;
    } CASES[] = {
        {-1.0f, 0.0f},
        {0.0f, 0.0f},
        {0.5f, 0.5f},
        {1.0f, 1.0f},
        {2.0f, 1.0f},
        // The curve dips below 0 early and overshoots 1 late, symmetrically.
        {0.125f, 32.0f * 0.125f * 0.125f * 0.125f * (0.125f - 0.33333f)},
    };
    // At d = 0.125 the value is 32 × 0.125³ × (0.125 − 1/3), about −0.013.
    for (const auto& c : CASES) {
        EXPECT_NEAR(filterStepCurve(c.d), c.want, 1e-5f) << c.d;
    }
    EXPECT_LT(filterStepCurve(0.1f), 0.0f);
    EXPECT_GT(filterStepCurve(0.9f), 1.0f);
    // Pieces meet: no jumps at the quarter points, and K(d) + K(1 - d) = 1.
    for (float d : {0.25f, 0.5f, 0.75f}) {
        EXPECT_NEAR(filterStepCurve(d - 1e-4f), filterStepCurve(d + 1e-4f), 2e-3f) << d;
    }
    for (float d = 0.05f; d < 1.0f; d += 0.1f) {
        EXPECT_NEAR(filterStepCurve(d) + filterStepCurve(1.0f - d), 1.0f, 1e-4f) << d;
    }
}

TEST(FilterStep, FilteredStepKnownAnswers) {
    const struct {
        const char* name;
        const char* filter;
        float edge, x, w, want;
    } CASES[] = {
        {"atEdge", nullptr, 0.0f, 0.0f, 0.5f, 0.5f},
        {"farAbove", nullptr, 0.0f, 3.0f, 0.5f, 1.0f},
        {"farBelow", "catmull-rom", 0.0f, -3.0f, 0.5f, 0.0f},
        {"justInsideWidth", nullptr, 1.0f, 1.5f, 0.5f, 1.0f},
        {"boxHalf", "box", 0.0f, 0.0f, 0.5f, 0.5f},
        {"boxQuarter", "box", 0.0f, -0.125f, 0.5f, 0.25f},
        {"boxBelow", "box", 0.0f, -0.25f, 0.5f, 0.0f},
        {"boxAbove", "box", 0.0f, 0.25f, 0.5f, 1.0f},
        {"otherAtEdge", "gaussian", 2.0f, 2.0f, 0.25f, 0.5f},
        {"otherWide", "gaussian", 0.0f, 0.3f, 0.25f, filterStepCurve(0.65f)},
        {"otherBeyond", "gaussian", 0.0f, 0.5f, 0.25f, 1.0f},
        {"zeroWidthBelow", nullptr, 0.0f, -0.01f, 0.0f, 0.0f},
        {"zeroWidthAbove", "box", 0.0f, 0.01f, 0.0f, 1.0f},
    };
    // For box with edge 0 and width 0.5, x = −0.125 gives −0.125 / 0.5 + 0.5 = 0.25, and the ramp
    // clamps to 0 at x = −0.25 and to 1 at x = 0.25.
    for (const auto& c : CASES) {
        EXPECT_NEAR(filteredStep(stepFilterFromName(c.filter), c.edge, c.x, c.w), c.want, 1e-5f)
            << c.name;
    }
}
