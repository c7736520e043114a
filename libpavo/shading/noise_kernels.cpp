#include "shading/noise_kernels.h"

#include <climits>
#include <cmath>

namespace pavo::shading {

namespace {

// Floats at or beyond 2^23 have no fraction; below it the index fits an int exactly.
constexpr float EXACT_LIMIT = 8388608.0f;

LatticeCoord latticeCellFar(float v) {
    if (!std::isfinite(v)) {
        return {0, 0.0f};
    }
    // v is an integer here; 2^24 is a multiple of every table size, so the low index bits
    // survive the reduction exactly.
    auto r = static_cast<int32_t>(std::fmod(v, 16777216.0f));
    if (v < 0.0f) {
        return {r - 1, 1.0f};
    }
    return {r, 0.0f};
}

inline LatticeCoord cellOf(float v) {
    if (v > -EXACT_LIMIT && v < EXACT_LIMIT) {
        auto i = static_cast<int32_t>(v);
        if (v < 0.0f) {
            i -= 1;
        }
        return {i, v - static_cast<float>(i)};
    }
    return latticeCellFar(v);
}

// Weight of the lower lattice point; the upper point gets 1 - w.
inline float lowerWeight(float f) {
    return 1.0f - 3.0f * f * f + 2.0f * f * f * f;
}

inline float lerpLower(float w, float lo, float hi) {
    return w * lo + (1.0f - w) * hi;
}

inline float grad2(int idx, float fx, float fy) {
    const float* g = noiseGrad3[idx];
    return g[0] * fx + g[1] * fy;
}

inline float grad3(int idx, float fx, float fy, float fz) {
    const float* g = noiseGrad3[idx];
    return g[0] * fx + g[1] * fy + g[2] * fz;
}

inline float grad4(int idx, float fx, float fy, float fz, float fw) {
    const float* g = noiseGrad4[idx];
    return g[0] * fx + g[1] * fy + g[2] * fz + g[3] * fw;
}

// Corner indexes of one axis: lower and upper lattice index, already reduced to the tables'
// range (at most 256), plus the fraction.
struct Axis {
    int lo;
    int hi;
    float f;
};

inline Axis plainAxis(float v) {
    const LatticeCoord c = cellOf(v);
    const int lo = c.i & 255;
    return {lo, lo + 1, c.f};
}

inline Axis periodicAxis(float v, int period) {
    const LatticeCoord c = cellOf(v);
    const int p = period < 1 ? 1 : period;
    const int masked = c.i & 255;
    return {masked % p, (masked + 1) % p, c.f};
}

// Shared bodies: plain and periodic noise differ only in how the corner indexes are reduced.
// Every index sum stays below 513 because the tables are stored twice plus one entry.
float noise1(const Axis& x) {
    const float w = lowerWeight(x.f);
    const float n = w * x.f * noiseGrad3[x.lo][1] + (1.0f - w) * (x.f - 1.0f) * noiseGrad3[x.hi][1];
    return 0.5f + 0.75f * n;
}

float noise2(const Axis& x, const Axis& y) {
    const float wx = lowerWeight(x.f);
    const float wy = lowerWeight(y.f);
    const int ys[2] = {y.lo, y.hi};
    float row[2];
    for (int b = 0; b < 2; ++b) {
        const int py = noisePerm[ys[b]];
        const float oy = y.f - static_cast<float>(b);
        row[b] = lerpLower(wx, grad2(x.lo + py, x.f, oy), grad2(x.hi + py, x.f - 1.0f, oy));
    }
    return 0.5f + 0.65f * lerpLower(wy, row[0], row[1]);
}

float noise3(const Axis& x, const Axis& y, const Axis& z) {
    const float wx = lowerWeight(x.f);
    const float wy = lowerWeight(y.f);
    const float wz = lowerWeight(z.f);
    const int ys[2] = {y.lo, y.hi};
    const int zs[2] = {z.lo, z.hi};
    float plane[2];
    for (int c = 0; c < 2; ++c) {
        const int pz = noisePerm[zs[c]];
        const float oz = z.f - static_cast<float>(c);
        float row[2];
        for (int b = 0; b < 2; ++b) {
            const int py = noisePerm[ys[b] + pz];
            const float oy = y.f - static_cast<float>(b);
            row[b] =
                lerpLower(wx, grad3(x.lo + py, x.f, oy, oz), grad3(x.hi + py, x.f - 1.0f, oy, oz));
        }
        plane[c] = lerpLower(wy, row[0], row[1]);
    }
    return 0.5f + 0.65f * lerpLower(wz, plane[0], plane[1]);
}

float noise4(const Axis& x, const Axis& y, const Axis& z, const Axis& t) {
    const float wx = lowerWeight(x.f);
    const float wy = lowerWeight(y.f);
    const float wz = lowerWeight(z.f);
    const float wt = lowerWeight(t.f);
    const int ys[2] = {y.lo, y.hi};
    const int zs[2] = {z.lo, z.hi};
    const int ts[2] = {t.lo, t.hi};
    float cube[2];
    for (int d = 0; d < 2; ++d) {
        const int pt = noisePerm[ts[d]];
        const float ot = t.f - static_cast<float>(d);
        float plane[2];
        for (int c = 0; c < 2; ++c) {
            const int pz = noisePerm[zs[c] + pt];
            const float oz = z.f - static_cast<float>(c);
            float row[2];
            for (int b = 0; b < 2; ++b) {
                const int py = noisePerm[ys[b] + pz];
                const float oy = y.f - static_cast<float>(b);
                row[b] = lerpLower(wx, grad4(x.lo + py, x.f, oy, oz, ot),
                                   grad4(x.hi + py, x.f - 1.0f, oy, oz, ot));
            }
            plane[c] = lerpLower(wy, row[0], row[1]);
        }
        cube[d] = lerpLower(wz, plane[0], plane[1]);
    }
    return 0.5f + 0.725f * lerpLower(wt, cube[0], cube[1]);
}

// Cell index of a coordinate: the cells are shifted by 0.001, only the low 11 bits matter.
inline int cellIndex(float v) {
    return cellOf(v + 0.001f).i & 2047;
}

}  // namespace

LatticeCoord latticeCell(float v) {
    return cellOf(v);
}

float gradientNoise(float x) {
    return noise1(plainAxis(x));
}

float gradientNoise(float x, float y) {
    return noise2(plainAxis(x), plainAxis(y));
}

float gradientNoise(float x, float y, float z) {
    return noise3(plainAxis(x), plainAxis(y), plainAxis(z));
}

float gradientNoise(float x, float y, float z, float w) {
    return noise4(plainAxis(x), plainAxis(y), plainAxis(z), plainAxis(w));
}

float periodicGradientNoise(float x, int px) {
    return noise1(periodicAxis(x, px));
}

float periodicGradientNoise(float x, float y, int px, int py) {
    return noise2(periodicAxis(x, px), periodicAxis(y, py));
}

float periodicGradientNoise(float x, float y, float z, int px, int py, int pz) {
    return noise3(periodicAxis(x, px), periodicAxis(y, py), periodicAxis(z, pz));
}

float periodicGradientNoise(float x, float y, float z, float w, int px, int py, int pz, int pw) {
    return noise4(periodicAxis(x, px), periodicAxis(y, py), periodicAxis(z, pz),
                  periodicAxis(w, pw));
}

float cellNoise(float x) {
    return cellValues[cellPerm[cellIndex(x)]];
}

float cellNoise(float x, float y) {
    return cellValues[cellPerm[(cellIndex(x) + cellPerm[cellIndex(y)]) & 2047]];
}

float cellNoise(float x, float y, float z) {
    const int hz = cellPerm[cellIndex(z)];
    const int hy = cellPerm[(cellIndex(y) + hz) & 2047];
    return cellValues[cellPerm[(cellIndex(x) + hy) & 2047]];
}

float cellNoise(float x, float y, float z, float w) {
    const int hw = cellPerm[cellIndex(w)];
    const int hz = cellPerm[(cellIndex(z) + hw) & 2047];
    const int hy = cellPerm[(cellIndex(y) + hz) & 2047];
    return cellValues[cellPerm[(cellIndex(x) + hy) & 2047]];
}

int noisePeriod(float p) {
    // The comparison is false for NaN, which thus becomes 1 as well.
    if (!(p >= 1.0f)) {
        return 1;
    }
    if (p >= 2147483520.0f) {
        return INT_MAX;
    }
    return static_cast<int>(p);
}

}  // namespace pavo::shading
