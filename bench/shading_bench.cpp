// The shading machine running a plastic-like surface (tests/shading/fixtures/plastic.shadex)
// on one million shading points per iteration, over a ring of records with varied normals and
// incident directions. The renderer's ambient, diffuse and specular operations are stood in
// by one fixed light. Reports shaded points/s, instructions/s and heap allocations per run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <vector>

#include "allocation_count.h"
#include "geometry/shadervars.h"
#include "shading/loader.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/vm.h"

using pavo::bench::allocations;

using namespace pavo;
using namespace pavo::shading;

namespace {

// Pushes a constant grey ambient of 0.05 on each channel.
void ambient(VmContext& c) {
    float* r = pushFloats(c, 3);
    r[0] = r[1] = r[2] = 0.05f;
}

// Takes the normal on top of the stack and replaces it with its dot product with the fixed light
// (0.6, 0, 0.8), clamped at zero: a normal of (0, 0, 1) gives 0.8 in all three slots.
void diffuse(VmContext& c) {
    float* s = reshapeTop(c, 3, 3);
    float d = std::max(0.0f, 0.6f * s[0] + 0.8f * s[2]);
    s[0] = s[1] = s[2] = d;
}

// Seven inputs on the stack: normal in s[0..2], view direction in s[3..5], roughness in s[6]; the
// result is written to s[4..6].
void specular(VmContext& c) {
    float* s = reshapeTop(c, 7, 3);
    // Half vector of the light (0.6, 0, 0.8) and the view direction.
    float h[3] = {0.6f + s[3], s[4], 0.8f + s[5]};
    float len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // When the light and view directions cancel, the half vector has zero length and the highlight
    // is taken as zero.
    float nh = len > 0 ? (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / len : 0.0f;
    // Roughness enters as the exponent 1/s[6]: a roughness of 0.1 raises the clamped cosine to the
    // tenth power.
    float v = std::pow(std::max(0.0f, nh), 1.0f / s[6]);
    s[4] = s[5] = s[6] = v;
}

struct Setup {
    ShaderPrototype* proto = nullptr;
    ShaderInstance* inst = nullptr;
    std::vector<geometry::ShaderVars> records;
    std::vector<float> scratch = std::vector<float>(256);
    uint64_t instructionsPerRun = 0;

    Setup() {
        std::ifstream in(std::string(PAVO_SOURCE_DIR) + "/tests/shading/fixtures/plastic.shadex");
        std::stringstream text;
        text << in.rdbuf();
        // The three handlers are installed before the shader is loaded and stay set for the whole
        // process.
        setOpHandler(Op::AMBIENT, ambient);
        setOpHandler(Op::DIFFUSE, diffuse);
        setOpHandler(Op::SPECULAR, specular);
        proto = loadShaderFromText("plastic", text.str(), "plastic.shadex");
        // On a failed load proto stays null, and the benchmark skips itself with an error.
        if (!proto)
            return;
        inst = retainShaderInstance(makeShaderInstance(proto));
        // 65536 records, a power of two, so an index can wrap with a mask in the timed loop.
        records.resize(65536);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (auto& sv : records) {
            // Every field not set below starts at zero, including the outputs.
            std::memset(&sv, 0, sizeof sv);
            sv.prototype = proto;
            for (int k = 0; k < 3; ++k) {
                sv.N[k] = u(rng);
                sv.Ng[k] = sv.N[k];
                sv.I[k] = u(rng);
                sv.Cs[k] = 0.5f + 0.5f * u(rng);
                sv.Os[k] = 1.0f;
            }
        }
        // The count is taken once, on the first record; instructions/s multiplies it by every run.
        instructionsPerRun = countInstructions(&records[0], inst->block, scratch.data(),
                                               uint32_t(scratch.size() * 4));
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_PlasticMillionPoints(benchmark::State& state) {
    Setup& s = setup();
    if (!s.proto) {
        state.SkipWithError("plastic.shadex did not load");
        return;
    }
    constexpr int POINTS = 1000000;
    const size_t ring = s.records.size();
    uint64_t allocs = 0;
    for (auto _ : state) {
        uint64_t before = allocations.load(std::memory_order_relaxed);
        for (int i = 0; i < POINTS; ++i) {
            // i & 65535 cycles through the ring; a million points go round it a little over
            // fifteen times.
            geometry::ShaderVars* sv = &s.records[size_t(i) & (ring - 1)];
            s.proto->run(sv, s.inst->block, s.scratch.data(), uint32_t(s.scratch.size() * 4));
        }
        // Allocations are counted from the global counter only across the timed runs, so per-run
        // allocation reaches allocs/run.
        allocs += allocations.load(std::memory_order_relaxed) - before;
        // Reading a shader output keeps the runs from being discarded as unused.
        benchmark::DoNotOptimize(s.records[0].Ci[0]);
    }
    const double runs = double(state.iterations()) * POINTS;
    state.counters["points/s"] = benchmark::Counter(runs, benchmark::Counter::kIsRate);
    state.counters["instructions/s"] =
        benchmark::Counter(runs * double(s.instructionsPerRun), benchmark::Counter::kIsRate);
    state.counters["instructions/run"] = double(s.instructionsPerRun);
    state.counters["allocs/run"] = double(allocs) / runs;
}
BENCHMARK(BM_PlasticMillionPoints)->Unit(benchmark::kMillisecond);

}  // namespace
