// Global illumination: radiosity solves of a closed coloured room (elements made and shooting
// steps per second), of a closed sphere room (a primitive lighting itself, as a quadric and
// as a NURBS patch that rays meet through its grid) and of many small curved patches (grid
// memory at its peak, with and without a memory limit, also one that even their coarsest grids
// exceed), vertex sharing
// through the spatial hash against the plain newest-first walk of the vertex list, photon
// shooting in the coloured room (photons stored per second), and photon estimates through the
// tree against a brute-force search of the same photons.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/rib/reader.h"
#include "frontend/string_table.h"
#include "geometry/dice.h"
#include "geometry/polygon.h"
#include "geometry/vec3.h"
#include "raytrace/photon_map.h"
#include "raytrace/radiosity.h"
#include "raytrace/radiosity_mesh.h"
#include "raytrace/trace_context.h"

namespace {

using namespace pavo;

RtToken tok(const char* s) {
    return const_cast<RtToken>(frontend::internString(s));
}

void wall(frontend::Renderer& r, std::initializer_list<float> p, float red, float green,
          float blue) {
    RiAttributeBegin();
    float c[3] = {red, green, blue};
    RiColor(c);
    RiAttribute(const_cast<char*>("radiosity"), "averagecolor", c, RI_NULL);
    std::vector<float> points(p);
    RtToken tokens[1] = {tok("P")};
    RtPointer values[1] = {points.data()};
    r.polygon(4, 1, tokens, values);
    RiAttributeEnd();
}

// RiBegin with a silent 8 x 8 frame rendered into memory (the image costs next to nothing).
frontend::Renderer& beginSmallFrame(int steps, int minPatchSamples) {
    static uint8_t image[8 * 8 * 4];
    RiBegin(RI_NULL);
    frontend::Renderer& r = *frontend::currentRenderer;
    frontend::RenderOptions& o = r.options;
    o.xResolution = o.yResolution = 8;
    o.xSamples = o.ySamples = 1;
    o.displayType = frontend::DISPLAY_MEMORY;
    o.frameBufferAddress = image;
    o.verbosity = 0;
    o.shaderPath = PAVO_SOURCE_DIR "/shaders/compiled";
    o.radiositySteps = int16_t(steps);
    o.minPatchSamples = int16_t(minPatchSamples);
    return r;
}

// The room of scenes/cornell.rib.
void renderRoom(int steps, int photons) {
    frontend::Renderer& r = beginSmallFrame(steps, 2);
    r.options.fov = 38;
    RiTranslate(0, 0, 3.9f);
    RiWorldBegin();
    RtInt n = photons;
    RiDeclare(const_cast<char*>("nphotons"), const_cast<char*>("integer"));
    RiAttribute(const_cast<char*>("light"), "nphotons", &n, RI_NULL);
    RtPoint from = {0, 0.85f, 0};
    RtFloat intensity = 1.6f;
    RiLightSource(const_cast<char*>("pointlight"), "from", from, "intensity", &intensity, RI_NULL);
    RtFloat patch = 0.5f, elem = 0.25f, minSize = 0.08f;
    RiAttribute(const_cast<char*>("radiosity"), "patchsize", &patch, "elemsize", &elem, "minsize",
                &minSize, RI_NULL);
    RiSurface(const_cast<char*>("matte"), RI_NULL);
    wall(r, {-1, -1, -1, 1, -1, -1, 1, -1, 1, -1, -1, 1}, 0.75f, 0.75f, 0.75f);
    wall(r, {-1, 1, -1, -1, 1, 1, 1, 1, 1, 1, 1, -1}, 0.75f, 0.75f, 0.75f);
    wall(r, {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1}, 0.75f, 0.75f, 0.75f);
    wall(r, {-1, -1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1}, 0.75f, 0.15f, 0.12f);
    wall(r, {1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1}, 0.15f, 0.6f, 0.15f);
    wall(r, {-1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1}, 0.75f, 0.75f, 0.75f);
    RiWorldEnd();
    RiEnd();
}

void BM_RoomRadiositySolve(benchmark::State& state) {
    int64_t elements = 0, steps = 0;
    for (auto _ : state) {
        const int64_t before = raytrace::meshCounters().elements;
        renderRoom(40, 0);
        elements += raytrace::meshCounters().elements - before;
        steps += raytrace::radiosityResults().stepsTaken;
    }
    state.counters["elements/s"] =
        benchmark::Counter(double(elements), benchmark::Counter::kIsRate);
    state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomRadiositySolve)->Unit(benchmark::kMillisecond);

// scenes/cornell.rib as it stands (its own steps and samples, block included), its picture
// made 8 x 8 in memory: the time is the solve's.
void renderCornellScene() {
    static const std::string rib = [] {
        std::ifstream in(PAVO_SOURCE_DIR "/scenes/cornell.rib");
        std::stringstream text;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Display", 0) != 0 && line.rfind("Format", 0) != 0 &&
                line.rfind("PixelSamples", 0) != 0) {
                text << line << "\n";
            }
        }
        return text.str();
    }();
    beginSmallFrame(0, 0);
    frontend::parseRibBytes(rib, "cornell.rib");
    RiEnd();
}

