// Whole shaders that use derivatives, run over the three passes of one shaded point the way
// the renderer drives them: moved along u (pass 1), along v (pass 2), then the point (pass 0).
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>

#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/object.h"
#include "shading/registry.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

using test::loadSnippet;

// Runs the loaded shader on the point (u, v) with steps du and dv, in the renderer's order.
void runThreePasses(test::Harness& h, float u, float v, float du, float dv) {
    h.sv.du = du;
    h.sv.dv = dv;
    const struct {
        int pass;
        float u, v;
    } PASSES[] = {{1, u + du, v}, {2, u, v + dv}, {0, u, v}};
    for (const auto& p : PASSES) {
        h.sv.pass = p.pass;
        h.sv.u = p.u;
        h.sv.v = p.v;
        // P follows a plane z = 2u + 3v.
        h.sv.P[0] = p.u;
        h.sv.P[1] = p.v;
        h.sv.P[2] = 2.0f * p.u + 3.0f * p.v;
        h.run();
    }
}

TEST(DerivRun, LoaderMarksTheShaderAndSizesTheScratch) {
    auto h =
        loadSnippet("param float r 0\nparam float a 0", "pushf u Duf popf r pushf v Dvf popf a");
    ASSERT_TRUE(h->loaded());
    EXPECT_NE(h->proto->flags & USES_DERIVATIVES, 0u);
    EXPECT_EQ(h->proto->scratchSize, 4u);
}

TEST(DerivRun, DerivativesOfGlobalsAndExpressions) {
    testsupport::ErrorRecorder errors;
    auto h = loadSnippet(
        "param float du_u 0\nparam float dv_u 0\nparam color dPdu_ 0\nparam float dzdu 0\n"
        "param float area_ 0\nparam color n 0\nparam float k 0",
        // Du(u), Dv(u), Du(P), Deriv(P.z, u), area(P), calculatenormal(P), Du(u*u)
        "pushf u Duf popf du_u "
        "pushf u Dvf popf dv_u "
        "pushv P Duv popv dPdu_ "
        "pushf u pushv P zcomp Derivf popf dzdu "
        "pushv P area popf area_ "
        "pushv P calculatenormal popv n "
        "pushf u pushf u mulff Duf popf k");
    ASSERT_TRUE(h->loaded()) << errors.summary();
    runThreePasses(*h, 0.5f, 0.25f, 0.125f, 0.0625f);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_FLOAT_EQ(h->param("du_u"), 1.0f);
    EXPECT_FLOAT_EQ(h->param("dv_u"), 0.0f);
    EXPECT_FLOAT_EQ(h->param("dPdu_", 0), 1.0f);
    EXPECT_FLOAT_EQ(h->param("dPdu_", 1), 0.0f);
    EXPECT_FLOAT_EQ(h->param("dPdu_", 2), 2.0f);
    EXPECT_NEAR(h->param("dzdu"), 2.0f, 1e-4f);
    // |(du, 0, 2du) x (0, dv, 3dv)| = du dv |(-2, -3, 1)|
    EXPECT_NEAR(h->param("area_"), 0.125f * 0.0625f * std::sqrt(14.0f), 1e-6f);
    EXPECT_NEAR(h->param("n", 0), -2.0f, 1e-4f);
    EXPECT_NEAR(h->param("n", 1), -3.0f, 1e-4f);
    EXPECT_NEAR(h->param("n", 2), 1.0f, 1e-4f);
    // Forward difference of u^2: ((u + du)^2 - u^2) / du = 2u + du.
    EXPECT_NEAR(h->param("k"), 2.0f * 0.5f + 0.125f, 1e-4f);
}

TEST(DerivRun, FilterStepAcrossPasses) {
    testsupport::ErrorRecorder errors;
    auto h = loadSnippet(
        "param float r 0\nparam float r3 0\nlocal string w \"width\"\nlocal string f \"filter\"\n"
        "local string box \"box\"",
        // filterstep(0.5, u, "width", 2); filterstep(0.5, u, u + 0.5, "filter", "box")
        "pushif 2 pushs w pushf u pushif 0.5 pushif 2 filterstep2 popf r "
        "pushs box pushs f pushif 0.5 pushf u addff pushf u pushif 0.5 pushif 2 filterstep3 "
        "popf r3");
    ASSERT_TRUE(h->loaded()) << errors.summary();
    runThreePasses(*h, 0.5f, 0.0f, 0.125f, 0.125f);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // At the edge the filtered step is one half, whatever the width.
    EXPECT_NEAR(h->param("r"), 0.5f, 1e-5f);
    // A box of width 0.5 centred on the edge: x0 = 0.5 is halfway up.
    EXPECT_NEAR(h->param("r3"), 0.5f, 1e-5f);
}

TEST(DerivRun, ReturnAreaEndsOnlyTheOffsetPasses) {
    auto h = loadSnippet("param float r 0", "pushif 1 popf r return_area pushif 2 popf r");
    ASSERT_TRUE(h->loaded());
    h->sv.shaderSlot = 0;  // surface
    for (int pass : {1, 2}) {
        h->sv.pass = pass;
        h->run();
        EXPECT_EQ(h->param("r"), 1.0f) << pass;
    }
    h->sv.pass = 0;
    h->run();
    EXPECT_EQ(h->param("r"), 2.0f);
}

}  // namespace
}  // namespace pavo::shading

namespace pavo::shading {
namespace {

// calculatenormal keeps dP/du x dP/dv when the primitive's handedness matches the
// attributes' orientation, and turns it otherwise.
TEST(DerivRun, CalculatedNormalFollowsHandednessAndOrientation) {
    const struct {
        const char* name;
        bool flipped, inside;
        float z;
    } CASES[] = {
        {"plain", false, false, 1.0f},
        {"flippedTransform", true, false, -1.0f},
        {"insideOrientation", false, true, -1.0f},
        {"both", true, true, 1.0f},
    };
    for (const auto& c : CASES) {
        auto h = loadSnippet("param color n 0", "pushv P calculatenormal popv n");
        ASSERT_TRUE(h->loaded());
        frontend::TransformationRef xform(new frontend::Transformation);
        if (c.flipped) {
            xform->flags |= frontend::TRANSFORM_FLIPPED;
        }
        frontend::GStateRef attrs(new frontend::GState);
        attrs->orientation = c.inside ? 1u : 0u;
        geometry::Gprim prim(geometry::OBJ_POLYGON, attrs.get(), xform.get());
        h->sv.object = &prim;
        h->sv.gstate = attrs.get();
        // P moves by (du, 0, 0) along u and (0, dv, 0) along v.
        h->sv.du = h->sv.dv = 0.5f;
        const float moves[3][3] = {{0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}};
        const int passes[3] = {1, 2, 0};
        for (int k = 0; k < 3; ++k) {
            h->sv.pass = passes[k];
            std::copy(moves[k], moves[k] + 3, h->sv.P);
            h->run();
        }
        h->sv.gstate = nullptr;
        h->sv.object = nullptr;
        EXPECT_NEAR(h->param("n", 2), c.z, 1e-5f) << c.name;
        EXPECT_NEAR(h->param("n", 0), 0.0f, 1e-5f) << c.name;
    }
}

}  // namespace
}  // namespace pavo::shading
