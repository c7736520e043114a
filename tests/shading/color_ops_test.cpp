/*
 * These tests run the colour-conversion ops through OpHarness: they push a colour onto the float
 * stack, push the space names as strings, run one op and read the three topmost floats.
 * CTRANSFORMS takes a single space name, and CTRANSFORMSS takes a from-space and a to-space. An
 * unknown name is recorded as one RIE_LIMIT error with RIE_ERROR severity. fuzzOperation then
 * feeds each op random stacks.
 */
#include <gtest/gtest.h>

#include "deriv_harness.h"
#include "frontend/ri.h"
#include "support/error_recorder.h"

using namespace pavo::shading;
using pavo::shading::testing::OpHarness;

namespace {

// Compares the three topmost float entries, top(0) first, within 2e-5.
void expectTop3(const OpHarness& h, float a, float b, float c, const char* name) {
    EXPECT_NEAR(h.top(0), a, 2e-5f) << name;
    EXPECT_NEAR(h.top(1), b, 2e-5f) << name;
    EXPECT_NEAR(h.top(2), c, 2e-5f) << name;
}

}  // namespace

TEST(ColorOps, ConstructorConversions) {
    const struct {
        const char* name;
        Op op;
        float in[3], out[3];
    } CASES[] = {
        {"hsvGrey", Op::HSV_TO_RGB, {0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}},
        {"hsvCyan", Op::HSV_TO_RGB, {0.5f, 1, 1}, {0, 1, 1}},
        {"yiqWhite", Op::YIQ_TO_RGB, {1, 0, 0}, {1, 1, 1}},
        {"xyz", Op::XYZ_TO_RGB, {0, 1, 0}, {0.33f, 0.71f, 0.08f}},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        h.pushTopFirst({c.in[0], c.in[1], c.in[2]});
        h.run(c.op);
        // The op consumes three floats and leaves three, so the depth stays 3.
        ASSERT_EQ(h.floatDepth(), 3) << c.name;
        expectTop3(h, c.out[0], c.out[1], c.out[2], c.name);
    }
}

TEST(ColorOps, TransformToAndBetweenSpaces) {
    OpHarness h;
    h.pushTopFirst({0, 0, 1});
    h.pushStringsTopFirst({"hsv"});
    h.run(Op::CTRANSFORMS);
    // The op must also pop its space-name string.
    EXPECT_EQ(h.stringDepth(), 0);
    expectTop3(h, 2.0f / 3.0f, 1, 1, "hsv of blue");

    OpHarness two;
    two.pushTopFirst({1, 0, 0});
    two.pushStringsTopFirst({"YIQ", "rgb"});  // from, to
    two.run(Op::CTRANSFORMSS);
    EXPECT_EQ(two.stringDepth(), 0);
    expectTop3(two, 1, 1, 1, "YIQ white");

    OpHarness hsl;
    hsl.pushTopFirst({2.0f / 3.0f, 1, 1});
    hsl.pushStringsTopFirst({"hsv", "hsl"});
    hsl.run(Op::CTRANSFORMSS);
    expectTop3(hsl, 2.0f / 3.0f, 1, 0.5f, "hsv blue to hsl");
}

TEST(ColorOps, UnknownSpacesAreReported) {
    pavo::testsupport::ErrorRecorder errors;
    OpHarness h;
    h.pushTopFirst({0.1f, 0.2f, 0.3f});
    h.pushStringsTopFirst({"xyz"});
    h.run(Op::CTRANSFORMS);
    // With the single-space form and an unknown name, the colour is left as it was.
    expectTop3(h, 0.1f, 0.2f, 0.3f, "unchanged");
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_TRUE(errors.has(RIE_LIMIT, "unknown color space in shader: xyz"));
    EXPECT_EQ(errors.errors()[0].severity, RIE_ERROR);

    // Two-space form: an unknown source is taken as RGB, then the target applies.
    errors.clear();
    OpHarness two;
    two.pushTopFirst({1, 0, 0});
    two.pushStringsTopFirst({"cmy", "hsv"});
    two.run(Op::CTRANSFORMSS);
    expectTop3(two, 0, 1, 1, "red as hsv");
    EXPECT_TRUE(errors.has(RIE_LIMIT, "unknown color space in shader: cmy"));
    EXPECT_EQ(errors.count(), 1u);
}

TEST(ColorOps, HostileStacksNeverCrash) {
    pavo::testsupport::ErrorRecorder errors;
    // The seed goes up by one for each op, so every op gets a different random stack.
    unsigned seed = 100;
    for (Op op :
         {Op::HSV_TO_RGB, Op::XYZ_TO_RGB, Op::YIQ_TO_RGB, Op::CTRANSFORMS, Op::CTRANSFORMSS}) {
        pavo::shading::testing::fuzzOperation(op, {}, seed++);
    }
}
