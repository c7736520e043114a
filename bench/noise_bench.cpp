// Noise kernels per evaluation: 3D gradient noise, a 4-octave fractal sum, periodic and cell
// noise. Reports evaluations per second.
#include "shading/noise_kernels.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace pavo::shading;

namespace {

// The table holds 4096 points of three floats each, drawn uniformly from [-64, 64) with the fixed
// seed 42, so every run and every benchmark evaluates the same inputs.
struct Points {
    std::vector<float> xyz;
    Points() : xyz(3 * 4096) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> coord(-64.0f, 64.0f);
        for (float& v : xyz) {
            v = coord(rng);
        }
    }
};

// The function-local static builds the table once, on the first call, and every benchmark after
// that reads the same table.
const Points& points() {
    static const Points p;
    return p;
}

void BM_GradientNoise3(benchmark::State& state) {
    const auto& p = points().xyz;
    // k walks the flat array three floats at a time and wraps. The size 12,288 is a multiple of 3,
    // so k + 2 never runs past the end: for example, k = 12,285 steps to 12,288 % 12,288 = 0.
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gradientNoise(p[k], p[k + 1], p[k + 2]));
        k = (k + 3) % p.size();
    }
    // One item per iteration, so the reported rate counts points evaluated, even in the fractal
    // case, where each item makes four noise calls.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GradientNoise3);

void BM_FractalSum4Octaves(benchmark::State& state) {
    const auto& p = points().xyz;
    size_t k = 0;
    for (auto _ : state) {
        float sum = 0.0f, scale = 1.0f, freq = 1.0f;
        // Over the four octaves, scale goes 1, 0.5, 0.25, 0.125 and frequency goes 1, 2, 4, 8.
        // Each sample is shifted down by 0.5 before it is weighted.
        for (int octave = 0; octave < 4; ++octave) {
            sum += scale * (gradientNoise(p[k] * freq, p[k + 1] * freq, p[k + 2] * freq) - 0.5f);
            scale *= 0.5f;
            freq *= 2.0f;
        }
        benchmark::DoNotOptimize(sum);
        k = (k + 3) % p.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FractalSum4Octaves);

void BM_GradientNoise4(benchmark::State& state) {
    const auto& p = points().xyz;
    size_t k = 0;
    for (auto _ : state) {
        // The fourth coordinate is x + y of the same point, so no second table is needed.
        benchmark::DoNotOptimize(gradientNoise(p[k], p[k + 1], p[k + 2], p[k] + p[k + 1]));
        k = (k + 3) % p.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GradientNoise4);

void BM_PeriodicNoise3(benchmark::State& state) {
    const auto& p = points().xyz;
    size_t k = 0;
    for (auto _ : state) {
        // The integer arguments 16, 32 and 64 stay fixed for every call.
        benchmark::DoNotOptimize(periodicGradientNoise(p[k], p[k + 1], p[k + 2], 16, 32, 64));
        k = (k + 3) % p.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PeriodicNoise3);

void BM_CellNoise3(benchmark::State& state) {
    const auto& p = points().xyz;
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cellNoise(p[k], p[k + 1], p[k + 2]));
        k = (k + 3) % p.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CellNoise3);

}  // namespace
