/*
 * Tests the graphics-state record and how it is shared. GState and Transformation objects are
 * reference counted through Ref handles, and setDefaults resets attributes but not the count. A
 * copy takes fresh references on everything it shares. The renderer copies the current record on
 * write only when another holder shares it, and attribute blocks push a fresh record and restore
 * the outer one. Foreign shader instances are counted through hooks, and per-type counters show
 * that nothing leaks. RecordingSession supplies a renderer whose recorded calls hold attribute
 * references, so clear() must run before counts are compared.
 */
#include "frontend/gstate.h"

#include <gtest/gtest.h>

#include "frontend/renderer.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

#include <new>
#include <vector>

using namespace pavo::frontend;
using pavo::testsupport::RecordingSession;

namespace {

TEST(GState, Defaults) {
    GStateRef g(new GState());
    // Fields are dirtied first, so the checks prove that setDefaults resets them.
    g->flags = 0;
    g->color[0] = 0.5f;
    g->shaderSpaces[2].assign(new Transformation());
    g->setDefaults();
    EXPECT_EQ(g->refCount, 1);  // the count is not a default
    EXPECT_EQ(g->flags, 0x2000602u);
    EXPECT_EQ(g->orientation, 0u);
    EXPECT_EQ(g->color[0], 1.0f);
    EXPECT_EQ(g->uBasis, RiBezierBasis);
    EXPECT_EQ(g->vBasis, RiBezierBasis);
    EXPECT_EQ(g->uStep, 3);
    EXPECT_EQ(g->vStep, 3);
    EXPECT_EQ(g->castsShadows, ShadowMode::BY_OPACITY);
    EXPECT_EQ(g->zonal, 3);
    EXPECT_EQ(g->patchMaxLevel, 256);
    EXPECT_EQ(g->textureCoords[2], 1.0f);
    // setDefaults releases shader-space references, leaving the handle empty.
    EXPECT_FALSE(g->shaderSpaces[2]);
}

TEST(GState, CopyTakesReferencesAnew) {
    long outstanding = transformationCounters().outstanding;
    {
        GStateRef a(new GState());
        TransformationRef space(new Transformation());
        a->shaderSpaces[0] = space;
        a->setLight(5, true);
        a->identifier = "ball";
        GStateRef b(new GState(*a));
        EXPECT_EQ(b->refCount, 1);
        // The three references are the local handle, the one in a, and the one taken by b's copy.
        EXPECT_EQ(space->refCount, 3);  // ours and one per record
        EXPECT_TRUE(b->lightOn(5));
        EXPECT_STREQ(b->identifier, "ball");
        b->setLight(5, false);
        EXPECT_FALSE(b->lightOn(5));
        EXPECT_TRUE(a->lightOn(5));
        EXPECT_TRUE(b->lightOn(200));  // lights numbered 128 and above are always on
    }
    // Once both records and the handle are gone, every transformation made here has been freed.
    EXPECT_EQ(transformationCounters().outstanding, outstanding);
}

TEST(GState, CopyOnWrite) {
    RecordingSession session;
    auto& r = session.renderer();
    r.clear();  // recorded calls hold their attributes like primitives do
    long outstanding = gstateCounters().outstanding;

    // Two changes in a row copy at most once: the first finds the record private already.
    GState* first = r.currentGState();
    // The current record has only the renderer's reference, so writableGState returns it
    // unchanged.
    EXPECT_EQ(r.writableGState(), first);
    EXPECT_EQ(r.writableGState(), first);

    // A holder (a primitive) shares the record; the next change works on a copy.
    GStateRef primitive(r.currentGState());
    // The primitive's handle raises the count to 2, so this call makes a private copy; the
    // renderer's reference moves to the copy and leaves the primitive as sole owner.
    GState* copy = r.writableGState();
    EXPECT_NE(copy, first);
    copy->color[0] = 0;
    EXPECT_EQ(primitive->color[0], 1.0f);
    EXPECT_EQ(primitive->refCount, 1);
    EXPECT_EQ(copy->refCount, 1);
    // The copy is the only extra record alive until the primitive drops the original.
    EXPECT_EQ(gstateCounters().outstanding, outstanding + 1);
    primitive.reset();
    EXPECT_EQ(gstateCounters().outstanding, outstanding);
}

TEST(GState, AttributeBlockRestoresOuterRecord) {
    RecordingSession session;
    auto& r = session.renderer();
    r.clear();
    long outstanding = gstateCounters().outstanding;
    GState* outer = r.currentGState();
    r.attributeBegin();
    // Cleared again so that the recorded attributeBegin call does not hold a reference to the
    // records.
    r.clear();
    GState* inner = r.currentGState();
    EXPECT_NE(inner, outer);
    EXPECT_EQ(inner->refCount, 1);
    // The inner record starts as a copy of the outer one.
    EXPECT_EQ(inner->flags, outer->flags);
    r.writableGState()->color[1] = 0.25f;
    EXPECT_EQ(r.currentGState(), inner);
    r.attributeEnd();
    r.clear();
    EXPECT_EQ(r.currentGState(), outer);
    EXPECT_EQ(outer->color[1], 1.0f);
    // After attributeEnd, the outer record is owned by the renderer alone and is untouched by the
    // inner change.
    EXPECT_EQ(outer->refCount, 1);
    EXPECT_EQ(gstateCounters().outstanding, outstanding);
}

TEST(GState, ForeignReferencesUseTheirHooks) {
    struct FakeInstance {
        int32_t refCount;
    };
    // Static so that the capture-free lambdas, which become plain function pointers, can update
    // it.
    static int released = 0;
    released = 0;
    setShaderInstanceRefHooks(
        [](pavo::shading::ShaderInstance* p) {
            ++reinterpret_cast<FakeInstance*>(p)->refCount;
            return p;
        },
        [](pavo::shading::ShaderInstance* p) {
            // A release is counted once the count falls below 1.
            if (--reinterpret_cast<FakeInstance*>(p)->refCount < 1)
                ++released;
        });
    FakeInstance instance{0};
    auto* p = reinterpret_cast<pavo::shading::ShaderInstance*>(&instance);
    {
        GStateRef a(new GState());
        a->shaders[0].assign(p);
        GStateRef b(new GState(*a));
        EXPECT_EQ(instance.refCount, 2);
    }
    // Each record gave its reference back through the hook, so the count returns to 0 and exactly
    // one release happened.
    EXPECT_EQ(instance.refCount, 0);
    EXPECT_EQ(released, 1);
    // The hooks are removed so that later tests do not reach this stack object.
    setShaderInstanceRefHooks(nullptr, nullptr);
}

}  // namespace

