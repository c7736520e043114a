// Scalar, vector and matrix built-in functions at their edge cases. Arguments are pushed last
// to first, so the first argument is on top when the operation runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shading/vm.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

using test::loadSnippet;

const char* DECLS =
    "param float r 0\nparam color rv 0\nparam matrix rm 0\nparam float r2 0\n"
    "param matrix m1 1 2 0 0 0 1 0 0 0 0 1 0 0 0 0 1";

// Cases here use the default tolerance of runSnippetCases unless a case supplies its own fifth
// field, as radians and degrees do.
void runCases(const std::vector<test::SnippetCase>& cases) {
    test::runSnippetCases(DECLS, cases);
}

// Worked orders: in stepBelow 0.5 is on top, so the edge is 0.5 and x is 0.4, giving 0, while an
// equal x gives 1. atan2 takes y=1 from the top and x=0 for pi/2. modNegative computes -1 mod 3 as
// 2, taking the divisor's sign. round sends -0.5 to 0 and 0.5 to 1, so halves go upward. pow of a
// negative base gives 0. fmix extrapolates at alpha 1.5 while mix clamps it to 1. comp and setcomp
// truncate the index and clamp it into 0..2.
TEST(VmMath, ScalarFunctions) {
    runCases({
        {"stepAtMin", "pushif 0.5 pushif 0.5 step popf r", "r", {1}},
        {"stepBelow", "pushif 0.4 pushif 0.5 step popf r", "r", {0}},
        {"smoothstepTop", "pushif 1 pushif 1 pushif 0 smoothstep popf r", "r", {1}},
        {"smoothstepBottom", "pushif 0 pushif 1 pushif 0 smoothstep popf r", "r", {0}},
        {"smoothstepMiddle", "pushif 0.5 pushif 1 pushif 0 smoothstep popf r", "r", {0.5}},
        {"modNegative", "pushif 3 pushif -1 mod popf r", "r", {2}},
        {"abs", "pushif -2 abs popf r", "r", {2}},
        {"signZero", "pushif 0 sign popf r", "r", {0}},
        {"signNegative", "pushif -3 sign popf r", "r", {-1}},
        {"powNegativeBase", "pushif 2 pushif -2 pow popf r", "r", {0}},
        {"pow", "pushif 3 pushif 2 pow popf r", "r", {8}},
        {"exp", "pushif 0 exp popf r", "r", {1}},
        {"logb", "pushif 2 pushif 8 logb popf r", "r", {3}},
        {"sqrt", "pushif 9 sqrt popf r", "r", {3}},
        {"inversesqrt", "pushif 4 inversesqrt popf r", "r", {0.5}},
        {"floor", "pushif -1.5 floor popf r", "r", {-2}},
        {"ceil", "pushif -1.5 ceil popf r", "r", {-1}},
        {"roundHalfDown", "pushif -0.5 round popf r", "r", {0}},
        {"roundHalfUp", "pushif 0.5 round popf r", "r", {1}},
        {"atan2", "pushif 0 pushif 1 atan2 popf r", "r", {float(M_PI / 2)}},
        {"minTie", "pushif 2 pushif 2 min popf r", "r", {2}},
        {"max", "pushif 1 pushif 2 max popf r", "r", {2}},
        {"clampLow", "pushif 1 pushif 0 pushif -3 clamp popf r", "r", {0}},
        {"clampHigh", "pushif 1 pushif 0 pushif 3 clamp popf r", "r", {1}},
        {"radians", "pushif 180 radians popf r", "r", {3.14159265f}, 1e-5f},
        {"degrees", "pushif 3.14159265 degrees popf r", "r", {180}, 1e-4f},
        {"fmixExtrapolates", "pushif 1.5 pushif 2 pushif 0 fmix popf r", "r", {3}},
        {"mixClampsAlpha", "pushif 1.5 pushiv 2 4 6 pushiv 0 0 0 mix popv rv", "rv", {2, 4, 6}},
        {"cmixHalf", "pushif 0.5 pushiv 2 4 6 pushiv 0 0 0 cmix popc rv", "rv", {1, 2, 3}},
        {"compHigh", "pushif 5 pushiv 1 2 3 comp popf r", "r", {3}},
        {"compNegative", "pushif -1 pushiv 1 2 3 comp popf r", "r", {1}},
        {"compTruncates", "pushif 1.9 pushiv 1 2 3 comp popf r", "r", {2}},
        {"setcomp", "pushiv 1 2 3 pushif 9 pushif 1 setcomp popv rv", "rv", {1, 9, 3}},
        {"setcompClampedHigh", "pushiv 1 2 3 pushif 9 pushif 7 setcomp popv rv", "rv", {1, 2, 9}},
        {"setcompClampedLow", "pushiv 1 2 3 pushif 9 pushif -4 setcomp popv rv", "rv", {9, 2, 3}},
        {"vmin", "pushiv 1 5 3 pushiv 4 2 3 vmin popv rv", "rv", {1, 2, 3}},
        {"cmax", "pushiv 1 5 3 pushiv 4 2 3 cmax popc rv", "rv", {4, 5, 3}},
        {"vclamp", "pushiv 1 1 1 pushiv 0 0 0 pushiv -1 0.5 2 vclamp popv rv", "rv", {0, 0.5, 1}},
    });
}

