// Deferred procedurals in the ray tracer's world: when they expand, under which state, with
// which detail, and what they leave behind.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "geometry/csg.h"
#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "geometry/procedural.h"
#include "geometry/quadrics.h"
#include "geometry_test_util.h"
#include "geometry/ray.h"
#include "support/error_recorder.h"
#include "support/tiny_frame.h"

namespace pavo::geometry {
namespace {

using test::makeRay;
using testsupport::ErrorRecorder;

// What the test routines saw; reset by each test.
struct Calls {
    // How many times a subdivide routine ran; the tests check it to prove expansion happens once,
    // or not at all.
    int subdivided = 0;
    int freed = 0;
    // Starts at -1 so a test can tell whether any routine has reported a detail yet.
    float detail = -1;
};
// Shared by every test, so SetUp and tests that loop over cases zero it before counting.
Calls calls;

// A unit sphere at the origin of the request's space.
void makeUnitSphere(RtPointer, RtFloat detail) {
    // Records the detail the renderer passed, for the level-of-detail test.
    ++calls.subdivided;
    calls.detail = detail;
    // Radius 1, z from -1 to 1 and a full 360-degree sweep give a closed unit sphere in the space
    // current when the routine runs.
    RiSphere(1, -1, 1, 360, RI_NULL);
}

void makeNothing(RtPointer, RtFloat) {
    // Counts the call but makes no geometry, so an expansion that yields nothing can be told apart
    // from one never tried.
    ++calls.subdivided;
}

void countFree(RtPointer) {
    // Counts calls of the free routine, which should run once per procedural that has one.
    ++calls.freed;
}

class Procedural : public ::testing::Test {
  protected:
    void SetUp() override {
        // Zeroes the shared counters before the renderer exists, so nothing from an earlier test
        // leaks in.
        calls = {};
        RiBegin(nullptr);
        // The frame is applied between RiBegin and RiWorldBegin, where frame options still take
        // effect.
        frame_.apply();
        RiWorldBegin();
        // Taken after RiWorldBegin so the tests see the renderer that owns the world.
        r = frontend::currentRenderer;
    }
    void TearDown() override {
        // Tests that end the world themselves leave no current renderer, and this check keeps the
        // end calls from running a second time.
        if (frontend::currentRenderer) {
            RiWorldEnd();
            RiEnd();
        }
    }

    // The procedural most recently made by the renderer.
    ProceduralObject* lastProcedural() const {
        // Walks from the head of the current list and returns the first procedural found, which
        // the tests take to be the newest.
        for (GeomObject* o = r->currentList; o; o = o->next) {
            if (o->type == OBJ_PROCEDURAL) {
                return static_cast<ProceduralObject*>(o);
            }
        }
        return nullptr;
    }

    // Distances of the hits of a ray along +z from (x, y, z0).
    static std::vector<float> hitDistances(GeomObject* o, float x, float y, float z0) {
        // The direction (0, 0, 1) makes every ray run along +z from its start point.
        HitList hits = o->intersect(makeRay(x, y, z0, 0, 0, 1));
        hits.sortByDistance();
        std::vector<float> out;
        for (ShaderVars* sv = hits.head; sv; sv = sv->next) out.push_back(sv->distance);
        // The distances are copied out first, because clearing the list releases its hits.
        hits.clear();
        return out;
    }

