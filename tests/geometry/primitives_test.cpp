// Analytic intersection and completion tests of the primitives, in object space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "geometry/polygon.h"
#include "geometry/quadrics.h"
#include "frontend/transformation.h"
#include "geometry/bounds.h"
#include "geometry/triangle.h"
#include "geometry/xform.h"
#include "geometry_test_util.h"
#include "geometry/ray.h"

namespace pavo::geometry {
namespace {

using raytrace::Ray;
using test::expectDistances;
using test::hitDistances;
using test::makeRay;

// The nearest hit, completed; the caller frees it.
ShaderVars* nearestCompleted(GeomObject& obj, const Ray& ray, int32_t needed = 0) {
    // The head of this list is taken as the nearest hit, so the list from intersectObject is
    // relied on to come nearest first (unlike the raw Sphere::intersect list checked in the next
    // test).
    HitList hits = ray.intersectObject(&obj);
    if (hits.empty())
        return nullptr;
    // Unlink the head before clearing, so that clear() frees only the other records and this one
    // survives for the caller.
    ShaderVars* h = hits.head;
    hits.head = h->next;
    --hits.count;
    // An emptied list must also lose its tail, or clear() would still see the unlinked record
    // through it.
    if (hits.count == 0)
        hits.tail = nullptr;
    hits.clear();
    // Cut the link into the freed list, so the returned record stands alone and free() on it
    // touches nothing else.
    h->next = nullptr;
    // completeHit runs after neededGlobals is set; callers that check s, t and their derivatives
    // pass 0x10.
    h->neededGlobals = needed;
    obj.completeHit(h);
    return h;
}

// From z = -5 along +z the unit sphere is met at z = -1 (distance 4) and z = 1 (distance 6): the
// raw list holds them unsorted, 6 at the head.
TEST(Sphere, RawListHasTheFartherRootFirst) {
    Sphere s(1, -1, 1, 360);
    Ray r = makeRay(0, 0, -5, 0, 0, 1);
    HitList hits = s.intersect(r);
    ASSERT_EQ(hits.count, 2);
    EXPECT_NEAR(hits.head->distance, 6, 1e-5);
    EXPECT_NEAR(hits.tail->distance, 4, 1e-5);
    hits.clear();
}

// Each case pairs an object and a ray with the distances expected in front of the origin, in
// order; an empty list means a miss.
TEST(Quadrics, IntersectionTable) {
    struct Case {
        const char* name;
        std::unique_ptr<GeomObject> obj;
        Ray ray;
        std::vector<float> distances;
    };
    const float hp1[3] = {1, 0, 0}, hp2[3] = {1, 0, 1};
    const float cp1[3] = {1, 0, 0}, cp2[3] = {2, 0, 1};
    std::vector<Case> cases;
    // A ray through the centre from z = -5 meets z = -1 and z = 1, at 4 and 6.
    cases.push_back({"sphereThroughCentre",
                     std::make_unique<Sphere>(1, -1, 1, 360),
                     makeRay(0, 0, -5, 0, 0, 1),
                     {4, 6}});
    // A ray grazing x = 1 touches the sphere at one point and must list nothing.
    cases.push_back(
        {"sphereTangent", std::make_unique<Sphere>(1, -1, 1, 360), makeRay(1, -5, 0, 0, 1, 0), {}});
    // From a point on the surface, a ray going outward lists nothing, while one going inward lists
    // its own start at 0 and the far side at 2.
    cases.push_back({"sphereOnSurfaceOutward",
                     std::make_unique<Sphere>(1, -1, 1, 360),
                     makeRay(0, 0, 1, 0, 0, 1),
                     {}});
    cases.push_back({"sphereOnSurfaceInward",
                     std::make_unique<Sphere>(1, -1, 1, 360),
                     makeRay(0, 0, 1, 0, 0, -1),
                     {0, 2}});
    // With z clipped to -0.5..0.5 the axial ray's roots at z = ±1 both lie outside the range,
    // while a ray crossing at z = 0 keeps both.
    cases.push_back({"sphereZClipped",
                     std::make_unique<Sphere>(1, -0.5f, 0.5f, 360),
                     makeRay(0, 0, -5, 0, 0, 1),
                     {}});
    cases.push_back({"sphereZClipKeepsSide",
                     std::make_unique<Sphere>(1, -0.5f, 0.5f, 360),
                     makeRay(-5, 0, 0, 1, 0, 0),
                     {4, 6}});
    // A 180-degree sweep keeps the y >= 0 half: from y = -5 only the far side y = 1 (distance 6)
    // remains, and from y = 5 only the near side at 4.
    cases.push_back({"sphereHalfSweep",
                     std::make_unique<Sphere>(1, -1, 1, 180),
                     makeRay(0, -5, 0, 0, 1, 0),
                     {6}});
    cases.push_back({"sphereHalfSweepAcross",
                     std::make_unique<Sphere>(1, -1, 1, 180),
                     makeRay(0, 5, 0, 0, -1, 0),
                     {4}});
    cases.push_back({"cylinderSide",
                     std::make_unique<Cylinder>(1, -1, 1, 360),
                     makeRay(-5, 0, 0, 1, 0, 0),
                     {4, 6}});
    // A ray along the axis never meets the side wall; one at z = 2 lies above the -1..1 range.
    cases.push_back({"cylinderAlongAxis",
                     std::make_unique<Cylinder>(1, -1, 1, 360),
                     makeRay(0, 0, -5, 0, 0, 1),
                     {}});
    cases.push_back({"cylinderAboveRange",
                     std::make_unique<Cylinder>(1, -1, 1, 360),
                     makeRay(-5, 0, 2, 1, 0, 0),
                     {}});
    // The cone of height 2 and radius 1 has radius 0.5 at z = 1, so a ray from x = -5 meets it at
    // x = ±0.5: 4.5 and 5.5.
    cases.push_back(
        {"coneSide", std::make_unique<Cone>(2, 1, 360), makeRay(-5, 0, 1, 1, 0, 0), {4.5f, 5.5f}});
    // Disk at height 1 of radius 2: the ray from z = -4 reaches it after 5.
    cases.push_back(
        {"diskFace", std::make_unique<Disk>(1, 2, 360), makeRay(0.5f, 0, -4, 0, 0, 1), {5}});
    cases.push_back(
        {"diskParallel", std::make_unique<Disk>(1, 2, 360), makeRay(-5, 0, 1, 1, 0, 0), {}});
    // Inner radius 1: x = 0.5 falls in the hole, x = 1.5 on the ring, and x = 2, the outer rim
    // itself, still counts as a hit.
    cases.push_back(
        {"annulusHole", std::make_unique<Disk>(0, 2, 360, 1), makeRay(0.5f, 0, -4, 0, 0, 1), {}});
    cases.push_back(
        {"annulusRing", std::make_unique<Disk>(0, 2, 360, 1), makeRay(1.5f, 0, -4, 0, 0, 1), {4}});
    cases.push_back(
        {"annulusOuterRim", std::make_unique<Disk>(0, 2, 360, 1), makeRay(2, 0, -4, 0, 0, 1), {4}});
    // Both generating points lie at radius 1, so the hyperboloid is a cylinder. The cone case runs
    // from radius 1 to 2, giving radius 1.5 at z = 0.5 and hits at 3.5 and 6.5.
    cases.push_back({"hyperboloidAsCylinder",
                     std::make_unique<Hyperboloid>(hp1, hp2, 360),
                     makeRay(-5, 0, 0.5f, 1, 0, 0),
                     {4, 6}});
    cases.push_back({"hyperboloidCone",
                     std::make_unique<Hyperboloid>(cp1, cp2, 360),
                     makeRay(-5, 0, 0.5f, 1, 0, 0),
                     {3.5f, 6.5f}});
    // Radius 1 at z = 1 gives r² = z: the axial ray meets the vertex at z = 0 (distance 5), and at
    // z = 0.25 the radius is 0.5, giving 4.5 and 5.5.
    cases.push_back({"paraboloidAxis",
                     std::make_unique<Paraboloid>(1, 0, 1, 360),
                     makeRay(0, 0, -5, 0, 0, 1),
                     {5}});
    cases.push_back({"paraboloidSide",
                     std::make_unique<Paraboloid>(1, 0, 1, 360),
                     makeRay(-5, 0, 0.25f, 1, 0, 0),
                     {4.5f, 5.5f}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound is recomputed from the object's parameters before the ray is traced against
        // it.
        static_cast<Gprim*>(c.obj.get())->refreshBounds();
        expectDistances(hitDistances(*c.obj, c.ray), c.distances);
    }
}

// A negative sweep turns the sphere inside out and covers angles from 0 down to -90 degrees; the
// first ray comes in from the -45-degree direction.
TEST(Sphere, NegativeSweepAndRadius) {
    Sphere s(1, -1, 1, -90);
    EXPECT_TRUE(s.flags & INSIDE_OUT);
    // phi = -45 degrees passes and maps to u = 0.5
    const float k = std::sqrt(0.5f);
    // Aimed at the centre from distance 5, it meets the unit sphere after 4; -45 over a -90 sweep
    // gives u = 0.5.
    ShaderVars* h = nearestCompleted(s, makeRay(5 * k, -5 * k, 0, -k, k, 0));
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->u, 0.5f, 1e-5);
    EXPECT_NEAR(h->distance, 4, 1e-4);
    // inside-out: the normal points toward the centre
    EXPECT_LT(h->Ng[0], 0);
    h->free();
    // phi = +45 degrees fails the negative sweep
    EXPECT_TRUE(hitDistances(s, makeRay(5 * k, 5 * k, 0, -k, -k, 0)).empty());

    // This ray runs along -x near y = 0, so the near root (x ≈ 1, distance ≈ 4) is rejected and
    // only the far one, beyond 5, remains.
    Sphere neg(-1, -1, 1, 90);
    // A negative radius shifts the angle by pi: the +x side (phi 0) becomes -pi and fails,
    // the -x side (phi pi) becomes 0 and passes.
    std::vector<float> d = hitDistances(neg, makeRay(5, -0.1f, 0.05f, -1, 0, 0));
    ASSERT_EQ(d.size(), 1u);
    EXPECT_GT(d[0], 5);
}

// For radius 2 the pole ray from z = 5 lands on (0, 0, 2), where v = 1. The normal is checked at
// length 2, the radius, not 1.
TEST(Sphere, CompletionOfAPoleAndTheEquator) {
    Sphere s(2, -2, 2, 360);
    ShaderVars* h = nearestCompleted(s, makeRay(0, 0, 5, 0, 0, -1));
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->v, 1, 1e-6);
    EXPECT_NEAR(h->Ng[2], 2, 1e-5);
    EXPECT_EQ(h->completed, 1);
    h->free();
    // The ray from +y lands on the equator at (0, 2, 0): v = 0.5 and u = 90/360 = 0.25.
    h = nearestCompleted(s, makeRay(0, 5, 0, 0, -1, 0));
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->v, 0.5f, 1e-6);
    EXPECT_NEAR(h->u, 0.25f, 1e-6);
    EXPECT_NEAR(h->N[1], 2, 1e-5);
    h->free();
    float u = 0.3f, v = 0.5f;
    // On a symmetric full z range, v = 0.5 maps to itself under the area-uniform remapping; phiMin
    // is the latitude of z = -radius.
    s.uniformAreaV(&u, &v);
    EXPECT_NEAR(v, 0.5f, 1e-6);
    EXPECT_NEAR(s.phiMin, -M_PI / 2, 1e-6);
}

