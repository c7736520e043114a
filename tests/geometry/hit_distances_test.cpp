// Distance-only intersection (what shadow rays use for opaque casters): for every primitive
// that has it, the distances must be the hit list's exactly (count, values bit for bit, order)
// and the counters must move alike; the others answer -1 and count nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/gstate.h"
#include "geometry/polygon.h"
#include "geometry/quadrics.h"
#include "geometry/torus.h"
#include "geometry/triangle.h"
#include "geometry_test_util.h"
#include "geometry/ray.h"

namespace pavo::geometry {
namespace {

using raytrace::Ray;
using test::makeRay;
using test::scaleTranslate;

struct Shape {
    std::string name;
    std::unique_ptr<Gprim> prim;
};

std::unique_ptr<float[]> floats(std::initializer_list<float> values) {
    auto out = std::make_unique<float[]>(values.size());
    std::copy(values.begin(), values.end(), out.get());
    return out;
}

// Every primitive kind with a distance test, full and partial sweeps, placed by `tr` (null:
// the identity; a scale makes the object-space distances differ from the world's).
std::vector<Shape> shapesWithTest(bool scaled) {
    auto tr = [&] { return scaled ? scaleTranslate(1.7f, 0.3f, -0.2f, 0.5f) : nullptr; };
    std::vector<Shape> s;
    s.push_back({"sphere", std::make_unique<Sphere>(1, -1, 1, 360, nullptr, tr())});
    s.push_back({"sphere part", std::make_unique<Sphere>(1, -0.5f, 0.8f, 200, nullptr, tr())});
    s.push_back({"sphere inverted", std::make_unique<Sphere>(-1, -1, 1, -270, nullptr, tr())});
    s.push_back({"cone", std::make_unique<Cone>(2, 1, 360, nullptr, tr())});
    s.push_back({"cone part", std::make_unique<Cone>(2, 1, 100, nullptr, tr())});
    s.push_back({"cylinder", std::make_unique<Cylinder>(1, -1, 1, 360, nullptr, tr())});
    s.push_back({"cylinder part", std::make_unique<Cylinder>(1, 1, -1, 250, nullptr, tr())});
    s.push_back({"disk", std::make_unique<Disk>(0.2f, 1, 360, 0, nullptr, tr())});
    s.push_back({"disk ring part", std::make_unique<Disk>(0.2f, 1, 120, 0.4f, nullptr, tr())});
    s.push_back({"paraboloid", std::make_unique<Paraboloid>(1, 0, 2, 360, nullptr, tr())});
    s.push_back({"paraboloid part", std::make_unique<Paraboloid>(1, 0.5f, 2, 300, nullptr, tr())});
    const float p1[3] = {0.5f, 0, -1}, p2[3] = {1, 0.3f, 1};
    s.push_back({"hyperboloid", std::make_unique<Hyperboloid>(p1, p2, 360, nullptr, tr())});
    s.push_back({"hyperboloid part", std::make_unique<Hyperboloid>(p1, p2, -230, nullptr, tr())});
    s.push_back({"polygon", std::make_unique<Polygon>(
                                4, floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}), nullptr,
                                nullptr, tr())});
    s.push_back({"polygon slanted", std::make_unique<Polygon>(
                                        5, floats({-1, -1, -1, 1, -1, 0, 1.5f, 0, 0.5f, 1, 1, 1,
                                                   -1, 1, 0}),
                                        nullptr, nullptr, tr())});
    s.push_back({"general polygon", std::make_unique<GeneralPolygon>(
                                        std::vector<int32_t>{4, 4},
                                        floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0,  //
                                                -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0,
                                                -0.5f, 0.5f, 0}),
                                        nullptr, nullptr, tr())});
    const float tri[9] = {-1, -1, 0.2f, 1, -0.5f, 0, 0, 1, -0.3f};
    s.push_back({"triangle", std::make_unique<Triangle>(tri, nullptr, nullptr, tr())});
    return s;
}

// Rays that meet the shapes' surfaces at their edges and tangents, along axes, from the
// surface itself, from behind, and ones that hold NaN.
std::vector<Ray> tableRays() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float rays[][6] = {
        {0, 0, -5, 0, 0, 1},        {0, 0, 5, 0, 0, -1},      {0.3f, 0.2f, -4, 0, 0, 1},
        {1, 0, -5, 0, 0, 1},        {-1, -1, -3, 0, 0, 1},    {1, 1, 3, 0, 0, -1},
        {0.5f, 0.5f, -2, 0, 0, 1},  {0, -5, 0, 0, 1, 0},      {-5, 0, 0.5f, 1, 0, 0},
        {-5, 1, 0, 1, 0, 0},        {0, 0, 0, 1, 0, 0},       {1, 0, 0, 1, 0, 0},
        {1, 0, 0, -1, 0, 0},        {0, 0, 1, 0, 0, 1},       {0, 0, -1, 0, 0, -1},
        {0, 0, 0.2f, 1, 1, 0},      {2, 2, 2, -1, -1, -1},    {-3, 0.1f, -0.2f, 1, 0.01f, 0},
        {0, 0, -5, 1e-11f, 0, 1},   {0, 0, 2, 0, 0, -1},      {0.99f, 0, -5, 0, 0, 1},
        {nan, 0, -5, 0, 0, 1},      {0, 0, -5, nan, 0, 1},    {0, 0, -5, 0, 0, 1e-20f},
    };
    std::vector<Ray> out;
    for (const auto& r : rays) {
        out.push_back(makeRay(r[0], r[1], r[2], r[3], r[4], r[5]));
    }
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> pos(-3, 3), dir(-1, 1);
    for (int i = 0; i < 1500; ++i) {
        out.push_back(makeRay(pos(rng), pos(rng), pos(rng), dir(rng), dir(rng), dir(rng)));
        // Aimed at a point near the shapes, so that most of them are hit.
        const float o[3] = {pos(rng), pos(rng), pos(rng)};
        const float at[3] = {dir(rng), dir(rng), dir(rng)};
        out.push_back(makeRay(o[0], o[1], o[2], at[0] - o[0], at[1] - o[1], at[2] - o[2]));
    }
    return out;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One world ray against one object: the list and the distances from the same object-space
