#include <gtest/gtest.h>

#include <cmath>

#include "deriv_harness.h"
#include "frontend/ri.h"
#include "support/error_recorder.h"

using namespace pavo::shading;
using pavo::shading::testing::OpHarness;

namespace {

// du and dv of the shaded point in these tests.
constexpr float DU = 0.1f;
constexpr float DV = 0.5f;

OpHarness& withSteps(OpHarness& h) {
    h.sv.du = DU;
    h.sv.dv = DV;
    return h;
}

}  // namespace

TEST(DerivOps, FloatDerivativesOverThreePasses) {
    const struct {
        const char* name;
        Op op;
        float u, v, main, want;
    } CASES[] = {
        {"Du", Op::DUF, 1.2f, 1.5f, 1.0f, (1.2f - 1.0f) / DU},
        {"Dv", Op::DVF, 1.2f, 1.5f, 1.0f, (1.5f - 1.0f) / DV},
        {"DuFlat", Op::DUF, 3.0f, 4.0f, 3.0f, 0.0f},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        withSteps(h).pushTopFirst({42.0f});
        h.run(c.op, {0u});  // stray words from a previous point must not matter
        h.runPasses(c.op, {c.u}, {c.v}, {c.main});
        ASSERT_EQ(h.floatDepth(), 1) << c.name;
        EXPECT_NEAR(h.top(), c.want, 1e-4f) << c.name;
        EXPECT_EQ(h.ctx.scratchIndex, 2) << c.name;
    }
}

TEST(DerivOps, OffsetPassesGiveTheSmallConstant) {
    OpHarness h;
    withSteps(h);
    h.sv.pass = 1;
    h.pushTopFirst({5.0f, 6.0f, 7.0f});
    h.run(Op::DUV, {0u});
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(h.top(k), 0.001f);
    }
    EXPECT_EQ(h.scratch[0], 5.0f);
    EXPECT_EQ(h.scratch[2], 7.0f);
}

TEST(DerivOps, TripleDerivatives) {
    OpHarness h;
    withSteps(h);
    h.runPasses(Op::DUV, {1.1f, 2.0f, 3.0f}, {1.0f, 2.5f, 3.0f}, {1.0f, 2.0f, 3.0f});
    ASSERT_EQ(h.floatDepth(), 3);
    EXPECT_NEAR(h.top(0), 1.0f, 1e-4f);
    EXPECT_NEAR(h.top(1), 0.0f, 1e-4f);
    EXPECT_NEAR(h.top(2), 0.0f, 1e-4f);

    OpHarness v;
    withSteps(v);
    v.runPasses(Op::DVV, {1.1f, 2.0f, 3.0f}, {1.0f, 2.5f, 3.0f}, {1.0f, 2.0f, 3.0f});
    EXPECT_NEAR(v.top(0), 0.0f, 1e-4f);
    EXPECT_NEAR(v.top(1), 1.0f, 1e-4f);
    EXPECT_EQ(v.ctx.scratchIndex, 6);
}

TEST(DerivOps, DerivByAnotherValue) {
    const struct {
        const char* name;
        float nu, du, nv, dv, n, d, want;
    } CASES[] = {
        // Denominator constant in both directions: 0.
        {"constantDen", 2.0f, 1.0f, 3.0f, 1.0f, 1.0f, 1.0f, 0.0f},
        // Only the u move changes the denominator.
        {"uOnly", 1.2f, 0.1f, 1.0f, 0.0f, 1.0f, 0.0f, 2.0f},
        // Both directions contribute.
        {"both", 1.2f, 0.1f, 1.6f, 0.2f, 1.0f, 0.0f, 2.0f + 3.0f},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        withSteps(h);
        h.runPasses(Op::DERIVF, {c.nu, c.du}, {c.nv, c.dv}, {c.n, c.d});
        ASSERT_EQ(h.floatDepth(), 1) << c.name;
        EXPECT_NEAR(h.top(), c.want, 1e-3f) << c.name;
    }

    OpHarness t;
    withSteps(t);
    t.runPasses(Op::DERIVV, {1.2f, 2.0f, 0.0f, 0.1f}, {1.0f, 2.2f, 0.0f, 0.2f},
                {1.0f, 2.0f, 0.0f, 0.0f});
    ASSERT_EQ(t.floatDepth(), 3);
    EXPECT_NEAR(t.top(0), 2.0f, 1e-3f);
    EXPECT_NEAR(t.top(1), 1.0f, 1e-3f);
    EXPECT_NEAR(t.top(2), 0.0f, 1e-3f);
    EXPECT_EQ(t.ctx.scratchIndex, 8);
}