#ifdef PAVO_TEST_HOOKS
namespace {

// Takes records until the pool needs a block it cannot get; returns the report seen.
template <class Record>
void exhaust(void (*failNext)(), const char* message) {
    pavo::testsupport::ErrorRecorder rec;
    // Holding every record keeps the pool from reusing freed ones, so it must keep asking for
    // blocks until the forced failure.
    std::vector<Ref<Record>> held;
    failNext();
    bool thrown = false;
    // The loop stops at the first bad_alloc, and the 100 limit ends it if no failure ever comes.
    // One severe RIE_NOMEM report carrying the pool's own message is expected.
    for (int i = 0; i < 100 && !thrown; ++i) {
        try {
            held.emplace_back(new Record());
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown) << message;
    ASSERT_EQ(rec.count(), 1u) << message;
    EXPECT_EQ(rec.errors()[0].code, RIE_NOMEM);
    EXPECT_EQ(rec.errors()[0].severity, RIE_SEVERE);
    EXPECT_EQ(rec.errors()[0].message, message);
}

TEST(RecordPools, ExhaustionIsReportedAndNothingLeaks) {
    long gstates = gstateCounters().outstanding;
    long transforms = transformationCounters().outstanding;
    exhaust<GState>(failNextGStateBlock, "No memory for GStates");
    exhaust<Transformation>(failNextTransformationBlock, "No memory for transformations");
    // The records taken before the failure are freed when held goes out of scope, and the failed
    // one was never counted, so both counters return to their earlier values.
    EXPECT_EQ(gstateCounters().outstanding, gstates);
    EXPECT_EQ(transformationCounters().outstanding, transforms);
}

}  // namespace
#endif
