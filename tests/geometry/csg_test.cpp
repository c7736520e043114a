// Solid combinations along a ray through sphere centres.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/transformation.h"
#include "geometry/csg.h"
#include "geometry/quadrics.h"
#include "geometry_test_util.h"
#include "geometry/ray.h"

namespace pavo::geometry {
namespace {

using test::expectDistances;
using test::makeRay;
using test::scaleTranslate;

// An operand: the sphere itself, or a composite over it that traces through its own
// hierarchy (the accelerated form, which keeps only hits within a ray's range).
GeomObject* operand(Sphere* sphere, bool accelerated) {
    if (!accelerated) {
        return sphere;
    }
    setenv("LUMTRACE_CSG_ACCEL", "1", 1);
    auto* node = new CsgNode(OBJ_CSG_PRIMITIVE, sphere);
    unsetenv("LUMTRACE_CSG_ACCEL");
    EXPECT_NE(node->childHierarchy, nullptr);
    return node;
}

// A solid of two spheres on the z axis: radius ra at 0 and radius rb at zb, met by a ray from
// (0, 0, z0) along +z.
std::vector<float> hitsOf(int16_t type, float ra, float rb, float zb, float z0 = -10,
                          bool accelerated = false) {
    GeomObject* a = operand(new Sphere(ra, -ra, ra, 360), accelerated);
    GeomObject* b =
        operand(new Sphere(rb, -rb, rb, 360, nullptr, scaleTranslate(1, 0, 0, zb)), accelerated);
    a->next = b;
    CsgNode node(type, a);
    HitList hits = node.intersect(makeRay(0, 0, z0, 0, 0, 1));
    std::vector<float> out;
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) {
        EXPECT_EQ(sv->skipLastObject, 1);
        out.push_back(sv->distance);
    }
    hits.clear();
    return out;
}

TEST(Csg, CombinationsAlongARay) {
    const struct {
        const char* name;
        int16_t type;
        float ra, rb, zb, z0;
        std::vector<float> want;
    } CASES[] = {
        // B inside A: all four crossings bound the A-and-not-B region
        {"differenceNested", OBJ_CSG_DIFFERENCE, 2, 1, 0, -10, {8, 9, 11, 12}},
        // B off the ray's path: A's hits unchanged
        {"differenceMissed", OBJ_CSG_DIFFERENCE, 1, 1, 50, -10, {9, 11}},
        // overlapping spheres: the inner entry and exit drop out of a union
        {"unionOverlap", OBJ_CSG_UNION, 1, 1, 1, -10, {9, 12}},
        {"intersectionOverlap", OBJ_CSG_INTERSECTION, 1, 1, 1, -10, {10, 11}},
        // one operand missed: nothing
        {"intersectionMissed", OBJ_CSG_INTERSECTION, 1, 1, 50, -10, {}},
        {"primitiveKeepsAll", OBJ_CSG_PRIMITIVE, 1, 1, 1, -10, {9, 10, 11, 12}},
        // two equal spheres: the hits coincide, B's first; a union keeps the outer two
        {"unionEqualDistances", OBJ_CSG_UNION, 1, 1, 0, -10, {9, 11}},
        // Rays starting inside an operand, as a shadow or reflection ray leaving the solid:
        // in the shell of A minus B, the ray enters B, leaves it, then leaves A
        {"differenceFromInsideTheShell", OBJ_CSG_DIFFERENCE, 2, 1, 0, -1.5f, {0.5f, 2.5f, 3.5f}},
        // inside B (the hollow): the shell ahead is entered and left
        {"differenceFromTheHollow", OBJ_CSG_DIFFERENCE, 2, 1, 0, 0, {1, 2}},
        // inside both overlapping spheres: only the far exit of the union
        {"unionFromInsideBoth", OBJ_CSG_UNION, 1, 1, 1, 0.5f, {1.5f}},
        // inside A only: the intersection is entered at B and left at A
        {"intersectionFromInsideOne", OBJ_CSG_INTERSECTION, 1, 1, 1, -0.5f, {0.5f, 1.5f}},
        // origin beyond the solid: nothing ahead
        {"differenceBehind", OBJ_CSG_DIFFERENCE, 2, 1, 0, 5, {}},
    };
    for (bool accelerated : {false, true}) {
        for (const auto& c : CASES) {
            SCOPED_TRACE(std::string(c.name) + (accelerated ? " through hierarchies" : ""));
            expectDistances(hitsOf(c.type, c.ra, c.rb, c.zb, c.z0, accelerated), c.want);
        }
    }
}

TEST(Csg, CompositeThroughItsHierarchyKeepsTheSameHits) {
    const auto direct = [] {
        auto* a = new Sphere(1, -1, 1, 360);
        a->next = new Sphere(1, -1, 1, 360, nullptr, scaleTranslate(1, 0, 0, 1));
        CsgNode node(OBJ_CSG_PRIMITIVE, a);
        EXPECT_EQ(node.childHierarchy, nullptr);
        HitList hits = node.intersect(makeRay(0, 0, -10, 0, 0, 1));
        std::vector<float> out;
        for (ShaderVars* sv = hits.head; sv; sv = sv->next) out.push_back(sv->distance);
        hits.clear();
        return out;
    }();
    setenv("LUMTRACE_CSG_ACCEL", "", 1);  // any value switches it on
    auto* a = new Sphere(1, -1, 1, 360);
    a->next = new Sphere(1, -1, 1, 360, nullptr, scaleTranslate(1, 0, 0, 1));
    CsgNode node(OBJ_CSG_PRIMITIVE, a);
    unsetenv("LUMTRACE_CSG_ACCEL");
    ASSERT_NE(node.childHierarchy, nullptr);
    HitList hits = node.intersect(makeRay(0, 0, -10, 0, 0, 1));
    std::vector<float> got;
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) got.push_back(sv->distance);
    hits.clear();
    expectDistances(got, direct);
}

// A shadow ray leaving a point inside the solid keeps only the crossings within its range.
TEST(Csg, ShadowRayFromInsideCutsToItsRange) {
    auto* a = new Sphere(2, -2, 2, 360);
    a->next = new Sphere(1, -1, 1, 360);
    CsgNode node(OBJ_CSG_DIFFERENCE, a);
    raytrace::Ray ray = makeRay(0, 0, -1.5f, 0, 0, 1);
    ray.shadowFlag = 1;
    ray.tmin = 0.6f;  // past the entry into the hollow
    ray.tmax = 3;     // short of leaving A
    HitList hits = node.intersect(ray);
    std::vector<float> got;
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) got.push_back(sv->distance);
    hits.clear();
    expectDistances(got, {2.5f});
}

}  // namespace
}  // namespace pavo::geometry
