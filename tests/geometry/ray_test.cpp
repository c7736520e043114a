// The ray core geometry relies on: object-space copies, box tests, and the random services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "frontend/transformation.h"
#include "geometry/hierarchy.h"
#include "geometry/quadrics.h"
#include "geometry_test_util.h"
#include "raytrace/random.h"
#include "raytrace/ray.h"

namespace pavo::geometry {
namespace {

using raytrace::Ray;
using test::makeRay;
using test::scaleTranslate;

TEST(Ray, SetNormalisesAndResets) {
    Ray r = makeRay(1, 2, 3, 0, 0, 5);
    EXPECT_EQ(r.direction[2], 1);
    EXPECT_EQ(r.tmin, 1e-10f);
    EXPECT_EQ(r.tmax, 1e38f);
    EXPECT_EQ(r.distanceScale, 1);
    EXPECT_EQ(r.isCamera, 1);
    EXPECT_EQ(r.sampleValue, 0.5f);
}

TEST(Ray, TransformedPrimitiveHitsInWorldUnits) {
    auto* sphere = new Sphere(1, -1, 1, 360, nullptr, scaleTranslate(2, 5, 0, 0));
    EXPECT_NEAR(sphere->worldBound[0], 3, 0.01);
    EXPECT_NEAR(sphere->worldBound[1], 7, 0.01);
    Ray ray = makeRay(5, 0, -10, 0, 0, 1);
    HitList hits = ray.intersectObject(sphere);
    ASSERT_EQ(hits.count, 2);
    EXPECT_NEAR(hits.head->distance, 8, 1e-4);
    EXPECT_NEAR(hits.tail->distance, 12, 1e-4);
    ShaderVars* h = hits.head;
    h->neededGlobals = 0;
    sphere->completeHit(h);
    float len = std::sqrt(h->Ng[0] * h->Ng[0] + h->Ng[1] * h->Ng[1] + h->Ng[2] * h->Ng[2]);
    EXPECT_NEAR(h->Ng[2] / len, -1, 1e-5);  // world-space normal faces the ray
    hits.clear();
    {
        // through a hierarchy the same distances come back
        HierarchyNode root(HIER_ALL, sphere);
        HitList all = ray.findAllHits(&root);
        EXPECT_EQ(all.count, 2);
        if (all.count > 0) {
            EXPECT_NEAR(all.head->distance, 8, 1e-4);
        }
        all.clear();
    }
    delete sphere;
}

TEST(Ray, BoxSlabs) {
    const float box[6] = {-1, 1, -1, 1, -1, 1};
    float n, f;
    const struct {
        const char* name;
        Ray ray;
        int hit;
        float nearD, farD;
    } CASES[] = {
        {"through", makeRay(-5, 0, 0, 1, 0, 0), 1, 4, 6},
        {"parallelOutside", makeRay(-5, 2, 0, 1, 0, 0), 0, 0, 0},
        {"parallelInside", makeRay(-5, 0.5f, 0.5f, 1, 0, 0), 1, 4, 6},
        {"fromInside", makeRay(0, 0, 0, 0, 0, 1), 1, -1, 1},
        {"behind", makeRay(5, 0, 0, 1, 0, 0), 1, -6, -4},
        {"diagonalMiss", makeRay(-5, 3, 0, 1, 0, 0.1f), 0, 0, 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.ray.hitsBox(box, &n, &f), c.hit);
        if (c.hit) {
            EXPECT_NEAR(n, c.nearD, 1e-5);
            EXPECT_NEAR(f, c.farD, 1e-5);
        }
    }
    EXPECT_EQ(makeRay(5, 0, 0, 1, 0, 0).hitsBoxAhead(box), 0);  // wholly behind
    const float nanBox[6] = {NAN, 1, -1, 1, -1, 1};
    EXPECT_EQ(makeRay(-5, 0, 0, 1, 0, 0).hitsBox(nanBox, &n, &f), 0);
}

TEST(Random, ReproducibleAndInRange) {
    raytrace::seedRandom(5234);
    std::vector<float> a;
    for (int i = 0; i < 1000; ++i) a.push_back(raytrace::randomUniform());
    raytrace::seedRandom(5234);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(raytrace::randomUniform(), a[size_t(i)]);
    for (float v : a) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    double mean = 0;
    for (float v : a) mean += v;
    EXPECT_NEAR(mean / a.size(), 0.5, 0.05);
}

TEST(Random, PermutedIndexIsAPermutation) {
    EXPECT_EQ(raytrace::permutedIndex(5, 1, 3), 0);
    for (int n : {2, 7, 64, 20000}) {
        for (int seed : {0, 17, -5}) {
            std::vector<int> seen;
            for (int i = 0; i < n; ++i) seen.push_back(raytrace::permutedIndex(i, n, seed));
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < n; ++i) ASSERT_EQ(seen[size_t(i)], i) << "n " << n;
        }
    }
    // the same seed picks the same permutation
    EXPECT_EQ(raytrace::permutedIndex(3, 16, 42), raytrace::permutedIndex(3, 16, 42));
    int v = raytrace::permutedIndex(-3, 16, 42);  // never outside 0..n-1
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 16);
}

