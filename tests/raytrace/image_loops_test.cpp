#include "raytrace/image_loops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "raytrace/output.h"

namespace pavo::raytrace {
namespace {

float boxFilter(float x, float y, float xw, float yw) {
    return std::fabs(x) <= xw * 0.5f && std::fabs(y) <= yw * 0.5f ? 1.0f : 0.0f;
}

// Traces a colour made from the pixel position and records the order of events.
class ScriptedTracer : public PixelTracer {
  public:
    void beginRegion(int x0, int x1, int y0, int y1) override {
        region = {x0, x1, y0, y1};
        ++regions;
    }
    SampleValue traceSample(int x, int y, int s) override {
        EXPECT_TRUE(region.contains(x, y)) << x << "," << y;
        ++samples[{x, y}];
        if (s == 0) {
            order.emplace_back(x, y);
        }
        SampleValue v;
        v.colour[0] = float(x) / 255.0f;
        v.colour[1] = float(y) / 255.0f;
        v.colour[2] = 1.0f;
        v.opacity[0] = v.opacity[1] = v.opacity[2] = 1.0f;
        v.alpha = 1;
        return v;
    }
    void endPixel() override { ++pixels; }

    PixelRect region;
    int regions = 0;
    int pixels = 0;
    std::map<std::pair<int, int>, int> samples;
    std::vector<std::pair<int, int>> order;
};

std::vector<int> rowsOut;
int recordRow(int row) {
    rowsOut.push_back(row);
    return 0;
}

struct Frame {
    Frame(int w, int h, int nx, int ny, float filterWidth) {
        bool jitter = true;
        tables.initFiltered(nx, ny, boxFilter, filterWidth, filterWidth, jitter);
        const int r = tables.footprint().radius;
        settings.crop = {0, w - 1, 0, h - 1};
        settings.samples = {-r, w - 1 + r, -r, h - 1 + r};
        settings.bucketSize = 16;
        pixels.init(&tables, tables.samplesPerPixel(), w, h, settings.crop);
        memory.assign(size_t(w) * h * 3, 0);
        DisplaySettings d;
        d.type = DISPLAY_MEMORY;
        d.mode = MODE_RGB;
        d.fullWidth = w;
        d.fullHeight = h;
        d.cropX1 = w - 1;
        d.cropY1 = h - 1;
        d.memory = memory.data();
        d.callback = recordRow;
        d.quantize.ditherAmplitude = 0;
        EXPECT_EQ(display.open(d), DisplayOutput::OpenResult::OPENED);
        rowsOut.clear();
    }
    SampleTables tables;
    PixelAccumulator pixels;
    LoopSettings settings;
    DisplayOutput display;
    std::vector<uint8_t> memory;
};

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) {
        v.push_back(i);
    }
    return v;
}

TEST(ImageLoops, BucketsTraceEverySamplePixelOnceAndOutputRowsInOrder) {
    Frame f(300, 20, 1, 1, 1);
    ScriptedTracer tracer;
    ImageLoops loops(tracer, f.pixels, f.tables, &f.display, f.settings);
    loops.renderBuckets();
    const int w = 302, h = 22;  // widened by the radius 1 on each side
    EXPECT_EQ(tracer.pixels, w * h);
    EXPECT_EQ(tracer.samples.size(), size_t(w * h));
    for (const auto& [pixel, count] : tracer.samples) {
        EXPECT_EQ(count, 1);
    }
    // Two blocks (256 and 46 wide); the first pixel of each is its corner.
    EXPECT_EQ(tracer.order[0], std::make_pair(-1, -1));
    EXPECT_EQ(tracer.order[256 * 22], std::make_pair(255, -1));
    EXPECT_EQ(rowsOut, range(0, 19));
    // With a box of width 1 each output pixel is its own sample, quantized.
    EXPECT_EQ(f.memory[(5 * 300 + 200) * 3 + 0], 200);
    EXPECT_EQ(f.memory[(5 * 300 + 200) * 3 + 1], 5);
    EXPECT_EQ(f.memory[(5 * 300 + 200) * 3 + 2], 255);
}

