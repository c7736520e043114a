// Message passing between whole shaders: a light shader reads a parameter of the surface
// bound to the point it lights, through the VM's run callbacks.
#include <gtest/gtest.h>

#include "frontend/gstate.h"
#include "shading/ops_message.h"
#include "shading/string_ids.h"
#include "shading/registry.h"
#include "shading/services.h"
#include "shading/vm.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

using test::loadSnippet;

// Services of a point whose surface shader is one loaded harness.
class BoundSurface : public ShadingServices {
  public:
    // Keeps a reference, so the harness must outlive these services.
    explicit BoundSurface(const test::Harness& s) : surface(s) {}
    BoundShader attributeShader(const geometry::ShaderVars&, int slot) override {
        // Only the surface slot is bound; every other slot yields an empty shader.
        if (slot != SLOT_SURFACE) {
            return {};
        }
        return {surface.proto, surface.inst->block};
    }
    // Supplies the prototype and the instance block that messages read.
    const test::Harness& surface;
};

TEST(MessageRun, LightReadsTheSurfaceItLights) {
    testsupport::ErrorRecorder errors;
    auto surface =
        loadSnippet("param float Kd 0.75\nparam color tint 0.1 0.2 0.3", "pushif 1 popf Kd");
    ASSERT_TRUE(surface->loaded());
    surface->setParam("Kd", {0.75f});
    BoundSurface services(*surface);
    // Installs the services for the rest of the test and removes them at scope exit.
    test::ScopedServices scoped(&services);

    // The light scales its colour by the surface's Kd, and reads "tint" into a colour with
    // the plain form (flag, then value on top).
    auto light = loadSnippet(
        "param float kd 0\nparam float found 0\nparam color tint 9 9 9\nparam float missing 0\n"
        "local string nKd \"Kd\"\nlocal string nTint \"tint\"\nlocal string nAbsent \"Ks\"",
        "pushs nKd pushif 1 surfaceM kd popf found "
        "pushv tint pushs nTint pushif 3 surface popv tint popf missing "
        "pushf kd pushiv 1 1 1 mulvf popv Cl",
        "light");
    ASSERT_TRUE(light->loaded()) << errors.summary();
    // The light's own prototype is set on its shading variables before the run.
    light->sv.prototype = light->proto;
    // The scratch size is passed in bytes, four per float.
    const int lit = runLightShader(&light->sv, light->inst->block, light->scratch.data(),
                                   uint32_t(light->scratch.size() * 4));
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_FLOAT_EQ(light->param("kd"), 0.75f);
    EXPECT_FLOAT_EQ(light->param("found"), 1.0f);
    EXPECT_FLOAT_EQ(light->param("tint", 0), 0.1f);
    EXPECT_FLOAT_EQ(light->param("tint", 2), 0.3f);
    // Holds the flag of the tint lookup, which is 1 because the surface declares tint.
    EXPECT_FLOAT_EQ(light->param("missing"), 1.0f);
    EXPECT_FLOAT_EQ(light->sv.Cl[0], 0.75f);
    EXPECT_EQ(lit, 1);
}

TEST(MessageRun, NothingBoundGivesDefaultsAndZeroFlags) {
    // No services are installed, so displacementM finds nothing, while rendererinfoM still answers
    // on its own.
    auto shader = loadSnippet(
        "param float kd 0.5\nparam float found 7\nlocal string nKd \"Kd\"\n"
        "param float version[4] 0\nparam float ok 0\nlocal string nVersion \"version\"",
        "pushs nKd pushif 1 displacementM kd popf found "
        "pushs nVersion pushif 1 rendererinfoM version popf ok");
    ASSERT_TRUE(shader->loaded());
    shader->run();
    EXPECT_FLOAT_EQ(shader->param("kd"), 0.5f);
    // The zero flag replaces found's starting 7, while kd keeps its 0.5 default.
    EXPECT_FLOAT_EQ(shader->param("found"), 0.0f);
    EXPECT_FLOAT_EQ(shader->param("ok"), 1.0f);
    EXPECT_FLOAT_EQ(shader->param("version", 0), 2.0f);
    EXPECT_FLOAT_EQ(shader->param("version", 1), 4.0f);
    EXPECT_FLOAT_EQ(shader->param("version", 3), 8.0f);
}

}  // namespace
}  // namespace pavo::shading

namespace pavo::shading {
namespace {

// Without a renderer's own services, messages and queries read the front end's records: the
// point's attributes and the current options (defaults when no renderer exists).
TEST(MessageRun, FrontEndRecordsAnswerWithoutRendererServices) {
    testsupport::ErrorRecorder errors;
    auto surface = loadSnippet("param float Kd 0.75", "pushif 1 popf Kd");
    ASSERT_TRUE(surface->loaded());
    {
        // The reference owns the new GState, which is released at the end of this block.
        frontend::GStateRef attrs(new frontend::GState);
        attrs->shaderPrototypes[SLOT_SURFACE] = surface->proto;
        // Binds the same prototype and instance a renderer would read for the surface slot.
        attrs->shaders[SLOT_SURFACE].assign(surface->inst);
        // With the two-sided flag cleared, the Sides attribute is expected to read 1.
        attrs->flags &= ~frontend::GS_TWO_SIDED;
        attrs->identifier = internText("vase");

        auto reader = loadSnippet(
            "param float kd 0\nparam float found 0\nparam float sides 0\nparam float okSides 0\n"
            "param string id \"\"\nparam float okId 0\nparam float shutter[2] 9\n"
            "param float okShutter 0\nparam color format 0\nparam float okFormat 0\n"
            "local string nKd \"Kd\"\nlocal string nSides \"Sides\"\n"
            "local string nId \"identifier:name\"\nlocal string nShutter \"Shutter\"\n"
            "local string nFormat \"Format\"",
            "pushs nKd pushif 1 surfaceM kd popf found "
            "pushs nSides pushif 1 attributeM sides popf okSides "
            "pushs nId pushif 4 attributeM id popf okId "
            "pushs nShutter pushif 1 optionM shutter popf okShutter "
            "pushs nFormat pushif 3 optionM format popf okFormat");
        ASSERT_TRUE(reader->loaded()) << errors.summary();
        // No ShadingServices are installed here, so queries go to this GState; the pointer is
        // cleared before attrs is released at the block's end.
        reader->sv.gstate = attrs.get();
        reader->run();
        reader->sv.gstate = nullptr;
        EXPECT_FLOAT_EQ(reader->param("found"), 1.0f);
        EXPECT_FLOAT_EQ(reader->param("kd"), 0.75f);
        EXPECT_FLOAT_EQ(reader->param("okSides"), 1.0f);
        EXPECT_FLOAT_EQ(reader->param("sides"), 1.0f);
        EXPECT_FLOAT_EQ(reader->param("okId"), 1.0f);
        EXPECT_STREQ(reader->paramString("id"), "vase");
        EXPECT_FLOAT_EQ(reader->param("okShutter"), 1.0f);
        EXPECT_FLOAT_EQ(reader->param("shutter", 0), 0.0f);
        EXPECT_FLOAT_EQ(reader->param("shutter", 1), 0.0f);
        EXPECT_FLOAT_EQ(reader->param("okFormat"), 1.0f);
        EXPECT_FLOAT_EQ(reader->param("format", 0), 640.0f);
        EXPECT_FLOAT_EQ(reader->param("format", 1), 480.0f);
        EXPECT_FLOAT_EQ(reader->param("format", 2), 1.0f);
    }
    // Checked after the block so errors raised while the GState is released are also counted.
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

}  // namespace
}  // namespace pavo::shading
