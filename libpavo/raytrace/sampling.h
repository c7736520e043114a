#pragma once
// Image sampling: the Hilbert walk that orders pixels and strata, the per-frame sample tables
// (sub-pixel offsets, filter weights, adaptive variance thresholds) and the scanline rows that
// samples are filtered into.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace pavo::raytrace {

// Pixel filter: weight at offset (x, y) from the pixel centre, in pixels, for the given widths.
using FilterFunction = float (*)(float x, float y, float xwidth, float ywidth);
// Source of uniform numbers in [0, 1); the renderer passes the process-wide generator.
using UniformSource = float (*)();

// Walks a 2^L x 2^L Hilbert curve restricted to w x h, so consecutive cells stay close.
class HilbertWalk {
  public:
    // Walks whose square is at most 256 cells wide read the curve's cells from a table of
    // the whole square, made once per square size; larger ones step along the curve.
    void start(int w, int h);
    // start without the tables: every cell is stepped to (the tables are made this way).
    void startStepping(int w, int h);
    // Gives the next cell inside w x h; false once every cell was given. Inline: the image
    // loops take one cell a pixel.
    bool next(int& x, int& y) {
        if (order_) {
            while (orderPos_ < orderSize_) {
                const unsigned cell = order_[orderPos_++];
                const int cx = int(cell & 0xff), cy = int(cell >> 8);
                if (cx < w_ && cy < h_) {
                    x = cx;
                    y = cy;
                    return true;
                }
            }
            return false;
        }
        return stepNext(x, y);
    }

  private:
    static constexpr int MAX_LEVELS = 32;
    static constexpr int TABLE_LEVELS = 8;
    static const uint16_t* squareOrder(int levels);
    bool stepNext(int& x, int& y);
    void turnA();
    void turnB();
    bool step();

    // The tabulated walk: the square's cells in curve order, x in the low byte, y in the high.
    const uint16_t* order_ = nullptr;
    uint32_t orderPos_ = 0, orderSize_ = 0;

    int levels_ = 0;
    int level_ = 0;
    uint8_t state_[MAX_LEVELS] = {};
    int dx_ = 0, dy_ = 0, sign_ = 0;
    int x_ = 0, y_ = 0;
    int w_ = 0, h_ = 0;
    bool started_ = false;
    bool done_ = true;
};

// Filter footprint: pixels within `radius` of a sample's pixel receive part of it.
struct Footprint {
    int radius = 0;
    int width = 1;  // 2 radius + 1
    int area = 1;   // width squared
};
Footprint filterFootprint(float xwidth, float ywidth);

// Regularised upper incomplete gamma function Q(a, x); reports and returns 0 on bad arguments.
double incompleteGammaQ(double a, double x);

// The adaptive loop never takes more samples per pixel than this.
constexpr int ADAPTIVE_SAMPLE_LIMIT = 1000;
constexpr int ADAPTIVE_JITTER_COUNT = 1603;
// Filtered mode keeps at most this many strata along each side of a pixel, and its weight
// table (footprint cells times strata) at most this many entries.
constexpr int FILTERED_SAMPLE_AXIS_LIMIT = 256;
constexpr int64_t FILTER_WEIGHT_LIMIT = int64_t(1) << 24;

// Per-frame sampling tables, in one of two modes: filtered (fixed strata weighted by the
// pixel filter) or adaptive (a pixel variance was given).
class SampleTables {
  public:
    // Filtered mode with nx x ny strata. `jitterOn` is switched off (for good) when both
    // counts are below 2.
    void initFiltered(int nx, int ny, FilterFunction filter, float xwidth, float ywidth,
                      bool& jitterOn);
    // Adaptive mode: up to `maxSamples` samples per pixel, tested every `testStep` samples
    // from `minSamples` on, until the colour variance falls below the threshold.
    void initAdaptive(float variance, int minSamples, int maxSamples, FilterFunction filter,
                      float xwidth, float ywidth, UniformSource uniform);
    void clear();

    bool adaptive() const { return adaptive_; }
    int samplesPerPixel() const { return samplesPerPixel_; }
    const Footprint& footprint() const { return footprint_; }
    int xSamples() const { return nx_; }
    int ySamples() const { return ny_; }

