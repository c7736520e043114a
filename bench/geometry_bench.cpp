// Geometry throughput: ray-sphere and ray-triangle intersection, and nearest-hit traversal of a
// bounding hierarchy over 100k triangles against a brute-force loop over the same triangles.
// Rates are rays per second on one thread ("rays" counter). Hierarchy builds over 100k scattered
// triangles and over a million-triangle mesh; the big case reports a hash of the tree it built
// ("tree", equal for equal trees), its node count and the process's peak resident memory.
// Triangle records made and deleted by the 100k.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/hierarchy.h"
#include "geometry/quadrics.h"
#include "geometry/triangle.h"
#include "geometry/random.h"
#include "geometry/ray.h"

namespace {

using pavo::geometry::GeomObject;
using pavo::geometry::HierarchyNode;
using pavo::geometry::HitList;
using pavo::geometry::Sphere;
using pavo::geometry::Triangle;
using pavo::raytrace::Ray;

using pavo::bench::Lcg;

// Origins lie on z = -20 in a square of side spread centred on the axis, directions point along +z
// with x and y slopes up to plus or minus tilt; spread 20 gives origins in [-10, 10). A seed
// always gives the same rays.
std::vector<Ray> makeRays(int n, float spread, unsigned seed, float tilt = 0.2f) {
    Lcg g{seed};
    std::vector<Ray> rays(static_cast<size_t>(n));
    for (Ray& r : rays) {
        float o[3] = {g.next() * spread - spread / 2, g.next() * spread - spread / 2, -20};
        float d[3] = {(g.next() * 2 - 1) * tilt, (g.next() * 2 - 1) * tilt, 1};
        r.set(o, d, 0, 0, 1, 0);
    }
    return rays;
}

// Owns the triangles through tris, links them through their next fields into one list in index
// order, and builds a hierarchy over that list.
struct TriangleScene {
    std::vector<std::unique_ptr<Triangle>> tris;
    GeomObject* list = nullptr;
    std::unique_ptr<HierarchyNode> root;

    explicit TriangleScene(int n) {
        Lcg g{12345};
        tris.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            float cx = g.next() * 20 - 10, cy = g.next() * 20 - 10, cz = g.next() * 20 - 10;
            float v[9] = {cx,
                          cy,
                          cz,
                          cx + 0.05f + 0.1f * g.next(),
                          cy,
                          cz,
                          cx,
                          cy + 0.05f + 0.1f * g.next(),
                          cz + 0.05f * g.next()};
            tris.push_back(std::make_unique<Triangle>(v));
        }
        // Walking backwards and pushing on the front leaves tris[0] at the head and the list in
        // index order.
        for (auto it = tris.rbegin(); it != tris.rend(); ++it) {
            (*it)->next = list;
            list = it->get();
        }
        // Seeding before the build gives each build the same random state; BM_HierarchyBuild100k
        // reseeds the same way.
        pavo::raytrace::seedRandom(5234);
        root = std::make_unique<HierarchyNode>(pavo::geometry::HIER_ALL, list);
    }
    // The hierarchy goes first, while the triangles it refers to still exist; the links are then
    // cleared before tris deletes each triangle.
    ~TriangleScene() {
        root.reset();
        for (auto& t : tris) t->next = nullptr;
    }
};

// Built once, on first call, and shared by every 100k benchmark, so the build is never part of
// their timings.
TriangleScene& scene100k() {
    static TriangleScene scene(100000);
    return scene;
}

void BM_RaySphere(benchmark::State& state) {
    Sphere sphere(1, -1, 1, 360);
    std::vector<Ray> rays = makeRays(4096, 2.4f, 1, 0.01f);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        // The mask cycles through the 4096 rays (index 4096 wraps to 0), which works because 4096
        // is a power of two.
        HitList h = sphere.intersect(rays[i++ & 4095]);
        hits += h.count;
        h.clear();
    }
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Hits are divided by twice the iterations, so 1 would mean two hits per ray on average.
    state.counters["hitFraction"] = double(hits) / double(2 * state.iterations());
}
BENCHMARK(BM_RaySphere);

