// The built-in lights: registration, the wavefront algebra, the flat mirror whose reflected
// light falls off as from a light at distance r + d, the paths recorded during a radiosity
// solve, and the "indirect" light's limits.

#include "raytrace/bouncer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <vector>
#include <random>

#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "geometry/object.h"
#include "geometry/quadrics.h"
#include "geometry/shadervars.h"
#include "geometry/vec3.h"
#include "raytrace/gi_util.h"
#include "raytrace/lights.h"
#include "raytrace/photon_map.h"
#include "raytrace/radiosity.h"
#include "raytrace/radiosity_mesh.h"
#include "raytrace/trace_context.h"
#include "shading/registry.h"
#include "support/tiny_frame.h"

namespace pavo::raytrace {
namespace {

using geometry::Gprim;
using testing::SurfaceAttrs;
using testing::TestWorld;

TEST(BuiltinLights, AreRegisteredAndUsableByName) {
    RiBegin(RI_NULL);
    testsupport::TinyFrame frame;
    frame.apply();
    shading::ShaderPrototype* indirect = shading::findShader(frontend::internString("indirect"));
    shading::ShaderPrototype* bouncer = shading::findShader(frontend::internString("bouncer"));
    ASSERT_NE(indirect, nullptr);
    ASSERT_NE(bouncer, nullptr);
    EXPECT_TRUE(indirect->flags & shading::USES_ILLUMINATE);
    EXPECT_EQ(bouncer->flags, 0u);
    RiWorldBegin();
    RtFloat algorithm = 2;
    auto* a = static_cast<LightInstance*>(
        RiLightSource(const_cast<char*>("indirect"), "float algorithm", &algorithm, RI_NULL));
    auto* b = static_cast<LightInstance*>(RiLightSource(const_cast<char*>("bouncer"), RI_NULL));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->kind, LIGHT_DIRECTIONAL);
    EXPECT_EQ(b->kind, LIGHT_BOUNCER);
    float value;
    std::memcpy(&value, a->instance->block, 4);
    EXPECT_EQ(value, 2);
    std::memcpy(&value, b->instance->block, 4);
    EXPECT_EQ(value, 1);  // "__dummy"
    RiWorldEnd();
    RiEnd();
}

TEST(Wavefront, DiagonalizingKeepsTraceAndDeterminant) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-2, 2);
    for (int i = 0; i < 20; ++i) {
        Wavefront w;
        geometry::set3(w.e1, 1, 0, 0);
        geometry::set3(w.e2, 0, 1, 0);
        geometry::set3(w.n, 0, 0, 1);
        w.k1 = d(rng);
        w.k2 = d(rng);
        w.k12 = d(rng);
        const float a = w.k1, b = w.k2, x = w.k12;
        const float trace = a + b, det = a * b - x * x;
        diagonalizeCurvature(w);
        EXPECT_EQ(w.k12, 0);
        EXPECT_NEAR(w.k1 + w.k2, trace, 1e-4);
        EXPECT_NEAR(w.k1 * w.k2, det, 1e-3);
        EXPECT_NEAR(geometry::dot3(w.e1, w.e2), 0, 1e-5);
        EXPECT_NEAR(geometry::len3(w.e1), 1, 1e-5);
        // The new first direction (c, s) is an eigenvector of the old tensor, with value k1.
        const float c = w.e1[0], sn = w.e1[1];
        EXPECT_NEAR(a * c + x * sn, w.k1 * c, 1e-4);
        EXPECT_NEAR(x * c + b * sn, w.k1 * sn, 1e-4);
    }
}

