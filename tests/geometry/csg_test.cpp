// Solid combinations along a ray through sphere centres.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/transformation.h"
#include "geometry/csg.h"
#include "geometry/quadrics.h"
#include "geometry_test_util.h"
#include "raytrace/ray.h"

namespace pavo::geometry {
namespace {

using test::expectDistances;
using test::makeRay;
using test::scaleTranslate;

// A solid of two spheres on the z axis: radius ra at 0 and radius rb at zb.
std::vector<float> hitsOf(int16_t type, float ra, float rb, float zb) {
    auto* a = new Sphere(ra, -ra, ra, 360);
    auto* b = new Sphere(rb, -rb, rb, 360, nullptr, scaleTranslate(1, 0, 0, zb));
    a->next = b;
    CsgNode node(type, a);
    HitList hits = node.intersect(makeRay(0, 0, -10, 0, 0, 1));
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
        float ra, rb, zb;
        std::vector<float> want;
    } CASES[] = {
        // B inside A: all four crossings bound the A-and-not-B region
        {"differenceNested", OBJ_CSG_DIFFERENCE, 2, 1, 0, {8, 9, 11, 12}},
        // B off the ray's path: A's hits unchanged
        {"differenceMissed", OBJ_CSG_DIFFERENCE, 1, 1, 50, {9, 11}},
        // overlapping spheres: the inner entry and exit drop out of a union
        {"unionOverlap", OBJ_CSG_UNION, 1, 1, 1, {9, 12}},
        {"intersectionOverlap", OBJ_CSG_INTERSECTION, 1, 1, 1, {10, 11}},
        // one operand missed: nothing
        {"intersectionMissed", OBJ_CSG_INTERSECTION, 1, 1, 50, {}},
        {"primitiveKeepsAll", OBJ_CSG_PRIMITIVE, 1, 1, 1, {9, 10, 11, 12}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        expectDistances(hitsOf(c.type, c.ra, c.rb, c.zb), c.want);
    }
}

TEST(Csg, EqualDistancesTakeTheSecondOperandFirst) {
    // Two equal spheres: hits coincide; a union keeps the outer crossings only.
    expectDistances(hitsOf(OBJ_CSG_UNION, 1, 1, 0), {9, 11});
}

}  // namespace
}  // namespace pavo::geometry