// A z range of -3..3 on a unit sphere exceeds the radius; the latitudes are held at ±pi/2, so the
// range and the remapped v stay finite instead of coming out NaN.
TEST(Sphere, LatitudesOfOversizedZRangeAreClamped) {
    Sphere s(1, -3, 3, 360);
    EXPECT_NEAR(s.phiMin, -M_PI / 2, 1e-6);
    EXPECT_NEAR(s.phiMax, M_PI / 2, 1e-6);
    EXPECT_TRUE(std::isfinite(s.phiRange));
    float u = 0.5f, v = 1.0f;
    s.uniformAreaV(&u, &v);
    EXPECT_TRUE(std::isfinite(v));
}

TEST(Quadrics, CompletionNormalsAndParameters) {
    {
        // Cylinder z 0..2: the hit at (-1, 0, 0.5) has v = 0.5/2 = 0.25, u = 180/360 = 0.5, and an
        // outward normal along -x.
        Cylinder c(1, 0, 2, 360);
        ShaderVars* h = nearestCompleted(c, makeRay(-5, 0, 0.5f, 1, 0, 0));
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->v, 0.25f, 1e-6);
        EXPECT_NEAR(h->u, 0.5f, 1e-6);
        EXPECT_NEAR(h->Ng[0], -1, 1e-6);
        h->free();
    }
    {
        // A negative height places the cone below the origin, z from -2 to 0, and flips it inside
        // out.
        Cone c(-2, 1, 360);  // negative height: normal flipped
        EXPECT_EQ(c.zLow, -2);
        EXPECT_EQ(c.zHigh, 0);
        EXPECT_TRUE(c.flags & INSIDE_OUT);
    }
    {
        // Hit at (0, 1.5, 1): halfway between inner radius 1 and outer 2 gives v = 0.5, and 90
        // degrees gives u = 0.25.
        Disk d(1, 2, 360, 1);
        ShaderVars* h = nearestCompleted(d, makeRay(0, 1.5f, 3, 0, 0, -1));
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->v, 0.5f, 1e-6);
        EXPECT_NEAR(h->u, 0.25f, 1e-6);
        EXPECT_EQ(h->Ng[2], 1);
        h->free();
    }
    {
        // The downward ray at x = 1 lands on the rim at z = 1, the top of the range.
        Paraboloid p(1, 0, 1, 360);
        ShaderVars* h = nearestCompleted(p, makeRay(1, 0, 5, 0, 0, -1));
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->v, 1, 1e-6);  // rim height
        h->free();
    }
    {
        // The endpoints' angles differ by 90 degrees, which is the twist.
        const float p1[3] = {1, 0, 0}, p2[3] = {0, 1, 1};
        Hyperboloid hy(p1, p2, 360);
        EXPECT_NEAR(hy.twistRange, M_PI / 2, 1e-6);
        // the generating line at z = 0.5 passes (0.5, 0.5): radius sqrt(0.5)
        ShaderVars* h = nearestCompleted(hy, makeRay(-5, 0, 0.5f, 1, 0, 0));
        ASSERT_NE(h, nullptr);
        EXPECT_NEAR(h->distance, 5 - std::sqrt(0.5f), 1e-4);
        EXPECT_NEAR(h->v, 0.5f, 1e-5);
        // the point lies on the surface evaluated at the hit's parameters
        float q[3];
        hy.evalP(h->u, h->v, q);
        EXPECT_NEAR(q[0], h->objectP[0], 1e-4);
        EXPECT_NEAR(q[1], h->objectP[1], 1e-4);
        EXPECT_NEAR(q[2], h->objectP[2], 1e-4);
        h->free();
    }
}

