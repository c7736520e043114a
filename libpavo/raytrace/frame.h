#pragma once
// The road of one frame: open the display, build the hierarchies, run one image loop and close
// the outputs; and what world end frees and prints. RayTraceRenderer drives it.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "geometry/hierarchy.h"
#include "raytrace/camera.h"
#include "raytrace/framebuffer.h"
#include "raytrace/image_loops.h"
#include "raytrace/output.h"
#include "raytrace/sampling.h"

namespace pavo::frontend {
struct RenderOptions;
}

namespace pavo::geometry {
class GeomObject;
}

namespace pavo::shading {
struct ShaderPrototype;
struct ShaderInstance;
}  // namespace pavo::shading

namespace pavo::raytrace {

// Program-wide state of the frame being rendered, partly set from the command line.
struct RenderState {
    int32_t interlaceCount = 0;  // "-d": first row step of the framebuffer loop (0: absent)
    int32_t interlaceActive = 0;
    int32_t rowStep = 1;
    int32_t timeStrata = 1;
    float stratumWidth = 0;
    int32_t pixelSeed = 0;
    bool radiositySolved = false;
    bool safetyFile = false;  // "-safe" and option "safetyfile"
    int32_t progressMode = 0;
    int32_t windowZoom = 1;
    int32_t pixelX = 0, pixelY = 0, sampleIndex = 0;
};
RenderState& renderState();

// Runs the imager shader on one pixel (three runs, as for a shader with derivatives), updating
// colour, opacity and alpha in place.
void runImager(shading::ShaderPrototype* prototype, shading::ShaderInstance* instance, float xres,
               float yres, uint32_t scratchBytes, float x, float y, float colour[3],
               float opacity[3], float& alpha);

class FrameRoad : public PixelTracer {
  public:
    FrameRoad();
    ~FrameRoad() override;

    // Renders the world list with the options; the list stays the caller's.
    void render(frontend::RenderOptions& options, geometry::GeomObject* worldList);
    // World end: frees the frame's sampling tables and rows (not the adaptive histogram).
    void worldEnd(frontend::RenderOptions& options);
    // Frees the adaptive histogram once the statistics are printed.
    void freeHistogram();
    // Statistics of the frame: hierarchy time and ray counts; the adaptive histogram.
    void printTraceStatistics(FILE* out) const;
    void printSamplingHistogram(const frontend::RenderOptions& options, FILE* out) const;
    // Drops every remembered object (world and frame ends).
    void forgetObjects();

    // PixelTracer.
    void beginRegion(int x0, int x1, int y0, int y1) override;
    SampleValue traceSample(int x, int y, int s) override;
    void endPixel() override;
    void redraw(int y0, int y1, int rowStep) override;

    // At the end of the run: keeps a framebuffer window on screen until the user closes it
    // (W writes the shown picture once as a TIFF file of the last framebuffer frame's name).
    void closeWindow();
    FramebufferWindow& framebuffer() { return framebuffer_; }

    time_t hierarchyStart() const { return times_[0]; }

  private:
    void deleteHierarchies();
    bool openDisplay(frontend::RenderOptions& options);
    void setupTraceContext(const frontend::RenderOptions& options);
    // Meshes the world, solves radiosity and writes the mesh dump when asked.
    void solveGlobalIllumination(const frontend::RenderOptions& options);
    // Writes the window's picture as the last framebuffer frame's TIFF file.
    void writeShownImage();
    // Closes the outputs and hierarchies at the end of render.
    void finishFrame(const frontend::RenderOptions& options);

    geometry::GeomObject* world_ = nullptr;
    geometry::GeomObject* primary_ = nullptr;
    geometry::GeomObject* secondary_ = nullptr;
    geometry::GeomObject* shadow_ = nullptr;
    // What the camera hierarchies of the frame's windows are built from (filled at the first).
    geometry::CameraObjects cameraObjects_;
    SampleTables tables_;
    PixelAccumulator pixels_;
    DisplayOutput display_;
    FramebufferWindow framebuffer_;
    DisplaySettings framebufferSettings_;  // of the last framebuffer frame, for W
    RowConversion conversion_;
    CameraFrame camera_;
    CameraSampling sampling_;
    bool jitter_ = true;
    time_t times_[3] = {0, 0, 0};

    // Likely hit and shading reuse between consecutive camera samples.
    geometry::GeomObject* remembered_ = nullptr;
    geometry::GeomObject* lastHit_ = nullptr;
    float rememberedColour_[3] = {0, 0, 0};
    float rememberedOpacity_[3] = {0, 0, 0};
    float rememberedX_ = 0, rememberedY_ = 0;
};

}  // namespace pavo::raytrace
