/*
 * Tests the spline opcodes through OpHarness, which runs one operation on prepared float and
 * string stacks. Float forms take n, t and n control values and leave one result; triple forms
 * leave three. The B forms also pop a basis name from the string stack, and the array forms read
 * control values from the locals through an operand word and a declared length. Further tests
 * check that bad counts give RIE_RANGE with a zero result, that a count deeper than the stack is
 * reported as an underflow, and fuzzOperation feeds random stacks to every form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "deriv_harness.h"
#include "frontend/ri.h"
#include "support/error_recorder.h"

using namespace pavo::shading;
using pavo::shading::testing::OpHarness;

namespace {

// Pushes n control values (c0 deepest... as the code does: c0 nearest the top after t).
void pushFloatSpline(OpHarness& h, float n, float t, const std::vector<float>& c) {
    // The first list element of pushTopFirst ends on top, so pushing from the last value down
    // leaves c0 just under t.
    for (size_t k = c.size(); k-- > 0;) {
        h.pushTopFirst({c[k]});
    }
    h.pushTopFirst({n, t});
}

void pushTripleSpline(OpHarness& h, float n, float t, const std::vector<float>& triples) {
    // Same order for triples: the first triple lies just under t, with x on top within each
    // triple.
    for (size_t k = triples.size() / 3; k-- > 0;) {
        h.pushTopFirst({triples[3 * k], triples[3 * k + 1], triples[3 * k + 2]});
    }
    h.pushTopFirst({n, t});
}

}  // namespace

TEST(SplineOps, FloatForms) {
    const struct {
        const char* name;
        const char* basis;  // null: the form without a basis name
        std::vector<float> c;
        float t, want;
    } CASES[] = {
        {"catmullRomStart", nullptr, {3, 5, 7, 11}, 0.0f, 5.0f},
        {"catmullRomEnd", nullptr, {3, 5, 7, 11}, 1.0f, 7.0f},
        {"catmullRomMiddle", nullptr, {0, 1, 2, 3}, 0.5f, 1.5f},
        {"linear", "linear", {0, 0, 10, 10}, 0.5f, 5.0f},
        {"bezier", "bezier", {0, 1, 2, 3}, 0.5f, 1.5f},
        {"hermiteSegmentStart", "hermite", {7, 1, 9, 2, 4}, 0.5f, 1.0f},
        {"unknownIsCatmullRom", "wobbly", {0, 1, 2, 3}, 0.5f, 1.5f},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        // A sentinel below the spline's inputs; it must survive, showing the operation popped
        // exactly its own values.
        h.pushTopFirst({-9.0f});
        pushFloatSpline(h, static_cast<float>(c.c.size()), c.t, c.c);
        if (c.basis != nullptr) {
            h.pushStringsTopFirst({c.basis});
            h.run(Op::SPLINEB);
        } else {
            h.run(Op::SPLINE);
        }
        // Only the sentinel and the result remain, and SPLINEB has popped its basis name.
        // catmullRomEnd shows t = 1 gives c(n-2) = 7.
        ASSERT_EQ(h.floatDepth(), 2) << c.name;
        EXPECT_EQ(h.top(1), -9.0f) << c.name;
        EXPECT_NEAR(h.top(), c.want, 1e-5f) << c.name;
        EXPECT_EQ(h.stringDepth(), 0) << c.name;
    }
}

TEST(SplineOps, TripleFormsEvaluateEachComponent) {
    OpHarness h;
    // Four points: x linear 0..3, y constant 2, z 0, 0, 10, 10.
    pushTripleSpline(h, 4, 0.5f, {0, 2, 0, 1, 2, 0, 2, 2, 10, 3, 2, 10});
    h.pushStringsTopFirst({"linear"});
    h.run(Op::POINTSPLINEB);
    ASSERT_EQ(h.floatDepth(), 3);
    // The x values 0 to 3 at t = 0.5 give 1.5, and the z values 0, 0, 10, 10 give 5; top(0) is x.
    EXPECT_NEAR(h.top(0), 1.5f, 1e-5f);
    EXPECT_NEAR(h.top(1), 2.0f, 1e-5f);
    EXPECT_NEAR(h.top(2), 5.0f, 1e-5f);
}

TEST(SplineOps, LongTripleListsNeedNoFixedBuffer) {
    // 250 control triples: more than a fixed store of 200 would hold.
    const int N = 250;
    std::vector<float> triples;
    for (int k = 0; k < N; ++k) {
        triples.insert(triples.end(), {float(k), float(2 * k), 1.0f});
    }
    OpHarness h;
    pushTripleSpline(h, N, 1.0f, triples);
    h.run(Op::POINTSPLINE);
    ASSERT_EQ(h.floatDepth(), 3);
    // At t = 1 the result is the triple at index N-2: 248, 496, 1.
    EXPECT_EQ(h.top(0), float(N - 2));
    EXPECT_EQ(h.top(1), float(2 * (N - 2)));
    EXPECT_EQ(h.top(2), 1.0f);
}

TEST(SplineOps, ArrayForms) {
    OpHarness h;
    // A float array of 6 in the locals at offset 16, a triple array of 4 at offset 64.
    const float values[6] = {0, 0, 10, 20, 30, 30};
    std::memcpy(h.locals.data() + 16, values, sizeof values);
    const float points[12] = {0, 0, 1, 1, 10, 1, 2, 20, 1, 3, 30, 1};
    std::memcpy(h.locals.data() + 64, points, sizeof points);
    // makeOperand packs the segment with the offset; the run's second operand word is the declared
    // element count.
    const uint32_t floatArray = makeOperand(SEGMENT_LOCALS, 16);
    const uint32_t tripleArray = makeOperand(SEGMENT_LOCALS, 64);

    h.pushTopFirst({6.0f, 0.5f});
    h.pushStringsTopFirst({"linear"});
    h.run(Op::FASPLINEB, {floatArray, 6u});
    ASSERT_EQ(h.floatDepth(), 1);
    // Linear over {0,0,10,20,30,30} has 3 segments, so t = 0.5 maps to 1.5, halfway from 10 to 20,
    // giving 15.
    EXPECT_NEAR(h.top(), 15.0f, 1e-5f);

    OpHarness p;
    std::memcpy(p.locals.data() + 64, points, sizeof points);
    p.pushTopFirst({4.0f, 0.5f});
    p.run(Op::PASPLINE, {tripleArray, 4u});
    ASSERT_EQ(p.floatDepth(), 3);
    // No basis name means Catmull-Rom, which reproduces evenly spaced values, so y gives 15 midway
    // between 10 and 20.
    EXPECT_NEAR(p.top(0), 1.5f, 1e-5f);
    EXPECT_NEAR(p.top(1), 15.0f, 1e-5f);
    EXPECT_NEAR(p.top(2), 1.0f, 1e-5f);
}

TEST(SplineOps, BadCountsAreRefused) {
    const struct {
        const char* name;
        float n;
        int pushed;  // control values actually on the stack
    } CASES[] = {
        {"three", 3.0f, 3},
        {"zero", 0.0f, 0},
        {"negative", -4.0f, 0},
        {"nan", std::nanf(""), 0},
    };
    // A count under four, zero, negative or NaN gives one RIE_RANGE report and a zero result above
    // the sentinel, with any control values pushed removed.
    for (const auto& c : CASES) {
        pavo::testsupport::ErrorRecorder errors;
        OpHarness h;
        h.pushTopFirst({-9.0f});
        pushFloatSpline(h, c.n, 0.5f, std::vector<float>(c.pushed, 1.0f));
        h.run(Op::SPLINE);
        ASSERT_EQ(h.floatDepth(), 2) << c.name;
        EXPECT_EQ(h.top(1), -9.0f) << c.name;
        EXPECT_EQ(h.top(), 0.0f) << c.name;
        EXPECT_EQ(errors.count(), 1u) << c.name << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, RIE_RANGE) << c.name;
    }
}

TEST(SplineOps, ArrayCountBeyondTheArrayIsRefused) {
    pavo::testsupport::ErrorRecorder errors;
    OpHarness h;
    h.pushTopFirst({5000.0f, 0.999f});
    // n 5000 is more than the array's declared 4, so the op reports RIE_RANGE and leaves three
    // zeros.
    h.run(Op::PASPLINE, {makeOperand(SEGMENT_LOCALS, 0), 4u});
    ASSERT_EQ(h.floatDepth(), 3);
    EXPECT_EQ(h.top(0), 0.0f);
    EXPECT_TRUE(errors.has(RIE_RANGE)) << errors.summary();
}

TEST(SplineOps, CountBeyondTheStackIsAnUnderflow) {
    pavo::testsupport::ErrorRecorder errors;
    OpHarness h;
    // 1e9 asks for far more values than the four floats present, so the op sets ctx.done and
    // reports a stack underflow.
    h.pushTopFirst({1e9f, 0.5f, 1.0f, 2.0f});
    h.run(Op::POINTSPLINE);
    EXPECT_EQ(h.ctx.done, 1);
    EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack underflow")) << errors.summary();
}

TEST(SplineOps, HostileStacksNeverCrash) {
    pavo::testsupport::ErrorRecorder errors;
    unsigned seed = 200;
    for (Op op : {Op::SPLINE, Op::POINTSPLINE, Op::SPLINEB, Op::POINTSPLINEB}) {
        // A different seed for each op gives each its own random stack; the ErrorRecorder collects
        // the reports.
        pavo::shading::testing::fuzzOperation(op, {}, seed++);
    }
    // Array forms over a 4-element triple array (48 bytes) in the locals.
    const uint32_t array = makeOperand(SEGMENT_LOCALS, 16);
    for (Op op : {Op::FASPLINE, Op::PASPLINE, Op::FASPLINEB, Op::PASPLINEB}) {
        pavo::shading::testing::fuzzOperation(op, {array, 4u}, seed++);
    }
}