// The sweeps stop at 300 degrees and the rays are offset, so some pairs miss; those are skipped.
TEST(Quadrics, EvaluatedPointsLieOnTheSurface) {
    // evalP at a hit's (u, v) gives back the hit point.
    std::vector<std::unique_ptr<Gprim>> prims;
    prims.push_back(std::make_unique<Sphere>(1.5f, -1, 1.2f, 300));
    prims.push_back(std::make_unique<Cylinder>(1, -1, 1, 300));
    prims.push_back(std::make_unique<Cone>(2, 1, 300));
    prims.push_back(std::make_unique<Paraboloid>(1, 0.1f, 1, 300));
    prims.push_back(std::make_unique<Disk>(0.2f, 1.5f, 300, 0.3f));
    const Ray rays[] = {makeRay(-4, 0.3f, 0.4f, 1, 0, 0.05f), makeRay(0.2f, -4, 0.5f, 0, 1, 0),
                        makeRay(0.5f, 0.1f, 4, 0, 0, -1)};
    for (auto& p : prims) {
        SCOPED_TRACE(objectTypeName(p->type));
        for (const Ray& r : rays) {
            ShaderVars* h = nearestCompleted(*p, r);
            if (!h)
                continue;
            float q[3];
            p->evalP(h->u, h->v, q);
            EXPECT_NEAR(q[0], h->objectP[0], 2e-4);
            EXPECT_NEAR(q[1], h->objectP[1], 2e-4);
            EXPECT_NEAR(q[2], h->objectP[2], 2e-4);
            h->free();
        }
    }
}

