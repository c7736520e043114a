// Primary rays through a 100,000-triangle mesh, traced nearest-hit only (no shading) through
// lumtrace's bounding hierarchy and through the Embree library, on one thread. Each iteration
// traces the same rays with both; the counters give lumtrace's rate as a share of the peer's
// ("ratio") and whether the two agree on which rays hit ("hitsLumtrace", "hitsPeer",
// "disagree"), and the work per ray ("boxTestsPerRay", "intersectionsPerRay"). A second case compares the time to build the two structures over the mesh.
// Built only when the peer library is installed; the renderer never links it.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/hierarchy.h"
#include "geometry/triangle.h"
#include "geometry/random.h"
#include "geometry/ray.h"

namespace {

using pavo::geometry::GeomObject;
using pavo::geometry::HierarchyNode;
using pavo::geometry::HitList;
using pavo::geometry::Triangle;
using pavo::raytrace::Ray;
using Clock = std::chrono::steady_clock;

// The grid has (224 + 1)^2 = 50,625 vertices and two triangles per cell.
constexpr int GRID = 224;  // 2 x 224 x 224 = 100,352 triangles
constexpr int IMAGE = 256;  // 256 x 256 primary rays

// A wavy height field over [-10, 10]^2 in x and z, seen from above.
struct Mesh {
    std::vector<float> vertices;  // x y z
    std::vector<unsigned> indices;  // three per triangle

    // Vertex (i, j) goes in row-major order at index j * (GRID + 1) + i. Its x and z step by 20 /
    // 224 from -10 to 10, and its height is 1.5 sin(0.6x) cos(0.5z).
    Mesh() {
        for (int j = 0; j <= GRID; ++j) {
            for (int i = 0; i <= GRID; ++i) {
                float x = -10 + 20 * float(i) / GRID, z = -10 + 20 * float(j) / GRID;
                vertices.insert(vertices.end(),
                                {x, 1.5f * std::sin(x * 0.6f) * std::cos(z * 0.5f), z});
            }
        }
        for (unsigned j = 0; j < GRID; ++j) {
            for (unsigned i = 0; i < GRID; ++i) {
                // a is a cell's corner, b the next one along the row, c the one a row further, and
                // d the diagonal one. For example, at i = j = 0 the corners are a = 0, b = 1, c =
                // 225, d = 226, giving the triangles (0, 1, 226) and (0, 226, 225).
                unsigned a = j * (GRID + 1) + i, b = a + 1, c = a + GRID + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        }
    }
    size_t triangles() const { return indices.size() / 3; }
};

// Built once and read by both scene types, so the two structures hold the same geometry.
const Mesh& mesh() {
    static Mesh m;
    return m;
}

// Pinhole rays from above and in front, through a square image that frames the mesh.
std::vector<Ray> primaryRays() {
    // One ray per pixel, stored at index y * IMAGE + x.
    std::vector<Ray> rays(size_t(IMAGE) * IMAGE);
    const float eye[3] = {0, 14, -14};
    for (int y = 0; y < IMAGE; ++y) {
        for (int x = 0; x < IMAGE; ++x) {
            // Pixel centres map into (-1, 1): x = 0 gives 0.5 / 256 * 2 - 1 ≈ -0.996.
            float sx = (float(x) + 0.5f) / IMAGE * 2 - 1, sy = (float(y) + 0.5f) / IMAGE * 2 - 1;
            // Looking at the origin: forward (0, -1, 1)/sqrt2, right (1, 0, 0), up (0, 1, 1)/sqrt2.
            float d[3] = {sx * 0.8f, -0.7071f - sy * 0.8f * 0.7071f, 0.7071f - sy * 0.8f * 0.7071f};
            rays[size_t(y) * IMAGE + x].set(eye, d, 0, 0, 1, 0);
        }
    }
    return rays;
}

struct LumtraceScene {
    std::vector<std::unique_ptr<Triangle>> tris;
    GeomObject* list = nullptr;
    std::unique_ptr<HierarchyNode> root;

    LumtraceScene() {
        const Mesh& m = mesh();
        tris.reserve(m.triangles());
        // Copies the three corners of triangle t into v, with corner k's component c at v[k * 3 +
        // c].
        for (size_t t = 0; t < m.triangles(); ++t) {
            float v[9];
            for (int k = 0; k < 3; ++k) {
                for (int c = 0; c < 3; ++c) {
                    v[k * 3 + c] = m.vertices[m.indices[t * 3 + k] * 3 + c];
                }
            }
            tris.push_back(std::make_unique<Triangle>(v));
        }
        // Walking the triangles backwards and prepending each one leaves list running from the
        // first triangle to the last in mesh order, chained through next.
        for (auto it = tris.rbegin(); it != tris.rend(); ++it) {
            (*it)->next = list;
            list = it->get();
        }
        build();
    }
    // Drops any previous hierarchy first. It then reseeds the random generator with a fixed value,
    // so every rebuild starts from the same random state.
    void build() {
        root.reset();
        pavo::raytrace::seedRandom(5234);
        root = std::make_unique<HierarchyNode>(pavo::geometry::HIER_ALL, list);
    }
    // The hierarchy is released before the next links are cleared. The triangles themselves are
    // freed afterwards, when tris is destroyed.
    ~LumtraceScene() {
        root.reset();
        for (auto& t : tris) t->next = nullptr;
    }
};

struct PeerScene {
    // A single worker thread, matching lumtrace, which traces on the calling thread.
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = nullptr;

