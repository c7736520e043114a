// Ray tracer throughput: a few thousand primitives at 640 x 480 under two shadowing point
// lights, rendered single-threaded into memory, with matte surfaces and again with plastic
// ones (specular highlights: a second light loop in the shader). Reports primary and total
// (primary, secondary and shadow) rays per second and hierarchy_share, the share of the time
// spent building bounding hierarchies; the share spent traversing them needs a profiler.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "geometry/object.h"
#include "geometry/random.h"
#include "raytrace/output.h"
#include "raytrace/sampling.h"
#include "raytrace/traversal.h"
#include "bench_util.h"

namespace {

using pavo::frontend::Renderer;

RtToken tok(const char* s) {
    return const_cast<RtToken>(pavo::frontend::internString(s));
}

// Starts a renderer whose frame of w x h pixels, one sample each, under a 45-degree
// perspective, is drawn into the image's memory.
Renderer& beginMemoryFrame(std::vector<uint8_t>& image, int w, int h) {
    RiBegin(RI_NULL);
    Renderer& r = *pavo::frontend::currentRenderer;
    pavo::frontend::RenderOptions& o = r.options;
    o.xResolution = w;
    o.yResolution = h;
    o.xSamples = o.ySamples = 1;
    o.displayType = pavo::frontend::DISPLAY_MEMORY;
    o.displayMode = pavo::frontend::MODE_RGBA;
    o.frameBufferAddress = image.data();
    o.verbosity = 0;
    o.orthographic = 0;
    o.fov = 45;
    return r;
}

void renderScene(std::vector<uint8_t>& image, int grid, const char* surface) {
    Renderer& r = beginMemoryFrame(image, 640, 480);
    RiTranslate(0, 0, 30);
    RiRotate(-30, 1, 0, 0);
    RiWorldBegin();
    r.writableGState()->flags |= pavo::frontend::GS_LIGHT_SHADOWS;
    float from1[3] = {-20, 30, -20}, from2[3] = {25, 20, -10};
    float intensity = 900;
    RtToken tokens[2] = {tok("from"), tok("intensity")};
    RtPointer values1[2] = {from1, &intensity}, values2[2] = {from2, &intensity};
    r.shader(tok("pointlight"), pavo::frontend::SHADER_LIGHT, 2, tokens, values1);
    r.shader(tok("pointlight"), pavo::frontend::SHADER_LIGHT, 2, tokens, values2);
    r.shader(tok(surface), pavo::frontend::SHADER_SURFACE, 0, nullptr, nullptr);
    RtToken P[1] = {tok("P")};
    float floor[12] = {-40, -1, -40, 40, -1, -40, 40, -1, 40, -40, -1, 40};
    RtPointer floorValues[1] = {floor};
    r.polygon(4, 1, P, floorValues);
    const float spacing = 40.0f / float(grid);
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            RiTransformBegin();
            RiTranslate(-20 + (float(i) + 0.5f) * spacing, 0, -20 + (float(j) + 0.5f) * spacing);
            pavo::frontend::GState* gs = r.writableGState();
            gs->color[0] = 0.3f + 0.7f * float(i) / float(grid);
            gs->color[1] = 0.5f;
            gs->color[2] = 0.3f + 0.7f * float(j) / float(grid);
            const float h = spacing * 0.4f;
            if ((i + j) % 2) {
                r.sphere(h, -h, h, 360, 0, nullptr, nullptr);
            } else {
                float quad[12] = {-h, 0, 0, h, 0, 0, h, 2 * h, 0, -h, 2 * h, 0};
                RtPointer quadValues[1] = {quad};
                r.polygon(4, 1, P, quadValues);
            }
            RiTransformEnd();
        }
    }
    RiWorldEnd();
    RiEnd();
}

void renderBenchmark(benchmark::State& state, const char* surface) {
    const int grid = int(state.range(0));
    std::vector<uint8_t> image(640 * 480 * 4);
    double seconds = 0, hierarchySeconds = 0;
    uint64_t primary = 0, total = 0;
    for (auto _ : state) {
        pavo::raytrace::RayStats& stats = pavo::raytrace::rayStats();
        stats = pavo::raytrace::RayStats{};
        const auto start = std::chrono::steady_clock::now();
        renderScene(image, grid, surface);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        hierarchySeconds += stats.hierarchySeconds;
        primary += stats.rays[0];
        for (int d = 0; d < pavo::raytrace::RayStats::DEPTHS; ++d) {
            total += stats.rays[d];
        }
        total += stats.shadowRays;
    }
    state.counters["primitives"] = double(grid * grid + 1);
    state.counters["primary_rays_per_s"] = double(primary) / seconds;
    state.counters["total_rays_per_s"] = double(total) / seconds;
    state.counters["hierarchy_share"] = hierarchySeconds / seconds;
}

void BM_RenderScene(benchmark::State& state) {
    renderBenchmark(state, "matte");
}
BENCHMARK(BM_RenderScene)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RenderScenePlastic(benchmark::State& state) {
    renderBenchmark(state, "plastic");
}
BENCHMARK(BM_RenderScenePlastic)->Arg(55)->Unit(benchmark::kMillisecond)->Iterations(2);

