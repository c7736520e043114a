/*
 * Runs the VM's noise ops through OpHarness and compares them with the scalar kernels. Each form
 * must consume its arguments (one for f, two for ff, three for v and four for vf, doubled for the
 * periodic forms) and push one or three results while leaving the value below intact. The point
 * forms must evaluate the kernel again at fixed coordinate offsets, and period arguments are
 * truncated and raised to at least 1. Wild input must give finite results, too few arguments must
 * stop the run with an underflow error, and random stacks are fuzzed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "deriv_harness.h"
#include "frontend/ri.h"
#include "support/error_recorder.h"
#include "shading/noise_kernels.h"

using namespace pavo::shading;
using pavo::shading::testing::OpHarness;

TEST(NoiseOps, StackDepthChanges) {
    const struct {
        const char* name;
        Op op;
        int args;
        int results;
    } CASES[] = {
        {"noisef", Op::NOISEF, 1, 1},
        {"noiseff", Op::NOISEFF, 2, 1},
        {"noisev", Op::NOISEV, 3, 1},
        {"noisevf", Op::NOISEVF, 4, 1},
        {"pointnoisef", Op::POINTNOISEF, 1, 3},
        {"pointnoiseff", Op::POINTNOISEFF, 2, 3},
        {"pointnoisev", Op::POINTNOISEV, 3, 3},
        {"pointnoisevf", Op::POINTNOISEVF, 4, 3},
        {"cellnoisef", Op::CELLNOISEF, 1, 1},
        {"cellnoiseff", Op::CELLNOISEFF, 2, 1},
        {"cellnoisev", Op::CELLNOISEV, 3, 1},
        {"cellnoisevf", Op::CELLNOISEVF, 4, 1},
        {"pointcellnoisef", Op::POINTCELLNOISEF, 1, 3},
        {"pointcellnoiseff", Op::POINTCELLNOISEFF, 2, 3},
        {"pointcellnoisev", Op::POINTCELLNOISEV, 3, 3},
        {"pointcellnoisevf", Op::POINTCELLNOISEVF, 4, 3},
        {"pnoisef", Op::PNOISEF, 2, 1},
        {"pnoiseff", Op::PNOISEFF, 4, 1},
        {"pnoisev", Op::PNOISEV, 6, 1},
        {"pnoisevf", Op::PNOISEVF, 8, 1},
        {"pointpnoisef", Op::POINTPNOISEF, 2, 3},
        {"pointpnoiseff", Op::POINTPNOISEFF, 4, 3},
        {"pointpnoisev", Op::POINTPNOISEV, 6, 3},
        {"pointpnoisevf", Op::POINTPNOISEVF, 8, 3},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        h.pushTopFirst({99.0f});  // a value below the arguments that must survive
        for (int k = 0; k < c.args; ++k) {
            // Arguments 0.3, 1.3, 2.3 and so on are never integers, so the results are not
            // trivially 0.5.
            h.pushTopFirst({0.3f + k});
        }
        h.run(c.op);
        EXPECT_EQ(h.floatDepth(), 1 + c.results) << c.name;
        EXPECT_EQ(h.top(c.results), 99.0f) << c.name;
        for (int k = 0; k < c.results; ++k) {
            EXPECT_GT(h.top(k), -0.5f) << c.name;
            EXPECT_LT(h.top(k), 1.5f) << c.name;
        }
        // A zero done flag means the op completed without stopping the run.
        EXPECT_EQ(h.ctx.done, 0) << c.name;
    }
}

TEST(NoiseOps, TripleFormsUseFixedOffsets) {
    OpHarness h;
    h.pushTopFirst({0.0f});
    h.run(Op::POINTNOISEF);
    // The first component at 0 is exactly 0.5; the others sample the kernel at x + 52 and x - 17.
    EXPECT_EQ(h.top(0), 0.5f);
    EXPECT_EQ(h.top(1), gradientNoise(52.0f));
    EXPECT_EQ(h.top(2), gradientNoise(-17.0f));

    // The three earlier results stay below these arguments on the same stack.
    h.pushTopFirst({0.25f, 1.5f});
    h.run(Op::POINTNOISEFF);
    EXPECT_EQ(h.top(0), gradientNoise(0.25f, 1.5f));
    // The second component offsets (x, y) by (52, -90), so 0.25 and 1.5 become 52.25 and -88.5;
    // the third uses (-17, 35).
    EXPECT_EQ(h.top(1), gradientNoise(52.25f, -88.5f));
    EXPECT_EQ(h.top(2), gradientNoise(-16.75f, 36.5f));

    // Point (x, y, z), t, periods (px, py, pz), t period.
    OpHarness p;
    p.pushTopFirst({0.5f, 1.25f, 2.75f, 3.5f, 4.0f, 8.0f, 16.0f, 32.0f});
    p.run(Op::POINTPNOISEVF);
    ASSERT_EQ(p.floatDepth(), 3);
    EXPECT_EQ(p.top(0), periodicGradientNoise(0.5f, 1.25f, 2.75f, 3.5f, 4, 8, 16, 32));
    // The offsets extend to four axes, +52, -90, +14, -27 and then -17, +35, -133, +7, while the
    // periods stay the same for every component.
    EXPECT_EQ(p.top(1), periodicGradientNoise(52.5f, -88.75f, 16.75f, -23.5f, 4, 8, 16, 32));
    EXPECT_EQ(p.top(2), periodicGradientNoise(-16.5f, 36.25f, -130.25f, 10.5f, 4, 8, 16, 32));
}

TEST(NoiseOps, KernelPerForm) {
    const float P[4] = {0.37f, 1.61f, -2.2f, 5.05f};
    OpHarness h;
    h.pushTopFirst({P[0], P[1], P[2], P[3]});
    h.run(Op::NOISEVF);
    EXPECT_EQ(h.top(), gradientNoise(P[0], P[1], P[2], P[3]));

    OpHarness c;
    c.pushTopFirst({P[0], P[1], P[2]});
    c.run(Op::POINTCELLNOISEV);
    EXPECT_EQ(c.top(0), cellNoise(P[0], P[1], P[2]));
    // Cell forms use the same offsets as the gradient forms.
    EXPECT_EQ(c.top(1), cellNoise(P[0] + 52, P[1] - 90, P[2] + 14));
    EXPECT_EQ(c.top(2), cellNoise(P[0] - 17, P[1] + 35, P[2] - 133));
    for (int k = 0; k < 3; ++k) {
        EXPECT_GE(c.top(k), 0.0f);
        EXPECT_LT(c.top(k), 1.0f);
    }
}

TEST(NoiseOps, PeriodsAreTruncatedAndBelowOneClamped) {
    const struct {
        float period;
        int used;
    } CASES[] = {{2.9f, 2}, {4.0f, 4}, {0.0f, 1}, {-7.5f, 1}, {0.99f, 1}};
    for (const auto& c : CASES) {
        OpHarness h;
        h.pushTopFirst({3.3f, c.period});
        h.run(Op::PNOISEF);
        EXPECT_EQ(h.top(), periodicGradientNoise(3.3f, c.used)) << c.period;
    }
}

TEST(NoiseOps, WildArgumentsStayFinite) {
    const float INF = std::numeric_limits<float>::infinity();
    OpHarness h;
    h.pushTopFirst({INF, std::nanf(""), -1e30f, 1e20f, INF, -INF, std::nanf(""), 0.0f});
    h.run(Op::POINTPNOISEVF);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(h.top(k)));
    }
}

// One value for a four-argument op must set done to 1 and report an RIE_LIMIT underflow.
TEST(NoiseOps, MissingArgumentsReportUnderflow) {
    pavo::testsupport::ErrorRecorder errors;
    OpHarness h;
    h.pushTopFirst({0.5f});
    h.run(Op::NOISEVF);
    EXPECT_EQ(h.ctx.done, 1);
    EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack underflow")) << errors.summary();
}

TEST(NoiseOps, HostileStacksNeverCrash) {
    pavo::testsupport::ErrorRecorder errors;
    const Op OPS[] = {Op::NOISEF,       Op::NOISEVF,       Op::POINTNOISEF,
                      Op::POINTNOISEVF, Op::CELLNOISEFF,   Op::POINTCELLNOISEV,
                      Op::PNOISEF,      Op::PNOISEFF,      Op::PNOISEVF,
                      Op::POINTPNOISEF, Op::POINTPNOISEVF, Op::POINTCELLNOISEVF};
    // Each op is fuzzed with its own seed, 1 through 12.
    unsigned seed = 1;
    for (Op op : OPS) {
        pavo::shading::testing::fuzzOperation(op, {}, seed++);
    }
}