void BM_CornellRadiositySolve(benchmark::State& state) {
    int64_t steps = 0;
    for (auto _ : state) {
        renderCornellScene();
        steps += raytrace::radiosityResults().stepsTaken;
    }
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CornellRadiositySolve)->Unit(benchmark::kMillisecond);

void quadricSphere() {
    RiSphere(2, -2, 2, 360, RI_NULL);
}

// The same sphere as one rational NURBS patch: rays meet its grid, diced for the solve from
// the sphere's own shape whatever the 8 x 8 picture makes of it. Against the quadric, the cost
// of meeting the surface through a grid.
void nurbsSphere() {
    const float h = 0.70710678f;
    const float circle[9][3] = {{1, 0, 1},  {1, 1, h},   {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                                {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    const float meridian[5][3] = {{0, -2, 1}, {2, -2, h}, {2, 0, 1}, {2, 2, h}, {0, 2, 1}};
    std::vector<float> pw;
    for (const auto& m : meridian) {
        for (const auto& q : circle) {
            const float w = q[2] * m[2];
            pw.insert(pw.end(), {q[0] * m[0] * w, q[1] * m[0] * w, m[1] * w, w});
        }
    }
    RtFloat uknots[12] = {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1};
    RtFloat vknots[8] = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    RiNuPatch(9, 3, uknots, 0, 1, 5, 3, vknots, 0, 1, const_cast<char*>("Pw"), pw.data(), RI_NULL);
}

// A closed sphere room (radius 2, normals in) around a point light, rendered at 8 x 8 from its
// centre: every patch shoots to the vertices of its own primitive, so this is the case where
// radiosity traces the most rays per step.
void renderSphereRoom(int steps, void (*sphere)()) {
    beginSmallFrame(steps, 1);
    RiWorldBegin();
    RiLightSource(const_cast<char*>("pointlight"), RI_NULL);
    RtFloat patch = 0.5f;
    RiAttribute(const_cast<char*>("radiosity"), "patchsize", &patch, RI_NULL);
    RiSurface(const_cast<char*>("matte"), RI_NULL);
    RtColor grey = {0.5f, 0.5f, 0.5f};
    RiColor(grey);
    RiReverseOrientation();
    sphere();
    RiWorldEnd();
    RiEnd();
}

void solveSphereRoom(benchmark::State& state, void (*sphere)()) {
    int64_t steps = 0;
    for (auto _ : state) {
        renderSphereRoom(200, sphere);
        steps += raytrace::radiosityResults().stepsTaken;
    }
    state.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

void BM_SphereRoomRadiositySolve(benchmark::State& state) {
    solveSphereRoom(state, quadricSphere);
}
BENCHMARK(BM_SphereRoomRadiositySolve)->Unit(benchmark::kMillisecond);

void BM_NurbsSphereRoomRadiositySolve(benchmark::State& state) {
    solveSphereRoom(state, nurbsSphere);
}
BENCHMARK(BM_NurbsSphereRoomRadiositySolve)->Unit(benchmark::kMillisecond);

// 625 small bicubic patches (0.03 across, steep ripples, stacked in five columns) in a quadric
// sphere room, 50 steps: what the solve grids of many small curved primitives cost, in time
// and in grid memory at its peak. The argument is the "geommemory" limit in kilobytes (0: the
// default): under 10000 the grids are planned coarser to fit.
const char* const SMALL_PATCHES_RIB = R"(Option "radiosity" "steps" [50]
WorldBegin
LightSource "pointlight" 1 "from" [0 0 .5]
Attribute "radiosity" "patchsize" [.5] "elemsize" [.25] "minsize" [.1]
ObjectBegin 1
Patch "bicubic" "P" [0 0 0 1 0 0 2 0 0 3 0 0 0 1 0 1 1 9 2 1 -9 3 1 0 0 2 0 1 2 -9 2 2 9 3 2 0 0 3 0 1 3 0 2 3 0 3 3 0]
ObjectEnd
ObjectBegin 2
ObjectInstance 1 Translate 0 0 .1 ObjectInstance 1 Translate 0 0 .1 ObjectInstance 1 Translate 0 0 .1 ObjectInstance 1 Translate 0 0 .1 ObjectInstance 1
ObjectEnd
ObjectBegin 3
ObjectInstance 2 Translate 0 0 .5 ObjectInstance 2 Translate 0 0 .5 ObjectInstance 2 Translate 0 0 .5 ObjectInstance 2 Translate 0 0 .5 ObjectInstance 2
ObjectEnd
ObjectBegin 4
ObjectInstance 3 Translate 0 0 3 ObjectInstance 3 Translate 0 0 3 ObjectInstance 3 Translate 0 0 3 ObjectInstance 3 Translate 0 0 3 ObjectInstance 3
ObjectEnd
ReverseOrientation Sphere 2 -2 2 360
ReverseOrientation
Translate -.5 -.5 0 Scale .01 .01 .01
ObjectInstance 4 Translate 0 0 -60 ObjectInstance 4 Translate 0 0 -20 ObjectInstance 4 Translate 0 0 -20 ObjectInstance 4 Translate 0 0 -20 ObjectInstance 4
WorldEnd
)";

void BM_SmallPatchesRadiositySolve(benchmark::State& state) {
    geometry::DiceStats& dice = geometry::diceStats();
    int64_t peak = 0, cells = 0;
    for (auto _ : state) {
        frontend::Renderer& r = beginSmallFrame(0, 0);
        if (state.range(0) > 0) {
            r.options.geometryMemory = int32_t(state.range(0) * 1024);
        }
        dice.bytesPeak = dice.bytesOutstanding;
        const int64_t before = dice.cellsRequested;
        frontend::parseRibBytes(SMALL_PATCHES_RIB, "small-patches.rib");
        RiEnd();
        peak = std::max(peak, dice.bytesPeak);
        cells += dice.cellsRequested - before;
    }
    state.counters["grid bytes peak"] = double(peak);
    state.counters["cells diced"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SmallPatchesRadiositySolve)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

// 64 x 64 bicubic patches 0.0045 across, their inner points raised 0.001, in a sphere room of
// radius 2, one step: thousands of primitives of one solve-grid cell each. The argument is the
// memory limit in kilobytes (0: the default); 100 is below even those cells, so the solve dices
// each once and goes on above it, and should take the time of the solve without a limit.
std::string manySmallPatchesRib() {
    constexpr int SIDE = 64;
    constexpr float SIZE = 0.0045f, STEP = 0.005f;
    std::ostringstream rib;
    rib << "Option \"radiosity\" \"steps\" [1]\nWorldBegin\n"
           "LightSource \"pointlight\" 1 \"from\" [0 0 1]\n"
           "Attribute \"radiosity\" \"patchsize\" [.5] \"elemsize\" [.25] \"minsize\" [.1]\n"
           "ObjectBegin 1\nPatch \"bicubic\" \"P\" [";
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const bool inner = i % 3 != 0 && j % 3 != 0;
            rib << ' ' << SIZE * float(i) / 3 << ' ' << SIZE * float(j) / 3 << ' ' << (inner ? 0.001f : 0);
        }
    }
    rib << "]\nObjectEnd\nObjectBegin 2\n";
    for (int i = 0; i < SIDE; ++i) rib << "ObjectInstance 1 Translate " << STEP << " 0 0\n";
    rib << "ObjectEnd\nReverseOrientation Sphere 2 -2 2 360\nReverseOrientation\n"
        << "Translate " << -SIDE * STEP / 2 << ' ' << -SIDE * STEP / 2 << " 0\n";
    for (int j = 0; j < SIDE; ++j) rib << "ObjectInstance 2 Translate 0 " << STEP << " 0\n";
    rib << "WorldEnd\n";
    return rib.str();
}

void BM_ManySmallPatchesUnderALimit(benchmark::State& state) {
    static const std::string RIB = manySmallPatchesRib();
    geometry::DiceStats& dice = geometry::diceStats();
    int64_t peak = 0, cells = 0, visited = 0;
    for (auto _ : state) {
        frontend::Renderer& r = beginSmallFrame(0, 0);
        if (state.range(0) > 0) {
            r.options.geometryMemory = int32_t(state.range(0) * 1024);  // below what RIB allows
        }
        dice.bytesPeak = dice.bytesOutstanding;
        const geometry::DiceStats before = dice;
        frontend::parseRibBytes(RIB.c_str(), "many-small-patches.rib");
        RiEnd();
        peak = std::max(peak, dice.bytesPeak);
        cells += dice.cellsRequested - before.cellsRequested;
        visited += dice.solveGridsVisited - before.solveGridsVisited;
    }
    state.counters["grid bytes peak"] = double(peak);
    state.counters["cells diced"] = benchmark::Counter(double(cells), benchmark::Counter::kAvgIterations);
    state.counters["grids visited"] = benchmark::Counter(double(visited), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ManySmallPatchesUnderALimit)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RoomPhotonShooting(benchmark::State& state) {
    int64_t stored = 0;
    for (auto _ : state) {
        const int64_t before = raytrace::photonCounters().stored;
        renderRoom(0, 65536);
        stored += raytrace::photonCounters().stored - before;
    }
    state.counters["photons/s"] = benchmark::Counter(double(stored), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomPhotonShooting)->Unit(benchmark::kMillisecond);

// The lookups of meshing a 1 x 1 square into 96 x 96 elements, corner by corner.
constexpr int GRID = 96;

void BM_VertexSharingHash(benchmark::State& state) {
    raytrace::installRadiosityHooks();
    for (auto _ : state) {
        auto v = std::make_unique<float[]>(12);
        const float square[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::copy(square, square + 12, v.get());
        geometry::Polygon poly(4, std::move(v));
        for (int i = 0; i < GRID; ++i) {
            for (int j = 0; j < GRID; ++j) {
                const float u0 = float(i) / GRID, u1 = float(i + 1) / GRID;
                const float v0 = float(j) / GRID, v1 = float(j + 1) / GRID;
                benchmark::DoNotOptimize(raytrace::findOrAddMeshVertex(&poly, u0, v0));
                benchmark::DoNotOptimize(raytrace::findOrAddMeshVertex(&poly, u1, v0));
                benchmark::DoNotOptimize(raytrace::findOrAddMeshVertex(&poly, u1, v1));
                benchmark::DoNotOptimize(raytrace::findOrAddMeshVertex(&poly, u0, v1));
            }
        }
    }
    state.counters["lookups/s"] =
        benchmark::Counter(double(state.iterations()) * GRID * GRID * 4, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VertexSharingHash)->Unit(benchmark::kMillisecond);

// The same lookups by walking the list newest first (the baseline).
void BM_VertexSharingLinearWalk(benchmark::State& state) {
    struct V {
        float p[3];
    };
    for (auto _ : state) {
        std::vector<V> list;  // oldest first; walked from the back
        auto find = [&](float u, float v) {
            const float p[3] = {u, v, 0};
            for (size_t k = list.size(); k-- > 0;) {
                if (geometry::dist3(list[k].p, p) < 0.001f) {
                    return k;
                }
            }
            list.push_back({{u, v, 0}});
            return list.size() - 1;
        };
        for (int i = 0; i < GRID; ++i) {
            for (int j = 0; j < GRID; ++j) {
                const float u0 = float(i) / GRID, u1 = float(i + 1) / GRID;
                const float v0 = float(j) / GRID, v1 = float(j + 1) / GRID;
                benchmark::DoNotOptimize(find(u0, v0));
                benchmark::DoNotOptimize(find(u1, v0));
                benchmark::DoNotOptimize(find(u1, v1));
                benchmark::DoNotOptimize(find(u0, v1));
            }
        }
    }
    state.counters["lookups/s"] =
        benchmark::Counter(double(state.iterations()) * GRID * GRID * 4, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VertexSharingLinearWalk)->Unit(benchmark::kMillisecond);

// 100k photons on a 10 x 10 plane; estimates at random points seen from 10 away.
struct Photons {
    std::vector<raytrace::Photon> photons;
    Photons() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-5, 5);
        photons.resize(100000);
        for (auto& p : photons) {
            geometry::set3(p.position, d(rng), d(rng), 0);
            geometry::set3(p.power, 1e-4f, 1e-4f, 1e-4f);
            geometry::set3(p.normal, 0, 0, 1);
        }
    }
};

void BM_PhotonEstimateTree(benchmark::State& state) {
    static Photons s;
    raytrace::photonTree().clear();
    for (auto& p : s.photons) raytrace::photonTree().insert(&p);
    raytrace::TraceContext& ctx = raytrace::traceContext();
    ctx.pixelWidth = ctx.pixelHeight = 0.002f;
    geometry::set3(ctx.cameraPosition, 0, 0, 10);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-4, 4);
    for (auto _ : state) {
        const float P[3] = {d(rng), d(rng), 0};
        float out[3];
        raytrace::photonEstimate(P, nullptr, out);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["estimates/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    raytrace::photonTree().clear();
}
BENCHMARK(BM_PhotonEstimateTree);

// The baseline: every photon tested for the same radius schedule.
void BM_PhotonEstimateBruteForce(benchmark::State& state) {
    static Photons s;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> d(-4, 4);
    const float rmin = 0.002f * 10;
    for (auto _ : state) {
        const float P[3] = {d(rng), d(rng), 0};
        float r = 32 * rmin, sum = 0;
        for (int tries = 0; tries < 8 && r > rmin && r < 200 * rmin; ++tries) {
            int n = 0;
            sum = 0;
            for (const auto& p : s.photons) {
                if (geometry::dist3(p.position, P) <= r && n < 200) {
                    ++n;
                    sum += p.power[0];
                }
            }
            if (n < 10) {
                r *= 1.618034f;
            } else if (n >= 200) {
                r *= 0.618034f;
            } else {
                break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["estimates/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhotonEstimateBruteForce);

}  // namespace
