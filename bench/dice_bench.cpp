// Curved surfaces: dicing a bicubic patch, rays through its grid, and nearest-hit tracing of
// meshes of bicubic patches (through their grids) against the same meshes as bilinear patches
// (analytic). Rates are rays per second on one thread ("rays"); "gridKB" is the memory the
// grids hold under the default limit. The scene benchmark dices every patch afresh and traces
// rays over the whole mesh, so its time per patch shows how rendering grows with the patches
// on screen.
#include <benchmark/benchmark.h>

#include "bench_util.h"

#include <cmath>
#include <memory>
#include <vector>

#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/dice.h"
#include "geometry/hierarchy.h"
#include "geometry/ray.h"

namespace {

using pavo::geometry::BicubicPatch;
using pavo::geometry::BilinearPatch;
using pavo::geometry::diceStats;
using pavo::geometry::GeomObject;
using pavo::geometry::Gprim;
using pavo::geometry::HierarchyNode;
using pavo::geometry::HitList;
using pavo::raytrace::Ray;

using pavo::bench::Lcg;

// A wavy 4 x 4 net over the square [x0, x0 + size] x [y0, y0 + size] at depth z.
std::vector<float> wavyNet(float x0, float y0, float size, float z) {
    std::vector<float> p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float x = x0 + size * c / 3, y = y0 + size * r / 3;
            p.insert(p.end(), {x, y, z + 0.3f * size * std::sin(3 * x) * std::cos(2 * y)});
        }
    }
    return p;
}

// Rays from the origin towards the square [-half, half]^2 at depth 10 (the camera's view).
std::vector<Ray> viewRays(int n, float half) {
    Lcg g{777};
    std::vector<Ray> rays(static_cast<size_t>(n));
    const float o[3] = {0, 0, 0};
    for (Ray& r : rays) {
        const float d[3] = {(g.next() * 2 - 1) * half, (g.next() * 2 - 1) * half, 10};
        r.set(o, d, 0, 0, 1, 0);
    }
    return rays;
}

// side x side patches covering [-half, half]^2 at depth 10, bicubic or bilinear.
struct PatchScene {
    std::vector<std::unique_ptr<Gprim>> patches;
    GeomObject* list = nullptr;
    std::unique_ptr<HierarchyNode> root;

    PatchScene(int side, float half, bool bicubic) {
        const float size = 2 * half / side;
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i) {
                const std::vector<float> net =
                    wavyNet(-half + i * size, -half + j * size, size, 10);
                Gprim* p;
                if (bicubic) {
                    p = new BicubicPatch(net.data(), false, 0, 1, 0, 1, nullptr);
                } else {
                    const float corners[12] = {net[0],  net[1],  net[2],  net[9],
                                               net[10], net[11], net[36], net[37],
                                               net[38], net[45], net[46], net[47]};
                    p = new BilinearPatch(corners, 0, 1, 0, 1, nullptr);
                }
                p->refreshBounds();
                p->next = list;
                list = p;
                patches.emplace_back(p);
            }
        }
        root = std::make_unique<HierarchyNode>(pavo::geometry::HIER_ALL, list);
    }
    void releaseGrids() {
        for (auto& p : patches) {
            if (p->dicedGrid()) {
                p->dicedGrid()->release();
            }
        }
    }
};

int64_t traceAll(PatchScene& scene, const std::vector<Ray>& rays) {
    int64_t hits = 0;
    for (Ray ray : rays) {
        HitList h = ray.findHits(scene.root.get(), nullptr);
        hits += h.count;
        h.clear();
    }
    return hits;
}

void BM_DiceBicubicPatch(benchmark::State& state) {
    const std::vector<float> net = wavyNet(-2, -2, 4, 10);
    BicubicPatch patch(net.data(), false, 0, 1, 0, 1, nullptr);
    patch.refreshBounds();
    for (auto _ : state) {
        if (patch.dicedGrid()) {
            patch.dicedGrid()->release();
        }
        pavo::geometry::diceSurface(patch, 6);
    }
    state.counters["cells"] = double(patch.dicedGrid()->nu) * patch.dicedGrid()->nv;
    state.counters["dicings"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiceBicubicPatch);

void BM_RaysThroughBicubicGrid(benchmark::State& state) {
    const std::vector<float> net = wavyNet(-2, -2, 4, 10);
    BicubicPatch patch(net.data(), false, 0, 1, 0, 1, nullptr);
    patch.refreshBounds();
    const std::vector<Ray> rays = viewRays(4096, 2);
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : rays) {
            HitList h = ray.intersectObject(&patch);
            hits += h.count;
            h.clear();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()) * rays.size(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaysThroughBicubicGrid);

// Nearest hits through a 1000-patch mesh (arg 1: bicubic grids, 0: analytic bilinear baseline).
void BM_PatchMesh1000(benchmark::State& state) {
    const bool bicubic = state.range(0) != 0;
    PatchScene scene(32, 2, bicubic);  // 1024 patches
    const std::vector<Ray> rays = viewRays(8192, 2);
    traceAll(scene, rays);  // dice once
    int64_t hits = 0;
    for (auto _ : state) {
        hits += traceAll(scene, rays);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["rays"] =
        benchmark::Counter(double(state.iterations()) * rays.size(), benchmark::Counter::kIsRate);
    state.counters["gridKB"] = double(diceStats().bytesOutstanding) / 1024;
    scene.releaseGrids();
}
BENCHMARK(BM_PatchMesh1000)->Arg(0)->Arg(1);

// Dicing every patch afresh and tracing a ray per 16 patches: time per patch should stay flat.
void BM_PatchSceneGrowth(benchmark::State& state) {
    const int side = int(state.range(0));
    PatchScene scene(side, 2, true);
    const std::vector<Ray> rays = viewRays(side * side * 16, 2);
    for (auto _ : state) {
        scene.releaseGrids();
        benchmark::DoNotOptimize(traceAll(scene, rays));
    }
    state.counters["patches"] = double(side) * side;
    state.counters["perPatch"] =
        benchmark::Counter(double(state.iterations()) * side * side,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    scene.releaseGrids();
}
BENCHMARK(BM_PatchSceneGrowth)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