    // Laid out as xmin, xmax, ymin, ymax, zmin, zmax, enclosing the unit sphere exactly.
    RtBound unitBound = {-1, 1, -1, 1, -1, 1};
    ErrorRecorder errors;
    frontend::Renderer* r = nullptr;
    testsupport::TinyFrame frame_;
};

// Declaring a procedural runs nothing; the first ray expands it, later rays reuse the expansion,
// and the free routine runs only when the world is deleted at RiWorldEnd.
TEST_F(Procedural, ExpandsOnceHoweverManyRaysAndFreesOnceAtDeletion) {
    // Moves the unit sphere to span z 4 to 6, so a ray from the origin along +z meets it at 4 and
    // 6.
    RiTranslate(0, 0, 5);
    int data = 1;
    RiProcedural(&data, unitBound, makeUnitSphere, countFree);
    ProceduralObject* p = lastProcedural();
    ASSERT_NE(p, nullptr);
    // A fresh declaration must report itself unexpanded.
    EXPECT_FALSE(p->expanded());
    EXPECT_EQ(calls.subdivided, 0);  // declared, not expanded
    for (int i = 0; i < 10; ++i) {
        test::expectDistances(hitDistances(p, 0, 0, 0), {4, 6});
    }
    EXPECT_EQ(calls.subdivided, 1);
    EXPECT_EQ(calls.freed, 0);
    RiWorldEnd();  // renders (more rays through it), then deletes the world
    RiEnd();
    EXPECT_EQ(calls.subdivided, 1);
    EXPECT_EQ(calls.freed, 1);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(Procedural, ExpandsUnderTheRequestsStateNotTheFirstHits) {
    // The color and translation set inside this block belong to the request; RiAttributeEnd then
    // takes them away again.
    RiAttributeBegin();
    RiTranslate(0, 0, 5);
    RtColor red = {1, 0, 0};
    RiColor(red);
    RiProcedural(nullptr, unitBound, makeUnitSphere, nullptr);
    ProceduralObject* p = lastProcedural();
    RiAttributeEnd();
    // Different state at the moment of the first hit.
    RtColor blue = {0, 0, 1};
    RiColor(blue);
    // Had expansion used this state, the sphere would sit near z 25 and be blue, and the ray would
    // report other distances.
    RiTranslate(0, 0, 20);
    GeomObject* listBefore = r->currentList;
    frontend::GState* stateBefore = r->currentGState();

    // Hits at 4 and 6 show that the request's translation was used, and the red check that follows
    // shows its color was used.
    test::expectDistances(hitDistances(p, 0, 0, 0), {4, 6});
    ASSERT_NE(p->expandedObjects(), nullptr);
    auto* sphere = static_cast<Gprim*>(p->expandedObjects());
    EXPECT_EQ(sphere->type, OBJ_SPHERE);
    EXPECT_EQ(sphere->gstate->color[0], 1);
    EXPECT_EQ(sphere->gstate->color[2], 0);
    // The renderer is back as it was.
    EXPECT_EQ(r->currentList, listBefore);
    EXPECT_EQ(r->currentGState(), stateBefore);
    EXPECT_EQ(r->currentGState()->color[2], 1);
}

TEST_F(Procedural, BoundShrinksToTheExpandedObjects) {
    RtBound wide = {-10, 10, -10, 10, -10, 10};
    RiProcedural(nullptr, wide, makeUnitSphere, nullptr);
    ProceduralObject* p = lastProcedural();
    // Before expansion the world bound covers at least the requested box of plus and minus 10.
    EXPECT_LE(p->worldBound[0], -10);
    EXPECT_GE(p->worldBound[5], 10);
    // The ray starts at z -20, outside the wide box, and is fired only to make the procedural
    // expand.
    hitDistances(p, 0, 0, -20);
    for (int a = 0; a < 3; ++a) {
        // After expansion each axis of the world bound shrinks to the unit sphere's extent of plus
        // and minus 1.
        EXPECT_NEAR(p->worldBound[2 * a], -1, 0.01) << a;
        EXPECT_NEAR(p->worldBound[2 * a + 1], 1, 0.01) << a;
    }
    float b[6];
    p->bound(b);
    // Only the world bound is tightened; bound() still gives back the box that was passed in.
    EXPECT_EQ(b[0], -10);  // the request's bound is kept as passed
}

TEST_F(Procedural, LevelOfDetail) {
    // The frame is 8 x 8 pixels under the default 90-degree perspective.
    const struct {
        const char* name;
        RtBound bound;
        float detail;
    } CASES[] = {
        {"aroundTheCamera", {-1, 1, -1, 1, -1, 1}, 1e38f},
        {"coversTheImage", {-50, 50, -50, 50, 2, 3}, 64},
        // 0.2 wide at distance 10: 0.02 of the screen's 2 units, under one pixel of 0.25
        {"smallAndFar", {-0.1f, 0.1f, -0.1f, 0.1f, 10, 11}, 9},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        calls = {};
        RtBound bound;
        // Copied one value at a time because arrays can't be assigned, and CASES is const while
        // the call takes an RtBound.
        for (int k = 0; k < 6; ++k) bound[k] = c.bound[k];
        RiProcedural(nullptr, bound, makeUnitSphere, nullptr);
        ProceduralObject* p = lastProcedural();
        // Expanded directly, with no ray, so the detail comes only from the bound and the frame.
        p->expand();
        EXPECT_EQ(calls.subdivided, 1);
        EXPECT_FLOAT_EQ(calls.detail, c.detail);
    }
}

TEST_F(Procedural, ThatMakesNothingIsTriedOnce) {
    RiProcedural(nullptr, unitBound, makeNothing, nullptr);
    ProceduralObject* p = lastProcedural();
    for (int i = 0; i < 5; ++i) {
        // Five rays in a row find nothing, and the checks below show the empty expansion was tried
        // only on the first.
        EXPECT_TRUE(hitDistances(p, 0, 0, -5).empty());
    }
    EXPECT_EQ(calls.subdivided, 1);
    // The procedural counts as expanded even though its expansion list is empty.
    EXPECT_TRUE(p->expanded());
    EXPECT_EQ(p->expandedObjects(), nullptr);
}

TEST_F(Procedural, WithoutARoutineNeverExpandsButStillFrees) {
    int data = 3;
    RiProcedural(&data, unitBound, nullptr, countFree);
    ProceduralObject* p = lastProcedural();
    // With no subdivide routine there is nothing to call, yet the free routine must still run at
    // world end.
    EXPECT_TRUE(hitDistances(p, 0, 0, -5).empty());
    EXPECT_EQ(p->expandedObjects(), nullptr);
    RiWorldEnd();
    RiEnd();
    EXPECT_EQ(calls.freed, 1);
}

void makeNestedProcedural(RtPointer, RtFloat) {
    ++calls.subdivided;
    // The inner procedural is declared one unit further along z than the outer one.
    RiTranslate(0, 0, 1);
    RtBound b = {-1, 1, -1, 1, -1, 1};
    RiProcedural(nullptr, b, makeUnitSphere, nullptr);
}

TEST_F(Procedural, NestedProceduralIsDeferredInItsTurn) {
    RiTranslate(0, 0, 5);
    // The z range -1 to 3 holds the inner bound, which sits at 0 to 2 after its shift of 1.
    RtBound b = {-1, 1, -1, 1, -1, 3};
    RiProcedural(nullptr, b, makeNestedProcedural, nullptr);
    ProceduralObject* p = lastProcedural();
    p->expand();
    // Only the outer routine has run; the inner procedural waits for a ray of its own.
    EXPECT_EQ(calls.subdivided, 1);
    ASSERT_NE(p->expandedObjects(), nullptr);
    EXPECT_EQ(p->expandedObjects()->type, OBJ_PROCEDURAL);
    // The translations of 5 and 1 put the sphere's center at z 6, so it is hit at 5 and 7; that
    // ray is what expands the inner procedural.
    test::expectDistances(hitDistances(p, 0, 0, 0), {5, 7});
    EXPECT_EQ(calls.subdivided, 2);
}

// A routine that makes a sphere and, around it, a procedural of itself: nests without end.
void makeItselfAgain(RtPointer, RtFloat) {
    ++calls.subdivided;
    // Each level's sphere has radius 0.5 and no transform of its own, so every level sits at the
    // same place.
    RiSphere(0.5f, -0.5f, 0.5f, 360, RI_NULL);
    RtBound b = {-1, 1, -1, 1, -1, 1};
    RiProcedural(nullptr, b, makeItselfAgain, nullptr);
}

TEST_F(Procedural, EndlessNestingStopsAtTheLimitWithOneReport) {
    RiTranslate(0, 0, 5);
    // The same limit must hold whether a ray or radiosity meshing drives the expansion.
    for (bool meshing : {false, true}) {
        SCOPED_TRACE(meshing ? "radiosity meshing" : "a ray");
        calls = {};
        // Clearing here lets each pass count only its own reports.
        errors.clear();
        RiProcedural(nullptr, unitBound, makeItselfAgain, nullptr);
        ProceduralObject* p = lastProcedural();
        if (meshing) {
            p->meshForRadiosity();
        } else {
            // Both crossings of the sphere of each of the 32 levels.
            EXPECT_EQ(hitDistances(p, 0, 0, 0).size(), 64u);
        }
        // 32 levels expand and the next one is left unexpanded.
        EXPECT_EQ(calls.subdivided, 32);
        size_t reports = 0;
        for (const auto& e : errors.errors()) {
            reports +=
                e.code == RIE_LIMIT &&
                e.message == "Procedurals nested deeper than 32: the deeper ones are not expanded";
        }
        // The limit is reported once per run, not once for each refused level.
        EXPECT_EQ(reports, 1u) << errors.summary();
    }
}

void leaveBlocksOpen(RtPointer, RtFloat) {
    // Opens an attribute block, a solid and a transform block, and leaves all three open on
    // return.
    RiAttributeBegin();
    RiSolidBegin("union");
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiTransformBegin();
}

TEST_F(Procedural, BlocksLeftOpenAreClosedWithAWarning) {
    // Depths are taken before expansion, so the checks below can show they were restored.
    const int attributes = r->attributeDepth(), transforms = r->transformDepth();
    RiProcedural(nullptr, unitBound, leaveBlocksOpen, nullptr);
    ProceduralObject* p = lastProcedural();
    p->expand();
    EXPECT_TRUE(errors.has(RIE_NESTING, "Blocks left open by a procedural are closed at its end"));
    EXPECT_EQ(r->attributeDepth(), attributes);
    EXPECT_EQ(r->transformDepth(), transforms);
    EXPECT_EQ(r->solidDepth, 0);
    EXPECT_EQ(r->objectStack.depth, 0);
    // The closed solid is what the routine made.
    ASSERT_NE(p->expandedObjects(), nullptr);
    // The union the routine opened is closed around its sphere and becomes the expansion.
    EXPECT_EQ(p->expandedObjects()->type, OBJ_CSG_UNION);
}

void endTheWorld(RtPointer, RtFloat) {
    ++calls.subdivided;
    // Both end calls are refused with errors, and the sphere made after them still counts.
    RiWorldEnd();
    RiEnd();
    RiSphere(1, -1, 1, 360, RI_NULL);
}

TEST_F(Procedural, CannotEndTheWorldFromInside) {
    RiProcedural(nullptr, unitBound, endTheWorld, nullptr);
    lastProcedural()->expand();
    EXPECT_TRUE(errors.has(RIE_NESTING, "RiWorldEnd called inside a procedural"));
    EXPECT_TRUE(errors.has(RIE_NESTING, "RiEnd called inside a procedural"));
    // The renderer is still current, so TearDown ends it in the usual way.
    EXPECT_EQ(frontend::currentRenderer, r);
    EXPECT_NE(lastProcedural()->expandedObjects(), nullptr);
}

TEST_F(Procedural, InstancesDropProceduralsWithOneWarningPerDefinition) {
    RtObjectHandle def = RiObjectBegin();
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiProcedural(nullptr, unitBound, makeUnitSphere, nullptr);
    RiObjectEnd();
    // Clearing after the definition leaves only the warnings raised by the instances.
    errors.clear();
    RiObjectInstance(def);
    RiObjectInstance(def);
    size_t warnings = 0;
    for (const auto& e : errors.errors()) {
        warnings +=
            e.message == "Object instance drops the procedural primitives of its definition";
    }
    // One warning in all, even though the definition is instanced twice.
    EXPECT_EQ(warnings, 1u) << errors.summary();
    int spheres = 0, procedurals = 0;
    for (GeomObject* o = r->currentList; o; o = o->next) {
        spheres += o->type == OBJ_SPHERE;
        procedurals += o->type == OBJ_PROCEDURAL;
    }
    // Each instance brings its sphere, and neither brings the procedural.
    EXPECT_EQ(spheres, 2);
    EXPECT_EQ(procedurals, 0);
}

int meshed = 0;
// Takes the place of the radiosity patch hook and only counts the primitives it is given.
void countMeshing(Gprim*, int32_t, int32_t) {
    ++meshed;
}

TEST_F(Procedural, RadiosityMeshingExpandsAndMeshesTheExpansion) {
    RiProcedural(nullptr, unitBound, makeUnitSphere, nullptr);
    ProceduralObject* top = lastProcedural();
    RiSolidBegin("union");
    RiProcedural(nullptr, unitBound, makeUnitSphere, nullptr);
    RiSolidEnd();
    auto* solid = static_cast<CsgNode*>(
        r->currentList->type == OBJ_CSG_UNION ? r->currentList : r->currentList->next);
    ASSERT_EQ(solid->type, OBJ_CSG_UNION);
    auto* inner = static_cast<ProceduralObject*>(solid->children);
    ASSERT_EQ(inner->type, OBJ_PROCEDURAL);
    EXPECT_EQ(top->expandedObjects(), nullptr);  // nothing expanded yet

    GeometryHooks& hooks = geometryHooks();
    auto saved = hooks.makeRadiosityPatches;
    hooks.makeRadiosityPatches = countMeshing;
    meshed = 0;
    meshObjectListForRadiosity(r->currentList);
    // The hook is put back before the assertions, so a failing check can't leave it replaced for
    // later tests.
    hooks.makeRadiosityPatches = saved;
    // One call for each expanded sphere: the one from the top-level procedural and the one from
    // the procedural inside the union.
    EXPECT_EQ(meshed, 2);
    EXPECT_EQ(calls.subdivided, 2);
    // What walkers over the scene descend into.
    for (ProceduralObject* p : {top, inner}) {
        ASSERT_NE(p->expandedObjects(), nullptr);
        EXPECT_EQ(p->expandedObjects()->type, OBJ_SPHERE);
        EXPECT_EQ(p->expandedObjects()->next, nullptr);
    }
}

// Hits found through a procedural must not become the tracer's likely hit: that primitive
// would be met a second time through the procedural.
TEST_F(Procedural, HitsAreNotRememberedAsLikelyHits) {
    RiTranslate(0, 0, 5);
    RiProcedural(nullptr, unitBound, makeUnitSphere, nullptr);
    // The procedural is not expanded before this ray; this one call both expands it and hits the
    // sphere at 4 and 6.
    HitList hits = lastProcedural()->intersect(makeRay(0, 0, 0, 0, 0, 1));
    ASSERT_EQ(hits.count, 2);
    // Every hit found through the procedural carries skipLastObject set to 1.
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) EXPECT_EQ(sv->skipLastObject, 1);
    hits.clear();
}

}  // namespace
}  // namespace pavo::geometry