    PeerScene() { build(); }
    // Releasing the old scene keeps the repeated calls in the build benchmark from piling up
    // scenes. The device is reused.
    void build() {
        if (scene) {
            rtcReleaseScene(scene);
        }
        const Mesh& m = mesh();
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // The vertex buffer has a 12-byte stride and 50,625 entries. The index buffer holds one
        // uint3 per triangle.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float),
            m.vertices.size() / 3));
        std::copy(m.vertices.begin(), m.vertices.end(), v);
        auto* ix = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), m.triangles()));
        std::copy(m.indices.begin(), m.indices.end(), ix);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        // After the geometry is attached, the scene holds its own reference, so the local handle
        // can be released.
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~PeerScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

int64_t traceLumtrace(LumtraceScene& s, const std::vector<Ray>& rays, std::vector<char>& hit) {
    int64_t hits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        // Works on a copy, so whatever findHits does to the ray never touches the table that every
        // iteration and tracePeer reuse.
        Ray r = rays[i];
        HitList h = r.findHits(s.root.get(), nullptr);
        hit[i] = h.count > 0;
        hits += hit[i];
        h.clear();
    }
    return hits;
}

int64_t tracePeer(PeerScene& s, const std::vector<Ray>& rays, std::vector<char>& hit) {
    int64_t hits = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    for (size_t i = 0; i < rays.size(); ++i) {
        const Ray& r = rays[i];
        // Zero-initialising fills the fields that are not set below. geomID starts invalid, so a
        // ray the call leaves untouched counts as a miss.
        RTCRayHit rh{};
        rh.ray.org_x = r.origin[0];
        rh.ray.org_y = r.origin[1];
        rh.ray.org_z = r.origin[2];
        rh.ray.dir_x = r.direction[0];
        rh.ray.dir_y = r.direction[1];
        rh.ray.dir_z = r.direction[2];
        rh.ray.tnear = r.tmin;
        rh.ray.tfar = r.tmax;
        rh.ray.mask = ~0u;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(s.scene, &context, &rh);
        hit[i] = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        hits += hit[i];
    }
    return hits;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_PrimaryRaysAgainstPeer100k(benchmark::State& state) {
    // The scenes are built once, on the first call and before the loop, so build time stays out of
    // the trace timings.
    static LumtraceScene ours;
    static PeerScene peer;
    const std::vector<Ray> rays = primaryRays();
    std::vector<char> hitOurs(rays.size()), hitPeer(rays.size());
    double tOurs = 0, tPeer = 0;
    int64_t hitsOurs = 0, hitsPeer = 0, disagree = 0;
    // Taken after the scenes are built, so the per-ray counters count only work done inside the
    // loop.
    const pavo::raytrace::RayCounters before = pavo::raytrace::rayCounters();
    for (auto _ : state) {
        auto t0 = Clock::now();
        hitsOurs = traceLumtrace(ours, rays, hitOurs);
        auto t1 = Clock::now();
        hitsPeer = tracePeer(peer, rays, hitPeer);
        auto t2 = Clock::now();
        tOurs += seconds(t0, t1);
        tPeer += seconds(t1, t2);
    }
    // Compares only the hit flags from the last iteration.
    for (size_t i = 0; i < rays.size(); ++i) {
        disagree += hitOurs[i] != hitPeer[i];
    }
    // n = 65,536 rays × 5 iterations = 327,680 rays per tracer.
    const double n = double(rays.size()) * double(state.iterations());
    const pavo::raytrace::RayCounters& after = pavo::raytrace::rayCounters();
    state.counters["boxTestsPerRay"] = double(after.boxTests - before.boxTests) / n;
    state.counters["intersectionsPerRay"] =
        double(after.intersectionTests - before.intersectionTests) / n;
    state.counters["raysLumtrace"] = n / tOurs;
    state.counters["raysPeer"] = n / tPeer;
    // tPeer / tOurs equals raysLumtrace / raysPeer, so a value above 1 means lumtrace traced
    // faster.
    state.counters["ratio"] = tPeer / tOurs;
    state.counters["hitsLumtrace"] = double(hitsOurs);
    state.counters["hitsPeer"] = double(hitsPeer);
    state.counters["disagree"] = double(disagree);
}
BENCHMARK(BM_PrimaryRaysAgainstPeer100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildAgainstPeer100k(benchmark::State& state) {
    // This pair of scenes is separate from the trace benchmark's. Each constructor already builds
    // once, so the loop times only rebuilds.
    static LumtraceScene ours;
    static PeerScene peer;
    double tOurs = 0, tPeer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours.build();
        auto t1 = Clock::now();
        peer.build();
        auto t2 = Clock::now();
        tOurs += seconds(t0, t1);
        tPeer += seconds(t1, t2);
    }
    // Average seconds per rebuild over the three iterations.
    const double n = double(state.iterations());
    state.counters["secondsLumtrace"] = tOurs / n;
    state.counters["secondsPeer"] = tPeer / n;
    state.counters["ratio"] = tPeer / tOurs;
}
BENCHMARK(BM_BuildAgainstPeer100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