TEST(Random, ConeDirectionsStayInTheCone) {
    const float axis[3] = {0, 0.6f, 0.8f};
    float half = 0.3f;
    for (int i = 0; i < 64; ++i) {
        float d[3];
        raytrace::sampleConeDirection(i, 64, 9, axis, half, d);
        float c = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1, 1e-5);
        EXPECT_GE(c, std::cos(half) - 1e-5);
    }
    // an axis along (1,1,1) still samples (the frame falls back to another axis)
    const float diag[3] = {0.57735f, 0.57735f, 0.57735f};
    float d[3];
    raytrace::sampleConeDirection(0, 1, 1, diag, 0.5f, d);
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1, 1e-4);
}

TEST(AreaSamples, SphereAndCylinderSamplesLieOnTheSurface) {
    Sphere s(1, -1, 1, 360);
    Cylinder c(1, -1, 1, 360);
    const float froms[][3] = {{0, 0, 5}, {3, 0, 0}, {0.2f, 0, 0}};
    for (const auto& from : froms) {
        for (int i = 0; i < 8; ++i) {
            ShaderVars* hit = newShaderVars();
            hit->init(&s, 0, 0);
            hit->neededGlobals = 0;
            float w = s.stratifiedPoint(from, i, 8, 0, hit);
            EXPECT_TRUE(std::isfinite(w));
            EXPECT_GE(w, 0);
            float r =
                std::sqrt(hit->P[0] * hit->P[0] + hit->P[1] * hit->P[1] + hit->P[2] * hit->P[2]);
            EXPECT_NEAR(r, 1, 1e-3);
            hit->free();

            hit = newShaderVars();
            hit->init(&c, 0, 0);
            hit->neededGlobals = 0;
            w = c.stratifiedPoint(from, i, 8, 0, hit);
            EXPECT_TRUE(std::isfinite(w));
            EXPECT_NEAR(std::sqrt(hit->P[0] * hit->P[0] + hit->P[1] * hit->P[1]), 1, 1e-3);
            EXPECT_GE(hit->P[2], -1 - 1e-4);
            EXPECT_LE(hit->P[2], 1 + 1e-4);
            hit->free();
        }
    }
}

TEST(AreaSamples, CylinderLevelWithItsMiddleUsesTheStableForm) {
    // From (3, 0, 0) the distances to both ends are equal (k = 0); heights must stay finite and
    // within the cylinder.
    Cylinder c(1, -1, 1, 360);
    const float from[3] = {3, 0, 0};
    for (int i = 0; i < 16; ++i) {
        ShaderVars* hit = newShaderVars();
        hit->init(&c, 0, 0);
        hit->neededGlobals = 0;
        float w = c.stratifiedPoint(from, i, 16, 0, hit);
        EXPECT_TRUE(std::isfinite(w));
        EXPECT_GT(w, 0);
        EXPECT_TRUE(std::isfinite(hit->P[2]));
        hit->free();
    }
}

TEST(AreaSamples, QuadricCompletionOfASampleUsesItsAngle) {
    // The disk's sample at (u, v) must come back with the same u after completion.
    Disk d(0, 2, 180);
    const float from[3] = {0, 0, 5};
    ShaderVars* hit = newShaderVars();
    hit->init(&d, 0, 0);
    hit->neededGlobals = 0;
    d.stratifiedPoint(from, 0, 1, 0, hit);
    float q[3];
    d.evalP(hit->u, hit->v, q);
    EXPECT_NEAR(q[0], hit->P[0], 1e-4);
    EXPECT_NEAR(q[1], hit->P[1], 1e-4);
    EXPECT_GE(hit->P[1], -1e-4);  // thetamax 180: the upper half only
    hit->free();
}

}  // namespace
}  // namespace pavo::geometry