TEST(Wavefront, IntensityAtTheFocusIsCappedNotInfinite) {
    Wavefront w;
    w.k1 = w.k2 = 1;  // converging: focus at distance 1
    w.intensity = 1;
    const float atFocus = propagatedIntensity(w, 1);
    EXPECT_TRUE(std::isfinite(atFocus));
    EXPECT_NEAR(atFocus, 1e4, 1);  // (1 / 0.01)^2
    EXPECT_LT(propagatedIntensity(w, 0.5f), atFocus);
    EXPECT_NEAR(propagatedIntensity(w, 0.5f), 4, 1e-4);  // (1 / (1 - 0.5))^2
    w.k1 = w.k2 = -0.5f;  // diverging from a point 2 behind
    EXPECT_NEAR(propagatedIntensity(w, 2), 1.0f / 16, 1e-6);
}

// A mirror in the plane z = 1 over a point light at the origin: its image lies at (0, 0, 2),
// and the light reflected to a receiver facing the mirror is that of the image: I cos / D^2
// with D = r + d the image's distance. The mirror is one patch unless `patchSize` cuts it.
struct Mirror {
    TestWorld w;
    Gprim* mirror = nullptr;
    Gprim* receiver = nullptr;
    LightInstance* light = nullptr;
    explicit Mirror(bool caustics = true, float patchSize = 100) {
        SurfaceAttrs m;
        m.specular[0] = m.specular[1] = m.specular[2] = 0.5f;
        m.patchSize = patchSize;
        m.elemSize = 100;
        m.zonal = 2;
        mirror = w.quad({-4, -4, 1, -4, 4, 1, 4, 4, 1, 4, -4, 1}, m);
        SurfaceAttrs r;
        r.caustics = caustics;
        r.zonal = 1;
        r.patchSize = 100;
        r.elemSize = 0.5f;
        receiver = w.quad({-3, -3, -0.5f, 3, -3, -0.5f, 3, 3, -0.5f, -3, 3, -0.5f}, r);
        w.prepare();
        light = w.pointLight(2);
    }
};

// The light `reflector` bounces from `light` to `at` on `receiver` (facing up), summed over
// the reflector's patches; `counted` is how many of them give any.
float bounceOverPatches(Gprim* reflector, Gprim* receiver, LightInstance* light, const float at[3],
                        int& counted) {
    float total = 0;
    counted = 0;
    for (RadiosityPatch* p = patchesOf(reflector); p; p = p->next) {
        BounceRequest& q = bounceRequest();
        q = BounceRequest{};
        geometry::set3(q.point, at[0], at[1], at[2]);
        geometry::set3(q.axis, 0, 0, 1);
        q.receiver = receiver;
        q.patch = p;
        q.reflector = reflector;
        float c[3];
        computeBounce(light, nullptr, c, 1);
        counted += c[0] > 0;
        total += c[0];
    }
    return total;
}

TEST(Bouncer, FlatMirrorFallsOffAsALightAtDistanceRPlusD) {
    Mirror s;
    for (const auto& at : {std::array<float, 3>{1, 0, 0.5f}, std::array<float, 3>{0.5f, 0.5f, 0},
                           std::array<float, 3>{2, 1, -0.5f}}) {
        BounceRequest& q = bounceRequest();
        q = BounceRequest{};
        geometry::set3(q.point, at[0], at[1], at[2]);
        geometry::set3(q.axis, 0, 0, 1);
        q.receiver = s.receiver;
        q.patch = patchesOf(s.mirror);
        q.reflector = s.mirror;
        float c[3];
        computeBounce(s.light, nullptr, c, 1);
        const float image[3] = {0, 0, 2};
        const float D = geometry::dist3(image, at.data());
        const float cosine = (2 - at[2]) / D;
        EXPECT_NEAR(c[0], 2 * cosine / (D * D), 0.01f * c[0]) << at[0] << " " << at[2];
    }
}

