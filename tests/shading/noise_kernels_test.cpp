/*
 * Checks the shared noise tables and the scalar noise kernels directly. The tables are pinned by
 * their first entries and by their shape: a 256-entry permutation stored twice, gradient rows that
 * repeat after 256 with row 512 equal to row 0, a 2048-entry cell permutation, and cell values in
 * [0, 1). The kernel tests cover how latticeCell splits a coordinate, the exact value of 0.5 at
 * integer points, periodic repetition and period clamping, bounded output for infinite, NaN or
 * huge input, continuity across cells, and cell noise whose cells are shifted down by 0.001.
 */
#include "shading/noise_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace pavo::shading;

namespace {

// Non-finite inputs used to probe the kernels' range guards.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(NoiseTables, FirstRowsAndShapes) {
    const int permHead[8] = {146, 212, 59, 62, 220, 25, 49, 27};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(noisePerm[k], permHead[k]);
    }
    std::set<int> seen;
    // The set collects all 256 entries, and the second half must copy the first entry for entry.
    for (int k = 0; k < 256; ++k) {
        seen.insert(noisePerm[k]);
        EXPECT_EQ(noisePerm[256 + k], noisePerm[k]);
    }
    EXPECT_EQ(seen.size(), 256u);

    EXPECT_FLOAT_EQ(noiseGrad3[0][0], -0.735826f);
    EXPECT_FLOAT_EQ(noiseGrad3[0][2], -0.297708f);
    EXPECT_FLOAT_EQ(noiseGrad3[1][1], 0.125093f);
    EXPECT_FLOAT_EQ(noiseGrad4[0][3], 0.870833f);
    EXPECT_FLOAT_EQ(noiseGrad4[1][2], -0.734100f);
    for (int k = 0; k < 256; ++k) {
        const float* g = noiseGrad3[k];
        // Each 3D gradient row has unit length to within 1e-4, while 4D rows are only bounded by 1
        // in each component.
        EXPECT_NEAR(g[0] * g[0] + g[1] * g[1] + g[2] * g[2], 1.0f, 1e-4f) << k;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(noiseGrad3[256 + k][c], g[c]);
        }
        for (int c = 0; c < 4; ++c) {
            EXPECT_LE(std::fabs(noiseGrad4[k][c]), 1.0f);
            EXPECT_EQ(noiseGrad4[256 + k][c], noiseGrad4[k][c]);
        }
    }
    // Row 512 must equal row 0, so the table has at least 513 rows.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(noiseGrad3[512][c], noiseGrad3[0][c]);
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(noiseGrad4[512][c], noiseGrad4[0][c]);
    }

    const int cellHead[8] = {204, 1469, 1088, 450, 1683, 1226, 885, 549};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(cellPerm[k], cellHead[k]);
    }
    // 2048 distinct entries whose largest is 2047.
    std::set<int> cells(cellPerm, cellPerm + 2048);
    EXPECT_EQ(cells.size(), 2048u);
    EXPECT_EQ(*cells.rbegin(), 2047);
    const float valueHead[4] = {0.327633f, 0.232583f, 0.490171f, 0.830707f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(cellValues[k], valueHead[k]);
    }
    for (float v : cellValues) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

TEST(NoiseKernels, LatticeCellRule) {
    const struct {
        float v;
        int i;
        float f;
    } CASES[] = {
        {0.0f, 0, 0.0f},          {0.25f, 0, 0.25f},          {3.0f, 3, 0.0f},
        {-0.5f, -1, 0.5f},        {-2.0f, -3, 1.0f},          {-2.25f, -3, 0.75f},
        {1e9f, 1000000000, 0.0f}, {-1e9f, -1000000001, 1.0f},
    };
    for (const auto& c : CASES) {
        const LatticeCoord got = latticeCell(c.v);
        // Only the low 11 bits of the integer part are compared, e.g. -1000000001 and the kernel's
        // result need only agree modulo 2048.
        EXPECT_EQ(got.i & 2047, c.i & 2047) << c.v;
        EXPECT_FLOAT_EQ(got.f, c.f) << c.v;
    }
    // Even for infinities, NaN and huge magnitudes the fraction stays within [0, 1].
    for (float v : {INF, -INF, NAN_F, 3.0e38f, -3.0e38f}) {
        const LatticeCoord got = latticeCell(v);
        EXPECT_GE(got.f, 0.0f) << v;
        EXPECT_LE(got.f, 1.0f) << v;
    }
}

