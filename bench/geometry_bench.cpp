// Geometry throughput: ray-sphere and ray-triangle intersection, and nearest-hit traversal of a
// bounding hierarchy over 100k triangles against a brute-force loop over the same triangles.
// Rates are rays per second on one thread ("rays" counter).
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <memory>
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
        for (auto it = tris.rbegin(); it != tris.rend(); ++it) {
            (*it)->next = list;
            list = it->get();
        }
        pavo::raytrace::seedRandom(5234);
        root = std::make_unique<HierarchyNode>(pavo::geometry::HIER_ALL, list);
    }
    ~TriangleScene() {
        root.reset();
        for (auto& t : tris) t->next = nullptr;
    }
};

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
        HitList h = sphere.intersect(rays[i++ & 4095]);
        hits += h.count;
        h.clear();
    }
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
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
BENCHMARK(BM_BruteForceNearest100k)->Iterations(200);

void BM_HierarchyBuild100k(benchmark::State& state) {
    TriangleScene& scene = scene100k();
    for (auto _ : state) {
        pavo::raytrace::seedRandom(5234);
        HierarchyNode root(pavo::geometry::HIER_ALL, scene.list);
        benchmark::DoNotOptimize(root.worldBound[0]);
    }
}
BENCHMARK(BM_HierarchyBuild100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
