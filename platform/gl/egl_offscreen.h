#pragma once
// The off-screen drawing target: an EGL context on Mesa's surfaceless platform (no display
// needed) drawing into a framebuffer object with an RGBA colour and a depth renderbuffer.

#include "platform/gl/surface.h"

namespace pavo::gl {

class EglOffscreen : public Surface {
  public:
    // Use openOffscreen(); false with the reason in `error` when no context could be made.
    bool open(const SurfaceOptions& options, std::string* error);
    ~EglOffscreen() override;

    bool isWindow() const override { return false; }
    bool makeCurrent() override;
    void present() override;
    bool readColour(uint8_t* rgba, bool topRowFirst) override;
    bool readDepth(float* depth, bool topRowFirst) override;
    bool resize(int width, int height) override;
    bool processEvents(double) override { return true; }

  private:
    bool makeTargets(std::string* error);
    void freeTargets();

    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0;
    bool initialised_ = false;
};

}  // namespace pavo::gl