TEST(NoiseKernels, HalfAtEveryLatticePoint) {
    for (int a = -5; a <= 5; ++a) {
        // Every argument below is an integer, including x + y and x - y, so each form sits exactly
        // on a lattice point.
        for (int b : {-300, -2, 0, 1, 255, 256, 1000}) {
            const float x = static_cast<float>(a), y = static_cast<float>(b);
            EXPECT_EQ(gradientNoise(x), 0.5f);
            EXPECT_EQ(gradientNoise(x, y), 0.5f);
            EXPECT_EQ(gradientNoise(x, y, x + y), 0.5f);
            EXPECT_EQ(gradientNoise(y, x, x - y, 7.0f), 0.5f);
            EXPECT_EQ(periodicGradientNoise(x, y, x, 4, 3, 5), 0.5f);
        }
    }
}

TEST(NoiseKernels, OneDimensionalKnownAnswer) {
    // Halfway between lattice points 0 and 1 both weights are 1/2:
    // n = (g0.y - g1.y) / 4 with the first two gradient rows.
    const float n = 0.25f * (-0.608219f - 0.125093f);
    // Output is 0.5 plus 0.75 times the raw value: n = 0.25 × -0.733312 = -0.183328, giving 0.5 -
    // 0.137496 = 0.362504.
    EXPECT_NEAR(gradientNoise(0.5f), 0.5f + 0.75f * n, 1e-6f);
    // 256.5 lands on the same table rows as 0.5 because the tables repeat every 256 cells.
    EXPECT_NEAR(gradientNoise(256.5f), 0.5f + 0.75f * n, 1e-6f);
}

TEST(NoiseKernels, NegativeIntegerSitsAtTopOfCellBelow) {
    // -2.0 falls at f = 1 in cell -3 (see the lattice cases above), and that must match the value
    // just inside cell -2.
    EXPECT_NEAR(gradientNoise(-2.0f), gradientNoise(-2.0f + 1e-6f), 1e-5f);
    EXPECT_NEAR(gradientNoise(-2.0f, 0.3f), gradientNoise(-2.0f + 1e-6f, 0.3f), 1e-5f);
    EXPECT_NEAR(gradientNoise(0.7f, -3.0f, 0.3f), gradientNoise(0.7f, -3.0f + 1e-6f, 0.3f), 1e-5f);
}

TEST(NoiseKernels, PeriodicRepeats) {
    // Dyadic sample points keep the fractions exact, so the values must match exactly.
    for (int k = 0; k <= 252 * 8; ++k) {
        const float x = static_cast<float>(k) / 8.0f;
        ASSERT_EQ(periodicGradientNoise(x, 4), periodicGradientNoise(x + 4.0f, 4)) << x;
    }
    const struct {
        int px, py, pz, pw;
    } PERIODS[] = {{1, 2, 4, 8}, {16, 32, 64, 128}, {256, 4, 2, 1}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(-800, 800);
    for (const auto& p : PERIODS) {
        for (int n = 0; n < 200; ++n) {
            const float x = pick(rng) / 8.0f, y = pick(rng) / 8.0f;
            const float z = pick(rng) / 8.0f, w = pick(rng) / 8.0f;
            EXPECT_EQ(periodicGradientNoise(x, y, p.px, p.py),
                      periodicGradientNoise(x + p.px, y - p.py, p.px, p.py));
            // Shifts by any whole number of periods, here including minus one and twice a period,
            // must give the same value.
            EXPECT_EQ(periodicGradientNoise(x, y, z, p.px, p.py, p.pz),
                      periodicGradientNoise(x - p.px, y + 2 * p.py, z + p.pz, p.px, p.py, p.pz));
            EXPECT_EQ(
                periodicGradientNoise(x, y, z, w, p.px, p.py, p.pz, p.pw),
                periodicGradientNoise(x + p.px, y, z - p.pz, w + p.pw, p.px, p.py, p.pz, p.pw));
        }
    }
}

TEST(NoiseKernels, PeriodsBelowOneActAsOne) {
    for (float x : {0.3f, 1.7f, -4.2f, 100.5f}) {
        const float one = periodicGradientNoise(x, 1);
        // Zero and negative periods give the same value as period 1.
        EXPECT_EQ(periodicGradientNoise(x, 0), one);
        EXPECT_EQ(periodicGradientNoise(x, -5), one);
        EXPECT_EQ(periodicGradientNoise(x, x, 0, -1), periodicGradientNoise(x, x, 1, 1));
    }
    // noisePeriod truncates toward zero, maps anything below 1 (and NaN) to 1, and caps infinity
    // and very large values at 2147483647.
    EXPECT_EQ(noisePeriod(2.9f), 2);
    EXPECT_EQ(noisePeriod(0.5f), 1);
    EXPECT_EQ(noisePeriod(-3.0f), 1);
    EXPECT_EQ(noisePeriod(NAN_F), 1);
    EXPECT_EQ(noisePeriod(INF), 2147483647);
    EXPECT_EQ(noisePeriod(1e30f), 2147483647);
}

TEST(NoiseKernels, WildCoordinatesStayInRange) {
    // 8388607.5 lies just below 2^23, where a float can still hold a half.
    const float WILD[] = {INF, -INF, NAN_F, 3.0e38f, -3.0e38f, 1e10f, -1e10f, 8388607.5f};
    for (float v : WILD) {
        for (float r : {gradientNoise(v), gradientNoise(v, 0.5f), gradientNoise(0.5f, v, 0.5f),
                        gradientNoise(0.5f, 0.5f, 0.5f, v), periodicGradientNoise(v, 0.5f, 3, 0),
                        periodicGradientNoise(v, v, v, v, 5, 7, 300, -2)}) {
            EXPECT_TRUE(std::isfinite(r)) << v;
            // Gradient forms must stay finite within [-0.5, 1.5] and cell forms within [0, 1).
            EXPECT_GE(r, -0.5f) << v;
            EXPECT_LE(r, 1.5f) << v;
        }
        for (float r :
             {cellNoise(v), cellNoise(v, 1.0f), cellNoise(1.0f, v, 2.0f), cellNoise(v, v, v, v)}) {
            EXPECT_GE(r, 0.0f) << v;
            EXPECT_LT(r, 1.0f) << v;
        }
    }
}

TEST(NoiseKernels, GradientValuesStayNearUnitRange) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    double sum = 0.0;
    const int N = 20000;
    for (int k = 0; k < N; ++k) {
        const float x = coord(rng), y = coord(rng), z = coord(rng), w = coord(rng);
        const float vals[] = {gradientNoise(x), gradientNoise(x, y), gradientNoise(x, y, z),
                              gradientNoise(x, y, z, w)};
        for (float v : vals) {
            // Over 20000 random samples every form stays inside (-0.2, 1.2), and the 3D mean lies
            // within 0.02 of 0.5.
            ASSERT_GT(v, -0.2f);
            ASSERT_LT(v, 1.2f);
        }
        sum += vals[2];
    }
    EXPECT_NEAR(sum / N, 0.5, 0.02);
}

