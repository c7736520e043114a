#pragma once
// The framebuffer display: the picture of the interlaced loop shown in a window while it
// renders, kept on screen at the end of the run until Esc, Q or the close box; W writes the
// shown picture once. The window is zoom x the image, so a zoomed picture is never clipped.
// Without a display the picture goes to an off-screen target and nothing waits.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/surface.h"
#include "raytrace/output.h"

namespace pavo::raytrace {

class PixelAccumulator;

// How the finished and partial scanline rows become the window image.
struct RowConversion {
    int cropX0 = 0, cropY0 = 0, cropY1 = -1;  // output rectangle (inclusive rows)
    int sampleY0 = 0;                         // first sample row of the image loop
    int rowStep = 1;                          // row step of the current interlaced pass
    int tracedRow = 0;          // rows whose source lies beyond this one keep their content
    bool adaptive = false;      // pixel variance set: rows are never brightened
    QuantizeSettings quantize;  // exposure and dither amplitude are used
    float (*uniform)() = nullptr;
    const ImagerHook* imager = nullptr;
};

class FramebufferWindow {
  public:
    FramebufferWindow() = default;
    FramebufferWindow(const FramebufferWindow&) = delete;
    FramebufferWindow& operator=(const FramebufferWindow&) = delete;

    // Window set-up for a frame of width x height output pixels: allocates the image and
    // creates the window (titled `title`) on first use, or clears it for the next frame. A
    // window that cannot be made with a display there is a severe error (false). Without a
    // display, or with `offscreen`, the picture goes to an off-screen target.
    bool setUp(const std::string& title, int width, int height, int zoom, bool offscreen = false);
    // Turns the rows into image rows (brightening rows of a coarse pass).
    void convertRows(PixelAccumulator& pixels, const RowConversion& c);
    // Draws the image and handles the window's pending events: repaints at once; keys and
    // close requests are kept for the closing loop.
    void draw();
    // Keeps a window on screen until Esc, Q, a close request or the window (or the display)
    // going away; W calls writeImage, the first time only. Then frees the image. Returns at
    // once for the off-screen target.
    void closingLoop(const std::function<void()>& writeImage);

    bool opened() const { return surface_ != nullptr; }
    bool isWindow() const { return surface_ && surface_->isWindow(); }
    // RGBA bytes, rows top to bottom.
    const std::vector<uint8_t>& image() const { return image_; }
    int imageWidth() const { return width_; }
    int imageHeight() const { return height_; }
    gl::Surface* surface() { return surface_.get(); }

  private:
    void drawImage();
    void handle(const gl::Event& e, bool closing, bool& done,
                const std::function<void()>* writeImage);

    std::unique_ptr<gl::Surface> surface_;
    std::vector<uint8_t> image_;
    int width_ = 0, height_ = 0, zoom_ = 1;
    std::deque<gl::Event> kept_;  // keys and close requests seen while rendering
    bool written_ = false;
};

}  // namespace pavo::raytrace