// copy, with the counters each moves. Returns the number of hits.
int expectSameHits(GeomObject* object, const Ray& world, const std::string& what) {
    Ray local;
    world.toObjectSpace(static_cast<Gprim*>(object)->objectToWorld, local);
    RayCounters& c = rayCounters();
    const RayCounters before = c;
    HitList hits = world.intersectLocal(object, local);
    const RayCounters afterList = c;
    float d[2] = {-7, -7};
    const int n = world.hitDistancesLocal(object, local, d);
    EXPECT_EQ(n, hits.count) << what;
    EXPECT_EQ(c.intersectionTests - afterList.intersectionTests,
              afterList.intersectionTests - before.intersectionTests)
        << what;
    EXPECT_EQ(c.intersectionHits - afterList.intersectionHits,
              afterList.intersectionHits - before.intersectionHits)
        << what;
    int i = 0;
    for (ShaderVars* h = hits.head; h && i < 2; h = h->next, ++i) {
        EXPECT_TRUE(sameBits(h->distance, d[i])) << what << " hit " << i << ": " << h->distance
                                                 << " against " << d[i];
    }
    hits.clear();
    return n;
}

TEST(HitDistances, AgreeWithTheHitListForEveryPrimitiveWithTheTest) {
    const std::vector<Ray> rays = tableRays();
    for (bool scaled : {false, true}) {
        for (Shape& s : shapesWithTest(scaled)) {
            int hitRays = 0;
            for (size_t r = 0; r < rays.size(); ++r) {
                std::ostringstream what;
                what << s.name << (scaled ? " scaled" : "") << ", ray " << r;
                hitRays += expectSameHits(s.prim.get(), rays[r], what.str()) > 0;
            }
            // The table reaches every shape (most rays do not).
            EXPECT_GT(hitRays, 50) << s.name;
        }
    }
}

TEST(HitDistances, TwoHitsComeInTheListsOrderWhateverTheirSigns) {
    // Through a unit sphere from inside, from outside, from behind and from the surface: one
    // root behind the origin or both, sorted as the list sorts them.
    Sphere sphere(1, -1, 1, 360);
    const float starts[][3] = {{0, 0, 0}, {0, 0, -3}, {0, 0, 3}, {0, 0, -1}};
    for (const auto& o : starts) {
        const Ray ray = makeRay(o[0], o[1], o[2], 0, 0, 1);
        float d[2];
        const int n = ray.hitDistancesLocal(&sphere, ray, d);
        ASSERT_EQ(n, 2) << o[2];
        EXPECT_LE(d[0], d[1]) << o[2];
        EXPECT_FLOAT_EQ(d[0], -1 - o[2]);
        EXPECT_FLOAT_EQ(d[1], 1 - o[2]);
    }
}

TEST(HitDistances, ObjectsWithoutTheTestAnswerMinusOneAndCountNothing) {
    std::vector<std::unique_ptr<Gprim>> others;
    others.push_back(std::make_unique<Torus>(1, 0.3f, 0, 360, 360));
    // Displaced shapes are met through their diced grids.
    auto displaced = std::make_unique<Sphere>(1, -1, 1, 360);
    displaced->flags |= DISPLACED;
    others.push_back(std::move(displaced));
    auto displacedPolygon = std::make_unique<Polygon>(
        4, floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}));
    displacedPolygon->flags |= DISPLACED;
    others.push_back(std::move(displacedPolygon));
    const Ray ray = makeRay(0.2f, 0.1f, -5, 0, 0, 1);
    for (auto& o : others) {
        const RayCounters before = rayCounters();
        float d[2];
        EXPECT_EQ(ray.hitDistancesLocal(o.get(), ray, d), -1) << o->type;
        EXPECT_EQ(rayCounters().intersectionTests, before.intersectionTests);
        EXPECT_EQ(rayCounters().intersectionHits, before.intersectionHits);
    }
}

TEST(HitDistances, SampleVisibilityHidesAsTheHitListDoes) {
    frontend::GStateRef attrs(new frontend::GState);
    attrs->sampleVisibility[0] = 0.25f;
    attrs->sampleVisibility[1] = 0.5f;
    Sphere sphere(1, -1, 1, 360, attrs.get());
    sphere.flags |= SAMPLE_VISIBILITY;
    // Below, at and inside, and at the open end of the interval.
    for (float sample : {0.1f, 0.25f, 0.4f, 0.5f}) {
        Ray ray = makeRay(0, 0, -5, 0, 0, 1);
        ray.sampleValue = sample;
        std::ostringstream what;
        what << "sample " << sample;
        expectSameHits(&sphere, ray, what.str());
        float d[2];
        EXPECT_EQ(ray.hitDistancesLocal(&sphere, ray, d), sample >= 0.25f && sample < 0.5f ? 2 : 0)
            << sample;
    }
}

}  // namespace
}  // namespace pavo::geometry