TEST(NoiseKernels, NoiseIsContinuousAcrossCells) {
    for (float edge : {1.0f, 17.0f, -3.0f}) {
        const float e = 1e-3f;
        // A step of 2e-3 across a cell edge may change the value by at most 1e-2.
        EXPECT_NEAR(gradientNoise(edge - e, 0.3f, 0.6f), gradientNoise(edge + e, 0.3f, 0.6f),
                    1e-2f);
        EXPECT_NEAR(gradientNoise(0.2f, edge - e, 0.6f, 0.1f),
                    gradientNoise(0.2f, edge + e, 0.6f, 0.1f), 1e-2f);
    }
}

TEST(NoiseKernels, CellNoiseConstantInShiftedCells) {
    int jumps = 0;
    for (int n = 0; n < 100; ++n) {
        // With the 0.001 shift, n - 0.0009 maps to n + 0.0001 and n + 0.998 maps to n + 0.999,
        // both in cell n like n + 0.5.
        const float lo = n - 0.0009f, mid = n + 0.5f, hi = n + 0.998f;
        const float v = cellNoise(mid);
        EXPECT_EQ(cellNoise(lo), v) << n;
        EXPECT_EQ(cellNoise(hi), v) << n;
        EXPECT_EQ(cellNoise(lo, 2.5f), cellNoise(hi, 2.5f)) << n;
        EXPECT_EQ(cellNoise(2.5f, lo, 7.2f), cellNoise(2.5f, hi, 7.2f)) << n;
        EXPECT_EQ(cellNoise(2.5f, 1.5f, 7.2f, lo), cellNoise(2.5f, 1.5f, 7.2f, hi)) << n;
        // Neighbouring cells may share a value, so only more than 90 of the 100 are required to
        // differ.
        if (cellNoise(n + 1 - 0.0009f) != v) {
            ++jumps;
        }
    }
    EXPECT_GT(jumps, 90);
    // The shift of 0.001 moves the integer itself into the cell above the one just below it.
    EXPECT_EQ(cellNoise(5.0f), cellNoise(5.5f));
    // 4.9985 shifts to 4.9995 in cell 4, while 5.0 shifts to 5.001 in cell 5.
    EXPECT_NE(cellNoise(4.9985f), cellNoise(5.0f));
}