// Each parameter check returns null for an accepted set and a non-null message otherwise. The
// rejected sets include a zero-height cone, a zero sphere radius, an empty z range, a NaN radius,
// and hyperboloid lines that lie on the axis or collapse to one point; a negative cone height is
// accepted.
TEST(Quadrics, DegenerateParametersAreNamed) {
    const float z0[3] = {0, 0, 0}, z1[3] = {0, 0, 1}, a[3] = {1, 0, 0}, b[3] = {1, 0, 0};
    EXPECT_NE(Cone::invalidParameters(0, 1, 360), nullptr);
    EXPECT_NE(Paraboloid::invalidParameters(1, -1, 0, 360), nullptr);
    EXPECT_NE(Disk::invalidParameters(1, 1, 360), nullptr);
    EXPECT_NE(Sphere::invalidParameters(0, -1, 1, 360), nullptr);
    EXPECT_NE(Sphere::invalidParameters(1, 0.5f, 0.5f, 360), nullptr);
    EXPECT_NE(Cylinder::invalidParameters(1, 1, 1, 360), nullptr);
    EXPECT_NE(Hyperboloid::invalidParameters(z0, z1, 360), nullptr);
    EXPECT_NE(Hyperboloid::invalidParameters(a, b, 360), nullptr);
    EXPECT_NE(Sphere::invalidParameters(NAN, -1, 1, 360), nullptr);
    EXPECT_EQ(Sphere::invalidParameters(1, -1, 1, 360), nullptr);
    EXPECT_EQ(Cone::invalidParameters(-1, 1, 360), nullptr);
    EXPECT_EQ(Disk::invalidParameters(1, 0, 360), nullptr);
    EXPECT_EQ(Paraboloid::invalidParameters(1, 0, 1, 360), nullptr);
}