    // Filtered mode: offset of sample s from the pixel centre, in pixels.
    float jitterX(int s) const { return jitterX_[s]; }
    float jitterY(int s) const { return jitterY_[s]; }
    // Filtered mode: the stratum column and row of sample s (s % xSamples, s / xSamples).
    int stratumX(int s) const { return stratumX_[size_t(s)]; }
    int stratumY(int s) const { return stratumY_[size_t(s)]; }
    // Filtered mode: weight of sample s for footprint cell `cell` (row-major, centre at
    // radius, radius).
    float weight(int cell, int s) const { return weights_[size_t(cell) * samplesPerPixel_ + s]; }
    // The weights of sample s: weight(cell, s) is weightsOf(s)[cell * samplesPerPixel()].
    const float* weightsOf(int s) const { return weights_.data() + s; }

    // Adaptive mode: the next sub-pixel offset (the position wraps after the table end).
    void nextAdaptiveJitter(float& x, float& y);
    float varianceThreshold(int s) const { return thresholds_[s]; }
    int minSamples() const { return minSamples_; }
    int maxSamples() const { return maxSamples_; }

  private:
    bool adaptive_ = false;
    int samplesPerPixel_ = 0;
    int nx_ = 1, ny_ = 1;
    Footprint footprint_;
    std::vector<float> jitterX_, jitterY_;
    std::vector<int> stratumX_, stratumY_;
    std::vector<float> weights_;
    std::vector<float> thresholds_;
    int jitterPos_ = 0;
    int minSamples_ = 0, maxSamples_ = 0;
};

// The traced result of one camera sample.
struct SampleValue {
    float colour[3] = {0, 0, 0};
    float opacity[3] = {0, 0, 0};
    float alpha = 0;
    float depth = 1e38f;
};

// One full-resolution row of 8-float pixels (colour, opacity, alpha, depth), made on first
// write and dropped once output. The storage belongs to the PixelAccumulator; null until made.
struct ScanlineRow {
    static constexpr int FLOATS_PER_PIXEL = 8;
    float* pixels = nullptr;
    int width = 0;
};

// Inclusive pixel rectangle.
struct PixelRect {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Accumulates samples into scanline rows through the filter (filtered mode) or by adaptive
// averaging, and keeps the histogram of samples per pixel of adaptive mode.
class PixelAccumulator {
  public:
    // `fullWidth` x `fullHeight` rows; samples only land inside `crop`.
    void init(const SampleTables* tables, int timeStrata, int fullWidth, int fullHeight,
              const PixelRect& crop);
    void clear();
    // Drops the rows and the adaptive sums; the histogram stays (world-end statistics).
    void releaseRows();

    // Adds sample s of pixel (x, y); true when the pixel is finished (adaptive mode only).
    bool addSample(const SampleValue& value, int x, int y, int s);

    ScanlineRow& row(int y) { return rows_[size_t(y)]; }
    // Row y with its (zeroed) storage made if it had none.
    ScanlineRow& writableRow(int y) {
        makeRow(rows_[size_t(y)]);
        return rows_[size_t(y)];
    }
    // Drops row y once output. Its storage is kept for a row made later in the frame, so a
    // frame touches fresh memory only for the rows alive at once.
    void releaseRow(int y);
    int height() const { return int(rows_.size()); }
    // Pixels finished with n samples, n from 0 to the maximum sample count.
    const std::vector<uint64_t>& histogram() const { return histogram_; }

  private:
    bool addAdaptive(const SampleValue& value, int x, int y, int s);
    // Gives a row its (zeroed) storage on first write.
    void makeRow(ScanlineRow& r);

    const SampleTables* tables_ = nullptr;
    int timeStrata_ = 1;
    PixelRect crop_;
    std::vector<ScanlineRow> rows_;
    // Filtered mode, fixed by init (the tables do not change until the next init): the
    // footprint, the weights' stride and the last row and column that take samples.
    int radius_ = 0, footprintWidth_ = 1;
    size_t stride_ = 0;
    int lastRow_ = -1, lastColumn_ = -1;
    // Row storage, cut from blocks of several rows: a frame then frees a few blocks at its end
    // rather than one allocation per row, each of which, freed at the top of the heap, could
    // make the allocator hand memory back to the system (a costly call).
    struct FreeBlock {
        void operator()(float* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<float[], FreeBlock>> rowBlocks_;
    std::vector<float*> spareRows_;  // storage of output rows, full width: zeroed when taken
    // Rows of the newest block not handed out yet, zero already when freshZeroed_ (calloc,
    // which can skip clearing memory fresh from the system).
    float* freshRows_ = nullptr;
    size_t freshLeft_ = 0;
    bool freshZeroed_ = false;
    std::vector<float> sampleColours_;
    float sumColour_[3] = {0, 0, 0};
    float sumOpacity_[3] = {0, 0, 0};
    float sumAlpha_ = 0;
    double sumDepth_ = 0;
    std::vector<uint64_t> histogram_;
};

}  // namespace pavo::raytrace
