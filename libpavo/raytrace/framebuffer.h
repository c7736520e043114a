#pragma once
// The framebuffer display: the picture of the interlaced loop shown in a window while it
// renders, kept on screen at the end of the run until Esc, Q or the close box; W writes the
// shown picture once. The window is zoom x the image, so a zoomed picture is never clipped.
// Without a display the picture goes to an off-screen target and nothing waits. The window
// itself lives in a module loaded on first use (framebuffer_module.h); without the module
// nothing is drawn and nothing waits.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "raytrace/framebuffer_module.h"
#include "raytrace/output.h"

namespace pavo::raytrace {

class PixelAccumulator;

// The window module's table, loaded once per process: null with the reason in `error` when
// it cannot be found or is of another version. Looked for at $PAVO_FRAMEBUFFER_MODULE when
// that is set, else beside the program, in the installed library folder and in the build tree.
const PavoFramebufferModule* framebufferModule(std::string* error = nullptr);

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
    FramebufferWindow(const FramebufferWindow&) = delete;
    FramebufferWindow& operator=(const FramebufferWindow&) = delete;

    FramebufferWindow() = default;
    ~FramebufferWindow();
    // Window set-up for a frame of width x height output pixels: allocates the image and
    // creates the window (titled `title`) on first use, or clears it for the next frame. A
    // window that cannot be made with a display there is a severe error (false). Without a
    // display, or with `offscreen`, the picture goes to an off-screen target; without the
    // window module (one warning) to none.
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

    bool opened() const { return window_ != nullptr; }
    // Keys and close requests kept for the closing loop so far.
    size_t keptEvents() const { return kept_.size(); }
    bool isWindow() const { return window_ && module_->isWindow(window_); }
    // RGBA bytes, rows top to bottom.
    const std::vector<uint8_t>& image() const { return image_; }
    int imageWidth() const { return width_; }
    int imageHeight() const { return height_; }
    // What the window (or off-screen target) shows: RGBA bytes, top row first, and its size.
    // False when nothing is open or nothing can be read.
    bool readShown(std::vector<uint8_t>& rgba, int& width, int& height);

  private:
    void drawImage();
    void handle(const PavoFbEvent& e, bool closing, bool& done,
                const std::function<void()>* writeImage);
    void closeWindow();

    const PavoFramebufferModule* module_ = nullptr;
    PavoFbWindow* window_ = nullptr;
    std::vector<uint8_t> image_;
    int width_ = 0, height_ = 0, zoom_ = 1;
    std::deque<PavoFbEvent> kept_;  // keys and close requests seen while rendering
    bool written_ = false;
};

}  // namespace pavo::raytrace
