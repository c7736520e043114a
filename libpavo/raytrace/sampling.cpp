/*
 * Orders pixels and sample strata along a Hilbert curve, builds per-frame sample tables, and
 * accumulates traced samples into full-width scanline rows. HilbertWalk reads a precomputed curve
 * table for squares up to 256 cells wide and runs an iterative per-level state machine for larger
 * ones. SampleTables works in one of two modes: filtered mode stores stratum offsets and a
 * normalised weight table, and adaptive mode stores filter-distributed jitter and per-count
 * variance thresholds built with incompleteGammaQ. PixelAccumulator::init reads the footprint and
 * stride from the tables once, so the tables must be initialised first and kept unchanged until
 * the next init. It then splats each sample over its footprint, or averages each pixel's samples
 * until the variance test ends that pixel.
 */
#include "raytrace/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "frontend/errors.h"
#include "geometry/huge_pages.h"

#include "geometry/simd4.h"

namespace pavo::raytrace {

// ---- Hilbert walk -------------------------------------------------------------------------

void HilbertWalk::startStepping(int w, int h) {
    w_ = w;
    h_ = h;
    // The square side is the smallest power of two that is at least max(w, h), with at least one
    // level and at most MAX_LEVELS - 1. For example, w = 5 and h = 3 give 3 levels, an 8 x 8
    // square. w = h = 1 gives a 2 x 2 square.
    levels_ = 1;
    while (levels_ < MAX_LEVELS - 1 && (int64_t(1) << levels_) < std::max(w, h)) {
        ++levels_;
    }
    started_ = false;
    // An empty rectangle ends the walk before its first cell, so next returns false at once.
    // Clearing order_ sends next to stepNext until start installs a table.
    done_ = w <= 0 || h <= 0;
    order_ = nullptr;
}

void HilbertWalk::start(int w, int h) {
    startStepping(w, h);
    // The stepped walk goes through every cell of its square and gives those inside w x h,
    // so the square's order with the cells outside skipped is the same walk.
    if (!done_ && levels_ <= TABLE_LEVELS) {
        // For 5 x 3, levels 3 gives 64 table entries, and next skips the 49 whose x >= 5 or y >=
        // 3.
        order_ = squareOrder(levels_);
        orderPos_ = 0;
        orderSize_ = 1u << (2 * levels_);
    }
}

const uint16_t* HilbertWalk::squareOrder(int levels) {
    // The tables are built once, on the first call, with one vector per level from 1 to
    // TABLE_LEVELS; index 0 stays empty. At level 8, coordinates reach 255, so x and y each fit
    // the byte that next unpacks.
    static const std::vector<std::vector<uint16_t>> orders = [] {
        std::vector<std::vector<uint16_t>> t(TABLE_LEVELS + 1);
        for (int l = 1; l <= TABLE_LEVELS; ++l) {
            HilbertWalk walk;
            walk.startStepping(1 << l, 1 << l);
            t[size_t(l)].reserve(size_t(1) << (2 * l));
            int x, y;
            while (walk.next(x, y)) {
                t[size_t(l)].push_back(uint16_t(x | (y << 8)));
            }
        }
        return t;
    }();
    return orders[size_t(levels)].data();
}

// Turns the direction a quarter turn, with the sense set by sign_, and flips sign_. With sign_ =
// -1 and direction (0, 1), the new direction is (1, 0).
void HilbertWalk::turnA() {
    int ndx = -sign_ * dy_;
    int ndy = sign_ * dx_;
    sign_ = -sign_;
    dx_ = ndx;
    dy_ = ndy;
}

// The opposite quarter turn to turnA for the same sign_: with sign_ = -1, (0, 1) becomes (-1, 0).
// This also flips sign_.
void HilbertWalk::turnB() {
    int ndx = sign_ * dy_;
    int ndy = -sign_ * dx_;
    sign_ = -sign_;
    dx_ = ndx;
    dy_ = ndy;
}

// Moves one cell; true when the new cell lies inside w x h.
bool HilbertWalk::step() {
    x_ += dx_;
    y_ += dy_;
    // The move happens even when the new cell lies outside, so the position stays on the curve and
    // later cells come out right.
    return x_ >= 0 && y_ >= 0 && x_ < w_ && y_ < h_;
}

// Runs the curve's recursion without a call stack. Each level keeps one state from 0 to 7 in
// state_: even states descend one level to run a sub-curve, and odd states step between
// sub-curves. At level 0 the even states do not descend, so a block turns and steps three times to
// cover 2 x 2 cells.
bool HilbertWalk::stepNext(int& x, int& y) {
    if (done_) {
        return false;
    }
    if (!started_) {
        started_ = true;
        sign_ = -1;
        dx_ = 0;
        dy_ = 1;
        x_ = y_ = 0;
        // Steps only report the cell they move into, so the first cell (0, 0) is reported here.
        // The walk then begins at the top level in state 0.
        level_ = levels_ - 1;
        state_[level_] = 0;
        x = 0;
        y = 0;
        return true;
    }
    for (;;) {
        uint8_t& st = state_[level_];
        const bool descend = level_ > 0;
        switch (st) {
            case 0:
                turnA();
                st = 1;
                break;
            case 1:
                st = 2;
                if (step()) {
                    x = x_;
                    y = y_;
                    return true;
                }
                // A cell outside w x h is not reported; the loop runs on to the next state until a
                // step lands inside.
                continue;
            case 2:
                turnA();
                st = 3;
                break;
            case 3:
                st = 4;
                if (step()) {
                    x = x_;
                    y = y_;
                    return true;
                }
                continue;
            case 4:
                st = 5;
                break;
            case 5:
                turnB();
                st = 6;
                if (step()) {
                    x = x_;
                    y = y_;
                    return true;
                }
                continue;
            case 6:
                st = 7;
                break;
            default:  // 7
                turnB();
                // State 7 of the top level ends the whole curve. At any lower level it returns to
                // the parent, which resumes at the state it had already advanced to.
                if (level_ == levels_ - 1) {
                    done_ = true;
                    return false;
                }
                ++level_;
                continue;
        }
        // States 0, 2, 4 and 6 run the sub-curve one level down before going on.
        if (descend) {
            --level_;
            state_[level_] = 0;
        }
    }
}

// ---- Footprint and incomplete gamma ---------------------------------------------------------

Footprint filterFootprint(float xwidth, float ywidth) {
    Footprint f;
    float widest = std::max(xwidth, ywidth);
    // The negated test also turns NaN widths into 0, which gives radius 0: a one-pixel footprint.
    if (!(widest > 0)) {
        widest = 0;
    }
    // Widths beyond a few hundred pixels are nonsense; keep the tables bounded.
    f.radius = int(std::ceil(std::min(widest, 512.0f) * 0.5f));
    f.width = 2 * f.radius + 1;
    f.area = f.width * f.width;
    return f;
}

namespace {

// Iteration cap shared by both expansions. GAMMA_EPS is the relative convergence tolerance, and
// GAMMA_TINY is the floor that keeps the continued fraction from dividing by zero.
constexpr int GAMMA_ITERATIONS = 100;
constexpr double GAMMA_EPS = 3.0e-7;
constexpr double GAMMA_TINY = 1.0e-30;

// Series for the lower function P(a, x), used when x < a + 1.
double gammaSeries(double a, double x) {
    if (x <= 0) {
        return 0;
    }
    double ap = a;
    double del = 1.0 / a;
    double sum = del;
    for (int n = 1; n <= GAMMA_ITERATIONS; ++n) {
        ap += 1;
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * GAMMA_EPS) {
            // The prefactor x^a e^-x / Gamma(a) is formed in logarithms so that large a or x do
            // not overflow.
            return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
        }
    }
    frontend::reportError(RIE_MATH, RIE_WARNING, "incomplete gamma series did not converge");
    // When the series does not converge, the warning is reported and the partial sum is still
    // used.
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Continued fraction for Q(a, x), used when x >= a + 1.
double gammaFraction(double a, double x) {
    double b = x + 1 - a;
    double c = 1 / GAMMA_TINY;
    double d = 1 / b;
    double h = d;
    int i = 1;
    for (; i <= GAMMA_ITERATIONS; ++i) {
        double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < GAMMA_TINY) {
            d = GAMMA_TINY;
        }
        c = b + an / c;
        if (std::fabs(c) < GAMMA_TINY) {
            c = GAMMA_TINY;
        }
        d = 1 / d;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < GAMMA_EPS) {
            break;
        }
    }
    // i passes the cap only when the loop ends without a converged step.
    if (i > GAMMA_ITERATIONS) {
        frontend::reportError(RIE_MATH, RIE_WARNING,
                              "incomplete gamma continued fraction did not converge");
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

}  // namespace

double incompleteGammaQ(double a, double x) {
    if (x < 0 || a <= 0 || std::isnan(a) || std::isnan(x)) {
        frontend::reportError(RIE_RANGE, RIE_ERROR,
                              "invalid arguments to the incomplete gamma function");
        return 0;
    }
    // The cheaper expansion is chosen for each side of a + 1. For example, a = 0.5 and x = 5e-5
    // take the series, giving 1 - P.
    if (x < a + 1) {
        return 1 - gammaSeries(a, x);
    }
    return gammaFraction(a, x);
}

// ---- Sample tables --------------------------------------------------------------------------

void SampleTables::clear() {
    adaptive_ = false;
    samplesPerPixel_ = 0;
    jitterX_.clear();
    jitterY_.clear();
    stratumX_.clear();
    stratumY_.clear();
    weights_.clear();
    thresholds_.clear();
    jitterPos_ = 0;
}

void SampleTables::initFiltered(int nx, int ny, FilterFunction filter, float xwidth, float ywidth,
                                bool& jitterOn) {
    clear();
    // Counts below 1 become 1, so nx = ny = 1 is the only case that turns jitter off below.
    nx = std::max(nx, 1);
    ny = std::max(ny, 1);
    if (nx > FILTERED_SAMPLE_AXIS_LIMIT || ny > FILTERED_SAMPLE_AXIS_LIMIT) {
        // The stratum walk covers the square of the larger count: bound each count.
        const int fx = std::min(nx, FILTERED_SAMPLE_AXIS_LIMIT);
        const int fy = std::min(ny, FILTERED_SAMPLE_AXIS_LIMIT);
        frontend::reportError(RIE_LIMIT, RIE_WARNING,
                              "%d x %d pixel samples exceed %d per side; using %d x %d", nx, ny,
                              FILTERED_SAMPLE_AXIS_LIMIT, fx, fy);
        nx = fx;
        ny = fy;
    }
    nx_ = nx;
    ny_ = ny;
    if (nx < 2 && ny < 2) {
        jitterOn = false;
    }
    footprint_ = filterFootprint(xwidth, ywidth);
    samplesPerPixel_ = nx * ny;
    // The footprint is shrunk until the weight table fits. With 256 x 256 strata (65536 samples),
    // cells = 256, the square root is 16, and the radius becomes (16 - 1) / 2 = 7: width 15 and
    // area 225.
    if (int64_t(footprint_.area) * samplesPerPixel_ > FILTER_WEIGHT_LIMIT) {
        const int cells = int(FILTER_WEIGHT_LIMIT / samplesPerPixel_);
        const int radius = std::max(0, (int(std::sqrt(double(cells))) - 1) / 2);
        frontend::reportError(RIE_LIMIT, RIE_WARNING,
                              "pixel filter footprint cut from radius %d to %d pixels for %d "
                              "samples per pixel",
                              footprint_.radius, radius, samplesPerPixel_);
        footprint_.radius = radius;
        footprint_.width = 2 * radius + 1;
        footprint_.area = footprint_.width * footprint_.width;
    }
    jitterX_.resize(size_t(samplesPerPixel_));
    jitterY_.resize(size_t(samplesPerPixel_));
    stratumX_.resize(size_t(samplesPerPixel_));
    stratumY_.resize(size_t(samplesPerPixel_));
    for (int k = 0; k < samplesPerPixel_; ++k) {
        // Stratum indices run row-major over k, separately from the order in which the offsets
        // below are filled.
        stratumX_[size_t(k)] = k % nx;
        stratumY_[size_t(k)] = k / nx;
    }

    // The centre stratum goes first, then the others in Hilbert order.
    const int cx = (nx - 1) / 2;
    const int cy = (ny - 1) / 2;
    auto offset = [](int c, int n) { return (float(c) + 0.5f) / float(n) - 0.5f; };
    jitterX_[0] = offset(cx, nx);
    jitterY_[0] = offset(cy, ny);
    int s = 1;
    HilbertWalk walk;
    walk.start(nx, ny);
    int hx, hy;
    // The walk gives every cell of nx x ny once. Skipping the centre fills entries 1 to nx*ny - 1
    // exactly.
    while (walk.next(hx, hy)) {
        if (hx == cx && hy == cy) {
            continue;
        }
        jitterX_[size_t(s)] = offset(hx, nx);
        jitterY_[size_t(s)] = offset(hy, ny);
        ++s;
    }

    const Footprint& fp = footprint_;
    // The table is cell-major with samples innermost, so a sample's weights lie samplesPerPixel
    // apart. This is the stride that PixelAccumulator walks through weightsOf.
    weights_.assign(size_t(fp.area) * size_t(samplesPerPixel_), 0.0f);
    for (int cell = 0; cell < fp.area; ++cell) {
        // The footprint cell's offset from the sample's own pixel. The filter is evaluated at the
        // sample position relative to that cell's centre.
        const float ox = float(cell % fp.width - fp.radius);
        const float oy = float(cell / fp.width - fp.radius);
        for (int k = 0; k < samplesPerPixel_; ++k) {
            float w =
                filter ? filter(jitterX_[size_t(k)] - ox, jitterY_[size_t(k)] - oy, xwidth, ywidth)
                       : (ox == 0 && oy == 0 ? 1.0f : 0.0f);
            weights_[size_t(cell) * samplesPerPixel_ + k] = std::isfinite(w) ? w : 0.0f;
        }
    }
    // Each sample's weights sum to 1 / samplesPerPixel over the footprint.
    bool warned = false;
    for (int k = 0; k < samplesPerPixel_; ++k) {
        double sum = 0;
        for (int cell = 0; cell < fp.area; ++cell) {
            sum += weights_[size_t(cell) * samplesPerPixel_ + k];
        }
        for (int cell = 0; cell < fp.area; ++cell) {
            float& w = weights_[size_t(cell) * samplesPerPixel_ + k];
            // Dividing by samplesPerPixel times the sample's total makes all samples of a pixel
            // together carry weight 1. For example, 4 samples with a sum of 2 scale each weight by
            // 1/8. A near-zero sum leaves the sample with no weight.
            w = std::fabs(sum) >= 1e-10 ? float(w / (samplesPerPixel_ * sum)) : 0.0f;
            if (w < -10.0f || w > 10.0f) {
                // A filter whose lobes nearly cancel; keep rendering with a bounded weight.
                if (!warned) {
                    frontend::reportError(
                        RIE_RANGE, RIE_WARNING,
                        "pixel filter weight %g out of range; clamped to [-10, 10]", double(w));
                    warned = true;
                }
                w = std::clamp(w, -10.0f, 10.0f);
            }
        }
    }
}

void SampleTables::initAdaptive(float variance, int minSamples, int maxSamples,
                                FilterFunction filter, float xwidth, float ywidth,
                                UniformSource uniform) {
    clear();
    adaptive_ = true;
    footprint_ = filterFootprint(xwidth, ywidth);
    // Adaptive mode builds no weight table; this value becomes the accumulator's stride but is not
    // read on the adaptive path.
    samplesPerPixel_ = ADAPTIVE_SAMPLE_LIMIT;
    if (maxSamples > ADAPTIVE_SAMPLE_LIMIT) {
        frontend::reportError(RIE_LIMIT, RIE_WARNING,
                              "maximum of %d samples per pixel used instead of %d",
                              ADAPTIVE_SAMPLE_LIMIT, maxSamples);
        maxSamples = ADAPTIVE_SAMPLE_LIMIT;
    }
    maxSamples_ = std::max(maxSamples, 1);
    minSamples_ = std::clamp(minSamples, 1, maxSamples_);

    // Offsets distributed like the filter, by rejection against the filter's largest value
    // (over 1603 points of its support and the centre). A bound from the mean over the
    // support's area accepts the same distribution but so rarely for small filters that
    // the attempts run out; a filter that is nowhere positive never accepts, so the attempts
    // are bounded and the rest fall back to uniform.
    auto eval = [&](float x, float y) {
        float w = filter ? filter(x, y, xwidth, ywidth) : 1.0f;
        return std::isfinite(w) ? w : 0.0f;
    };
    // The bound is the largest filter value seen at the centre and at random points over the
    // support. It normalises the acceptance test below.
    float bound = eval(0, 0);
    for (int i = 0; i < ADAPTIVE_JITTER_COUNT; ++i) {
        float x = (uniform() - 0.5f) * xwidth;
        float y = (uniform() - 0.5f) * ywidth;
        bound = std::max(bound, eval(x, y));
    }

    jitterX_.resize(ADAPTIVE_JITTER_COUNT);
    jitterY_.resize(ADAPTIVE_JITTER_COUNT);
    const int64_t maxAttempts = int64_t(ADAPTIVE_JITTER_COUNT) * 1000;
    int64_t attempts = 0;
    int i = 0;
    while (i < ADAPTIVE_JITTER_COUNT && attempts < maxAttempts && bound > 0) {
        ++attempts;
        float x = uniform() * xwidth * 0.5f;
        float y = uniform() * ywidth * 0.5f;
        // Bits 0 and 1 of the accepted count pick the quadrant: x is positive on even i, and y is
        // negative for i % 4 in {0, 1}. Each run of four offsets therefore covers all four
        // quadrants.
        if (i & 1) {
            x = -x;
        }
        if (!(i & 2)) {
            y = -y;
        }
        float u = uniform();
        if (eval(x, y) / bound >= u) {
            jitterX_[size_t(i)] = x;
            jitterY_[size_t(i)] = y;
            ++i;
        }
    }
    if (i < ADAPTIVE_JITTER_COUNT) {
        frontend::reportError(
            RIE_RANGE, RIE_WARNING,
            "pixel filter gives no usable sample distribution; using uniform jitter");
        for (; i < ADAPTIVE_JITTER_COUNT; ++i) {
            // The fallback offsets span one pixel, whatever the filter widths are.
            jitterX_[size_t(i)] = (uniform() - 0.5f);
            jitterY_[size_t(i)] = (uniform() - 0.5f);
        }
    }

    // Entry k is the threshold for k samples, and entry 0 stays 0. Each entry is variance scaled
    // by Q(k/2, 5e-5) / Q(max/2, 5e-5), so the entry for maxSamples equals variance.
    thresholds_.assign(size_t(maxSamples_) + 1, 0.0f);
    const double qmax = incompleteGammaQ(maxSamples_ / 2.0, 5e-5);
    for (int k = 1; k <= maxSamples_; ++k) {
        double q = incompleteGammaQ(k / 2.0, 5e-5);
        thresholds_[size_t(k)] = qmax > 0 ? float(variance * q / qmax) : variance;
    }
}

// The position is shared by all pixels, so consecutive calls walk the table in order and the
// sequence repeats after the last entry.
void SampleTables::nextAdaptiveJitter(float& x, float& y) {
    x = jitterX_[size_t(jitterPos_)];
    y = jitterY_[size_t(jitterPos_)];
    if (++jitterPos_ >= int(jitterX_.size())) {
        jitterPos_ = 0;
    }
}

// ---- Rows and accumulation ------------------------------------------------------------------

void PixelAccumulator::init(const SampleTables* tables, int timeStrata, int fullWidth,
                            int fullHeight, const PixelRect& crop) {
    // clear() drops the previous frame's rows and blocks and the histogram before the new sizes
    // are set.
    clear();
    tables_ = tables;
    timeStrata_ = std::max(timeStrata, 1);
    crop_ = crop;
    rows_.resize(size_t(std::max(fullHeight, 0)));
    const int rowWidth = std::max(fullWidth, 0);
    // Rows get their width now but no storage; makeRow gives each row storage on its first write.
    for (ScanlineRow& r : rows_) {
        r.width = rowWidth;
    }
    const Footprint& fp = tables->footprint();
    radius_ = fp.radius;
    footprintWidth_ = fp.width;
    stride_ = size_t(std::max(tables->samplesPerPixel(), 0));
    // The last row and column that take samples are the crop clipped to the image.
    lastRow_ = std::min(crop.y1, height() - 1);
    lastColumn_ = std::min(crop.x1, rowWidth - 1);
    if (tables->adaptive()) {
        // Adaptive mode keeps one pixel's sample colours, three floats per sample index, and a
        // histogram indexed by sample count from 0 to maxSamples.
        sampleColours_.assign(size_t(tables->maxSamples()) * 3, 0.0f);
        histogram_.assign(size_t(tables->maxSamples()) + 1, 0);
    }
}

void PixelAccumulator::clear() {
    releaseRows();
    histogram_.clear();
}

void PixelAccumulator::releaseRow(int y) {
    ScanlineRow& r = rows_[size_t(y)];
    if (r.pixels) {
        // Only the pointer moves to the spare list. The block that owns the memory stays in
        // rowBlocks_ until releaseRows.
        spareRows_.push_back(r.pixels);
        r.pixels = nullptr;
    }
}

namespace {
constexpr size_t HUGE_BLOCK_BYTES = geometry::HUGE_PAGE_BYTES;
}  // namespace

void PixelAccumulator::makeRow(ScanlineRow& r) {
    if (r.pixels) {
        return;
    }
    // Every row has the full width.
    const size_t rowFloats = size_t(r.width) * ScanlineRow::FLOATS_PER_PIXEL;
    // Reused storage holds the old row's values, so it is zeroed. A spare row can be reused
    // because every row has the same width.
    if (!spareRows_.empty()) {
        r.pixels = spareRows_.back();
        spareRows_.pop_back();
        std::fill_n(r.pixels, rowFloats, 0.0f);
        return;
    }
    if (freshLeft_ == 0) {
        const size_t rowBytes = std::max<size_t>(rowFloats * sizeof(float), 1);
        size_t count, bytes;
        bool huge = false;
        // Huge blocks are used only when a block holds at least eight rows and the frame's rows
        // fill at least one block. aligned_alloc is given exactly HUGE_BLOCK_BYTES, a multiple of
        // its alignment.
        if (rowBytes <= HUGE_BLOCK_BYTES / 8 && rows_.size() * rowBytes >= HUGE_BLOCK_BYTES) {
            // Big images: 2 MB blocks the kernel may back with one huge page each, so a
            // frame's first touches of its rows take a few faults instead of one every 4 KB.
            count = HUGE_BLOCK_BYTES / rowBytes;
            bytes = HUGE_BLOCK_BYTES;
            huge = true;
        } else {
            // Up to 32 rows a block, and no more than about a megabyte unless one row is larger.
            count = std::clamp<size_t>((size_t(1) << 20) / rowBytes, 1, 32);
            bytes = std::max<size_t>(count * rowFloats * sizeof(float), 1);
        }
        std::unique_ptr<float[], FreeBlock> block(static_cast<float*>(
            huge ? std::aligned_alloc(HUGE_BLOCK_BYTES, bytes) : std::calloc(bytes, 1)));
        if (!block) {
            // The block is held by unique_ptr before any further step, and memory from both calloc
            // and aligned_alloc is released by FreeBlock's free.
            throw std::bad_alloc();
        }
        if (huge) {
            geometry::adviseHugePages(block.get(), bytes);
        }
        freshRows_ = block.get();
        freshLeft_ = count;
        // aligned_alloc memory is not cleared, so rows cut from a huge block are zeroed one at a
        // time as they are handed out.
        freshZeroed_ = !huge;
        rowBlocks_.push_back(std::move(block));
    }
    if (!freshZeroed_) {
        std::fill_n(freshRows_, rowFloats, 0.0f);
    }
    r.pixels = freshRows_;
    // Rows are cut contiguously from the block.
    freshRows_ += rowFloats;
    --freshLeft_;
}

void PixelAccumulator::releaseRows() {
    rows_.clear();
    lastRow_ = std::min(crop_.y1, -1);  // no row takes samples
    // Spare pointers point into the blocks, so they are dropped together with them.
    spareRows_.clear();
    rowBlocks_.clear();
    freshRows_ = nullptr;
    freshLeft_ = 0;
    sampleColours_.clear();
    std::memset(sumColour_, 0, sizeof sumColour_);
    std::memset(sumOpacity_, 0, sizeof sumOpacity_);
    sumAlpha_ = 0;
    sumDepth_ = 0;
}

namespace {

// A sample's eight channels in pixel order (colour, opacity, alpha, depth), four lanes at a
// time where there are lanes: each lane takes the same product and sum as one channel would.
struct SampleChannels {
    // low holds colour and opacity[0], and high holds opacity[1..2], alpha and depth. This matches
    // the eight floats of a pixel, so one addCell covers a whole pixel.
    geometry::Float4 low, high;
    explicit SampleChannels(const SampleValue& v)
        : low(geometry::lanes4(v.colour[0], v.colour[1], v.colour[2], v.opacity[0])),
          high(geometry::lanes4(v.opacity[1], v.opacity[2], v.alpha, v.depth)) {}
};

// One footprint cell: p[k] += w * channel k.
inline void addCell(float* p, float w, const SampleChannels& c) {
    using geometry::load4;
    const geometry::Float4 w4 = geometry::splat4(w);
    geometry::store4(p, load4(p) + w4 * c.low);
    geometry::store4(p + 4, load4(p + 4) + w4 * c.high);
}

}  // namespace

bool PixelAccumulator::addSample(const SampleValue& value, int x, int y, int s) {
    if (tables_->adaptive()) {
        return addAdaptive(value, x, y, s);
    }
    const SampleChannels channels(value);
    // Footprint cells inside the crop window and the rows (all rows have the same width).
    const int top = y - radius_, left = x - radius_;
    // a0..a1 and j0..j1 are the footprint rows and columns whose pixels fall within the crop and
    // the image. For example, x = 0, radius 1 and crop.x0 = 0 give left = -1 and j0 = 1, so only
    // two columns receive the sample.
    const int a0 = std::max(0, crop_.y0 - top);
    const int a1 = std::min(footprintWidth_ - 1, lastRow_ - top);
    const int j0 = std::max(0, crop_.x0 - left);
    const int j1 = std::min(footprintWidth_ - 1, lastColumn_ - left);
    const int count = j1 - j0 + 1;  // may be none: the rows are made all the same
    const size_t stride = stride_;
    const size_t rowStep = size_t(footprintWidth_) * stride;
    // The pointer starts at footprint cell (a0, j0) of sample s. rowStep moves it down one
    // footprint row, and stride moves it one cell along.
    const float* weights = tables_->weightsOf(s) + size_t(j0) * stride + size_t(a0) * rowStep;
    for (int a = a0; a <= a1; ++a, weights += rowStep) {
        ScanlineRow& r = rows_[size_t(top + a)];
        if (!r.pixels) {
            makeRow(r);
        }
        float* p = r.pixels + size_t(left + j0) * ScanlineRow::FLOATS_PER_PIXEL;
        if (count == 3) {
            // The usual footprint row (a filter two pixels wide), unrolled.
            addCell(p, weights[0], channels);
            addCell(p + ScanlineRow::FLOATS_PER_PIXEL, weights[stride], channels);
            addCell(p + 2 * ScanlineRow::FLOATS_PER_PIXEL, weights[2 * stride], channels);
            continue;
        }
        const float* weight = weights;
        for (int j = 0; j < count; ++j, weight += stride, p += ScanlineRow::FLOATS_PER_PIXEL) {
            addCell(p, *weight, channels);
        }
    }
    // Filtered pixels never report themselves finished.
    return false;
}

// The sums are shared by all pixels. One pixel's samples must therefore arrive with s = 0, 1, ...
// and no other pixel in between, until a call returns true.
bool PixelAccumulator::addAdaptive(const SampleValue& value, int x, int y, int s) {
    const int maxSamples = tables_->maxSamples();
    if (s >= maxSamples) {
        s = maxSamples - 1;  // never reached: the pixel finished at the maximum
    }
    for (int c = 0; c < 3; ++c) {
        sampleColours_[size_t(s) * 3 + c] = value.colour[c];
        sumColour_[c] += value.colour[c];
        sumOpacity_[c] += value.opacity[c];
    }
    sumAlpha_ += value.alpha;
    sumDepth_ += value.depth;
    const int d = s + 1;
    if (d < maxSamples) {
        // The variance is tested only once minSamples is reached and at multiples of timeStrata.
        // For example, min 8 and 4 strata test at 8, 12, 16 and so on.
        if (d < tables_->minSamples() || d % timeStrata_ != 0) {
            return false;
        }
        const float threshold = tables_->varianceThreshold(s);
        for (int c = 0; c < 3; ++c) {
            const float mean = sumColour_[c] / float(d);
            float v = 0;
            for (int k = 0; k < d; ++k) {
                const float e = sampleColours_[size_t(k) * 3 + c] - mean;
                v += e * e;
            }
            // Variance is taken per channel over the d samples, dividing by d. Any channel at or
            // above the threshold keeps the pixel going. Reaching maxSamples finishes it without a
            // test.
            if (v / float(d) >= threshold) {
                return false;
            }
        }
    }
    // A pixel outside the image or the crop is not written, but it still resets the sums and
    // counts in the histogram.
    if (y >= 0 && y < height() && x >= 0 && x < rows_[size_t(y)].width && crop_.contains(x, y)) {
        ScanlineRow& r = rows_[size_t(y)];
        makeRow(r);
        float* p = &r.pixels[size_t(x) * ScanlineRow::FLOATS_PER_PIXEL];
        for (int c = 0; c < 3; ++c) {
            p[c] = sumColour_[c] / float(d);
            p[3 + c] = sumOpacity_[c] / float(d);
        }
        p[6] = sumAlpha_ / float(d);
        p[7] = float(sumDepth_ / d);
    }
    std::memset(sumColour_, 0, sizeof sumColour_);
    std::memset(sumOpacity_, 0, sizeof sumOpacity_);
    sumAlpha_ = 0;
    sumDepth_ = 0;
    ++histogram_[size_t(d)];
    return true;
}

}  // namespace pavo::raytrace