// Triangle (0,0), (1,0), (0,1): (0.25, 0.25) is inside, (0.75, 0.75) lies beyond the hypotenuse,
// and x = -0.1 lies left of it.
TEST(Crossing, EdgeRuleAndParity) {
    const double xs[3] = {0, 1, 0}, ys[3] = {0, 0, 1};
    EXPECT_EQ(crossingParity(3, 0.25, 0.25, xs, ys), 1);
    EXPECT_EQ(crossingParity(3, 0.75, 0.75, xs, ys), 0);
    EXPECT_EQ(crossingParity(3, -0.1, 0.5, xs, ys), 0);
    // A crossing exactly at the point's x counts on the right (not counted): the point on the
    // left edge x = 0 is outside, on the hypotenuse inside.
    EXPECT_EQ(crossingParity(3, 0.0, 0.5, xs, ys), 0);
    EXPECT_EQ(crossingParity(3, 0.5, 0.5, xs, ys), 1);
}

// Polygons on a coarse grid, so that points fall on vertices, edges and their extensions:
// the parity is the textbook edge-by-edge count with the same rules (an edge counts when it
// straddles the point's y, half-open below; a crossing at the point's x counts on the right).
TEST(Crossing, ParityMatchesTheEdgeByEdgeCountOnGridPolygons) {
    // An edge counts only when the point's y lies strictly on one side with `<=`, so a vertex at y
    // is counted for just one of its two edges and horizontal edges never count. It adds one when
    // its crossing lies left of x, decided outright when both ends are left or both right, and by
    // interpolation otherwise.
    auto reference = [](int n, double x, double y, const double* xs, const double* ys) {
        int crossings = 0;
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            if ((y <= ys[i]) == (y <= ys[j])) {
                continue;
            }
            const double c = (y - ys[i]) / (ys[j] - ys[i]);
            const bool left = (xs[i] < x && xs[j] < x) ||
                              (!(xs[i] >= x && xs[j] >= x) && xs[i] + c * (xs[j] - xs[i]) < x);
            crossings += left ? 1 : 0;
        }
        return crossings & 1;
    };
    // The linear congruential step keeps the results reproducible. The top byte mod 5 gives
    // integer coordinates 0..4, and the points below step by 0.5 from -0.5 to 4.5, so they land on
    // vertices, on edges and between them.
    uint32_t state = 12345;
    auto grid = [&] {
        state = state * 1664525u + 1013904223u;
        return double((state >> 24) % 5);
    };
    int insideSeen = 0;
    for (int polygon = 0; polygon < 300; ++polygon) {
        // Counts 0, 1 and 2 give polygons with no area; both tests must still agree on them.
        const int n = polygon % 8;  // 0 to 7 vertices
        double xs[8], ys[8];
        for (int i = 0; i < n; ++i) {
            xs[i] = grid();
            ys[i] = grid();
        }
        for (int px = -1; px <= 9; ++px) {
            for (int py = -1; py <= 9; ++py) {
                const double x = px * 0.5, y = py * 0.5;
                const int want = reference(n, x, y, xs, ys);
                ASSERT_EQ(crossingParity(n, x, y, xs, ys), want)
                    << "polygon " << polygon << " point " << x << " " << y;
                insideSeen += want;
            }
        }
    }
    // This guards against a grid that only ever produced outside points, which would let the
    // comparison pass vacuously.
    EXPECT_GT(insideSeen, 1000);
}

// The test on 3-D vertices answers as the plain test on the two coordinates its projection
// keeps, for every normal direction and vertex count: points on vertices, edges and their
// extensions (a coarse grid), and coordinates that are NaN or infinite.
TEST(Crossing, ProjectedParityMatchesThePlainTest) {
    const float special[] = {NAN, INFINITY, -INFINITY, -0.0f};
    uint32_t state = 777;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto coordinate = [&] {
        const uint32_t r = next();
        // About one coordinate in 23 is NaN, an infinity or -0.0, taken from the next bits.
        if (r % 23 == 0) {
            return special[(r >> 5) % 4];
        }
        return float(r % 5) * 0.5f;
    };
    const float normals[3][3] = {{1, 0.2f, 0.1f}, {0.1f, -1, 0.3f}, {0.2f, 0.1f, 1}};
    int insideSeen = 0;
    for (int polygon = 0; polygon < 600; ++polygon) {
        const int n = 3 + polygon % 4;  // 3 to 6 vertices
        const float* normal = normals[(polygon / 4) % 3];
        // the axes the projection keeps: the one the normal is largest on is dropped
        const int drop = std::fabs(normal[0]) > 0.5f ? 0 : std::fabs(normal[1]) > 0.5f ? 1 : 2;
        const int ax = drop == 0 ? 1 : 0, ay = drop == 2 ? 1 : 2;
        float v[18];
        double xs[6], ys[6];
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                v[3 * i + k] = coordinate();
            }
            xs[i] = v[3 * i + ax];
            ys[i] = v[3 * i + ay];
        }
        for (int px = -1; px <= 5; ++px) {
            for (int py = -1; py <= 5; ++py) {
                // The dropped coordinate is set to 7, off the polygon's plane, so the answer must
                // depend on the two kept axes only.
                float p[3] = {7, 7, 7};
                p[ax] = float(px) * 0.5f;
                p[ay] = float(py) * 0.5f;
                // Now and then one kept coordinate of the point is made non-finite or -0.0, to
                // match those values in the vertices.
                if ((px + py + polygon) % 17 == 0) {
                    p[(px & 1) ? ax : ay] = special[polygon % 4];
                }
                const int want = crossingParity(n, p[ax], p[ay], xs, ys);
                ASSERT_EQ(crossingParityProjected(n, p, v, normal), want)
                    << "polygon " << polygon << " point " << p[ax] << " " << p[ay];
                insideSeen += want;
            }
        }
    }
    EXPECT_GT(insideSeen, 2000);
}

