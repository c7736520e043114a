/*
 * Tests the ray tracer's sampling parts: the Hilbert walk that orders pixel cells (tabulated and
 * stepped), the sample tables that place jitter and filter weights, the incomplete gamma function,
 * the pixel accumulator that gathers samples into rows of floats, and the index permutations.
 * Sample tables are filled either for a fixed count per pixel with initFiltered or adaptively with
 * initAdaptive. They are then passed by pointer to PixelAccumulator::init. After that, addSample
 * takes each sample of a pixel and returns true once an adaptive pixel is finished. Warnings and
 * errors from the tables are caught with ReportRecorder.
 */
#include "raytrace/sampling.h"

#include "geometry/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "diag_util.h"

namespace pavo::raytrace {
namespace {

using testing::ReportRecorder;

// Collects the walk's cells in order. It stops after w · h + 1 cells so a walk that never ends
// fails the size checks instead of hanging.
std::vector<std::pair<int, int>> walk(int w, int h) {
    HilbertWalk hw;
    hw.start(w, h);
    std::vector<std::pair<int, int>> cells;
    int x, y;
    while (hw.next(x, y)) {
        cells.emplace_back(x, y);
        if (cells.size() > size_t(w) * size_t(h) + 1) {
            break;
        }
    }
    return cells;
}

// A 2 x 2 square is one U. In 4 x 4 the quadrants come in the order x < 2 y < 2, x ≥ 2 y < 2, x ≥
// 2 y ≥ 2, x < 2 y ≥ 2, each walked as its own turned U.
TEST(HilbertWalk, KnownOrders) {
    using C = std::vector<std::pair<int, int>>;
    EXPECT_EQ(walk(2, 2), (C{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(walk(4, 4), (C{{0, 0},
                             {0, 1},
                             {1, 1},
                             {1, 0},
                             {2, 0},
                             {3, 0},
                             {3, 1},
                             {2, 1},
                             {2, 2},
                             {3, 2},
                             {3, 3},
                             {2, 3},
                             {1, 3},
                             {1, 2},
                             {0, 2},
                             {0, 3}}));
}

TEST(HilbertWalk, EveryCellOnceAndNeighboursAdjacentOnFullSquares) {
    // Odd and thin rectangles are checked only for visiting each cell once and staying inside.
    // Steps between neighbours are checked only on a full square.
    const struct {
        int w, h;
    } SIZES[] = {{1, 1}, {3, 5}, {300, 20}, {17, 1}, {1, 9}, {256, 256}, {5, 3}};
    for (const auto& size : SIZES) {
        auto cells = walk(size.w, size.h);
        std::set<std::pair<int, int>> seen(cells.begin(), cells.end());
        EXPECT_EQ(cells.size(), size_t(size.w) * size.h) << size.w << "x" << size.h;
        EXPECT_EQ(seen.size(), cells.size()) << size.w << "x" << size.h;
        for (auto [x, y] : cells) {
            EXPECT_TRUE(x >= 0 && y >= 0 && x < size.w && y < size.h);
        }
    }
    // On a full power-of-two square consecutive cells are neighbours.
    auto cells = walk(8, 8);
    // On 8 x 8 every step has Manhattan length 1, so there are no jumps.
    for (size_t i = 1; i < cells.size(); ++i) {
        EXPECT_EQ(std::abs(cells[i].first - cells[i - 1].first) +
                      std::abs(cells[i].second - cells[i - 1].second),
                  1);
    }
}

// The tabulated walks give the cells of the stepped walk in the same order, for rectangles
// within one square size and across the sizes, up to the largest tabulated square and past it.
TEST(HilbertWalk, TablesGiveTheSteppedOrder) {
    // Covers the empty 0 x 4 area, single rows and columns, and sizes on each side of 128 and 256.
    const struct {
        int w, h;
    } SIZES[] = {{1, 1},     {2, 1},     {1, 2},   {3, 3},     {5, 2},    {8, 8},
                 {9, 8},     {1, 100},   {100, 1}, {128, 128}, {129, 64}, {256, 224},
                 {128, 224}, {256, 256}, {255, 3}, {257, 2},   {300, 20}, {0, 4}};
    for (const auto& size : SIZES) {
        HilbertWalk tabulated, stepped;
        tabulated.start(size.w, size.h);
        stepped.startStepping(size.w, size.h);
        std::vector<std::pair<int, int>> a, b;
        int x, y;
        while (tabulated.next(x, y)) {
            a.emplace_back(x, y);
        }
        while (stepped.next(x, y)) {
            b.emplace_back(x, y);
        }
        EXPECT_EQ(a, b) << size.w << "x" << size.h;
        EXPECT_EQ(a.size(), size_t(size.w) * size_t(size.h)) << size.w << "x" << size.h;
        // Once the walk has ended, further calls keep returning false.
        EXPECT_FALSE(tabulated.next(x, y));
    }
}

TEST(HilbertWalk, EmptyAreaGivesNothing) {
    EXPECT_TRUE(walk(0, 5).empty());
    EXPECT_TRUE(walk(5, 0).empty());
}

// Weight 1 within half the width on both axes, edges included, and 0 elsewhere.
float boxFilter(float x, float y, float xw, float yw) {
    return std::fabs(x) <= xw * 0.5f && std::fabs(y) <= yw * 0.5f ? 1.0f : 0.0f;
}

// Coordinates are scaled so half the width maps to 1, which gives exp(-2) ≈ 0.135 at the edge on
// one axis.
float gaussianFilter(float x, float y, float xw, float yw) {
    x *= 2.0f / xw;
    y *= 2.0f / yw;
    return std::exp(-2.0f * (x * x + y * y));
}

float zeroFilter(float, float, float, float) {
    return 0.0f;
}

// Centre weight 1, the eight neighbours nearly cancel it.
float cancellingFilter(float x, float y, float, float) {
    return (std::fabs(x) < 0.25f && std::fabs(y) < 0.25f) ? 1.0f : -0.124f;
}

// A linear congruential generator shared by every test here. Its state carries over, so what a
// test draws depends on which tests ran before. Bits 8 to 31 of the state, divided by 2^24, give a
// value in [0, 1).
unsigned lcgState = 1;
float testUniform() {
    lcgState = lcgState * 1103515245u + 12345u;
    return float((lcgState >> 8) & 0xFFFFFF) / float(1 << 24);
}

// With one sample the only position is the pixel centre, so initFiltered clears the jitter flag
// the caller passed in. The footprint's middle cell takes the whole weight of 1.
TEST(SampleTables, SingleSampleSitsAtTheCentre) {
    SampleTables t;
    bool jitter = true;
    t.initFiltered(1, 1, boxFilter, 1, 1, jitter);
    EXPECT_FALSE(jitter);
    EXPECT_EQ(t.samplesPerPixel(), 1);
    EXPECT_EQ(t.footprint().radius, 1);
    EXPECT_FLOAT_EQ(t.jitterX(0), 0.0f);
    EXPECT_FLOAT_EQ(t.jitterY(0), 0.0f);
    const int centre = t.footprint().area / 2;
    EXPECT_FLOAT_EQ(t.weight(centre, 0), 1.0f);
}

// Each of the nine samples spreads weights over the footprint that sum to 1/9, so a pixel's
// samples add up to 1 whatever the filter. Sample 0 sits at the centre, and all nine positions
// differ.
TEST(SampleTables, ThreeByThreeCentreFirstAndWeightsSumPerSample) {
    const struct {
        const char* name;
        FilterFunction filter;
        float width;
    } CASES[] = {{"box", boxFilter, 1}, {"gaussian", gaussianFilter, 2}, {"wide", boxFilter, 3}};
    for (const auto& c : CASES) {
        SampleTables t;
        bool jitter = true;
        t.initFiltered(3, 3, c.filter, c.width, c.width, jitter);
        EXPECT_TRUE(jitter) << c.name;
        ASSERT_EQ(t.samplesPerPixel(), 9) << c.name;
        EXPECT_FLOAT_EQ(t.jitterX(0), 0.0f) << c.name;
        EXPECT_FLOAT_EQ(t.jitterY(0), 0.0f) << c.name;
        std::set<std::pair<float, float>> strata;
        for (int s = 0; s < 9; ++s) {
            EXPECT_GE(t.jitterX(s), -0.5f);
            EXPECT_LE(t.jitterX(s), 0.5f);
            strata.insert({t.jitterX(s), t.jitterY(s)});
            double sum = 0;
            for (int cell = 0; cell < t.footprint().area; ++cell) {
                sum += t.weight(cell, s);
            }
            EXPECT_NEAR(sum, 1.0 / 9, 1e-6) << c.name << " sample " << s;
        }
        EXPECT_EQ(strata.size(), 9u) << c.name;
    }
}

// Worked number: the centre's 1 and eight neighbours at -0.124 sum to 0.008, so weights scaled to
// a unit sum would reach 125. The test expects a single range warning and every weight within 10.
TEST(SampleTables, OutOfRangeWeightWarnsAndClamps) {
    ReportRecorder rec;
    SampleTables t;
    bool jitter = true;
    t.initFiltered(1, 1, cancellingFilter, 2, 2, jitter);
    EXPECT_TRUE(rec.has(RIE_RANGE, RIE_WARNING));
    EXPECT_EQ(rec.reports().size(), 1u);
    for (int cell = 0; cell < t.footprint().area; ++cell) {
        EXPECT_LE(std::fabs(t.weight(cell, 0)), 10.0f);
    }
}

// Counts whose product overflows an int, or whose weight table would not fit in memory, are
// cut down with a warning; the tables stay consistent with what they report.
TEST(SampleTables, HugeCountsAndFootprintsAreBounded) {
    // Worked numbers: 65536 x 65536 samples overflow an int and are cut to 65536, 1 x 262144 is
    // cut to 256, and a box of width 512 is cut to a footprint of radius 31. In every case the
    // axis counts still multiply to the reported count and the footprint stays square.
    const struct {
        const char* name;
        int nx, ny;
        float width;
        int spp, radius;
        bool warned;
    } CASES[] = {
        {"withinLimits", 256, 256, 1, 65536, 1, false},
        {"productOverflows", 65536, 65536, 1, 65536, 1, true},
        {"oneAxisHuge", 1, 65536 * 4, 1, 256, 1, true},
        {"wideFilter", 64, 64, 512, 4096, 31, true},
    };
    for (const auto& c : CASES) {
        ReportRecorder rec;
        SampleTables t;
        bool jitter = true;
        t.initFiltered(c.nx, c.ny, boxFilter, c.width, c.width, jitter);
        EXPECT_EQ(t.samplesPerPixel(), c.spp) << c.name;
        EXPECT_EQ(t.xSamples() * t.ySamples(), c.spp) << c.name;
        EXPECT_EQ(t.footprint().radius, c.radius) << c.name;
        EXPECT_EQ(t.footprint().area, t.footprint().width * t.footprint().width) << c.name;
        EXPECT_EQ(rec.has(RIE_LIMIT, RIE_WARNING), c.warned) << c.name;
    }
}

TEST(IncompleteGamma, KnownValuesAndBadArguments) {
    // Q(1, x) = e^-x, Q(1/2, x) = erfc(√x), Q(a, 0) = 1, and Q(2, x) = (1 + x) e^-x, so Q(2, 1) =
    // 2/e.
    const struct {
        double a, x, expected;
    } CASES[] = {{1, 0.5, std::exp(-0.5)},
                 {1, 3, std::exp(-3.0)},
                 {0.5, 0.2, std::erfc(std::sqrt(0.2))},
                 {0.5, 4, std::erfc(2.0)},
                 {3, 0, 1.0},
                 {2, 1, 2 * std::exp(-1.0)}};
    for (const auto& c : CASES) {
        EXPECT_NEAR(incompleteGammaQ(c.a, c.x), c.expected, 1e-6) << c.a << " " << c.x;
    }
    // A zero a or a negative x returns 0 and reports a range error.
    ReportRecorder rec;
    EXPECT_EQ(incompleteGammaQ(0, 1), 0);
    EXPECT_EQ(incompleteGammaQ(1, -1), 0);
    EXPECT_TRUE(rec.has(RIE_RANGE, RIE_ERROR));
}

// An opaque sample with full opacity and alpha, depth 5, and the given colour.
SampleValue colourSample(float r, float g, float b) {
    SampleValue v;
    v.colour[0] = r;
    v.colour[1] = g;
    v.colour[2] = b;
    v.opacity[0] = v.opacity[1] = v.opacity[2] = 1;
    v.alpha = 1;
    v.depth = 5;
    return v;
}

TEST(PixelAccumulator, AdaptiveConstantColourFinishesAtMinimum) {
    SampleTables t;
    // Variance 0.01, with at least 4 and at most 64 samples per pixel.
    t.initAdaptive(0.01f, 4, 64, boxFilter, 1, 1, testUniform);
    PixelAccumulator acc;
    acc.init(&t, 4, 8, 8, {0, 7, 0, 7});
    int finishedAt = -1;
    for (int s = 0; s < t.samplesPerPixel(); ++s) {
        if (acc.addSample(colourSample(0.25f, 0.5f, 0.75f), 2, 3, s)) {
            finishedAt = s + 1;
            break;
        }
    }
    // Identical samples have no variance, so the pixel finishes at its fourth sample and the
    // histogram counts one pixel in slot 4.
    EXPECT_EQ(finishedAt, 4);
    EXPECT_EQ(acc.histogram()[4], 1u);
    // Pixel (2, 3) is entry 2 of row 3, at FLOATS_PER_PIXEL floats per pixel.
    const float* p = &acc.row(3).pixels[2 * ScanlineRow::FLOATS_PER_PIXEL];
    EXPECT_FLOAT_EQ(p[0], 0.25f);
    EXPECT_FLOAT_EQ(p[2], 0.75f);
    EXPECT_FLOAT_EQ(p[6], 1.0f);
    EXPECT_FLOAT_EQ(p[7], 5.0f);  // the mean depth, so depth files work under a variance
}

TEST(PixelAccumulator, AdaptiveNoisyPixelTestsOnlyAtStrataMultiplesAndStopsAtMaximum) {
    SampleTables t;
    // Alternating 0 and 1 samples never get under a variance of 1e-6, so the pixel runs to the
    // maximum of 16 and averages 0.5.
    t.initAdaptive(1e-6f, 4, 16, boxFilter, 1, 1, testUniform);
    PixelAccumulator acc;
    acc.init(&t, 4, 4, 4, {0, 3, 0, 3});
    int finishedAt = -1;
    for (int s = 0; s < t.samplesPerPixel(); ++s) {
        const float v = (s % 2) ? 1.0f : 0.0f;
        if (acc.addSample(colourSample(v, v, v), 0, 0, s)) {
            finishedAt = s + 1;
            break;
        }
    }
    EXPECT_EQ(finishedAt, 16);
    EXPECT_EQ(acc.histogram()[16], 1u);
    EXPECT_FLOAT_EQ(acc.row(0).pixels[0], 0.5f);
}

TEST(SampleTables, AdaptiveTablesAreBounded) {
    ReportRecorder rec;
    SampleTables t;
    // A maximum of 5000 is cut to ADAPTIVE_SAMPLE_LIMIT with a limit warning, and the all-zero
    // filter adds a range warning.
    t.initAdaptive(0.1f, 4, 5000, zeroFilter, 2, 2, testUniform);
    EXPECT_EQ(t.maxSamples(), ADAPTIVE_SAMPLE_LIMIT);
    EXPECT_TRUE(rec.has(RIE_LIMIT, RIE_WARNING));
    EXPECT_TRUE(rec.has(RIE_RANGE, RIE_WARNING));
    // Drawing past ADAPTIVE_JITTER_COUNT still gives offsets within the half-width of 1.
    for (int i = 0; i < ADAPTIVE_JITTER_COUNT + 3; ++i) {
        float x, y;
        t.nextAdaptiveJitter(x, y);
        EXPECT_LE(std::fabs(x), 1.0f);
        EXPECT_LE(std::fabs(y), 1.0f);
    }
    // Thresholds never exceed the variance and reach it at the maximum.
    EXPECT_NEAR(t.varianceThreshold(ADAPTIVE_SAMPLE_LIMIT), 0.1f, 1e-6);
    EXPECT_LT(t.varianceThreshold(1), t.varianceThreshold(2));
    EXPECT_LE(t.varianceThreshold(4), t.varianceThreshold(8));
}

// The product of two triangles, each falling from 1 at the centre to 0 at half the width.
float tentFilter(float x, float y, float xw, float yw) {
    return std::max(0.0f, 1 - std::fabs(x) * 2 / xw) * std::max(0.0f, 1 - std::fabs(y) * 2 / yw);
}

// Adaptive offsets follow the filter's shape, quadrant by quadrant in turn, for small and
// large filters alike and without a warning.
TEST(SampleTables, AdaptiveJitterFollowsTheFilter) {
    // Worked numbers: offsets uniform on [-w/2, w/2] have mean |x| = w/4, which gives 0.25 and
    // 0.125. The tent's density 1 - |x| on [-1, 1] gives (1/6) / (1/2) = 1/3. The tolerance is 3%
    // of the width.
    const struct {
        const char* name;
        FilterFunction filter;
        float width;
        double meanAbs;  // expected mean |offset| along x
    } CASES[] = {
        {"box 1", boxFilter, 1, 0.25},        // uniform on [-0.5, 0.5]
        {"box 0.5", boxFilter, 0.5f, 0.125},  // a small support is no harder
        {"tent 2", tentFilter, 2, 1.0 / 3},   // density 1 - |x| on [-1, 1]
    };
    for (const auto& c : CASES) {
        ReportRecorder rec;
        SampleTables t;
        t.initAdaptive(0.01f, 4, 64, c.filter, c.width, c.width, testUniform);
        EXPECT_TRUE(rec.reports().empty()) << c.name;
        double sumAbs = 0;
        for (int i = 0; i < ADAPTIVE_JITTER_COUNT; ++i) {
            float x, y;
            t.nextAdaptiveJitter(x, y);
            EXPECT_LE(std::fabs(x), c.width / 2) << c.name;
            EXPECT_LE(std::fabs(y), c.width / 2) << c.name;
            // Odd entries lie left, entries with bit 1 clear below.
            EXPECT_EQ(x <= 0, (i & 1) != 0) << c.name << " " << i;
            EXPECT_EQ(y <= 0, (i & 2) == 0) << c.name << " " << i;
            sumAbs += std::fabs(x);
        }
        EXPECT_NEAR(sumAbs / ADAPTIVE_JITTER_COUNT, c.meanAbs, 0.03 * c.width) << c.name;
    }
}

TEST(PixelAccumulator, FilteredBoxKeepsColourAndRespectsCrop) {
    SampleTables t;
    bool jitter = true;
    t.initFiltered(1, 1, boxFilter, 1, 1, jitter);
    PixelAccumulator acc;
    // Crop {1, 4, 1, 4} keeps columns and rows 1 to 4 of the 6 x 6 image. Rows outside it get no
    // storage, and samples outside it leave their pixels at zero.
    acc.init(&t, 1, 6, 6, {1, 4, 1, 4});
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Tables with a fixed count never finish a pixel early, so addSample returns false for
            // every sample.
            EXPECT_FALSE(acc.addSample(colourSample(0.5f, 0.25f, 1.0f), x, y, 0));
        }
    }
    EXPECT_EQ(acc.row(0).pixels, nullptr);
    EXPECT_EQ(acc.row(5).pixels, nullptr);
    const float* p = &acc.row(2).pixels[3 * ScanlineRow::FLOATS_PER_PIXEL];
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[1], 0.25f);
    EXPECT_FLOAT_EQ(p[2], 1.0f);
    EXPECT_FLOAT_EQ(p[7], 5.0f);
    EXPECT_FLOAT_EQ(acc.row(2).pixels[0], 0.0f);  // column 0 is outside the crop
}

TEST(PixelAccumulator, FilteredGaussianOfConstantIsConstant) {
    SampleTables t;
    bool jitter = true;
    // Two by two samples through a Gaussian of width 3 over a 10 x 10 image, all of the same grey.
    t.initFiltered(2, 2, gaussianFilter, 3, 3, jitter);
    PixelAccumulator acc;
    acc.init(&t, 4, 10, 10, {0, 9, 0, 9});
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            for (int s = 0; s < t.samplesPerPixel(); ++s) {
                acc.addSample(colourSample(0.3f, 0.3f, 0.3f), x, y, s);
            }
        }
    }
    // Away from the border every pixel receives its whole filter.
    EXPECT_NEAR(acc.row(5).pixels[5 * ScanlineRow::FLOATS_PER_PIXEL], 0.3f, 1e-5);
}


