#pragma once
// The image loops: which pixels are traced in which order, when camera hierarchies are rebuilt,
// progress reports, and when finished rows leave for the display. Tracing itself is the
// renderer's (PixelTracer), so the loops can be driven by a scripted tracer in tests.

#include <cstdio>

#include "raytrace/sampling.h"

namespace pavo::raytrace {

class DisplayOutput;

// What the loops need of the renderer.
class PixelTracer {
  public:
    virtual ~PixelTracer() = default;
    // A camera hierarchy for the raster rectangle x0..x1, y0..y1 (inclusive) is wanted.
    virtual void beginRegion(int x0, int x1, int y0, int y1) = 0;
    // Traces sample s of pixel (x, y).
    virtual SampleValue traceSample(int x, int y, int s) = 0;
    // Called once after every pixel (advances the sampling seed).
    virtual void endPixel() {}
    // Interlaced loop: rows y0..y1 changed in the pass of row step `rowStep` (rows beyond y1
    // are not traced yet in that pass).
    virtual void redraw(int /*y0*/, int /*y1*/, int /*rowStep*/) {}
};

struct LoopSettings {
    PixelRect samples;  // sample rectangle: the crop widened by the filter radius
    PixelRect crop;     // output pixels
    int bucketSize = 16;
    int rowStep = 1;           // first row step of the interlaced loop
    int verbosity = 0;         // positive: progress lines
    int progressMode = 0;      // with verbosity 0: 1 "   %2d%%\r", 2 "R90000   %2d%%\n"
    FILE* progress = nullptr;  // standard output when null
};

class ImageLoops {
  public:
    ImageLoops(PixelTracer& tracer, PixelAccumulator& pixels, const SampleTables& tables,
               DisplayOutput* display, const LoopSettings& settings);

    // 256 x 256 blocks walked along a Hilbert curve, camera hierarchies per bucket.
    void renderBuckets();
    // Row by row, camera hierarchies per 128-row band (used with a scanline callback).
    void renderScanlines();
    // Interlaced passes with halving row steps, one camera hierarchy (framebuffer).
    void renderInterlaced();

    // Rows traced so far (the interlaced loop's count, for tests).
    int rowsTraced() const { return rowsTraced_; }

  private:
    void tracePixel(int x, int y);
    void reportProgress(double fraction, bool bucketStyle);
    // Outputs and frees rows from the next unwritten one up to `lastRow` (inclusive).
    void outputRowsThrough(int lastRow);

    PixelTracer& tracer_;
    PixelAccumulator& pixels_;
    const SampleTables& tables_;
    DisplayOutput* display_;
    LoopSettings s_;
    int nextRow_;
    int rowsTraced_ = 0;
};

}  // namespace pavo::raytrace