TEST(Crossing, ProjectionPlaneFollowsTheNormal) {
    // Three triangles whose normals favour x, y and z: each is hit at its centroid from along
    // its normal, which needs the right projection to be found inside.
    const float normals[][3] = {{0.6f, 0.64f, 0.48f}, {0.48f, 0.6f, 0.64f}, {0.36f, 0.48f, 0.8f}};
    for (const auto& n : normals) {
        // two directions perpendicular to n
        float a[3], b[3];
        perpendicularFrame(n, a, b);
        float v[9];
        for (int k = 0; k < 3; ++k) {
            v[k] = a[k];
            v[3 + k] = b[k];
            v[6 + k] = -a[k] - b[k];
        }
        Triangle t(v);
        Ray r = makeRay(3 * t.planeNormal[0], 3 * t.planeNormal[1], 3 * t.planeNormal[2],
                        -t.planeNormal[0], -t.planeNormal[1], -t.planeNormal[2]);
        expectDistances(hitDistances(t, r), {3});
    }
}

// Each hit is placed on the unit right triangle in the z = 0 plane. The expected values fit v = y
// and u = x / (1 - y) away from V2, e.g. 0.25 / 0.75 = 1/3 for the inside point; V2 is expected to
// give u = 0.
TEST(Triangle, ParametersAtCornersAndEdges) {
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Triangle t(v);
    const struct {
        const char* name;
        float x, y, u, v;
    } CASES[] = {
        {"V0", 0, 0, 0, 0},
        {"V1", 1, 0, 1, 0},
        {"V2", 0, 1, 0, 1},
        {"midV0V1", 0.5f, 0, 0.5f, 0},
        {"inside", 0.25f, 0.25f, 1.0f / 3, 0.25f},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Corners lie on the boundary, where the crossing test may go either way: complete a
        // hit placed there directly.
        ShaderVars* h = newShaderVars();
        h->init(&t, 1, 0);
        h->objectP[0] = c.x;
        h->objectP[1] = c.y;
        h->objectP[2] = 0;
        // 0x10 is the request under which s, t and their derivatives are checked below.
        h->neededGlobals = 0x10;
        t.completeHit(h);
        EXPECT_NEAR(h->primU, c.u, 1e-5);
        EXPECT_NEAR(h->primV, c.v, 1e-5);
        // without texture variables s and t are the object x and y
        EXPECT_NEAR(h->s, c.x, 1e-6);
        EXPECT_NEAR(h->t, c.y, 1e-6);
        EXPECT_EQ(h->dsdu, 1);
        EXPECT_EQ(h->dsdv, 0);
        EXPECT_EQ(h->dtdu, 0);
        EXPECT_EQ(h->dtdv, 1);
        h->free();
    }
}

TEST(Triangle, MissesAndBehindOrigin) {
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Triangle t(v);
    // (0.75, 0.75) lies past the hypotenuse, and the second ray runs parallel to the plane.
    EXPECT_TRUE(hitDistances(t, makeRay(0.75f, 0.75f, 1, 0, 0, -1)).empty());
    EXPECT_TRUE(hitDistances(t, makeRay(0.2f, 0.2f, 1, 1, 0, 0)).empty());  // parallel
    // The raw list keeps a plane hit behind the origin, at distance -1.
    HitList raw = t.intersect(makeRay(0.2f, 0.2f, 1, 0, 0, 1));  // plane behind the origin
    ASSERT_EQ(raw.count, 1);
    EXPECT_NEAR(raw.head->distance, -1, 1e-6);
    raw.clear();
}