// The same mirror in four patches (2 x 2, edges along x = 0 and y = 0): every receiving point
// takes the image's light exactly once, whether its reflection point lies inside a patch, 1% of
// a patch away from an edge, on an edge shared by two patches or on the corner of four.
TEST(Bouncer, AReflectionOnASharedEdgeCountsForExactlyOnePatch) {
    const float patchWidth = 4;
    const Mirror s(true, patchWidth);
    int patches = 0;
    for (RadiosityPatch* p = patchesOf(s.mirror); p; p = p->next) ++patches;
    ASSERT_EQ(patches, 4);
    const struct {
        const char* name;
        float x, y;  // the reflection point on the mirror
    } CASES[] = {
        {"inside", 1.1f, 1.7f},
        {"onTheEdgeXIs0", 0, 1.3f},
        {"onTheEdgeYIs0", -1.2f, 0},
        {"onTheCorner", 0, 0},
        {"aHundredthOfAPatchRightOfTheEdge", 0.01f * patchWidth, 1.3f},
        {"aHundredthOfAPatchLeftOfTheEdge", -0.01f * patchWidth, 1.3f},
        {"aHundredthOfAPatchBelowTheEdge", 2.1f, -0.01f * patchWidth},
    };
    const float image[3] = {0, 0, 2};  // the light at the origin mirrored in z = 1
    for (const auto& c : CASES) {
        for (float height : {-0.5f, 0.4f}) {
            // The receiving point on the line from the image through the reflection point.
            const float k = (image[2] - height) / (image[2] - 1);
            const float at[3] = {c.x * k, c.y * k, height};
            int counted = 0;
            const float total = bounceOverPatches(s.mirror, s.receiver, s.light, at, counted);
            const float D = geometry::dist3(image, at);
            const float expected = 2 * ((image[2] - height) / D) / (D * D);
            EXPECT_EQ(counted, 1) << c.name << " at height " << height;
            EXPECT_NEAR(total, expected, 0.01f * expected) << c.name << " at height " << height;
        }
    }
}

TEST(Bouncer, PathsAreRecordedDuringASolveAndUsedAfterwards) {
    Mirror s;
    registerBuiltinLights();
    auto* bouncer = new LightInstance(shading::findShader(frontend::internString("bouncer")),
                                      LIGHT_BOUNCER, nullptr, nullptr);
    (void)bouncer;
    const float P[3] = {1, 0, -0.5f}, axis[3] = {0, 0, 1};
    float c[3];
    bouncerLight(P, axis, c, s.receiver);
    EXPECT_EQ(c[0] + c[1] + c[2], 0);  // no solve yet: no path
    RadiositySettings rs;
    rs.steps = 1;
    solveRadiosity(s.w.list(), rs);
    ASSERT_NE(bouncePathsOf(s.receiver), nullptr);
    EXPECT_EQ(bouncePathsOf(s.receiver)->light, s.light);
    EXPECT_EQ(bouncePathsOf(s.receiver)->patch, patchesOf(s.mirror));
    bouncerLight(P, axis, c, s.receiver);
    const float image[3] = {0, 0, 2};
    const float D = geometry::dist3(image, P);
    EXPECT_NEAR(c[0], 0.5f * 2 * (2.5f / D) / (D * D), 0.01f * c[0]);  // times "specularcolor"
}

// A polished ring around the z axis below a point light on the axis.
struct PolishedRing {
    TestWorld w;
    Gprim* ring = nullptr;
    LightInstance* light = nullptr;
    PolishedRing() {
        SurfaceAttrs m;
        m.specular[0] = m.specular[1] = m.specular[2] = 1;
        m.patchSize = 0.4f;
        m.elemSize = 10;
        m.zonal = 2;
        ring = w.add(new geometry::Cylinder(1, -1, -0.2f, 360, testing::makeAttrs(m)));
        w.prepare();
        light = w.pointLight(1);
    }
    // The light the ring reflects to (x, y, -1), facing up, summed over its patches; `counted`
    // is how many of them give any.
    float lightAt(float x, float y, int& counted) const {
        const float at[3] = {x, y, -1};
        return bounceOverPatches(ring, ring, light, at, counted);
    }
};

