/*
 * Tests for the shader and light procedures and for the registry of handles they give out, driven
 * through RiFixture's recording renderer and error list. Each shader procedure, in its V form and
 * its varargs form, must send exactly one "shader" call carrying the name and the slot kind. Light
 * and object handles go into the registry with the nesting level they were made at. Ending a world
 * or frame makes them stale, so later uses are reported instead of passed on. The closing tests
 * call registerHandle, isLiveHandle, isStaleHandle and forgetHandles directly to pin down those
 * rules.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "frontend/handles.h"
#include "ri_fixture.h"

using namespace pavo::frontend;
using pavo::testsupport::RiFixture;

namespace {

// Adds nothing; renderer(), errors, enterWorld and expectOnlyError all come from RiFixture.
class RiShadersTest : public RiFixture {};

// Every slot is checked twice, once through the V form with parallel arrays and once through the
// varargs form ended by RI_NULL, and both must give the same call.
TEST_F(RiShadersTest, EachProcedureBindsItsSlot) {
    RtFloat kd = 0.5f;
    RtToken tokens[] = {"Kd"};
    RtPointer values[] = {&kd};
    // The kind is the number the renderer receives after the shader name, so the surface case
    // expects "s " followed by SHADER_SURFACE's value.
    const struct {
        const char* name;
        std::function<void()> call;
        int kind;
    } CASES[] = {
        {"surface", [&] { RiSurfaceV("s", 1, tokens, values); }, SHADER_SURFACE},
        {"interior", [&] { RiInteriorV("s", 1, tokens, values); }, SHADER_INTERIOR},
        {"exterior", [&] { RiExteriorV("s", 1, tokens, values); }, SHADER_EXTERIOR},
        {"atmosphere", [&] { RiAtmosphereV("s", 1, tokens, values); }, SHADER_ATMOSPHERE},
        {"displacement", [&] { RiDisplacementV("s", 1, tokens, values); }, SHADER_DISPLACEMENT},
        {"deformation", [&] { RiDeformationV("s", 1, tokens, values); }, SHADER_DEFORMATION},
        {"imager", [&] { RiImagerV("s", 1, tokens, values); }, SHADER_IMAGER},
        {"light", [&] { RiLightSourceV("s", 1, tokens, values); }, SHADER_LIGHT},
        {"area", [&] { RiAreaLightSourceV("s", 1, tokens, values); }, SHADER_AREALIGHT},
        {"surfaceVarargs", [&] { RiSurface("s", "Kd", &kd, RI_NULL); }, SHADER_SURFACE},
        {"interiorVarargs", [&] { RiInterior("s", "Kd", &kd, RI_NULL); }, SHADER_INTERIOR},
        {"exteriorVarargs", [&] { RiExterior("s", "Kd", &kd, RI_NULL); }, SHADER_EXTERIOR},
        {"atmosphereVarargs", [&] { RiAtmosphere("s", "Kd", &kd, RI_NULL); }, SHADER_ATMOSPHERE},
        {"displacementVarargs", [&] { RiDisplacement("s", "Kd", &kd, RI_NULL); },
         SHADER_DISPLACEMENT},
        {"deformationVarargs", [&] { RiDeformation("s", "Kd", &kd, RI_NULL); }, SHADER_DEFORMATION},
        {"imagerVarargs", [&] { RiImager("s", "Kd", &kd, RI_NULL); }, SHADER_IMAGER},
        {"lightVarargs", [&] { RiLightSource("s", "Kd", &kd, RI_NULL); }, SHADER_LIGHT},
        {"areaVarargs", [&] { RiAreaLightSource("s", "Kd", &kd, RI_NULL); }, SHADER_AREALIGHT},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Only the renderer is cleared per case, so calls()[0] is this case's call, while the
        // error check after the loop covers all eighteen calls.
        renderer().clear();
        c.call();
        ASSERT_EQ(renderer().calls().size(), 1u);
        const auto& call = renderer().calls()[0];
        EXPECT_EQ(call.name, "shader");
        EXPECT_EQ(call.args, "s " + std::to_string(c.kind));
        ASSERT_EQ(call.tokens.size(), 1u);
        EXPECT_EQ(call.tokens[0], "Kd");
    }
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Area lights and plain lights both return the renderer's handle, and the front end registers that
// handle as a live LIGHT.
TEST_F(RiShadersTest, LightsReturnTheRenderersHandle) {
    RtLightHandle a = RiLightSource("pointlight", RI_NULL);
    RtLightHandle b = RiAreaLightSource("arealight", RI_NULL);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(isLiveHandle(HandleKind::LIGHT, a));
}

// Only the first shader call inside the two-time block reaches the renderer; the second and the
// light are dropped, and the light's handle comes back null.
TEST_F(RiShadersTest, MotionBlockBindsOnlyTheFirstCall) {
    RtFloat times[2] = {0, 1};
    RiMotionBeginV(2, times);
    RiSurface("first", RI_NULL);
    RiSurface("second", RI_NULL);
    RtLightHandle light = RiLightSource("pointlight", RI_NULL);
    RiMotionEnd();
    EXPECT_EQ(light, nullptr);
    ASSERT_EQ(renderer().names().size(), 1u);
    EXPECT_EQ(renderer().calls()[0].args, "first 0");
}

// An imager inside the world gets a RIE_NOTOPTIONS warning but is still bound; the surface call
// afterwards shows that the warning belongs to the imager alone.
TEST_F(RiShadersTest, ImagerInsideTheWorldWarnsAndBinds) {
    enterWorld();
    RiImager("background", RI_NULL);
    expectOnlyError(RIE_NOTOPTIONS, RIE_WARNING, "");
    ASSERT_NE(renderer().last("shader"), nullptr);
    EXPECT_EQ(renderer().last("shader")->args, "background 6");

    errors.clear();
    RiSurface("plastic", RI_NULL);
    EXPECT_EQ(errors.count(), 0u);
}

// The illuminate call carries the handle's address as an integer followed by the switch value
// exactly as it was given.
TEST_F(RiShadersTest, IlluminatePassesTheHandleAndSwitch) {
    RtLightHandle light = RiLightSource("pointlight", RI_NULL);
    RiIlluminate(light, 0);
    ASSERT_NE(renderer().last("illuminate"), nullptr);
    EXPECT_EQ(renderer().last("illuminate")->args,
              std::to_string(reinterpret_cast<intptr_t>(light)) + " 0");
    RiIlluminate(light, -1);  // a 16-bit boolean, sign-extended
    EXPECT_EQ(renderer().last("illuminate")->args,
              std::to_string(reinterpret_cast<intptr_t>(light)) + " -1");
    // A null handle goes on; the renderer reports it.
    RiIlluminate(nullptr, 1);
    EXPECT_EQ(renderer().last("illuminate")->args, "0 1");
}

// A light from a world that has ended is gone: its handle is reported, never passed on.
TEST_F(RiShadersTest, LightHandleGoesStaleWhenItsWorldEnds) {
    // The light is registered inside this world, so RiWorldEnd makes it stale and RiIlluminate
    // stops it at the front end.
    RiWorldBegin();
    RtLightHandle light = RiLightSource("pointlight", RI_NULL);
    RiWorldEnd();
    renderer().clear();
    errors.clear();
    RiIlluminate(light, 1);
    expectOnlyError(RIE_BADHANDLE, RIE_ERROR, "Bad handle for RiIlluminate()");
    EXPECT_EQ(renderer().last("illuminate"), nullptr);
}

// Object definitions end with the block that made them: a world's with the world, a frame's
// with the frame.
TEST_F(RiShadersTest, ObjectHandlesGoStaleWithTheirBlock) {
    // The first object is registered at frame level and the second inside the world, so they go
    // stale at different ends.
    RiFrameBegin(1);
    RtObjectHandle frameObject = RiObjectBegin();
    RiObjectEnd();
    RiWorldBegin();
    RtObjectHandle worldObject = RiObjectBegin();
    RiObjectEnd();
    // Both handles are still live inside the world that made the second one.
    RiObjectInstance(worldObject);
    RiObjectInstance(frameObject);
    RiWorldEnd();
    RiWorldBegin();
    renderer().clear();
    errors.clear();
    // In a new world of the same frame, the frame's object passes while the ended world's object
    // is reported.
    RiObjectInstance(frameObject);
    EXPECT_NE(renderer().last("objectInstance"), nullptr);
    RiObjectInstance(worldObject);
    expectOnlyError(RIE_BADHANDLE, RIE_ERROR, "Bad handle for RiObjectInstance()");
    RiWorldEnd();
    RiFrameEnd();
    RiWorldBegin();
    renderer().clear();
    errors.clear();
    // Once the frame has ended, its object is stale too and never reaches the renderer.
    RiObjectInstance(frameObject);
    expectOnlyError(RIE_BADHANDLE, RIE_ERROR, "Bad handle for RiObjectInstance()");
    EXPECT_EQ(renderer().last("objectInstance"), nullptr);
}

// A handle the front end never gave out is the renderer's to judge.
TEST_F(RiShadersTest, UnknownHandleGoesToTheRenderer) {
    // An address that was never registered is neither live nor stale, so it goes on with no
    // report.
    int notALight = 0;
    RiIlluminate(&notALight, 1);
    EXPECT_NE(renderer().last("illuminate"), nullptr);
    EXPECT_EQ(errors.count(), 0u);
}

TEST_F(RiShadersTest, BadParameterListIsNotPassedOn) {
    // A count of 3 with null arrays still binds the shader, but it drops the parameter list
    // instead of reading through the null pointers.
    RiSurfaceV("s", 3, nullptr, nullptr);
    ASSERT_NE(renderer().last("shader"), nullptr);
    EXPECT_TRUE(renderer().last("shader")->tokens.empty());
}

// With no renderer started, each of the four calls gives one severe RIE_NOTSTARTED report, and the
// light returns a null handle.
TEST(RiShadersWithoutRenderer, ReportNotStarted) {
    pavo::testsupport::ErrorRecorder errors;
    RiSurface("plastic", RI_NULL);
    EXPECT_EQ(RiLightSource("pointlight", RI_NULL), nullptr);
    RiIlluminate(nullptr, 1);
    RiImager("x", RI_NULL);
    ASSERT_EQ(errors.count(), 4u);
    for (const auto& e : errors.errors()) {
        EXPECT_EQ(e.code, RIE_NOTSTARTED);
        EXPECT_EQ(e.severity, RIE_SEVERE);
    }
}

// ---- the handle registry ---------------------------------------------------------------

TEST(Handles, LiveUntilTheirBlockEnds) {
    // forgetHandles(0) empties the registry, so entries left by earlier tests cannot change these
    // results.
    forgetHandles(0);
    int a = 0, b = 0, c = 0, d = 0, unknown = 0;
    // The third argument is the nesting mask at registration; forgetHandles with a bit makes stale
    // every handle that was registered with that bit.
    registerHandle(HandleKind::OBJECT, &a, NEST_BEGUN);
    registerHandle(HandleKind::OBJECT, &b, NEST_BEGUN | NEST_FRAME);
    registerHandle(HandleKind::OBJECT, &c, NEST_BEGUN | NEST_FRAME | NEST_WORLD);
    registerHandle(HandleKind::LIGHT, &d, NEST_BEGUN);
    EXPECT_FALSE(isLiveHandle(HandleKind::LIGHT, &a));  // kinds are apart
    EXPECT_FALSE(isLiveHandle(HandleKind::OBJECT, nullptr));
    EXPECT_FALSE(isStaleHandle(HandleKind::OBJECT, nullptr));

    // Ending a world makes c stale because it holds NEST_WORLD, and it makes light d stale even
    // though d lacks the bit.
    forgetHandles(NEST_WORLD);
    EXPECT_TRUE(isLiveHandle(HandleKind::OBJECT, &a));
    EXPECT_TRUE(isLiveHandle(HandleKind::OBJECT, &b));
    EXPECT_TRUE(isStaleHandle(HandleKind::OBJECT, &c));
    EXPECT_TRUE(isStaleHandle(HandleKind::LIGHT, &d));  // the light list goes with any world
    // An address the registry never saw is reported as neither stale nor live.
    EXPECT_FALSE(isStaleHandle(HandleKind::OBJECT, &unknown));
    EXPECT_FALSE(isLiveHandle(HandleKind::OBJECT, &unknown));

    // Ending the frame makes b stale, while a, which holds only NEST_BEGUN, stays live.
    forgetHandles(NEST_FRAME);
    EXPECT_TRUE(isLiveHandle(HandleKind::OBJECT, &a));
    EXPECT_TRUE(isStaleHandle(HandleKind::OBJECT, &b));

    // An address given out again is live again.
    registerHandle(HandleKind::OBJECT, &c, NEST_BEGUN);
    // Registering c again replaces its stale entry, and because the new mask has no frame bit, the
    // next frame end leaves it live.
    EXPECT_TRUE(isLiveHandle(HandleKind::OBJECT, &c));
    EXPECT_FALSE(isStaleHandle(HandleKind::OBJECT, &c));
    forgetHandles(NEST_FRAME);
    EXPECT_TRUE(isLiveHandle(HandleKind::OBJECT, &c));
    // A mask of 0 drops every entry, so a is no longer live and b is no longer stale.
    forgetHandles(0);
    EXPECT_FALSE(isLiveHandle(HandleKind::OBJECT, &a));
    EXPECT_FALSE(isStaleHandle(HandleKind::OBJECT, &b));
}

}  // namespace
