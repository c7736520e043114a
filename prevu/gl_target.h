#pragma once
// Where the previewer draws: an on-screen window (GLFW on X11) or an off-screen framebuffer
// object on an EGL context without any display. Both leave a GL 1.x compatibility context
// current on the calling thread for as long as the target lives.

#include <functional>
#include <memory>
#include <string>

namespace pavo::prevu {

class GlTarget {
  public:
    virtual ~GlTarget() = default;
    // True for a real window (which can wait for keys); false for the off-screen target.
    virtual bool isWindow() const = 0;
    virtual bool doubleBuffered() const = 0;
    // Makes the context current again; false when that failed.
    virtual bool makeCurrent() = 0;
    // Sets the drawable size in pixels (window client area, or the off-screen buffers). False
    // when that size cannot be had.
    virtual bool resize(int width, int height) = 0;
    virtual void move(int x, int y) = 0;
    virtual void show() = 0;
    virtual void swapBuffers() = 0;
    // The GL buffer that holds the picture just drawn (GL_BACK, GL_FRONT or a colour
    // attachment).
    virtual unsigned drawBuffer() const = 0;
    // Services window events until Esc, Q or the close box; `redraw` repaints after an
    // expose. Returns at once for a target without a window.
    virtual void waitForExit(const std::function<void()>& redraw) = 0;
};

// True when a window can be tried at all (a display to connect to).
bool displayAvailable();

// A window of that client size and title; null with the reason in *error.
std::unique_ptr<GlTarget> openWindowTarget(const char* title, int width, int height,
                                           bool doubleBuffer, std::string* error);
// An off-screen target of that size; null with the reason in *error.
std::unique_ptr<GlTarget> openOffscreenTarget(int width, int height, std::string* error);

}  // namespace pavo::prevu
