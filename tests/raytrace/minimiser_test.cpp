// The pattern search: a bowl's minimum, constraints through the penalty, and the iteration
// rules at the edges (no iteration when the tolerance exceeds the first step, halving when
// nothing improves, the last explored point as the result).

#include "raytrace/minimiser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pavo::raytrace {
namespace {

struct Bowl {
    float centre[2];
};

float bowl(const float* x, void* context) {
    const auto* b = static_cast<const Bowl*>(context);
    const float dx = x[0] - b->centre[0], dy = x[1] - b->centre[1];
    return dx * dx + 3 * dy * dy + 1;
}

// Outside the unit square.
float outsideUnitSquare(const float* x, void*) {
    float p = 0;
    for (int i = 0; i < 2; ++i) {
        if (x[i] < 0) p += -x[i];
        if (x[i] > 1) p += x[i] - 1;
    }
    return p;
}

TEST(PatternSearch, FindsTheMinimumOfABowl) {
    struct Case {
        float centre[2];
        float start[2];
    };
    for (Case c : {Case{{0.3f, -0.2f}, {1, 1}}, Case{{2, 5}, {0, 0}}, Case{{-1, 0.5f}, {-1, 0.5f}}}) {
        Bowl b{{c.centre[0], c.centre[1]}};
        SearchFunctions f;
        f.objective = bowl;
        f.context = &b;
        float steps[2] = {0.25f, 0.25f};
        float result[2];
        SearchResult info;
        const float value = patternSearch(f, c.start, steps, result, 2, 500, 1e-5f, &info);
        EXPECT_NEAR(result[0], c.centre[0], 1e-3);
        EXPECT_NEAR(result[1], c.centre[1], 1e-3);
        EXPECT_NEAR(value, 1, 1e-5);
        EXPECT_GT(info.iterations, 0);
        EXPECT_LE(info.iterations, 500);
    }
}

TEST(PatternSearch, PenaltyHoldsTheSearchAtTheConstraint) {
    Bowl b{{2, 0.5f}};  // the free minimum lies outside the square
    SearchFunctions f;
    f.objective = bowl;
    f.penalty = outsideUnitSquare;
    f.context = &b;
    const float start[2] = {0.5f, 0.5f};
    float steps[2] = {1.0f / 16, 1.0f / 16};
    float result[2];
    patternSearch(f, start, steps, result, 2, 200, 1e-4f, nullptr);
    EXPECT_NEAR(result[0], 1, 2e-3);  // on the square's edge nearest the free minimum
    EXPECT_NEAR(result[1], 0.5f, 2e-3);
}

// Objective x[0], penalty x[1]: a penalty of 0.01 weighs as much as an objective of 10.
TEST(PatternSearch, PenaltyWeighsAThousandTimesTheObjective) {
    SearchFunctions f;
    f.objective = [](const float* x, void*) { return x[0]; };
    f.penalty = [](const float* x, void*) { return x[1]; };
    const float penalised[2] = {0, 0.01f}, costly[2] = {9.9f, 0};
    EXPECT_NEAR(penalizedObjective(f, penalised), 10, 1e-5);
    EXPECT_GT(penalizedObjective(f, penalised), penalizedObjective(f, costly));
    f.penalty2 = f.penalty;
    EXPECT_NEAR(penalizedObjective(f, penalised), 20, 1e-5);
}

TEST(PatternSearch, ToleranceAboveTheFirstStepMakesNoIteration) {
    Bowl b{{0, 0}};
    SearchFunctions f;
    f.objective = bowl;
    f.context = &b;
    const float start[2] = {1, 1};
    float steps[2] = {0.1f, 0.1f};
    float result[2] = {9, 9};
    SearchResult info;
    const float value = patternSearch(f, start, steps, result, 2, 200, 0.5f, &info);
    EXPECT_EQ(info.iterations, 0);
    EXPECT_EQ(result[0], 1);
    EXPECT_EQ(result[1], 1);
    EXPECT_FLOAT_EQ(value, bowl(start, &b));
}

TEST(PatternSearch, AMinimumAtTheStartHalvesTheStepsEveryIteration) {
    Bowl b{{0.5f, 0.5f}};
    SearchFunctions f;
    f.objective = bowl;
    f.context = &b;
    const float start[2] = {0.5f, 0.5f};
    float steps[2] = {1, 1};
    float result[2];
    SearchResult info;
    patternSearch(f, start, steps, result, 2, 200, 1.0f / 64, &info);
    EXPECT_EQ(info.iterations, 6);  // 1 -> 1/64
    EXPECT_FLOAT_EQ(steps[0], 1.0f / 64);
    EXPECT_EQ(result[0], 0.5f);
    EXPECT_EQ(result[1], 0.5f);
}

TEST(PatternSearch, PatternPointExtrapolatesTheStep) {
    const float base[3] = {1, 2, 3}, explored[3] = {2, 2, 1};
    float out[3];
    patternPoint(base, explored, out, 3);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], -1);
}

}  // namespace
}  // namespace pavo::raytrace