// A point inside the ring at the height of its lower rim receives light from one patch of the
// near wall and one of the far wall, more the nearer it lies to the axis, where the reflections
// gather.
TEST(Bouncer, ARingReflectsFromItsNearAndFarWalls) {
    const PolishedRing s;
    float previous = 0;
    for (float y : {-0.8f, -0.4f, 0.0f}) {
        int found = 0;
        const float total = s.lightAt(0.1f, y, found);
        EXPECT_EQ(found, 2) << y;
        EXPECT_GT(total, previous) << y;
        previous = total;
    }
}

// The same ring is symmetric about its axis, so a receiving point gets the same light at every
// angle: whether its two reflection points lie inside patches, on the seam where the full
// cylinder closes (u = 0 and 1) and on the edge opposite it, or a hundredth of a patch away.
TEST(Bouncer, ARingGivesTheSameLightOnItsSeamAsInsideItsPatches) {
    const PolishedRing s;
    const RadiosityPatch* first = patchesOf(s.ring);
    ASSERT_NE(first, nullptr);
    const float patchAngle = (first->u1 - first->u0) * 2 * float(M_PI);
    ASSERT_EQ(std::fmod(1 / (first->u1 - first->u0), 2.0f), 0);  // u = 0.5 is an edge too
    const float radius = 0.3f;
    auto lightAt = [&](float angle, int& counted) {
        return s.lightAt(radius * std::cos(angle), radius * std::sin(angle), counted);
    };
    int counted = 0;
    const float inside = lightAt(patchAngle / 2, counted);
    ASSERT_EQ(counted, 2);
    ASSERT_GT(inside, 0);
    for (float angle : {0.0f, 0.01f * patchAngle, -0.01f * patchAngle, patchAngle}) {
        EXPECT_NEAR(lightAt(angle, counted), inside, 0.01f * inside) << angle;
        EXPECT_EQ(counted, 2) << angle;
    }
}

TEST(Bouncer, AReceiverWithoutCausticsGetsBlack) {
    Mirror s(false);
    RadiositySettings rs;
    rs.steps = 1;
    solveRadiosity(s.w.list(), rs);
    const float P[3] = {1, 0, -0.5f}, axis[3] = {0, 0, 1};
    float c[3] = {1, 1, 1};
    bouncerLight(P, axis, c, s.receiver);
    EXPECT_EQ(c[0] + c[1] + c[2], 0);
    EXPECT_EQ(bouncePathsOf(s.receiver), nullptr);
}

TEST(IndirectLight, BlackAtTheRayLevelLimitAndPhotonsForGatheredPoints) {
    TestWorld w;
    traceContext().maxRayLevel = 3;
    geometry::ShaderVars sv{};
    sv.rayDepth = 3;
    const float P[3] = {0, 0, 10}, axis[3] = {0, 0, 1};
    float L[3] = {7, 7, 7}, c[3] = {1, 1, 1};
    indirectLight(P, axis, &sv, 1, L, c);
    EXPECT_EQ(c[0] + c[1] + c[2], 0);
    // A point reached by a gather ray takes the photon estimate with "algorithm" 2.
    std::vector<Photon> photons(50);
    for (size_t i = 0; i < photons.size(); ++i) {
        geometry::set3(photons[i].position, 0.001f * float(i), 0, 10);
        geometry::set3(photons[i].power, 1, 1, 1);
        photonTree().insert(&photons[i]);
    }
    traceContext().pixelWidth = traceContext().pixelHeight = 0.001f;
    sv.rayDepth = 1;
    sv.indirectLevel = 1;
    float expected[3];
    photonEstimate(P, nullptr, expected);
    ASSERT_GT(expected[0], 0);
    indirectLight(P, axis, &sv, 2, L, c);
    EXPECT_EQ(c[0], expected[0]);
    EXPECT_EQ(L[0], 7);  // L is left as it was
    photonTree().clear();
}

}  // namespace
}  // namespace pavo::raytrace