void BM_RayTriangle(benchmark::State& state) {
    const float v[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    Triangle tri(v);
    std::vector<Ray> rays = makeRays(4096, 2, 2, 0.01f);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        HitList h = tri.intersect(rays[i++ & 4095]);
        hits += h.count;
        h.clear();
    }
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hitFraction"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RayTriangle);

void BM_HierarchyNearest100k(benchmark::State& state) {
    TriangleScene& scene = scene100k();
    std::vector<Ray> rays = makeRays(4096, 20, 3);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        Ray r = rays[i++ & 4095];
        HitList h = r.findHits(scene.root.get(), nullptr);
        // Counts rays with any hit rather than hits, so hitFraction is the share of rays that hit.
        hits += h.count > 0;
        h.clear();
    }
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hitFraction"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_HierarchyNearest100k);

void BM_BruteForceNearest100k(benchmark::State& state) {
    TriangleScene& scene = scene100k();
    std::vector<Ray> rays = makeRays(4096, 20, 3);
    size_t i = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        const Ray& r = rays[i++ & 4095];
        // Keeps the smallest distance in [tmin, nearest) over every hit of every triangle,
        // starting from the ray's tmax, as the nearest-hit traversal does.
        float nearest = r.tmax;
        bool found = false;
        for (auto& t : scene.tris) {
            HitList h = t->intersect(r);
            for (auto* sv = h.head; sv; sv = sv->next) {
                if (sv->distance >= r.tmin && sv->distance < nearest) {
                    nearest = sv->distance;
                    found = true;
                }
            }
            h.clear();
        }
        hits += found;
    }
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hitFraction"] = double(hits) / double(state.iterations());
}
// Fixed at 200 iterations since each one tests all 100k triangles.
BENCHMARK(BM_BruteForceNearest100k)->Iterations(200);