// 1,000 archives of eight spheres each, a tenth of them in view and the rest behind the camera,
// rendered at 320 x 240 with a constant surface (no rays leave the visible ones). Read at once
// (RiReadArchive) or deferred (Procedural "DelayedReadArchive"): the deferred scene reads only
// what the camera's rays reach.
class ArchiveScene {
  public:
    ArchiveScene() {
        dir_ = std::filesystem::temp_directory_path() /
               ("pavo_bench_archives_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "cluster.rib").string();
        std::ofstream out(path_);
        for (int k = 0; k < 8; ++k) {
            out << "TransformBegin\nTranslate " << ((k & 1) ? 0.6 : -0.6) << ' '
                << ((k & 2) ? 0.6 : -0.6) << ' ' << ((k & 4) ? 0.6 : -0.6)
                << "\nSphere 0.35 -0.35 0.35 360\nTransformEnd\n";
        }
        data_[0] = path_.data();
    }
    ~ArchiveScene() { std::filesystem::remove_all(dir_); }

    void render(std::vector<uint8_t>& image, bool deferred) {
        beginMemoryFrame(image, 320, 240);
        RiWorldBegin();
        RiSurface("constant", RI_NULL);
        RtBound bound = {-1, 1, -1, 1, -1, 1};
        auto request = [&](float x, float y, float z) {
            RiTransformBegin();
            RiTranslate(x, y, z);
            if (deferred) {
                RiProcedural(data_, bound, RiProcDelayedReadArchive, nullptr);
            } else {
                RiReadArchive(data_[0], nullptr, RI_NULL);
            }
            RiTransformEnd();
        };
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) request(-11.25f + 2.5f * i, -11.25f + 2.5f * j, 30);
        }
        for (int i = 0; i < 30; ++i) {
            for (int j = 0; j < 30; ++j) request(-36.25f + 2.5f * i, -36.25f + 2.5f * j, -30);
        }
        RiWorldEnd();
        RiEnd();
    }

  private:
    std::filesystem::path dir_;
    std::string path_;
    RtString data_[1] = {nullptr};
};

void archiveBenchmark(benchmark::State& state, bool deferred) {
    ArchiveScene scene;
    std::vector<uint8_t> image(320 * 240 * 4);
    int64_t expanded = 0;
    for (auto _ : state) {
        const int64_t before = pavo::geometry::geometryStats().proceduralsExpanded;
        scene.render(image, deferred);
        expanded += pavo::geometry::geometryStats().proceduralsExpanded - before;
    }
    state.counters["archives_read"] =
        deferred ? double(expanded) / double(state.iterations()) : 1000.0;
}

void BM_ArchivesInline(benchmark::State& state) {
    archiveBenchmark(state, false);
}
BENCHMARK(BM_ArchivesInline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ArchivesDelayed(benchmark::State& state) {
    archiveBenchmark(state, true);
}
BENCHMARK(BM_ArchivesDelayed)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The per-pixel work of a frame outside tracing, at 640 x 480 with one sample a pixel and the
// default Gaussian filter two pixels wide: filtering the samples into rows, then finishing
// the rows (dither draws, quantization, 8-bit RGBA packing) into memory. Arg 1 sets an
// imager that does nothing, which makes the rows take their dither draws pixel by pixel
// around it: the same work as before the rows drew theirs in one run, a baseline in the run.
void BM_FilterAndFinishRows(benchmark::State& state) {
    using namespace pavo::raytrace;
    constexpr int W = 640, H = 480;
    SampleTables tables;
    bool jitter = true;
    tables.initFiltered(
        1, 1,
        [](float x, float y, float xw, float yw) {
            return std::exp(-2.0f * (x * x / (0.25f * xw * xw) + y * y / (0.25f * yw * yw)));
        },
        2, 2, jitter);
    std::vector<SampleValue> samples(W);
    pavo::bench::Lcg lcg{7};
    for (SampleValue& v : samples) {
        for (int c = 0; c < 3; ++c) {
            v.colour[c] = lcg.next();
            v.opacity[c] = 1;
        }
        v.alpha = 1;
        v.depth = 10 * lcg.next();
    }
    std::vector<uint8_t> image(size_t(W) * H * 4);
    DisplaySettings s;
    s.type = DISPLAY_MEMORY;
    s.mode = MODE_RGB | MODE_ALPHA;
    s.fullWidth = W;
    s.fullHeight = H;
    s.cropX1 = W - 1;
    s.cropY1 = H - 1;
    s.memory = image.data();
    s.uniform = randomUniform;
    for (auto _ : state) {
        PixelAccumulator pixels;
        pixels.init(&tables, 1, W, H, PixelRect{0, W - 1, 0, H - 1});
        DisplayOutput out;
        out.open(s);
        if (state.range(0)) {
            out.imager = [](float, float, float*, float*, float&) {};
        }
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                pixels.addSample(samples[size_t(x)], x, y, 0);
            }
            if (y >= 1) {
                out.writeRow(pixels.row(y - 1).pixels, y - 1);
                pixels.releaseRow(y - 1);
            }
        }
        out.writeRow(pixels.row(H - 1).pixels, H - 1);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["pixels_per_s"] =
        benchmark::Counter(double(W) * H * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterAndFinishRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