TEST(DerivOps, AreaAndCalculatedNormal) {
    OpHarness h;
    withSteps(h);
    h.runPasses(Op::AREA, {1.1f, 2.0f, 3.0f}, {1.0f, 2.2f, 3.0f}, {1.0f, 2.0f, 3.0f});
    ASSERT_EQ(h.floatDepth(), 1);
    EXPECT_NEAR(h.top(), 0.1f * 0.2f, 1e-5f);

    OpHarness n;
    withSteps(n);
    n.sv.pass = 1;
    n.pushTopFirst({1.1f, 2.0f, 3.0f});
    n.run(Op::CALCULATENORMAL, {0u});
    EXPECT_EQ(n.top(0), 1.1f);  // offset passes leave P
    n.runPasses(Op::CALCULATENORMAL, {1.1f, 2.0f, 3.0f}, {1.0f, 2.5f, 3.0f}, {1.0f, 2.0f, 3.0f});
    ASSERT_EQ(n.floatDepth(), 3);
    // dP/du = (1, 0, 0), dP/dv = (0, 1, 0): the normal is +z.
    EXPECT_NEAR(n.top(0), 0.0f, 1e-4f);
    EXPECT_NEAR(n.top(1), 0.0f, 1e-4f);
    EXPECT_NEAR(n.top(2), 1.0f, 1e-4f);
}

TEST(DerivOps, WordsStartAtTheScratchSize) {
    OpHarness h;
    withSteps(h);
    h.runPasses(Op::DUF, {1.2f}, {1.0f}, {1.0f}, 10);
    EXPECT_EQ(h.scratch[10], 1.2f);
    EXPECT_EQ(h.scratch[0], 0.0f);
    EXPECT_EQ(h.ctx.scratchIndex, 12);
    EXPECT_NEAR(h.top(), 2.0f, 1e-4f);
}

TEST(DerivOps, ScratchAreaIsNeverWrittenPastItsEnd) {
    pavo::testsupport::ErrorRecorder errors;
    // Room for 5 floats: a triple derivative needs 6. The vector is exactly that long, so the
    // sanitizer sees any write past it.
    OpHarness h(5);
    withSteps(h);
    h.sv.pass = 1;
    h.pushTopFirst({1.0f, 2.0f, 3.0f});
    h.run(Op::DUV, {0u});
    EXPECT_EQ(h.ctx.done, 1);
    EXPECT_EQ(errors.count(), 1u) << errors.summary();
    EXPECT_EQ(errors.errors()[0].code, RIE_LIMIT);

    // Starting near the end fails the same way.
    OpHarness late(8);
    withSteps(late);
    late.pushTopFirst({1.0f});
    late.run(Op::DUF, {0u}, 7);
    EXPECT_EQ(late.ctx.done, 1);
}

TEST(DerivOps, FilterStepWithDerivativeWidth) {
    // Far above the edge: 1 in every pass.
    OpHarness far;
    withSteps(far);
    for (int pass : {1, 2, 0}) {
        far.sv.pass = pass;
        far.pushTopFirst({0.0f, 0.0f, 10.0f});  // count, edge, x
        far.run(Op::FILTERSTEP2, {0u});
        EXPECT_EQ(far.top(), 1.0f) << pass;
        evalStack.floatTop = EvalStack::FLOAT_SLOTS;
    }
    // At the edge: 1 in the offset passes, K(0.5) = 0.5 in the main pass.
    OpHarness edge;
    withSteps(edge);
    const float results[3] = {1.0f, 1.0f, 0.5f};
    const float xs[3] = {0.1f, 0.05f, 0.0f};
    const int passes[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        edge.sv.pass = passes[k];
        edge.pushTopFirst({0.0f, 0.0f, xs[k]});
        edge.run(Op::FILTERSTEP2, {0u});
        ASSERT_EQ(edge.floatDepth(), 1);
        EXPECT_NEAR(edge.top(), results[k], 1e-5f) << passes[k];
        evalStack.floatTop = EvalStack::FLOAT_SLOTS;
    }
}