void BM_HierarchyBuild100k(benchmark::State& state) {
    TriangleScene& scene = scene100k();
    for (auto _ : state) {
        // Reseeded each time, so every build starts from the same random state as the scene's own
        // build.
        pavo::raytrace::seedRandom(5234);
        HierarchyNode root(pavo::geometry::HIER_ALL, scene.list);
        // (a float handed to DoNotOptimize may come back with other bits)
        benchmark::DoNotOptimize(root.child(0));
    }
}
BENCHMARK(BM_HierarchyBuild100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Making and deleting 100k triangle records (as a mesh request and the world's end do), in
// scattered order so that freed records are not simply handed back in the order they came.
void BM_TriangleRecords100k(benchmark::State& state) {
    constexpr int N = 100000;
    std::vector<Triangle*> tris(N);
    std::vector<int> order(N);
    Lcg g{777};
    for (int i = 0; i < N; ++i) order[i] = i;
    // A Fisher-Yates shuffle: int(next * (i + 1)) lies in [0, i], e.g. 0.5 with i = 9 gives 5, and
    // the % (i + 1) keeps it there even if the float product rounds up to i + 1.
    for (int i = N - 1; i > 0; --i) std::swap(order[i], order[int(g.next() * float(i + 1)) % (i + 1)]);
    for (auto _ : state) {
        for (int i = 0; i < N; ++i) {
            const float f = float(i);
            const float v[9] = {f, 0, 0, f + 1, 0, 0, f, 1, 0};
            // The timing covers both the 100k allocations and the shuffled deletions.
            tris[i] = new Triangle(v);
        }
        benchmark::DoNotOptimize(tris.data());
        for (int i : order) delete tris[i];
    }
    state.counters["records"] =
        benchmark::Counter(double(N) * double(state.iterations()), benchmark::Counter::kIsRate);
    // The size of one record, not of all of them.
    state.counters["bytes"] = double(sizeof(Triangle));
}
BENCHMARK(BM_TriangleRecords100k)->Unit(benchmark::kMillisecond);

// A wavy height field of 2 x 708 x 707 = 1,001,112 triangles, one object per triangle.
struct MeshScene {
    std::vector<std::unique_ptr<Triangle>> tris;
    GeomObject* list = nullptr;

    MeshScene() {
        // 708 x 707 = 500556 cells of two triangles; vertex indices reach 708 and 707, so x and z
        // both span [-10, 10].
        const int nx = 708, nz = 707;
        auto vertex = [&](int i, int j, float* out) {
            float x = -10 + 20 * float(i) / nx, z = -10 + 20 * float(j) / nz;
            out[0] = x;
            out[1] = 1.5f * std::sin(x * 0.6f) * std::cos(z * 0.5f);
            out[2] = z;
        };
        tris.reserve(size_t(2) * nx * nz);
        for (int j = 0; j < nz; ++j) {
            for (int i = 0; i < nx; ++i) {
                float a[3], b[3], c[3], d[3];
                vertex(i, j, a);
                vertex(i + 1, j, b);
                vertex(i, j + 1, c);
                vertex(i + 1, j + 1, d);
                // Each cell is split along its a-d diagonal into (a, b, d) and (a, d, c).
                const float* corners[2][3] = {{a, b, d}, {a, d, c}};
                for (auto& t : corners) {
                    float v[9];
                    for (int k = 0; k < 3; ++k) std::memcpy(v + 3 * k, t[k], sizeof(float) * 3);
                    tris.push_back(std::make_unique<Triangle>(v));
                }
            }
        }
        for (auto it = tris.rbegin(); it != tris.rend(); ++it) {
            (*it)->next = list;
            list = it->get();
        }
    }
    // Only unlinks; tris deletes the triangles.
    ~MeshScene() {
        for (auto& t : tris) t->next = nullptr;
    }
};

// FNV-1a over the tree's shape, the leaves' positions in the list and every node's bounds.
struct TreeHash {
    // Maps each triangle to its place in tris, so the hash depends on list positions and not on
    // addresses, which change between runs.
    std::unordered_map<const GeomObject*, uint32_t> index;
    uint64_t h = 1469598103934665603ull;
    int64_t nodes = 0;

    // One FNV-1a step per byte: xor the byte in, then multiply by the prime modulo 2^64.
    void mix(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // A node below the root has no bound but its parent's copy (nb), the same values.
    void walk(const pavo::geometry::HierarchyRecord& n, const float nb[6]) {
        ++nodes;
        // The brackets put the nesting into the hash, so the same leaves grouped differently give
        // different hashes.
        mix("(", 1);
        mix(nb, 6 * sizeof(float));
        mix(n.childSlabs, sizeof n.childSlabs);
        for (int k = 0; k < n.childCount(); ++k) {
            if (n.childIsNode(k)) {
                float b[6];
                n.childBound(k, b);
                walk(*n.node(k), b);
            } else {
                // at() throws if a leaf is not one of the scene's triangles.
                uint32_t i = index.at(n.object(k));
                mix(&i, sizeof i);
            }
        }
        mix(")", 1);
    }
};

// VmHWM is the peak resident size in kB; stod skips the leading spaces and stops at " kB", so
// "VmHWM:   524288 kB" gives 512. Returns 0 when the file or line is missing.
double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void BM_HierarchyBuild1M(benchmark::State& state) {
    // Made on the first call, before the timed loop, and kept for later runs.
    static MeshScene scene;
    TreeHash hash;
    double peak = 0;
    for (auto _ : state) {
        pavo::raytrace::seedRandom(5234);
        HierarchyNode root(pavo::geometry::HIER_ALL, scene.list);
        benchmark::DoNotOptimize(root.child(0));
        // Hashing is untimed and done once, on the first build: every build starts from the same
        // seed.
        state.PauseTiming();
        if (hash.nodes == 0) {
            peak = peakResidentMegabytes();  // before the hash's own table
            for (size_t i = 0; i < scene.tris.size(); ++i) {
                hash.index[scene.tris[i].get()] = uint32_t(i);
            }
            hash.walk(root, root.worldBound);
            // The table is emptied once the walk is done with it.
            hash.index = {};
        }
        state.ResumeTiming();
    }
    state.counters["triangles"] = double(scene.tris.size());
    state.counters["nodes"] = double(hash.nodes);
    state.counters["tree"] = double(hash.h >> 16);  // 48 bits, exact in a double
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_HierarchyBuild1M)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
