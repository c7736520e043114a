// Texture lookups on a 2048 x 2048 RGB texture file: warm (the tiles of the looked-up region
// already in the cache) and cold (each batch in a new world, so every tile is read again),
// against a plain bilinear sample of the same texels held in memory as the same-run baseline;
// and MakeTexture of a 2048 x 2048 picture. Reports lookups/s and heap allocations per warm
// lookup.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "image/tiff_io.h"
#include "shading/maketexture.h"
#include "shading/texture.h"

using pavo::bench::allocations;

using namespace pavo;

namespace {

constexpr int SIDE = 2048;
constexpr int LOOKUPS = 4096;  // per iteration

// The picture, its texture file, and the lookup points: a seeded walk of small steps, as
// neighbouring shading points make, with a footprint of about one texel.
struct Fixture {
    std::string dir, picture, texture;
    std::vector<uint8_t> texels;
    std::vector<float> points;  // s, t pairs

    Fixture() {
        dir = std::filesystem::temp_directory_path().string() + "/pavo_texbench_" +
              std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        picture = dir + "/picture.tif";
        texture = dir + "/picture.tex";
        texels.resize(size_t(SIDE) * SIDE * 3);
        std::mt19937 rng(7);
        for (size_t i = 0; i < texels.size(); ++i) {
            texels[i] = uint8_t((i / 3 % SIDE) ^ (i / 3 / SIDE) ^ (rng() & 15));
        }
        image::writeTiffImage(picture.c_str(), texels.data(), SIDE, SIDE, 3, 8, 1, 5, 0, 0);
        shading::makeTextureFile(picture.c_str(), texture.c_str(), "periodic", "periodic");
        float s = 0.3f, t = 0.3f;
        std::uniform_real_distribution<float> step(-2.0f / SIDE, 2.0f / SIDE);
        for (int k = 0; k < LOOKUPS; ++k) {
            s = std::fmod(s + step(rng) + 1.0f, 1.0f);
            t = std::fmod(t + step(rng) + 1.0f, 1.0f);
            points.push_back(s);
            points.push_back(t);
        }
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

float lookupAll(const Fixture& f, float offset) {
    const float h = 0.5f / SIDE;
    shading::TextureArgs args;
    float sum = 0;
    for (int k = 0; k < LOOKUPS; ++k) {
        const float s = f.points[2 * size_t(k)] + offset, t = f.points[2 * size_t(k) + 1];
        const float corners[8] = {s - h, t - h, s + h, t - h, s - h, t + h, s + h, t + h};
        float out[3];
        shading::textureLookup(f.texture.c_str(), corners, 0, 3, out, args);
        sum += out[0] + out[1] + out[2];
    }
    return sum;
}

// The same points, sampled bilinearly from the texels in memory.
void BM_BilinearInMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        float sum = 0;
        for (int k = 0; k < LOOKUPS; ++k) {
            const float x = f.points[2 * size_t(k)] * (SIDE - 1);
            const float y = f.points[2 * size_t(k) + 1] * (SIDE - 1);
            const int x0 = int(x), y0 = int(y);
            const int x1 = std::min(x0 + 1, SIDE - 1), y1 = std::min(y0 + 1, SIDE - 1);
            const float fx = x - float(x0), fy = y - float(y0);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) {
                    return float(f.texels[(size_t(yy) * SIDE + xx) * 3 + c]) * (1 / 255.0f);
                };
                const float top = at(x0, y0) + fx * (at(x1, y0) - at(x0, y0));
                const float bottom = at(x0, y1) + fx * (at(x1, y1) - at(x0, y1));
                sum += top + fy * (bottom - top);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS);
}
BENCHMARK(BM_BilinearInMemory);

void BM_TextureLookupWarm(benchmark::State& state) {
    const Fixture& f = fixture();
    shading::printTextureStats(nullptr, false);
    benchmark::DoNotOptimize(lookupAll(f, 0));  // the walk's tiles are now in the cache
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookupAll(f, 0));
    }
    const double lookups = double(state.iterations()) * LOOKUPS;
    state.counters["allocs/lookup"] = double(allocations.load() - before) / lookups;
    state.SetItemsProcessed(int64_t(lookups));
}
BENCHMARK(BM_TextureLookupWarm);

// Each batch in a new world: the texture is opened again and none of its tiles are cached.
void BM_TextureLookupCold(benchmark::State& state) {
    const Fixture& f = fixture();
    int batch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shading::printTextureStats(nullptr, false);
        state.ResumeTiming();
        // A different part of the texture each time, so the file's own reads are not repeated.
        benchmark::DoNotOptimize(lookupAll(f, float(batch++ % 8) * 0.11f));
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS);
}
BENCHMARK(BM_TextureLookupCold);

void BM_MakeTexture2048(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::string out = f.dir + "/made.tex";
    for (auto _ : state) {
        shading::makeTextureFile(f.picture.c_str(), out.c_str(), "periodic", "periodic");
    }
    state.SetItemsProcessed(state.iterations() * int64_t(SIDE) * SIDE);
}
BENCHMARK(BM_MakeTexture2048)->Unit(benchmark::kMillisecond);

}  // namespace