// Rows share blocks of storage and take over the storage of rows given back: every live row
// keeps its own values, and a row made again starts from zeros.
TEST(PixelAccumulator, RowsKeepTheirValuesAndStartZeroedWhenReused) {
    SampleTables t;
    bool jitter = false;
    t.initFiltered(1, 1, boxFilter, 1, 1, jitter);
    // More rows than one block holds: 32 rows a block, one for the widest, 102 in the 2 MB
    // blocks of a big image.
    const struct { int width, height; } SIZES[] = {{0, 100}, {3, 100}, {40000, 6}, {640, 250}};
    for (const auto [width, height] : SIZES) {
        PixelAccumulator acc;
        acc.init(&t, 1, width, height, {0, width - 1, 0, height - 1});
        auto fill = [&](int y, float v) {
            float* p = acc.writableRow(y).pixels;
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < width * ScanlineRow::FLOATS_PER_PIXEL; ++i) {
                EXPECT_EQ(p[i], 0.0f) << width << " " << y << " " << i;
                p[i] = v;
            }
        };
        auto check = [&](int y, float v) {
            const float* p = acc.row(y).pixels;
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < width * ScanlineRow::FLOATS_PER_PIXEL; ++i) {
                ASSERT_EQ(p[i], v) << width << " " << y << " " << i;
            }
        };
        // The first half is filled with y + 1 and every even row of it is given back. The second
        // half is then filled and may take over the released storage. Refilling the released rows
        // must find zeros before it stores -(y + 1).
        for (int y = 0; y < height / 2; ++y) {
            fill(y, float(y + 1));
        }
        for (int y = 0; y < height / 2; y += 2) {
            acc.releaseRow(y);
            EXPECT_EQ(acc.row(y).pixels, nullptr);
        }
        for (int y = height / 2; y < height; ++y) {
            fill(y, float(y + 1));
        }
        for (int y = 0; y < height / 2; y += 2) {
            fill(y, -float(y + 1));
        }
        for (int y = 0; y < height; ++y) {
            // Worked numbers for height 6: rows 0 and 2 hold -1 and -3, and rows 1, 3, 4 and 5
            // hold 2, 4, 5 and 6.
            check(y, y < height / 2 && y % 2 == 0 ? -float(y + 1) : float(y + 1));
        }
    }
}
}  // namespace
}  // namespace pavo::raytrace

namespace pavo::raytrace {
namespace {

// For each count, the indexes 0 to n - 1 land on 0 to n - 1 with no value twice. With n = 1 the
// only result is 0.
TEST(Permutations, EveryCountGivesAFullPermutation) {
    for (int n : {2, 7, 300, 4000}) {
        std::vector<bool> seen(size_t(n), false);
        for (int i = 0; i < n; ++i) {
            const int k = permutedIndex(i, n, 1234);
            ASSERT_GE(k, 0) << n;
            ASSERT_LT(k, n) << n;
            EXPECT_FALSE(seen[size_t(k)]) << n << " " << k;
            seen[size_t(k)] = true;
        }
    }
    EXPECT_EQ(permutedIndex(5, 1, 9), 0);
}

}  // namespace
}  // namespace pavo::raytrace
