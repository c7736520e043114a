// Spline and noise calls inside whole shaders: the loader resolves array operands with their
// element counts, which bound the array forms.
#include <gtest/gtest.h>

#include "shading/noise_kernels.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

using test::loadSnippet;

TEST(SplineRun, ArrayFormsThroughTheLoader) {
    testsupport::ErrorRecorder errors;
    auto h = loadSnippet(
        "param float vals[4] 0\nparam float r 0\nparam float refused 0\nparam color pts[4] 0\n"
        "param color rc 0\nlocal string lin \"linear\"",
        "pushif 0.5 pushs lin pushif 4 fasplineb vals popf r "
        "pushif 0.5 pushif 9 faspline vals popf refused "
        "pushif 0.5 pushif 4 caspline pts popc rc");
    ASSERT_TRUE(h->loaded()) << errors.summary();
    h->setParam("vals", {0, 0, 10, 10});
    h->setParam("pts", {0, 0, 1, 1, 10, 1, 2, 20, 1, 3, 30, 1});
    h->run();
    EXPECT_FLOAT_EQ(h->param("r"), 5.0f);
    // 9 values over an array of 4 is refused with a report, and gives 0.
    EXPECT_FLOAT_EQ(h->param("refused"), 0.0f);
    EXPECT_EQ(errors.count(), 1u) << errors.summary();
    EXPECT_FLOAT_EQ(h->param("rc", 0), 1.5f);
    EXPECT_FLOAT_EQ(h->param("rc", 1), 15.0f);
    EXPECT_FLOAT_EQ(h->param("rc", 2), 1.0f);
}

TEST(SplineRun, NoiseAndSplineOnTheStack) {
    testsupport::ErrorRecorder errors;
    auto h = loadSnippet("param float n 0\nparam color c 0\nparam float sp 0",
                         "pushif 0.5 noisef popf n "
                         "pushif 0 pointnoisef popc c "
                         "pushif 3 pushif 2 pushif 1 pushif 0 pushif 0.5 pushif 4 spline popf sp");
    ASSERT_TRUE(h->loaded()) << errors.summary();
    h->run();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_FLOAT_EQ(h->param("n"), gradientNoise(0.5f));
    EXPECT_FLOAT_EQ(h->param("c", 0), 0.5f);
    EXPECT_FLOAT_EQ(h->param("c", 1), gradientNoise(52.0f));
    EXPECT_FLOAT_EQ(h->param("sp"), 1.5f);
}

}  // namespace
}  // namespace pavo::shading
