#include "geometry/random.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "frontend/renderer.h"
#include "geometry/shadervars.h"

namespace pavo::geometry {

namespace {

// Three linear congruential generators with a 97-entry shuffle table.
constexpr int32_t M1 = 259200, IA1 = 7141, IC1 = 54773;
constexpr int32_t M2 = 134456, IA2 = 8121, IC2 = 28411;
constexpr int32_t M3 = 243000, IA3 = 4561, IC3 = 51349;
constexpr float RM1 = 1.0f / M1, RM2 = 1.0f / M2;

struct RandomState {
    int32_t ix1 = 0, ix2 = 0, ix3 = 0;
    float table[98] = {};
    int32_t seed = 0;
    bool initialised = false;
} rs;

float tableValue(int32_t ix1, int32_t ix2) {
    return (ix1 + ix2 * RM2) * RM1;
}

constexpr int32_t PERMUTATIONS = 1007;
// Larger sample counts keep their natural order rather than allocate 1007 tables of that size.
constexpr int32_t MAX_PERMUTED_N = 16384;

// tables[n] holds PERMUTATIONS permutations of 0..n-1 back to back, made on first use of n;
// 32-bit entries, so no sample count is too large for its indices.
std::vector<std::unique_ptr<int32_t[]>> permutationTables;

// The renderer's diagnostics bit (verbosity 4) asks for word of every new table.
bool diagnostics() {
    return frontend::currentRenderer && (frontend::currentRenderer->options.verbosity & 4);
}

const int32_t* permutationsFor(int32_t n) {
    if (permutationTables.empty() && diagnostics()) {
        std::fputs("Allocating space for permutations\n", stderr);
    }
    if (static_cast<size_t>(n) >= permutationTables.size()) {
        size_t size = permutationTables.empty() ? 128 : permutationTables.size();
        while (size <= static_cast<size_t>(n)) {
            size *= 2;
        }
        permutationTables.resize(size);
    }
    auto& slot = permutationTables[static_cast<size_t>(n)];
    if (!slot) {
        if (diagnostics()) {
            std::fprintf(stderr, "Allocating space for permutations[%d]\n", int(n));
        }
        slot.reset(new int32_t[static_cast<size_t>(PERMUTATIONS) * static_cast<size_t>(n)]);
        for (int32_t p = 0; p < PERMUTATIONS; ++p) {
            int32_t* perm = slot.get() + static_cast<size_t>(p) * static_cast<size_t>(n);
            for (int32_t k = 0; k < n; ++k) {
                perm[k] = static_cast<int32_t>(k);
            }
            for (int32_t k = n; k >= 2; --k) {
                auto j = static_cast<int32_t>(std::floor(randomUniform() * static_cast<float>(k)));
                if (j >= k) {
                    j = k - 1;
                }
                std::swap(perm[j], perm[k - 1]);
            }
        }
    }
    return slot.get();
}

uint32_t seedHash(int32_t seed) {
    auto s = static_cast<uint32_t>(seed);
    uint32_t h = 0xBADCAB0u + (s & 0xFFu);
    for (int shift = 8; shift <= 24; shift += 8) {
        h = (h << 4) + ((s >> shift) & 0xFFu);
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

}  // namespace

namespace {

// Starts the generator from its seed on the first draw after seeding.
void prepareDraws() {
    if (rs.seed < 0 || !rs.initialised) {
        rs.initialised = true;
        // seed <= 0 here: in 64 bits the most negative seeds do not wrap the state negative
        rs.ix1 = int32_t((int64_t(IC1) - rs.seed) % M1);
        rs.ix1 = (IA1 * rs.ix1 + IC1) % M1;
        rs.ix2 = rs.ix1 % M2;
        rs.ix1 = (IA1 * rs.ix1 + IC1) % M1;
        rs.ix3 = rs.ix1 % M3;
        for (int j = 1; j <= 97; ++j) {
            rs.ix1 = (IA1 * rs.ix1 + IC1) % M1;
            rs.ix2 = (IA2 * rs.ix2 + IC2) % M2;
            rs.table[j] = tableValue(rs.ix1, rs.ix2);
        }
        rs.seed = 1;
    }
}

// Steps of the three generators. The states lie in [0, M) here, so unsigned arithmetic gives
// the same values (no products overflow) without the sign corrections of signed division.
inline uint32_t step1(uint32_t x) {
    return (uint32_t(IA1) * x + uint32_t(IC1)) % uint32_t(M1);
}
inline uint32_t step2(uint32_t x) {
    return (uint32_t(IA2) * x + uint32_t(IC2)) % uint32_t(M2);
}
inline uint32_t step3(uint32_t x) {
    return (uint32_t(IA3) * x + uint32_t(IC3)) % uint32_t(M3);
}

// Two steps at once: x -> (a (a x + c) + c) mod M = ((a a mod M) x + (a c + c) mod M) mod M,
// in 64 bits. A run of draws takes the state after next from the same state as the next, so
// the two do not wait for each other.
template <int64_t A, int64_t C, int64_t M>
inline uint32_t twoSteps(uint32_t x) {
    constexpr uint64_t A2 = uint64_t(A * A % M), C2 = uint64_t((A * C + C) % M);
    return uint32_t((A2 * x + C2) % uint64_t(M));
}

// The draw that follows the states' step to (ix1, ix2, ix3): the shuffle table's entry chosen
// by ix3, replaced by the value of ix1 and ix2.
inline float drawAt(uint32_t ix1, uint32_t ix2, uint32_t ix3) {
    const uint32_t j = 1 + (97u * ix3) / uint32_t(M3);
    const float result = rs.table[j];
    rs.table[j] = tableValue(int32_t(ix1), int32_t(ix2));
    // Float rounding can reach 1 for the largest states; keep the half-open range.
    return result < 1.0f ? result : 0.99999994f;
}

// One draw from the states, which the caller keeps (in registers for a run of draws) and
// writes back.
inline float drawFrom(uint32_t& ix1, uint32_t& ix2, uint32_t& ix3) {
    ix1 = step1(ix1);
    ix2 = step2(ix2);
    ix3 = step3(ix3);
    return drawAt(ix1, ix2, ix3);
}

}  // namespace

float randomUniform() {
    prepareDraws();
    uint32_t ix1 = uint32_t(rs.ix1), ix2 = uint32_t(rs.ix2), ix3 = uint32_t(rs.ix3);
    const float result = drawFrom(ix1, ix2, ix3);
    rs.ix1 = int32_t(ix1);
    rs.ix2 = int32_t(ix2);
    rs.ix3 = int32_t(ix3);
    return result;
}

void randomUniforms(float* out, size_t n) {
    if (n == 0) {
        return;
    }
    prepareDraws();
    uint32_t ix1 = uint32_t(rs.ix1), ix2 = uint32_t(rs.ix2), ix3 = uint32_t(rs.ix3);
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const uint32_t a1 = step1(ix1), a2 = step2(ix2), a3 = step3(ix3);
        ix1 = twoSteps<IA1, IC1, M1>(ix1);
        ix2 = twoSteps<IA2, IC2, M2>(ix2);
        ix3 = twoSteps<IA3, IC3, M3>(ix3);
        out[i] = drawAt(a1, a2, a3);
        out[i + 1] = drawAt(ix1, ix2, ix3);
    }
    if (i < n) {
        out[i] = drawFrom(ix1, ix2, ix3);
    }
    rs.ix1 = int32_t(ix1);
    rs.ix2 = int32_t(ix2);
    rs.ix3 = int32_t(ix3);
}

void seedRandom(int32_t seed) {
    // -|seed| without overflow for the most negative value
    rs.seed = seed > 0 ? -seed : (seed == INT32_MIN ? INT32_MIN + 1 : seed);
    if (rs.seed == 0) {
        rs.initialised = false;
    }
}

int32_t permutedIndexAmong(int32_t i, int32_t n, int32_t seed) {
    if (n <= 1) {
        return 0;
    }
    auto ui = static_cast<uint32_t>(i);
    auto un = static_cast<uint32_t>(n);
    if (n > MAX_PERMUTED_N) {
        return static_cast<int32_t>(ui % un);
    }
    const int32_t* perms = permutationsFor(n);
    uint32_t p = seedHash(seed) % PERMUTATIONS;
    if (ui < un) {
        // The usual case (a stratum index below its count) needs no division.
        return perms[static_cast<size_t>(p) * un + ui];
    }
    uint32_t which = (p + ui / un) % PERMUTATIONS;
    return perms[static_cast<size_t>(which) * un + ui % un];
}

void resetPermutationTablesForTests() {
    permutationTables.clear();
}

void concentricDisk(float a, float b, float* x, float* y) {
    float u = 2 * a - 1, v = 2 * b - 1;
    if (u == 0 && v == 0) {
        *x = *y = 0;
        return;
    }
    float r, phi;
    if (u > -v) {
        if (u > v) {
            r = u;
            phi = v / u;
        } else {
            r = v;
            phi = 2 - u / v;
        }
    } else {
        if (u <= v) {
            r = -u;
            phi = 4 + v / u;
        } else {
            r = -v;
            phi = v != 0 ? 6 - u / v : 0;
        }
    }
    phi *= static_cast<float>(M_PI / 4);
    *x = r * std::cos(phi);
    *y = r * std::sin(phi);
}

void diskSample(int32_t i, int32_t n, int32_t seed, float* x, float* y) {
    int32_t k1 = permutedIndex(i, n, seed);
    int32_t k2 = permutedIndex(i, n, seed + 59);
    float xi1 = randomUniform();
    float xi2 = randomUniform();
    float fn = static_cast<float>(n > 0 ? n : 1);
    concentricDisk((xi2 + k1) / fn, (xi1 + k2) / fn, x, y);
}

void hemisphereSample(int32_t i, int32_t n, int32_t seed, float direction[3]) {
    int32_t k1 = permutedIndex(i, n, seed);
    int32_t k2 = permutedIndex(i, n, seed + 93);
    float xi1 = randomUniform();
    float xi2 = randomUniform();
    float fn = static_cast<float>(n > 0 ? n : 1);
    float x, y;
    concentricDisk((xi2 + k1) / fn, (xi1 + k2) / fn, &x, &y);
    float r2 = x * x + y * y;
    float z = 1 - r2;
    if (r2 <= 0) {
        direction[0] = direction[1] = 0;
        direction[2] = 1;
        return;
    }
    float scale = std::sqrt(std::max(0.0f, 1 - z * z) / r2);
    direction[0] = scale * x;
    direction[1] = scale * y;
    direction[2] = z;
}

void sampleConeDirection(int32_t i, int32_t n, int32_t seed, const float axis[3], float halfAngle,
                         float direction[3]) {
    int32_t k1 = permutedIndex(i, n, seed);
    int32_t k2 = permutedIndex(i, n, seed + 2116);
    float fn = static_cast<float>(n > 0 ? n : 1);
    float u = (randomUniform() + k1) / fn;
    float v = (randomUniform() + k2) / fn;
    float cosTheta = 1 - u * (1 - std::cos(halfAngle));
    float sinTheta = std::sqrt(std::max(0.0f, 1 - cosTheta * cosTheta));
    float phi = 2 * static_cast<float>(M_PI) * v;
    float e1[3], e2[3];
    geometry::perpendicularFrame(axis, e1, e2);
    float c = std::cos(phi) * sinTheta, s = std::sin(phi) * sinTheta;
    for (int k = 0; k < 3; ++k) {
        direction[k] = axis[k] * cosTheta + e1[k] * c + e2[k] * s;
    }
}

}  // namespace pavo::geometry