TEST(ImageLoops, ScanlinesBuildBandsAndOutputEveryRowOnce) {
    Frame f(10, 300, 2, 2, 2);
    ScriptedTracer tracer;
    ImageLoops loops(tracer, f.pixels, f.tables, &f.display, f.settings);
    loops.renderScanlines();
    EXPECT_EQ(tracer.regions, 3);  // 302 sample rows in bands of 128
    EXPECT_EQ(rowsOut, range(0, 299));
    for (const auto& [pixel, count] : tracer.samples) {
        EXPECT_EQ(count, 4);
    }
}

TEST(ImageLoops, InterlacedPassesHalveTheRowStep) {
    Frame f(3, 12, 1, 1, 0.5f);            // radius 1 still: ceil(0.25)
    f.settings.samples = f.settings.crop;  // trace exactly the image rows
    f.settings.rowStep = 4;
    ScriptedTracer tracer;
    ImageLoops loops(tracer, f.pixels, f.tables, &f.display, f.settings);
    loops.renderInterlaced();
    std::vector<int> rowOrder;
    for (const auto& [x, y] : tracer.order) {
        if (x == 0) {
            rowOrder.push_back(y);
        }
    }
    EXPECT_EQ(rowOrder, (std::vector<int>{0, 4, 8, 2, 6, 10, 1, 3, 5, 7, 9, 11}));
    EXPECT_EQ(loops.rowsTraced(), 12);
    EXPECT_EQ(tracer.regions, 1);
    EXPECT_EQ(rowsOut, range(0, 11));
}

// Progress lines as the loops write them: buckets every B x B pixels of a block, scanlines
// every 32 sample rows, interlaced passes every 64 rows and at the end of each pass; no extra
// line at the end of a loop.
TEST(ImageLoops, ProgressLines) {
    enum Loop { BUCKETS, SCANLINES, INTERLACED };
    const struct {
        const char* name;
        Loop loop;
        int verbosity, mode;
        const char* expected;
    } CASES[] = {
        // 4 x 4 image, radius 1: 6 sample rows (y end - y start = 5); one report at row 0.
        {"scanlines verbose", SCANLINES, 1, 0, "\rDone computing 0%.   "},
        {"scanlines mode 1", SCANLINES, 0, 1, "    0%\r"},
        {"scanlines mode 2", SCANLINES, 0, 2, "R90000    0%\n"},
        {"scanlines quiet", SCANLINES, 0, 0, ""},
        {"verbosity wins", SCANLINES, 1, 2, "\rDone computing 0%.   "},
        // 6 x 6 sample pixels in buckets of 2: a report every 4 pixels, of 36.
        {"buckets verbose", BUCKETS, 1, 0,
         "\rDone computing 11%   \rDone computing 22%   \rDone computing 33%   "
         "\rDone computing 44%   \rDone computing 55%   \rDone computing 66%   "
         "\rDone computing 77%   \rDone computing 88%   \rDone computing 100%   "},
        {"buckets mode 2", BUCKETS, 0, 2,
         "R90000   11%\nR90000   22%\nR90000   33%\nR90000   44%\nR90000   55%\n"
         "R90000   66%\nR90000   77%\nR90000   88%\nR90000   100%\n"},
        // Rows 0..11 with a first step of 4: reports at row 0 and at each pass's last row,
        // rows traced so far over 11; the last pass (12 of 11) shows 100%.
        {"interlaced mode 2", INTERLACED, 0, 2,
         "R90000    9%\nR90000   27%\nR90000   27%\nR90000   54%\nR90000   54%\n"
         "R90000   100%\n"},
    };
    for (const auto& c : CASES) {
        Frame f(c.loop == INTERLACED ? 3 : 4, c.loop == INTERLACED ? 12 : 4, 1, 1, 1);
        FILE* out = std::tmpfile();
        f.settings.verbosity = c.verbosity;
        f.settings.progressMode = c.mode;
        f.settings.progress = out;
        f.settings.bucketSize = 2;
        if (c.loop == INTERLACED) {
            f.settings.samples = f.settings.crop;
            f.settings.rowStep = 4;
        }
        ScriptedTracer tracer;
        ImageLoops loops(tracer, f.pixels, f.tables, &f.display, f.settings);
        switch (c.loop) {
            case BUCKETS:
                loops.renderBuckets();
                break;
            case SCANLINES:
                loops.renderScanlines();
                break;
            case INTERLACED:
                loops.renderInterlaced();
                break;
        }
        std::rewind(out);
        char buffer[4096] = {};
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
        std::fclose(out);
        EXPECT_EQ(std::string(buffer, n), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace pavo::raytrace