// r starts at 7, so reading 0 shows that the failing op wrote a zero rather than leaving the param
// alone. The 1e-11 case shows that inversesqrt rejects tiny positives as well as zero.
TEST(VmMath, DomainErrorsReportAndGiveZero) {
    const struct {
        const char* code;
        const char* message;
    } CASES[] = {
        {"pushif -1 sqrt popf r", "sqrt of negative in shader"},
        {"pushif 1e-11 inversesqrt popf r", "inversesqrt of <= 0 in shader"},
        {"pushif 0 inversesqrt popf r", "inversesqrt of <= 0 in shader"},
    };
    for (const auto& c : CASES) {
        // A fresh recorder per case keeps one case's report from satisfying the next case's check.
        testsupport::ErrorRecorder errors;
        auto h = loadSnippet(DECLS, c.code);
        h->setParam("r", {7});
        h->run();
        EXPECT_EQ(h->param("r"), 0.0f) << c.code;
        EXPECT_TRUE(errors.has(RIE_MATH, c.message)) << c.code;
    }
}

TEST(VmMath, RandomComesFromTheServices) {
    test::FakeServices services;
    services.nextRandom = 0.625f;
    // The fake has to be installed before the snippet runs, so that random draws nextRandom from
    // it.
    test::ScopedServices scope(&services);
    auto h = loadSnippet(DECLS, "random popf r");
    h->run();
    EXPECT_EQ(h->param("r"), 0.625f);
}

