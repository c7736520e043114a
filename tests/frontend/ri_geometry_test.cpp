/*
 * Drives the Ri geometry procedures through RiFixture's recording renderer and checks two things
 * per call: which renderer operation was recorded, with what arguments, and which reports the
 * error recorder caught. Most tests are tables of lambdas run in a loop under SCOPED_TRACE,
 * clearing the recorded calls and reports before each case so every check sees only that case.
 * Primitives reach the renderer only inside a world or object definition, so most tests call
 * enterWorld first. The global motionCallCount is shared with the procedures and must be reset by
 * any test that sets it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/ri_transforms.h"
#include "ri_fixture.h"

using namespace pavo::frontend;
using pavo::testsupport::RiFixture;

namespace {

// Fixture holding point data large enough for every vertex count the geometry tests pass.
class RiGeometryTest : public RiFixture {
  protected:
    // 48 floats with the first 24 set, the eight corners of a unit cube, and the rest zero, so
    // reads of up to 16 points stay inside the array.
    RtFloat P[48] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    RtToken tokP[1] = {"P"};
    RtPointer valP[1] = {P};
};

// Every primitive reaches its renderer operation with its arguments in order.
TEST_F(RiGeometryTest, ProceduresForwardTheirArguments) {
    // Inside the world primitives are taken; enterWorld also wipes what RiWorldBegin recorded, so
    // the first call seen is the primitive.
    enterWorld();
    RtPoint p1 = {1, 0, 0}, p2 = {1, 1, 1};
    RtInt three[1] = {3};
    RtInt fourLoops[2] = {3, 3};
    RtInt idx[3] = {0, 1, 2};
    RtInt oneLoop[1] = {1};
    RtFloat knots[4] = {0, 0, 1, 1};
    RtInt faces[1] = {3};
    RtBound bound = {0, 1, 0, 1, 0, 1};
    // Each case gives a trace name, the call, the renderer operation expected, and a prefix the
    // recorded argument text must start with.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* op;
        std::string args;
    } CASES[] = {
        {"sphere", [&] { RiSphere(1, -1, 1, 360, RI_NULL); }, "sphere", "1 -1 1 360"},
        {"cone", [&] { RiCone(2, 1, 180, RI_NULL); }, "cone", "2 1 180"},
        {"cylinder", [&] { RiCylinder(1, 0, 2, 90, RI_NULL); }, "cylinder", "1 0 2 90"},
        {"disk", [&] { RiDisk(0.5f, 1, 360, RI_NULL); }, "disk", "0.5 1 360"},
        {"hyperboloid", [&] { RiHyperboloid(p1, p2, 360, RI_NULL); }, "hyperboloid",
         "1 0 0 1 1 1 360"},
        {"paraboloid", [&] { RiParaboloid(1, 0, 1, 360, RI_NULL); }, "paraboloid", "1 0 1 360"},
        {"torus", [&] { RiTorus(1, 0.25f, 0, 360, 360, RI_NULL); }, "torus", "1 0.25 0 360 360"},
        {"polygon", [&] { RiPolygon(4, "P", P, RI_NULL); }, "polygon", "4"},
        {"generalPolygon", [&] { RiGeneralPolygon(2, fourLoops, "P", P, RI_NULL); },
         "generalPolygon", "2"},
        {"pointsPolygons", [&] { RiPointsPolygons(1, three, idx, "P", P, RI_NULL); },
         "pointsPolygons", "1"},
        {"pointsGeneralPolygons",
         [&] { RiPointsGeneralPolygons(1, oneLoop, three, idx, "P", P, RI_NULL); },
         "pointsGeneralPolygons", "1"},
        {"points", [&] { RiPoints(3, "P", P, RI_NULL); }, "points", "3"},
        {"curves", [&] { RiCurves("linear", 1, three, "nonperiodic", "P", P, RI_NULL); }, "curves",
         "linear 1 nonperiodic"},
        {"procedural", [&] { RiProcedural(nullptr, bound, nullptr, nullptr); }, "procedural", ""},
    };
    // Cases share one renderer, so it is cleared before each call and calls()[0] is always that
    // case's operation.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        renderer().clear();
        c.call();
        // ASSERT stops at the first case that records nothing or more than one call; the streamed
        // summary shows any report that explains a refusal.
        ASSERT_EQ(renderer().calls().size(), 1u) << errors.summary();
        EXPECT_EQ(renderer().calls()[0].name, c.op);
        // Procedural's expected text is empty, so only its operation name is compared.
        if (!c.args.empty()) {
            // rfind with position 0 only matches at the start, making this a starts-with test: the
            // sphere's args must begin "1 -1 1 360", and any parameter text after it is allowed.
            EXPECT_EQ(renderer().calls()[0].args.rfind(c.args, 0), 0u)
                << renderer().calls()[0].args;
        }
    }
    // The patches are checked only by name and order, since their argument text is not compared.
    renderer().clear();
    // One knot vector {0, 0, 1, 1} serves both directions: two points of order 2 need 2 + 2 = 4
    // knots.
    RiNuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, "P", P, RI_NULL);
    RiPatchMesh("bilinear", 2, "nonperiodic", 2, "nonperiodic", "P", P, RI_NULL);
    // No tags: a zero tag count with null tag, argument-count and value arrays is accepted.
    RiSubdivisionMesh("catmull-clark", 1, faces, idx, 0, nullptr, nullptr, nullptr, nullptr, "P", P,
                      RI_NULL);
    EXPECT_EQ(renderer().names(),
              (std::vector<std::string>{"nuPatch", "patchMesh", "subdivisionMesh"}));
    // Covers every call above, including the table cases.
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// No enterWorld here, so the fixture sits outside the world: each of the four calls, RiGeometry
// included, is dropped with one RIE_NOTPRIMS warning that has no message text.
TEST_F(RiGeometryTest, PrimitivesOutsideTheWorldAreDropped) {
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiPolygon(4, "P", P, RI_NULL);
    RiPatch("bilinear", "P", P, RI_NULL);
    RiGeometry("teapot", RI_NULL);
    EXPECT_TRUE(renderer().calls().empty());
    ASSERT_EQ(errors.count(), 4u);
    for (const auto& e : errors.errors()) {
        EXPECT_EQ(e.code, RIE_NOTPRIMS);
        EXPECT_EQ(e.severity, RIE_WARNING);
        EXPECT_FALSE(e.hasMessage);
    }
}

// An object definition is a level that takes primitives even before RiWorldBegin; clearing after
// RiObjectBegin makes the sphere the first name recorded.
TEST_F(RiGeometryTest, ObjectDefinitionOutsideTheWorldTakesPrimitives) {
    RiObjectBegin();
    renderer().clear();
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiObjectEnd();
    EXPECT_EQ(renderer().names().front(), "sphere");
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// With two times the block holds one primitive: only the first sphere reaches the renderer, which
// its leading radius "1 " shows; the second is dropped.
TEST_F(RiGeometryTest, MotionBlockTakesTheFirstPrimitive) {
    enterWorld();
    RtFloat times[2] = {0, 1};
    RiMotionBeginV(2, times);
    RiSphere(1, -1, 1, 360, RI_NULL);
    RiSphere(2, -2, 2, 360, RI_NULL);
    RiMotionEnd();
    ASSERT_EQ(renderer().names(), std::vector<std::string>{"sphere"});
    EXPECT_EQ(renderer().calls()[0].args.rfind("1 ", 0), 0u);
}

// The patch counts its motion call only after its checks; other primitives count first.
TEST_F(RiGeometryTest, PatchCountsMotionAfterItsChecks) {
    // Setting the global directly mimics a motion block without opening one; the fixture is
    // outside the world, so both calls below are refused. RiPatch refuses before counting, leaving
    // 1, while RiSphere counts first and then refuses, giving 2.
    motionCallCount = 1;  // as inside a motion block, at a level that takes no primitives
    RiPatch("bilinear", "P", P, RI_NULL);
    EXPECT_EQ(motionCallCount, 1);
    RiSphere(1, -1, 1, 360, RI_NULL);
    EXPECT_EQ(motionCallCount, 2);
    // motionCallCount outlives the test, so it is put back to 0 before anything else runs.
    motionCallCount = 0;
    // One RIE_NOTPRIMS-style refusal per call, and nothing reaches the renderer.
    EXPECT_EQ(errors.count(), 2u);
    EXPECT_TRUE(renderer().calls().empty());
}

TEST_F(RiGeometryTest, Patch) {
    enterWorld();
    // Twelve zero floats, enough for four colours or four normals of a bilinear patch.
    RtFloat cs[12] = {};
    // A patch with neither P, Pw nor Pz draws nothing and, unlike RiPolygon, reports nothing.
    RiPatch("bilinear", "Cs", cs, "N", cs, RI_NULL);
    EXPECT_TRUE(renderer().calls().empty());
    EXPECT_EQ(errors.count(), 0u);

    // Any one of P, Pw or Pz is enough; bilinear and bicubic map to their own renderer operations.
    RiPatch("bilinear", "P", P, RI_NULL);
    RiPatch("bicubic", "Pw", P, RI_NULL);
    RiPatch("bicubic", "Pz", P, RI_NULL);
    ASSERT_EQ(renderer().names(),
              (std::vector<std::string>{"bilinearPatch", "bicubicPatch", "bicubicPatch"}));
    EXPECT_EQ(renderer().calls()[0].args, "0 1 0 1");

    // Patch type names are compared case-sensitively, so "Bilinear" is a bad token with the exact
    // message below.
    RiPatch("Bilinear", "P", P, RI_NULL);
    expectOnlyError(RIE_BADTOKEN, RIE_ERROR, "Unknown patch type: \"Bilinear\"\n");
}

TEST_F(RiGeometryTest, GeometryRequestMakesNothing) {
    enterWorld();
    RiGeometry("teapot", RI_NULL);
    // The same request in its V form, one token with its value.
    RtToken t[1] = {"P"};
    RtPointer v[1] = {P};
    RiGeometryV("teapot", 1, t, v);
    EXPECT_TRUE(renderer().calls().empty());
    EXPECT_EQ(errors.count(), 0u);
}

// Counts, indices and positions are checked before the renderer sees them.
TEST_F(RiGeometryTest, BadCountsAndIndicesAreRefused) {
    // Every case below is refused with exactly one RIE_ERROR report and no renderer call.
    enterWorld();
    RtInt two[2] = {2, 2};
    RtInt three[2] = {3, 3};
    RtInt negative[2] = {-3, 3};
    // Six indices forming two triangles, 0-1-2 and 0-2-3.
    RtInt idx[6] = {0, 1, 2, 0, 2, 3};
    // Like idx but with -2 at position 2, which the messages report as "bad vertex index -2 at 2".
    RtInt badIdx[6] = {0, 1, -2, 0, 2, 3};
    RtInt zeroLoops[1] = {0};
    RtInt oneLoop[1] = {1};
    // Two loops of 2147483647 vertices each: their sum does not fit in an RtInt, which gives the
    // RIE_LIMIT case rather than a range error.
    RtInt bigLoops[2] = {0x7fffffff, 0x7fffffff};
    // Eight knots, enough for either direction of the NuPatch cases.
    RtFloat knots[8] = {0, 0, 0, 1, 1, 1, 1, 1};
    RtFloat cs[12] = {};
    RtInt faces[1] = {3};
    RtToken tag[1] = {"crease"};
    // A tag with -1 integer arguments and 0 floats; the negative count is what gets refused.
    RtInt badArgs[2] = {-1, 0};
    // Each case names the expected error code and the full message text.
    const struct {
        const char* name;
        std::function<void()> call;
        int code;
        const char* message;
    } CASES[] = {
        {"polygonTwoVertices", [&] { RiPolygon(2, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPolygon: bad vertex count 2"},
        {"polygonNegative", [&] { RiPolygon(-1, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPolygon: bad vertex count -1"},
        {"polygonWithoutP", [&] { RiPolygon(4, "Cs", cs, RI_NULL); }, RIE_MISSINGDATA,
         "\"P\" parameter needed for polygon."},
        {"polygonWithPwOnly", [&] { RiPolygon(4, "Pw", P, RI_NULL); }, RIE_MISSINGDATA,
         "\"P\" parameter needed for polygon."},
        {"generalPolygonNoLoops", [&] { RiGeneralPolygon(0, three, "P", P, RI_NULL); }, RIE_RANGE,
         "RiGeneralPolygon: bad loop count 0"},
        {"generalPolygonNegativeLoop", [&] { RiGeneralPolygon(2, negative, "P", P, RI_NULL); },
         RIE_RANGE, "RiGeneralPolygon: bad loop vertex count -3 at 0"},
        {"generalPolygonOverflow", [&] { RiGeneralPolygon(2, bigLoops, "P", P, RI_NULL); },
         RIE_LIMIT, "RiGeneralPolygon: loop vertex count total too large"},
        {"generalPolygonMissingCounts", [&] { RiGeneralPolygon(1, nullptr, "P", P, RI_NULL); },
         RIE_MISSINGDATA, "RiGeneralPolygon: loop vertex count missing"},
        {"pointsPolygonsNegativeCount", [&] { RiPointsPolygons(-1, three, idx, "P", P, RI_NULL); },
         RIE_RANGE, "RiPointsPolygons: bad polygon count -1"},
        {"pointsPolygonsTwoVertices", [&] { RiPointsPolygons(2, two, idx, "P", P, RI_NULL); },
         RIE_RANGE, "RiPointsPolygons: bad vertex count 2 at 0"},
        {"pointsPolygonsNegativeIndex",
         [&] { RiPointsPolygons(2, three, badIdx, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPointsPolygons: bad vertex index -2 at 2"},
        {"pointsPolygonsNoIndices", [&] { RiPointsPolygons(2, three, nullptr, "P", P, RI_NULL); },
         RIE_MISSINGDATA, "RiPointsPolygons: vertex indices missing"},
        {"pointsPolygonsWithoutP", [&] { RiPointsPolygons(2, three, idx, RI_NULL); },
         RIE_MISSINGDATA, "\"P\" parameter needed for points polygon."},
        {"pointsGeneralPolygonsNoLoop",
         [&] { RiPointsGeneralPolygons(1, zeroLoops, three, idx, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPointsGeneralPolygons: bad loop count 0 at 0"},
        {"pointsGeneralPolygonsSmall",
         [&] { RiPointsGeneralPolygons(1, oneLoop, two, idx, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPointsGeneralPolygons: bad vertex count 2 in polygon 0"},
        {"pointsGeneralPolygonsBadIndex",
         [&] { RiPointsGeneralPolygons(1, oneLoop, three, badIdx, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPointsGeneralPolygons: bad vertex index -2 at 2"},
        {"pointsGeneralPolygonsWithoutP",
         [&] { RiPointsGeneralPolygons(1, oneLoop, three, idx, RI_NULL); }, RIE_MISSINGDATA,
         "\"P\" parameter needed for points general polygons."},
        {"patchMeshZero",
         [&] { RiPatchMesh("bilinear", 0, "periodic", 2, "nonperiodic", "P", P, RI_NULL); },
         RIE_RANGE, "RiPatchMesh: bad nu 0"},
        {"patchMeshBicubicSmall",
         [&] { RiPatchMesh("bicubic", 4, "nonperiodic", 3, "nonperiodic", "P", P, RI_NULL); },
         RIE_RANGE, "RiPatchMesh: bad nv 3"},
        {"patchMeshWithoutP",
         [&] { RiPatchMesh("bilinear", 2, "nonperiodic", 2, "nonperiodic", RI_NULL); },
         RIE_MISSINGDATA, "P/Pw/Pz parameter needed."},
        {"nuPatchOrderAboveCount",
         [&] { RiNuPatch(2, 3, knots, 0, 1, 2, 2, knots, 0, 1, "P", P, RI_NULL); }, RIE_RANGE,
         "RiNuPatch: bad orders 3, 2 for 2 by 2 points"},
        {"nuPatchOrderZero",
         [&] { RiNuPatch(2, 2, knots, 0, 1, 2, 0, knots, 0, 1, "P", P, RI_NULL); }, RIE_RANGE,
         "RiNuPatch: bad orders 2, 0 for 2 by 2 points"},
        {"nuPatchTooBig",
         [&] { RiNuPatch(40000, 2, knots, 0, 1, 2, 2, knots, 0, 1, "P", P, RI_NULL); }, RIE_RANGE,
         "RiNuPatch: bad orders 2, 2 for 40000 by 2 points"},
        {"nuPatchNoKnots",
         [&] { RiNuPatch(2, 2, nullptr, 0, 1, 2, 2, knots, 0, 1, "P", P, RI_NULL); },
         RIE_MISSINGDATA, "RiNuPatch: knots missing"},
        {"nuPatchWithoutPosition",
         [&] { RiNuPatch(2, 2, knots, 0, 1, 2, 2, knots, 0, 1, "Cs", cs, RI_NULL); },
         RIE_MISSINGDATA, "NURBS missing P or Pw data"},
        {"curvesNegative", [&] { RiCurves("linear", -1, three, "nonperiodic", "P", P, RI_NULL); },
         RIE_RANGE, "RiCurves: bad curve count -1"},
        {"curvesShortCubic", [&] { RiCurves("cubic", 2, three, "nonperiodic", "P", P, RI_NULL); },
         RIE_RANGE, "RiCurves: bad vertex count 3 at 0"},
        {"pointsNegative", [&] { RiPoints(-5, "P", P, RI_NULL); }, RIE_RANGE,
         "RiPoints: bad point count -5"},
        {"pointsWithoutP", [&] { RiPoints(4, "Cs", cs, RI_NULL); }, RIE_MISSINGDATA,
         "\"P\" parameter needed."},
        {"subdivisionNegativeIndex",
         [&] {
             // The faces count 3 is fine; the refusal comes from the index -2 in the third
             // position.
             RiSubdivisionMesh("catmull-clark", 1, faces, badIdx, 0, nullptr, nullptr, nullptr,
                               nullptr, "P", P, RI_NULL);
         },
         RIE_RANGE, "RiSubdivisionMesh: bad vertex index -2 at 2"},
        {"subdivisionBadTagArguments",
         [&] {
             // One "crease" tag whose argument counts -1, 0 are refused before any values are
             // read.
             RiSubdivisionMesh("catmull-clark", 1, faces, idx, 1, tag, badArgs, nullptr, nullptr,
                               "P", P, RI_NULL);
         },
         RIE_RANGE, "RiSubdivisionMesh: bad argument counts -1, 0 for tag 0"},
        {"subdivisionMissingTags",
         [&] {
             // A tag count of 1 with a null tag array is missing data, not a range error.
             RiSubdivisionMesh("catmull-clark", 1, faces, idx, 1, nullptr, badArgs, nullptr,
                               nullptr, "P", P, RI_NULL);
         },
         RIE_MISSINGDATA, "RiSubdivisionMesh: tags missing"},
    };
    // Both the renderer and the recorder are cleared each time, so expectOnlyError sees only this
    // case's report.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        renderer().clear();
        errors.clear();
        c.call();
        // GoogleTest evaluates the streamed message only when the expectation fails, so calls()[0]
        // is read only when a call was recorded.
        EXPECT_TRUE(renderer().calls().empty()) << renderer().calls()[0].name;
        expectOnlyError(c.code, RIE_ERROR, c.message);
    }
}

// Without the fixture no RiBegin has run and there is no current renderer; the local recorder
// still catches the reports.
TEST(RiGeometryWithoutRenderer, ReportsNotStarted) {
    pavo::testsupport::ErrorRecorder errors;
    RiSphere(1, -1, 1, 360, RI_NULL);
    // RiPatch with no parameters reports RIE_NOTSTARTED, not missing data, so the started check
    // comes first.
    RiPatch("bilinear", RI_NULL);
    RtBound b = {0, 1, 0, 1, 0, 1};
    RiProcedural(nullptr, b, nullptr, nullptr);
    ASSERT_EQ(errors.count(), 3u);
    for (const auto& e : errors.errors()) {
        EXPECT_EQ(e.code, RIE_NOTSTARTED);
        EXPECT_EQ(e.severity, RIE_SEVERE);
    }
}

}  // namespace
