/*
 * Tests the Ri block procedures, mostly through a RecordingSession whose renderer logs each
 * forwarded call by name and argument text and exposes the nesting level and stack depths. A
 * typical test opens a session, issues Ri calls, then checks the call log, the nesting bits and
 * any errors an ErrorRecorder collected. The tests cover a refused call leaving state untouched,
 * both stacks being limited to STACK_DEPTH, and severe nesting errors ending the process. The last
 * tests call RiBegin and RiEnd directly and expect currentRenderer to be null once RiEnd returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/options.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/ri_transforms.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"
#include "support/tiny_frame.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;
using pavo::testsupport::RecordingSession;
using pavo::testsupport::TinyFrame;

namespace {

using Names = std::vector<std::string>;

TEST(RiBlocks, FrameAndWorldCallOrder) {
    RecordingSession session;
    auto& r = session.renderer();
    // Empties the log so names() holds only the calls made below.
    r.clear();
    RiFrameBegin(7);
    RiWorldBegin();
    RiWorldEnd();
    RiFrameEnd();
    // Each frame and world block wraps itself in an attribute block: its begin is logged before
    // attributeBegin and its end after attributeEnd, and render is logged just before worldEnd.
    EXPECT_EQ(r.names(), (Names{"frameBegin", "attributeBegin", "worldBegin", "attributeBegin",
                                "attributeEnd", "render", "worldEnd", "attributeEnd", "frameEnd"}));
    // args is the logged argument text, so frame number 7 appears as "7".
    EXPECT_EQ(r.calls()[0].args, "7");
    // With both blocks closed only the NEST_BEGUN bit remains, and both stacks are back to depth
    // 0.
    EXPECT_EQ(r.nestingLevel, NEST_BEGUN);
    EXPECT_EQ(r.attributeDepth(), 0);
    EXPECT_EQ(r.transformDepth(), 0);
}

TEST(RiBlocks, WorldStartsWithIdentityAndRestoresCamera) {
    RecordingSession session;
    auto& r = session.renderer();
    RiTranslate(0, 0, 5);
    // The translation made before RiWorldBegin belongs to the camera; its pointer is kept to
    // compare identity later.
    Transformation* camera = r.currentTransformation();
    RiWorldBegin();
    // RiWorldBegin moves the current transformation into options.camera and starts a fresh one, so
    // the slot checked for the z translation reads 0 rather than 5.
    EXPECT_EQ(r.options.camera.get(), camera);
    EXPECT_EQ(r.currentTransformation()->matrix[3][2], 0.0f);
    // The nesting level is a set of bits, so entering the world adds NEST_WORLD to NEST_BEGUN.
    EXPECT_EQ(r.nestingLevel, NEST_BEGUN | NEST_WORLD);
    RiWorldEnd();
    // The camera transformation object itself is current again, not merely an equal copy.
    EXPECT_EQ(r.currentTransformation(), camera);
}

TEST(RiBlocks, NestingErrors) {
    // Each case runs setup in a fresh session, then the call under test, and lists the expected
    // errors in order; code and severity are shared by every error of a case. An empty message
    // means the error is raised without text, so hasMessage must be false.
    const struct {
        const char* name;
        void (*setup)();
        void (*call)();
        int code;
        int severity;
        std::vector<std::string> messages;
    } CASES[] = {
        {"frameInFrame",
         [] { RiFrameBegin(1); },
         [] { RiFrameBegin(2); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiFrameBegin must be called at the GLOBAL level"}},
        {"frameInWorld",
         [] { RiWorldBegin(); },
         [] { RiFrameBegin(2); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiFrameBegin must be called at the GLOBAL level"}},
        {"frameEndWithoutFrame",
         [] {},
         [] { RiFrameEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiFrameEnd called without corresponding RiFrameBegin"}},
        {"frameEndInWorldOfFrame",
         [] {
             // The world opened inside the frame makes RiFrameEnd fail the world-level check
             // rather than the missing-frame check.
             RiFrameBegin(1);
             RiWorldBegin();
         },
         [] { RiFrameEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiFrameEnd called inside world level"}},
        {"frameEndInWorldOutsideFrame",
         [] { RiWorldBegin(); },
         [] { RiFrameEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiFrameEnd called without corresponding RiFrameBegin",
          "RiFrameEnd called inside world level"}},
        {"worldInWorld",
         [] { RiWorldBegin(); },
         [] { RiWorldBegin(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiWorldBegin called at inappropriate level"}},
        {"worldEndOutsideWorld",
         [] {},
         [] { RiWorldEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiWorldEnd called at inappropriate level"}},
        {"worldEndInObject",
         [] {
             // An open object definition adds NEST_OBJECT, so the level no longer matches what
             // RiWorldEnd accepts.
             RiWorldBegin();
             RiObjectBegin();
         },
         [] { RiWorldEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiWorldEnd called at inappropriate level"}},
        {"worldEndInMotion",
         [] {
             // An open motion block likewise adds its own bit and blocks RiWorldEnd.
             RiWorldBegin();
             RiMotionBegin(2, 0.0, 1.0);
         },
         [] { RiWorldEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiWorldEnd called at inappropriate level"}},
        {"endInFrame",
         [] { RiFrameBegin(1); },
         [] { RiEnd(); },
         RIE_NESTING,
         RIE_SEVERE,
         {"RiEnd called at inappropriate level"}},
        {"solidOutsideWorld",
         [] {},
         [] { RiSolidBegin("union"); },
         RIE_NOTPRIMS,
         RIE_WARNING,
         {""}},
        {"solidEndOutsideWorld", [] {}, [] { RiSolidEnd(); }, RIE_NOTPRIMS, RIE_WARNING, {""}},
        // Levels are bits: a motion block at option level is not the world.
        {"solidInOptionLevelMotion",
         [] { RiMotionBegin(2, 0.0, 1.0); },
         [] { RiSolidBegin("union"); },
         RIE_NOTPRIMS,
         RIE_WARNING,
         {""}},
        {"unexpectedSolidEnd",
         [] { RiWorldBegin(); },
         [] { RiSolidEnd(); },
         RIE_BADSOLID,
         RIE_ERROR,
         {"Unexpected SolidEnd"}},
        {"nestedObjectBegin",
         [] { RiObjectBegin(); },
         [] { RiObjectBegin(); },
         RIE_NESTING,
         RIE_ERROR,
         {"Nested RiObjectBegin"}},
        {"objectEndOutside",
         [] {},
         [] { RiObjectEnd(); },
         RIE_NESTING,
         RIE_ERROR,
         {"Bad placement of RiObjectEnd"}},
        {"attributeUnderflow",
         [] {},
         [] { RiAttributeEnd(); },
         RIE_NESTING,
         RIE_ERROR,
         {"Attribute stack underflow"}},
        {"transformUnderflow",
         [] {},
         [] { RiTransformEnd(); },
         RIE_NESTING,
         RIE_ERROR,
         {"Transformation stack underflow"}},
    };
    // Each case gets its own session, so nesting left open by one case never reaches the next.
    for (const auto& c : CASES) {
        RecordingSession session;
        c.setup();
        auto& r = session.renderer();
        // Level and depth are read after setup and before the call, so the comparison below
        // isolates the call's own effect.
        int level = r.nestingLevel;
        int depth = r.attributeDepth();
        r.clear();
        // The recorder is created only after setup, so it collects just the errors raised by the
        // call under test.
        ErrorRecorder rec;
        c.call();
        // ASSERT stops the case before errors() is indexed past its size; summary prints what was
        // actually collected.
        ASSERT_EQ(rec.count(), c.messages.size()) << c.name << "\n" << rec.summary();
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(rec.errors()[i].code, c.code) << c.name;
            EXPECT_EQ(rec.errors()[i].severity, c.severity) << c.name;
            EXPECT_EQ(rec.errors()[i].message, c.messages[i]) << c.name;
            EXPECT_EQ(rec.errors()[i].hasMessage, !c.messages[i].empty()) << c.name;
        }
        // endInFrame is left out of the unchanged-state checks below.
        if (std::string(c.name) != "endInFrame") {
            // A refused call changes nothing; only the underflow reaches the renderer, whose
            // base operation reports it.
            EXPECT_EQ(r.nestingLevel, level) << c.name;
            EXPECT_EQ(r.attributeDepth(), depth) << c.name;
            EXPECT_EQ(r.names(),
                      std::string(c.name) == "attributeUnderflow" ? Names{"attributeEnd"} : Names{})
                << c.name;
        }
    }
}

// No session is open here, so each procedure in the list must report exactly one severe
// RIE_NOTSTARTED error.
TEST(RiBlocks, EveryProcedureNeedsARenderer) {
    // A renderer left over from an earlier test would let every call below succeed.
    ASSERT_EQ(currentRenderer, nullptr);
    void (*const CALLS[])() = {
        [] { RiAttributeBegin(); },
        [] { RiAttributeEnd(); },
        [] { RiObjectBegin(); },
        [] { RiObjectEnd(); },
        [] { RiObjectInstance(nullptr); },
        [] { RiSolidBegin("union"); },
        [] { RiSolidEnd(); },
        [] { RiTransformBegin(); },
        [] { RiTransformEnd(); },
        [] { RiIdentity(); },
        [] { RiTranslate(1, 2, 3); },
        [] { RiScale(2, 2, 2); },
        [] { RiRotate(30, 0, 0, 1); },
        [] { RiPerspective(45); },
        [] { RiSkew(10, 1, 0, 0, 0, 1, 0); },
        [] { RiMotionBegin(2, 0.0, 1.0); },
        [] { RiMotionEnd(); },
        [] { RiCoordinateSystem("x"); },
        [] { RiCoordSysTransform("x"); },
        [] { RiOrientation("rh"); },
        [] { RiReverseOrientation(); },
    };
    // A fresh recorder per call keeps the count at exactly one per procedure.
    for (auto call : CALLS) {
        ErrorRecorder rec;
        call();
        ASSERT_EQ(rec.count(), 1u) << rec.summary();
        EXPECT_EQ(rec.errors()[0].code, RIE_NOTSTARTED);
        EXPECT_EQ(rec.errors()[0].severity, RIE_SEVERE);
    }
    // The procedures that report nesting themselves name the nesting error instead.
    ErrorRecorder rec;
    RiWorldBegin();
    RiEnd();
    EXPECT_TRUE(rec.has(RIE_NESTING, "RiWorldBegin called at inappropriate level"));
    EXPECT_TRUE(rec.has(RIE_NESTING, "RiEnd called at inappropriate level"));
}

TEST(RiBlocks, SolidAndObjectBlocks) {
    RecordingSession session;
    auto& r = session.renderer();
    // The world is opened before the log is cleared, so the expected names cover only the solid
    // and object blocks.
    RiWorldBegin();
    r.clear();
    RiSolidBegin("union");
    // solidDepth counts open solid blocks and returns to 0 once RiSolidEnd closes it.
    EXPECT_EQ(r.solidDepth, 1);
    RiSolidEnd();
    EXPECT_EQ(r.solidDepth, 0);
    // A definition yields a non-null handle and keeps NEST_OBJECT set until RiObjectEnd.
    RtObjectHandle h = RiObjectBegin();
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(r.nestingLevel, NEST_BEGUN | NEST_WORLD | NEST_OBJECT);
    RiObjectEnd();
    EXPECT_EQ(r.names(), (Names{"solidBegin", "attributeBegin", "solidEnd", "attributeEnd",
                                "attributeBegin", "objectBegin", "objectEnd", "attributeEnd"}));
    // The solid's begin is recorded outside its block, the definition's inside its own.
    EXPECT_EQ(r.calls()[0].args, "union");
}

// RiObjectInstance hands the renderer a separate GState flagged GS_INSTANCE, then restores the
// caller's GState without that flag.
TEST(RiBlocks, ObjectInstanceRunsInAFlaggedPrivateBlock) {
    RecordingSession session;
    auto& r = session.renderer();
    RiWorldBegin();
    GState* outer = r.currentGState();
    // The handle is just the integer 5 cast to a handle; the test checks that it is passed on
    // unchanged as "5".
    RiObjectInstance(reinterpret_cast<RtObjectHandle>(intptr_t(5)));
    const auto* call = r.last("objectInstance");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args, "5");
    EXPECT_NE(call->gstate.get(), outer);
    EXPECT_TRUE(call->gstate->flags & GS_INSTANCE);
    EXPECT_EQ(r.currentGState(), outer);
    EXPECT_FALSE(outer->flags & GS_INSTANCE);

    // Inside a motion block only the first instance takes effect.
    r.clear();
    // Three instances inside a two-time motion block must produce a single logged objectInstance.
    RiMotionBegin(2, 0.0, 1.0);
    RiObjectInstance(nullptr);
    RiObjectInstance(nullptr);
    RiObjectInstance(nullptr);
    RiMotionEnd();
    int instances = 0;
    // Each bool comparison adds 1 for every logged objectInstance.
    for (const auto& c : r.calls()) instances += c.name == "objectInstance";
    EXPECT_EQ(instances, 1);
}

// RiFrameBegin saves the options and RiFrameEnd restores them, so a change made inside the frame
// is undone and the option stack is empty again.
TEST(RiBlocks, FrameRestoresOptions) {
    RecordingSession session;
    auto& r = session.renderer();
    RiFrameBegin(1);
    r.options.xResolution = 100;
    RiFrameEnd();
    // 640 is the resolution the session started with.
    EXPECT_EQ(r.options.xResolution, 640);
    EXPECT_EQ(optionStackDepth(), 0);
}

// Each attribute block also pushes a transformation, so after STACK_DEPTH begins both depths equal
// STACK_DEPTH.
TEST(RiBlocks, AttributeOverflowPushesNothing) {
    RecordingSession session;
    auto& r = session.renderer();
    ErrorRecorder rec;
    // Exactly STACK_DEPTH pushes fit with no error; only the next one overflows.
    for (int i = 0; i < STACK_DEPTH; ++i) RiAttributeBegin();
    EXPECT_EQ(rec.count(), 0u);
    GState* top = r.currentGState();
    // The overflowing begin reports a severe RIE_LIMIT error and leaves the top GState in place.
    RiAttributeBegin();
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.errors()[0].code, RIE_LIMIT);
    EXPECT_EQ(rec.errors()[0].severity, RIE_SEVERE);
    EXPECT_EQ(rec.errors()[0].message, "Attribute stack overflow");
    EXPECT_EQ(r.attributeDepth(), STACK_DEPTH);
    EXPECT_EQ(r.transformDepth(), STACK_DEPTH);
    EXPECT_EQ(r.currentGState(), top);
    // Exactly STACK_DEPTH ends with no new error show that the refused begin left nothing extra to
    // pop.
    for (int i = 0; i < STACK_DEPTH; ++i) RiAttributeEnd();
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_EQ(r.attributeDepth(), 0);
    EXPECT_EQ(r.transformDepth(), 0);
}

// The transformation stack is filled on its own here, leaving the attribute stack empty.
TEST(RiBlocks, TransformOverflowPushesNothing) {
    RecordingSession session;
    auto& r = session.renderer();
    ErrorRecorder rec;
    for (int i = 0; i < STACK_DEPTH; ++i) RiTransformBegin();
    Transformation* top = r.currentTransformation();
    RiTransformBegin();
    EXPECT_TRUE(rec.has(RIE_LIMIT, "Transformation stack overflow"));
    EXPECT_EQ(r.transformDepth(), STACK_DEPTH);
    EXPECT_EQ(r.currentTransformation(), top);
    // An attribute block cannot open either: the two stacks stay paired.
    rec.clear();
    // An attribute block needs a transformation slot too, so it fails with the transformation
    // overflow message and the attribute depth stays 0.
    RiAttributeBegin();
    EXPECT_TRUE(rec.has(RIE_LIMIT, "Transformation stack overflow"));
    EXPECT_EQ(r.attributeDepth(), 0);
}

TEST(RiBlocksDeathTest, SevereNestingErrorEndsProgram) {
    // EXPECT_EXIT runs the block in a child process, which must exit with status 255 and print the
    // message to stderr.
    EXPECT_EXIT(
        {
            resetErrorState();
            RiWorldEnd();
        },
        ::testing::ExitedWithCode(255), "RiWorldEnd called at inappropriate level");
}

// RiEnd inside an open world (an object definition, an attribute block and a solid still open)
// frees the world without rendering it, then reports; the same scene with its blocks closed
// draws the sphere. LeakSanitizer checks that nothing was left behind.
TEST(RiBlocks, EndInsideAnOpenWorldFreesItWithoutAPicture) {
    // The closed pass runs first; each pass makes and ends its own renderer through RiBegin and
    // RiEnd.
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "left open");
        ErrorRecorder rec;
        RiBegin(nullptr);
        // An 8 by 8 image with 4 bytes per pixel, zeroed so that any pixel never drawn keeps alpha
        // 0.
        uint8_t image[8 * 8 * 4] = {};
        RenderOptions& o = currentRenderer->options;
        o.verbosity = 0;
        o.displayType = DISPLAY_MEMORY;
        o.frameBufferAddress = image;
        RiFormat(8, 8, 1);
        // This camera translation puts the radius-1 sphere where it covers the middle of the 8 by
        // 8 picture.
        RiTranslate(0, 0, 5);
        RiWorldBegin();
        RtObjectHandle object = RiObjectBegin();
        RiSphere(1, -1, 1, 360, RI_NULL);
        RiObjectEnd();
        // Only the instance places the defined sphere in the world; the definition by itself draws
        // nothing.
        RiObjectInstance(object);
        if (closed) {
            RiWorldEnd();
        } else {
            // This pass leaves an attribute block, a solid and a second object definition open
            // when RiEnd is called.
            RiAttributeBegin();
            RiSolidBegin("union");
            RiSphere(1, -1, 1, 360, RI_NULL);
            RiObjectBegin();
        }
        RiEnd();
        // RiEnd clears currentRenderer in both passes, including after the nesting error.
        EXPECT_EQ(currentRenderer, nullptr);
        // The alpha of the middle pixel: the sphere covers it when the world was rendered.
        EXPECT_EQ(image[(4 * 8 + 4) * 4 + 3], closed ? 255 : 0);
        if (closed) {
            EXPECT_EQ(rec.count(), 0u) << rec.summary();
        } else {
            ASSERT_EQ(rec.count(), 1u) << rec.summary();
            EXPECT_EQ(rec.errors()[0].code, RIE_NESTING);
            EXPECT_EQ(rec.errors()[0].severity, RIE_SEVERE);
            EXPECT_EQ(rec.errors()[0].message, "RiEnd called at inappropriate level");
        }
    }
}

// RiBegin(nullptr) makes the default renderer, which starts at NEST_BEGUN and allows 2 motion
// times.
TEST(RiBlocks, BeginMakesTheRayTracerByDefault) {
    RiBegin(nullptr);
    ASSERT_NE(currentRenderer, nullptr);
    EXPECT_EQ(currentRenderer->nestingLevel, NEST_BEGUN);
    EXPECT_EQ(currentRenderer->maxMotionTimes(), 2);
    TinyFrame frame;  // the test is about the renderer made, not the picture
    frame.apply();
    RiWorldBegin();
    // The sphere goes straight to the renderer, skipping the Ri front-end.
    currentRenderer->sphere(1, -1, 1, 360, 0, nullptr, nullptr);
    RiWorldEnd();
    RiEnd();
    EXPECT_EQ(currentRenderer, nullptr);
}

}  // namespace