TEST(VmVector, Functions) {
    const float s2 = std::sqrt(2.0f);
    // rotate takes the point, the angle, then the axis start and end. Axes of length 2 and 1 give
    // the same result, and rotateOffAxis turns (2,1,0) by pi about a z axis through (1,1), landing
    // on (0,1,0). Matrices are row-major with translation in elements 12 to 14, and ftom 2 gives a
    // diagonal of four 2s, hence determinant 16.
    runCases({
        {"xcomp", "pushiv 1 2 3 xcomp popf r", "r", {1}},
        {"zcomp", "pushiv 1 2 3 zcomp popf r", "r", {3}},
        {"length", "pushiv 3 4 0 length popf r", "r", {5}},
        {"distance", "pushiv 1 1 1 pushiv 1 4 5 distance popf r", "r", {5}},
        {"normalize", "pushiv 0 3 4 normalize popv rv", "rv", {0, 0.6f, 0.8f}},
        {"normalizeZero", "pushiv 0 0 0 normalize popv rv", "rv", {0, 0, 0}},
        {"faceforward3Flips",
         "pushiv 0 0 1 pushiv 0 0 1 pushiv 0 0 1 faceforward3 popv rv",
         "rv",
         {0, 0, -1}},
        {"faceforward3Keeps",
         "pushiv 0 0 1 pushiv 0 0 -1 pushiv 0 0 1 faceforward3 popv rv",
         "rv",
         {0, 0, 1}},
        {"reflect", "pushiv 0 0 1 pushiv 1 0 -1 reflect popv rv", "rv", {1, 0, 1}},
        {"refractStraight",
         "pushif 1 pushiv 0 0 1 pushiv 0 0 -1 refract popv rv",
         "rv",
         {0, 0, -1}},
        {"refractTotalInternal",
         "pushif 1.5 pushiv 0 0 1 pushiv 0.9 0 -0.43589 refract popv rv",
         "rv",
         {0, 0, 0}},
        {"ptlinedBeyondP1", "pushiv 5 0 0 pushiv 1 0 0 pushiv 0 0 0 ptlined popf r", "r", {4}},
        {"ptlinedBeside", "pushiv 0.5 2 0 pushiv 1 0 0 pushiv 0 0 0 ptlined popf r", "r", {2}},
        {"ptlinedBefore", "pushiv -3 4 0 pushiv 1 0 0 pushiv 0 0 0 ptlined popf r", "r", {5}},
        {"ptlinedDegenerate", "pushiv 3 4 0 pushiv 0 0 0 pushiv 0 0 0 ptlined popf r", "r", {5}},
        {"rotateAboutZ",
         "pushiv 0 0 2 pushiv 0 0 0 pushif 1.5707963 pushiv 1 0 0 rotate popv rv",
         "rv",
         {0, 1, 0},
         1e-6f},
        {"rotateUnitAxis",
         "pushiv 0 0 1 pushiv 0 0 0 pushif 1.5707963 pushiv 1 0 0 rotate popv rv",
         "rv",
         {0, 1, 0},
         1e-6f},
        {"rotateOffAxis",
         "pushiv 1 1 1 pushiv 1 1 0 pushif 3.14159265 pushiv 2 1 0 rotate popv rv",
         "rv",
         {0, 1, 0},
         1e-6f},
        {"determinant", "pushm m1 determinant popf r", "r", {1}},
        {"determinantScaled", "pushif 2 ftom determinant popf r", "r", {16}},
        {"mtranslate",
         "pushiv 1 2 3 pushif 1 ftom mtranslate popm rm",
         "rm",
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
        {"mscale",
         "pushiv 1 2 3 pushif 1 ftom mscale popm rm",
         "rm",
         {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1}},
        {"mrotate",
         "pushiv 0 0 5 pushif 1.5707963 pushif 1 ftom mrotate popm rm",
         "rm",
         {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         1e-6f},
    });
    (void)s2;
}

TEST(VmVector, FaceforwardUsesTheGeometricNormal) {
    const struct {
        float ngz;
        float expect;
    } CASES[] = {{1, -1}, {-1, 1}, {0, 1}};  // I.Ng exactly 0 keeps N
    for (const auto& c : CASES) {
        auto h = loadSnippet(DECLS, "pushiv 0 0 1 pushiv 0 0 1 faceforward popv rv");
        h->sv.Ng[2] = c.ngz;
        h->run();
        EXPECT_EQ(h->param("rv", 2), c.expect) << c.ngz;
    }
}

TEST(VmVector, Fresnel) {
    // Total internal reflection: Kr 1, Kt 0, T = I.
    auto h = loadSnippet(DECLS + std::string("\nparam float kr 0\nparam float kt 0\n"
                                             "param vector R 0\nparam vector T 0"),
                         "pushif 1.5 pushiv 0 0 1 pushiv 0.9 0 -0.43589 fresnel4 "
                         "popf kr popf kt popv R popv T "
                         "pushif 1 pushiv 0 0 1 pushiv 0 0 -1 fresnel2 popf r popf r2");
    // Stop here if the extended declarations fail to load, since every later read would be
    // meaningless.
    ASSERT_TRUE(h->loaded());
    h->run();
    EXPECT_FLOAT_EQ(h->param("kr"), 1.0f);
    EXPECT_FLOAT_EQ(h->param("kt"), 0.0f);
    EXPECT_FLOAT_EQ(h->param("T", 0), 0.9f);
    EXPECT_FLOAT_EQ(h->param("R", 2), 0.43589f);
    // Equal indices at normal incidence: nothing reflected, everything transmitted.
    EXPECT_NEAR(h->param("r"), 0.0f, 1e-6f);
    EXPECT_NEAR(h->param("r2"), 1.0f, 1e-6f);
    // Once every pushed float is popped, floatTop returns to FLOAT_SLOTS, so an unbalanced push or
    // pop in either fresnel op shows up here.
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

TEST(VmVector, DepthIsScaledBetweenTheClippingPlanes) {
    test::FakeServices services;
    services.cam.nearClip = 1;
    services.cam.farClip = 11;
    services.cam.cameraPosition[0] = 1;
    test::ScopedServices scope(&services);
    // With the camera at x=1 the point lies 6 away along z, and (6 - near 1) / (far 11 - near 1) =
    // 0.5.
    auto h = loadSnippet(DECLS, "pushiv 1 0 6 depth popf r");
    h->run();
    EXPECT_FLOAT_EQ(h->param("r"), 0.5f);
}

}  // namespace
}  // namespace pavo::shading
