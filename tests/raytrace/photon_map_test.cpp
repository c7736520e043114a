// The photon map: the 3-d tree against a brute-force search, the adaptive radius of the
// estimate, the quotas of stored photons per (light, sample) pair, the emission limit, and the
// estimate of light bounced once between two planes against the integral it approximates.

#include "raytrace/photon_map.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <random>
#include <vector>

#include "frontend/errors.h"
#include "geometry/vec3.h"
#include "raytrace/diag_util.h"
#include "raytrace/gi_util.h"
#include "raytrace/lights.h"
#include "raytrace/trace_context.h"

namespace pavo::raytrace {
namespace {

using testing::SurfaceAttrs;
using testing::TestWorld;

constexpr double PI_D = 3.14159265358979;

std::vector<Photon> randomPhotons(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<Photon> photons(static_cast<size_t>(n));
    for (Photon& p : photons) {
        geometry::set3(p.position, d(rng), d(rng), d(rng));
        geometry::set3(p.power, 1, 1, 1);
        geometry::set3(p.normal, 0, 0, 1);
    }
    return photons;
}

TEST(PhotonTree, QueryFindsWhatABruteForceSearchFinds) {
    std::vector<Photon> photons = randomPhotons(3000, 3);
    PhotonTree tree;
    for (Photon& p : photons) tree.insert(&p);
    EXPECT_EQ(tree.size(), photons.size());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1.2f, 1.2f);
    std::vector<Photon*> found(photons.size());
    for (int q = 0; q < 50; ++q) {
        const float p[3] = {d(rng), d(rng), d(rng)};
        const float r = 0.05f + 0.3f * float(q % 5) / 4;
        const int n = tree.query(p, found.data(), int(found.size()), r);
        int expected = 0;
        for (const Photon& ph : photons) expected += geometry::dist3(ph.position, p) <= r;
        ASSERT_EQ(n, expected) << q;
        for (int i = 0; i < n; ++i) ASSERT_LE(geometry::dist3(found[i]->position, p), r);
        // The capacity stops the search.
        if (expected > 3) {
            EXPECT_EQ(tree.query(p, found.data(), 3, r), 3);
        }
    }
}

// A chain as deep as the photons are many (sorted along x, equal in y and z) is queried and
// freed on a small stack.
TEST(PhotonTree, ADeepTreeIsFreedWithoutDeepRecursion) {
    static std::vector<Photon> photons(6000);
    for (size_t i = 0; i < photons.size(); ++i) {
        geometry::set3(photons[i].position, float(i), 0, 0);
        geometry::set3(photons[i].power, 1, 1, 1);
    }
    static int found = -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto body = [](void*) -> void* {
        PhotonTree tree;
        for (Photon& p : photons) tree.insert(&p);
        Photon* out[4];
        const float at[3] = {5999, 0, 0};
        found = tree.query(at, out, 4, 0.5f);
        tree.clear();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(found, 1);
}

// Camera at the origin, one pixel = 0.001 at unit distance; the point lies 10 away, so the
// smallest radius is 0.01 and the first query uses 0.32.
struct EstimateScene {
    std::vector<Photon> photons;
    EstimateScene() {
        traceContext() = TraceContext{};
        traceContext().pixelWidth = traceContext().pixelHeight = 0.001f;
        photonTree().clear();
    }
    ~EstimateScene() {
        photonTree().clear();
        traceContext() = TraceContext{};
    }
    void ring(int n, float radius) {
        photons.reserve(200);
        for (int i = 0; i < n; ++i) {
            const float a = float(i) * 6.2831853f / float(n);
            Photon p{};
            geometry::set3(p.position, radius * std::cos(a), radius * std::sin(a), 10);
            geometry::set3(p.power, 0.5f, 1, 2);
            photons.push_back(p);
        }
    }
    void fill() {
        for (Photon& p : photons) photonTree().insert(&p);
    }
};

TEST(PhotonEstimate, RadiusAdaptsFromTheCameraFootprint) {
    const float P[3] = {0, 0, 10};
    struct Case {
        int photons;
        float ringRadius;
        double expectedRadius;  // 0: black
    };
    const double r0 = 0.32;
    for (Case c : {Case{1, 0.1f, 0}, Case{50, 0.1f, r0}, Case{5, 0.5f, r0 * std::pow(1.618034, 3)},
                   Case{0, 0, 0}}) {
        EstimateScene s;
        s.ring(c.photons, c.ringRadius);
        s.fill();
        float result[3];
        photonEstimate(P, nullptr, result);
        if (c.expectedRadius == 0) {
            EXPECT_EQ(result[0] + result[1] + result[2], 0) << c.photons;
            continue;
        }
        const double area = PI_D * c.expectedRadius * c.expectedRadius;
        EXPECT_NEAR(result[0], 0.5 * c.photons / area, 1e-3 * result[0]) << c.photons;
        EXPECT_NEAR(result[2], 2.0 * c.photons / area, 1e-3 * result[2]) << c.photons;
    }
}

// ---- shooting -------------------------------------------------------------------------------

struct QuotaCase {
    int nphotons;
    int samples;
    int stored;
};

// A closed room, so that every path stores: "nphotons" rounded down per sample to a multiple
// of 256.
TEST(PhotonShooting, StoresTheQuotaOfEachLightSample) {
    for (QuotaCase c : {QuotaCase{1000, 1, 768}, QuotaCase{255, 1, 0}, QuotaCase{4096, 4, 4096},
                        QuotaCase{0, 1, 0}, QuotaCase{-5, 1, 0}}) {
        testing::ReportRecorder reports;
        TestWorld w;
        SurfaceAttrs a;
        a.reflectance[0] = a.reflectance[1] = a.reflectance[2] = 0.5f;
        testing::closedBox(w, 1, a);
        w.prepare(false);
        LightInstance* light = w.pointLight(1, c.nphotons, c.samples);
        EXPECT_EQ(anyLightWantsPhotons(), c.nphotons > 0);
        const int64_t before = photonCounters().stored;
        shootPhotons(w.list(), PhotonSettings{});
        EXPECT_EQ(photonCounters().stored - before, c.stored) << c.nphotons;
        EXPECT_EQ(photonTree().size(), size_t(c.stored));
        EXPECT_EQ(light->photons != nullptr, c.stored > 0);
        if (c.samples == 4 && light->photons) {
            // Four passes of 1024 fill one array of 4096 in order.
            const auto* array = static_cast<const Photon*>(light->photons);
            for (int i = 0; i < 4096; ++i) {
                ASSERT_GT(std::fabs(array[i].position[0]) + std::fabs(array[i].position[1]) +
                              std::fabs(array[i].position[2]),
                          0.5f)
                    << i;
            }
        }
        EXPECT_TRUE(reports.reports().empty()) << c.nphotons;
    }
}

TEST(PhotonShooting, ASinglePlaneStoresNothingAndEmissionStops) {
    testing::ReportRecorder reports;
    TestWorld w;
    w.quad({-5, -5, 1, -5, 5, 1, 5, 5, 1, 5, -5, 1}, {});
    w.prepare(false);
    w.pointLight(1, 256);
    const int64_t emitted = photonCounters().emitted, stored = photonCounters().stored;
    shootPhotons(w.list(), PhotonSettings{});
    EXPECT_EQ(photonCounters().stored - stored, 0);
    EXPECT_EQ(photonCounters().emitted - emitted, PHOTON_EMISSIONS_PER_PHOTON * 256);
    EXPECT_TRUE(reports.has(RIE_LIMIT, RIE_WARNING));
}

// Light from a point at the origin reaches the plane z = -0.5 (reflectance 0.6) and bounces to
// the plane z = 0.5, which absorbs everything: every photon stored there has bounced once. The
// estimate near the centre is the irradiance of that one bounce,
//   E(x) = integral over the lower plane of (0.6 / pi) E0(y) cos(y) cos(x) / |x - y|^2 dA,
// with E0(y) = cos / r^2 the direct irradiance there.
TEST(PhotonShooting, EstimateMatchesTheOneBounceIrradiance) {
    TestWorld w;
    SurfaceAttrs floor, ceiling;
    floor.reflectance[0] = floor.reflectance[1] = floor.reflectance[2] = 0.6f;
    ceiling.reflectance[0] = ceiling.reflectance[1] = ceiling.reflectance[2] = 0;
    const float h = 3;
    w.quad({-h, -h, -0.5f, h, -h, -0.5f, h, h, -0.5f, -h, h, -0.5f}, floor);
    w.quad({-h, -h, 0.5f, -h, h, 0.5f, h, h, 0.5f, h, -h, 0.5f}, ceiling);
    w.prepare(false);
    w.pointLight(1, 256 * 160);
    shootPhotons(w.list(), PhotonSettings{});
    TraceContext& ctx = traceContext();
    geometry::set3(ctx.cameraPosition, 0, 0, 10.5f);
    ctx.pixelWidth = ctx.pixelHeight = 0.0015f;

    auto oneBounce = [&](float x, float y) {
        const int n = 300;
        const double step = 2.0 * h / n;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const double yx = -h + (i + 0.5) * step, yy = -h + (j + 0.5) * step;
                const double r2 = yx * yx + yy * yy + 0.25;
                const double direct = (0.5 / std::sqrt(r2)) / r2;
                const double dx = x - yx, dy = y - yy, d2 = dx * dx + dy * dy + 1;
                const double cosines = 1 / d2;  // both cosines are 1 / |x - y|
                sum += 0.6 / PI_D * direct * cosines / d2 * step * step;
            }
        }
        return sum;
    };
    double estimated = 0, expected = 0;
    for (float x : {-0.3f, 0.0f, 0.3f}) {
        for (float y : {-0.3f, 0.0f, 0.3f}) {
            const float P[3] = {x, y, 0.5f}, N[3] = {0, 0, -1};
            float e[3];
            photonEstimate(P, N, e);
            estimated += e[0];
            expected += oneBounce(x, y);
        }
    }
    EXPECT_NEAR(estimated / expected, 1.0, 0.1) << estimated / 9 << " vs " << expected / 9;
}

}  // namespace
}  // namespace pavo::raytrace