// The bad triangle repeats (1, 0, 0), so its three corners are collinear.
TEST(Triangle, DegenerateIsDetectedAndUnlisted) {
    const float bad[9] = {0, 0, 0, 1, 0, 0, 1, 0, 0};
    const float good[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_TRUE(Triangle::degenerate(bad));
    EXPECT_FALSE(Triangle::degenerate(good));
    auto* t = new Triangle(bad);
    GeomObject* list = nullptr;
    // A degenerate triangle is not linked into the list, so the list stays null and the caller
    // still owns t and must delete it.
    t->prependTo(list, 1);
    EXPECT_EQ(list, nullptr);
    delete t;
}

std::unique_ptr<float[]> verts(std::initializer_list<float> v) {
    std::unique_ptr<float[]> p(new float[v.size()]);
    size_t i = 0;
    for (float f : v) p[i++] = f;
    return p;
}

// Unit square in z = 0: the ray from z = 2 lands at (0.25, 0.75), whose parameters and texture
// coordinates equal x and y, after distance 2.
TEST(Polygon, UnitSquareParametersAndTexture) {
    Polygon sq(4, verts({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    ShaderVars* h = nearestCompleted(sq, makeRay(0.25f, 0.75f, 2, 0, 0, -1), 0x10);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->primU, 0.25f, 1e-6);
    EXPECT_NEAR(h->primV, 0.75f, 1e-6);
    EXPECT_NEAR(h->s, 0.25f, 1e-6);
    EXPECT_NEAR(h->t, 0.75f, 1e-6);
    EXPECT_EQ(h->dsdu, 1);
    EXPECT_EQ(h->dtdv, 1);
    EXPECT_EQ(h->dsdv, 0);
    EXPECT_EQ(h->dtdu, 0);
    EXPECT_NEAR(h->distance, 2, 1e-6);
    h->free();
}

// The first three vertices lie on the x axis; the normal must still come out as ±z, from the
// fourth vertex.
TEST(Polygon, CollinearFirstVerticesStillGiveTheNormal) {
    Polygon q(4, verts({0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 1, 0}));
    EXPECT_NEAR(std::fabs(q.planeNormal[2]), 1, 1e-6);
    expectDistances(hitDistances(q, makeRay(1, 0.4f, 1, 0, 0, -1)), {1});
}

TEST(Polygon, NonPlanarParametersRoundTrip) {
    // A slightly skewed quad: the quadratic branch of the inverse parameterisation.
    Polygon q(4, verts({0, 0, 0, 2, 0, 0, 1.5f, 1, 0, 0, 1, 0}));
    // Each (u, v) is evaluated to a point, and a ray straight down through that point must
    // complete back to the same parameters.
    for (float u : {0.1f, 0.5f, 0.9f}) {
        for (float v : {0.2f, 0.6f}) {
            float p[3];
            q.evalP(u, v, p);
            ShaderVars* h = nearestCompleted(q, makeRay(p[0], p[1], 1, 0, 0, -1));
            ASSERT_NE(h, nullptr);
            EXPECT_NEAR(h->primU, u, 1e-4);
            EXPECT_NEAR(h->primV, v, 1e-4);
            h->free();
        }
    }
}

TEST(GeneralPolygon, HoleAndRing) {
    // outer square 0..4, hole 1..3
    std::vector<int32_t> loops = {4, 4};
    // Outer square 0..4 with a hole 1..3: (2, 2) lies in the hole, (0.5, 2) and (3.5, 3.5) lie in
    // the band, and (5, 2) lies outside.
    GeneralPolygon g(loops, verts({0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0,  //
                                   1, 1, 0, 3, 1, 0, 3, 3, 0, 1, 3, 0}));
    EXPECT_EQ(g.vertexCount, 8);
    EXPECT_TRUE(hitDistances(g, makeRay(2, 2, 1, 0, 0, -1)).empty());
    expectDistances(hitDistances(g, makeRay(0.5f, 2, 1, 0, 0, -1)), {1});
    expectDistances(hitDistances(g, makeRay(3.5f, 3.5f, 1, 0, 0, -1)), {1});
    EXPECT_TRUE(hitDistances(g, makeRay(5, 2, 1, 0, 0, -1)).empty());
}

TEST(GeneralPolygon, LoopValidation) {
    // Loop sizes sum to the vertex count, 4 + 3 = 7. A loop of 2 is rejected, and so is a sum that
    // overflows int32, both with -1.
    const int32_t ok[2] = {4, 3}, small[2] = {4, 2};
    EXPECT_EQ(generalPolygonVertexCount(ok, 2), 7);
    EXPECT_EQ(generalPolygonVertexCount(small, 2), -1);
    const int32_t huge[2] = {INT32_MAX, 5};
    EXPECT_EQ(generalPolygonVertexCount(huge, 2), -1);
}

TEST(Primitives, ClonesIntersectLikeTheirSources) {
    std::vector<std::unique_ptr<Gprim>> prims;
    const float tv[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    prims.push_back(std::make_unique<Sphere>(1, -1, 1, 360));
    prims.push_back(std::make_unique<Cylinder>(1, -1, 1, 360));
    prims.push_back(std::make_unique<Triangle>(tv));
    prims.push_back(std::make_unique<Polygon>(4, verts({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0})));
    // One ray nearly along z and one along x, so flat and round shapes each get a face-on and an
    // edge-on test.
    Ray r = makeRay(0.1f, 0.05f, -5, 0, 0.01f, 1);
    Ray side = makeRay(-5, 0.1f, 0.05f, 1, 0, 0);
    for (auto& p : prims) {
        SCOPED_TRACE(objectTypeName(p->type));
        p->refreshBounds();
        std::unique_ptr<GeomObject> c(p->clone());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->type, p->type);
        expectDistances(hitDistances(*c, r), hitDistances(*p, r));
        expectDistances(hitDistances(*c, side), hitDistances(*p, side));
    }
}

// Patch counts are computed in float from sizes; huge or infinite sizes (a vertex near the
// float limit) made the conversion to int undefined.
TEST(Primitives, RadiosityPatchCountsStayInTheIntRange) {
    // In-range counts pass through; 3e9 and the infinities are held to the int32 limits, and NaN
    // gives 1.
    const struct {
        float count;
        int32_t expected;
    } CASES[] = {
        {7, 7},
        {-3, -3},
        {3e9f, INT32_MAX},
        {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN},
        {NAN, 1},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(radiosityPatchCount(c.count), c.expected) << c.count;
    }
}

// A still transformation bounds through one matrix and shared per-axis products: the bound must
// be the one the eight corners give through transformPoint, to the bit (perspective w, a
// corner on the plane w = 0, signed zeros and non-finite values included; a NaN stays a NaN).
TEST(XformBound, StillTransformationGivesTheCornersOfTransformPoint) {
    const float inf = INFINITY, nan = NAN;
    const RtMatrix matrices[] = {
        {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, -3, 5, 1}},
        {{0.36f, 0.48f, -0.8f, 0}, {-0.8f, 0.6f, 0, 0}, {0.48f, 0.64f, 0.6f, 0}, {0.1f, 7, -2, 1}},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, -1, 0}},  // perspective: w = z - 1
        {{1e30f, 0, 0, 0}, {0, -1e-30f, 0, 0.5f}, {0, 0, nan, 0}, {0, 0, 0, 1}},
    };
    // Each bound is xmin, xmax, ymin, ymax, zmin, zmax, as the corner loop indexes them; some have
    // signed zeros, reversed or huge ranges, or infinite ends.
    const float bounds[][6] = {
        {-1, 1, -2, 2, -3, 3},
        {-0.0f, 0.0f, 0.0f, -0.0f, 1, 1},
        {0.25f, 4, -1, 1, 0.5f, 2},  // z = 1 lies inside: w = 0 there under the perspective
        {-inf, inf, 1, 2, 3, 4},
        {1e-38f, 3e38f, -7, 1e20f, -1e-20f, 9},
    };
    for (const auto& m : matrices) {
        auto t = std::make_unique<frontend::Transformation>();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) t->matrix[i][j] = m[i][j];
        for (const auto& local : bounds) {
            // The reference starts from an empty bound and takes in the eight corners at time 0,
            // then grows by 0.0005 of its diagonal, the margin xformBound must reproduce exactly.
            float want[6];
            setEmptyBound(want);
            for (int c = 0; c < 8; ++c) {
                const float p[3] = {local[(c & 1) ? 1 : 0], local[(c & 2) ? 3 : 2],
                                    local[(c & 4) ? 5 : 4]};
                float q[3];
                frontend::transformPoint(p, t.get(), 0.0f, q);
                extendBound(want, q);
            }
            growBound(want, boundDiagonal(want) * 0.0005f);
            float got[6];
            // With no motion, bounding over times 0 to 1 must equal the single-time reference.
            xformBound(local, t.get(), 0.0f, 1.0f, got);
            // to the bit, but a NaN's sign and payload are not fixed by the operations
            for (int j = 0; j < 6; ++j) {
                // NaN results are checked only for being NaN; every other value must match byte
                // for byte, so -0.0 and 0.0 differ.
                if (std::isnan(want[j])) {
                    EXPECT_TRUE(std::isnan(got[j])) << j << ": " << got[j];
                } else {
                    EXPECT_EQ(std::memcmp(&got[j], &want[j], sizeof(float)), 0)
                        << j << ": " << got[j] << " against " << want[j];
                }
            }
        }
    }
}

}  // namespace
}  // namespace pavo::geometry