TEST(DerivOps, FilterStepOverAnInterval) {
    OpHarness h;
    // count 2, edge 0, x0 0, x1 0.5, then the value of "filter" on the string stack.
    h.pushTopFirst({2.0f, 0.0f, 0.0f, 0.5f});
    h.pushStringsTopFirst({"filter", "box"});
    h.run(Op::FILTERSTEP3);
    ASSERT_EQ(h.floatDepth(), 1);
    ASSERT_EQ(h.stringDepth(), 0);
    EXPECT_NEAR(h.top(), 0.5f, 1e-6f);

    // A width multiplier of 2 halves the slope of the box.
    OpHarness w;
    w.pushTopFirst({4.0f, 0.0f, 0.25f, 0.75f, 2.0f});
    w.pushStringsTopFirst({"width", "filter", "box"});
    w.run(Op::FILTERSTEP3);
    ASSERT_EQ(w.floatDepth(), 1);
    EXPECT_NEAR(w.top(), 0.75f, 1e-6f);
}

TEST(DerivOps, UnknownFilterStepOptionIsReportedAndDropped) {
    pavo::testsupport::ErrorRecorder errors;
    OpHarness h;
    h.pushTopFirst({-1.0f});  // below the call's arguments; must survive
    // "blur" 7 is unknown; "swidth" 2 follows it and must still be read as the width.
    h.pushTopFirst({4.0f, 0.0f, 0.0f, 1.0f, 7.0f, 2.0f});
    h.pushStringsTopFirst({"blur", "swidth"});
    h.run(Op::FILTERSTEP3);
    ASSERT_EQ(h.floatDepth(), 2);
    EXPECT_EQ(h.top(1), -1.0f);
    EXPECT_EQ(h.stringDepth(), 0);
    // Width 2 x (1 - 0) = 2 at the edge: K(0.5).
    EXPECT_NEAR(h.top(), 0.5f, 1e-5f);
    ASSERT_EQ(errors.count(), 1u) << errors.summary();
    EXPECT_TRUE(errors.has(RIE_BADTOKEN, "Bad param to filterstep: blur"));

    // In an offset pass nothing is reported (the main pass does it once per point).
    errors.clear();
    OpHarness off;
    off.sv.pass = 2;
    off.pushTopFirst({2.0f, 0.0f, 1.0f, 7.0f});
    off.pushStringsTopFirst({"blur"});
    off.run(Op::FILTERSTEP2, {0u});
    EXPECT_EQ(errors.count(), 0u);
    EXPECT_EQ(off.floatDepth(), 1);
}

TEST(DerivOps, OptionCountsFromTheStackAreBounded) {
    const float COUNTS[] = {1e9f, -5.0f, std::nanf(""), 1e30f};
    for (float count : COUNTS) {
        pavo::testsupport::ErrorRecorder errors;
        OpHarness h;
        h.pushTopFirst({count, 0.0f, 0.0f, 1.0f});
        h.run(Op::FILTERSTEP3);
        // Either nothing was asked for, or the string stack ran dry: an underflow ends the run
        // after a bounded number of steps.
        EXPECT_LE(errors.count(), 2u) << count << errors.summary();
        EXPECT_EQ(h.stringDepth(), 0);
    }
}

TEST(DerivOps, HostileStacksNeverCrash) {
    pavo::testsupport::ErrorRecorder errors;
    unsigned seed = 300;
    for (int pass : {0, 1, 2}) {
        for (Op op : {Op::DUF, Op::DVV, Op::DERIVF, Op::DERIVV, Op::AREA, Op::CALCULATENORMAL,
                      Op::FILTERSTEP2}) {
            pavo::shading::testing::fuzzOperation(op, {0u}, seed++, pass);
        }
        pavo::shading::testing::fuzzOperation(Op::FILTERSTEP3, {}, seed++, pass);
    }
}
