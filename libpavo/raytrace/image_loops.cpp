/*
 * Drives a PixelTracer over the sample rectangle in one of three orders: Hilbert-walked buckets,
 * plain scanlines, or interlaced passes. Each pixel's samples go to the PixelAccumulator.
 * outputRowsThrough advances nextRow_, which starts at the crop's top row, writes each finished
 * row to the display and frees it. Rows leave only once every pixel whose filter reaches them is
 * traced. Each loop ends by flushing through the crop's last row.
 */
#include "raytrace/image_loops.h"

#include <algorithm>
#include <cmath>

#include "raytrace/output.h"

namespace pavo::raytrace {

ImageLoops::ImageLoops(PixelTracer& tracer, PixelAccumulator& pixels, const SampleTables& tables,
                       DisplayOutput* display, const LoopSettings& settings)
    : tracer_(tracer),
      pixels_(pixels),
      tables_(tables),
      display_(display),
      s_(settings),
      nextRow_(settings.crop.y0) {
    // A null progress stream means standard output. The bucket size is raised to at least 1
    // because the bucket arithmetic takes remainders by it.
    if (!s_.progress) {
        s_.progress = stdout;
    }
    s_.bucketSize = std::max(s_.bucketSize, 1);
}

void ImageLoops::tracePixel(int x, int y) {
    const int n = tables_.samplesPerPixel();
    for (int s = 0; s < n; ++s) {
        const SampleValue value = tracer_.traceSample(x, y, s);
        // Once addSample returns true, the pixel's remaining samples are skipped. endPixel still
        // runs exactly once per pixel.
        if (pixels_.addSample(value, x, y, s)) {
            break;
        }
    }
    tracer_.endPixel();
}

void ImageLoops::reportProgress(double fraction, bool bucketStyle) {
    // The fraction is clamped and then floored: 0.999 prints 99, and 1.2 prints 100.
    const int pct = int(std::floor(100.0 * std::clamp(fraction, 0.0, 1.0)));
    // A positive verbosity takes precedence over progressMode. Any other mode prints nothing and
    // does not flush.
    if (s_.verbosity > 0) {
        std::fprintf(s_.progress,
                     bucketStyle ? "\rDone computing %d%%   " : "\rDone computing %d%%.   ", pct);
    } else if (s_.progressMode == 1) {
        std::fprintf(s_.progress, "   %2d%%\r", pct);
    } else if (s_.progressMode == 2) {
        std::fprintf(s_.progress, "R90000   %2d%%\n", pct);
    } else {
        return;
    }
    std::fflush(s_.progress);
}

void ImageLoops::outputRowsThrough(int lastRow) {
    lastRow = std::min(lastRow, s_.crop.y1);
    for (; nextRow_ <= lastRow; ++nextRow_) {
        // Rows outside the accumulator are skipped, but nextRow_ still moves past them. Without a
        // display, rows are only freed.
        if (nextRow_ < 0 || nextRow_ >= pixels_.height()) {
            continue;
        }
        ScanlineRow& row = pixels_.row(nextRow_);
        if (display_) {
            display_->writeRow(row.pixels, nextRow_);
        }
        pixels_.releaseRow(nextRow_);
    }
}

void ImageLoops::renderBuckets() {
    const PixelRect& r = s_.samples;
    const int B = s_.bucketSize;
    // Total pixel count, kept as 64-bit so that large images do not overflow.
    const int64_t total = int64_t(r.x1 - r.x0 + 1) * int64_t(r.y1 - r.y0 + 1);
    const int radius = tables_.footprint().radius;
    int64_t done = 0;
    constexpr int BLOCK = 256;
    for (int blockY = r.y0; blockY <= r.y1; blockY += BLOCK) {
        const int blockH = std::min(BLOCK, r.y1 - blockY + 1);
        for (int blockX = r.x0; blockX <= r.x1; blockX += BLOCK) {
            const int blockW = std::min(BLOCK, r.x1 - blockX + 1);
            // The bucket starts empty, so the first pixel of each block opens a new one.
            PixelRect bucket;  // empty
            HilbertWalk walk;
            walk.start(blockW, blockH);
            int cx, cy;
            // A progress report after every B * B pixels of the block (no division a pixel).
            const int64_t reportEvery = int64_t(B) * B;
            int64_t untilReport = reportEvery;
            while (walk.next(cx, cy)) {
                const int x = blockX + cx;
                const int y = blockY + cy;
                if (!bucket.contains(x, y)) {
                    // The bucket origin is snapped to the B grid inside the block. Example: B = 16
                    // and cx = 37 give x0 = blockX + 32. A camera hierarchy is begun each time the
                    // walk leaves the current bucket.
                    bucket.x0 = x - cx % B;
                    bucket.y0 = y - cy % B;
                    bucket.x1 = std::min(bucket.x0 + B, r.x1);
                    bucket.y1 = std::min(bucket.y0 + B, r.y1);
                    tracer_.beginRegion(bucket.x0, bucket.x1, bucket.y0, bucket.y1);
                }
                tracePixel(x, y);
                ++done;
                if (--untilReport == 0) {
                    untilReport = reportEvery;
                    reportProgress(double(done) / double(total), true);
                }
            }
        }
        // Every pixel up to this block row's end has all its samples.
        outputRowsThrough(blockY + blockH - 1 - radius);
    }
    outputRowsThrough(s_.crop.y1);
}

void ImageLoops::renderScanlines() {
    const PixelRect& r = s_.samples;
    const int radius = tables_.footprint().radius;
    // At least 1, so that a one-row rectangle does not divide by zero.
    const int span = std::max(r.y1 - r.y0, 1);
    for (int y = r.y0; y <= r.y1; ++y) {
        // One camera hierarchy per 128 sample rows, covering that band.
        if ((y - r.y0) % 128 == 0) {
            tracer_.beginRegion(r.x0, r.x1, y, std::min(y + 128, r.y1));
        }
        for (int x = r.x0; x <= r.x1; ++x) {
            tracePixel(x, y);
        }
        if ((y - r.y0) % 32 == 0) {
            reportProgress(double(y - r.y0) / span, false);
        }
        // At most one finished row per sample row.
        if (nextRow_ <= y - radius - 1) {
            outputRowsThrough(nextRow_);
        }
    }
    outputRowsThrough(s_.crop.y1);
}

void ImageLoops::renderInterlaced() {
    const PixelRect& r = s_.samples;
    const int span = std::max(r.y1 - r.y0, 1);
    tracer_.beginRegion(r.x0, r.x1, r.y0, r.y1);
    // Passes halve the step down to 1. Example: steps 8, 4, 2, 1.
    int step = std::max(s_.rowStep, 1);
    int previous = 0;  // no earlier pass
    rowsTraced_ = 0;
    for (;;) {
        int lastRedrawn = r.y0;
        for (int y = r.y0; y <= r.y1; y += step) {
            const int offset = y - r.y0;
            // A row whose offset is a multiple of the previous step was traced in an earlier pass.
            // Example: after step 8, the step-4 pass traces offsets 4, 12 and so on, but skips 0
            // and 8.
            const bool tracedBefore = previous > 0 && offset % previous == 0;
            if (!tracedBefore) {
                for (int x = r.x0; x <= r.x1; ++x) {
                    tracePixel(x, y);
                }
                ++rowsTraced_;
            }
            const bool last = y + step > r.y1;
            // Every 64 offset rows, and at the pass's last row, the tracer is told that rows
            // lastRedrawn..y changed at this step.
            if (offset % 64 == 0 || last) {
                reportProgress(double(rowsTraced_) / span, false);
                tracer_.redraw(lastRedrawn, y, step);
                lastRedrawn = y;
            }
        }
        if (step == 1) {
            break;
        }
        previous = step;
        step /= 2;
    }
    // No rows leave until every pass is done, because each later pass still changes rows.
    outputRowsThrough(s_.crop.y1);
}

}  // namespace pavo::raytrace
