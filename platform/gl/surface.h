#pragma once
// A drawing target with a legacy (compatibility) OpenGL context: a window on the X display or
// an off-screen framebuffer object. Callers draw with plain GL calls after makeCurrent().
// Single-threaded: a surface and its context belong to the thread that opened it.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace pavo::gl {

// Key codes of key events: printable keys are their upper-case ASCII code.
constexpr int KEY_ESCAPE = 27;
// Keys without an ASCII code arrive as KEY_OTHER plus the window system's code.
constexpr int KEY_OTHER = 0x10000;

struct SurfaceOptions {
    int width = 640, height = 480;  // drawable size in pixels
    std::string title;
    bool doubleBuffer = true;
    int colourBits = 24;     // sum of red, green and blue bits wanted
    int depthBits = 16;      // 0: no depth buffer; 16 or more otherwise
    bool offscreen = false;  // the off-screen target even when a display is there
    int x = -1, y = -1;      // window position on the screen; -1: left to the window system
    bool visible = true;     // windows only
};

struct Event {
    enum class Kind { KEY, CLOSE, REPAINT };
    Kind kind;
    int key = 0;  // KEY: the key pressed (see KEY_ESCAPE)
};

class Surface {
  public:
    virtual ~Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    virtual bool isWindow() const = 0;
    // Makes this surface's context current on the calling thread (and its target the draw and
    // read buffer). False when the window or its display connection is gone.
    virtual bool makeCurrent() = 0;
    int width() const { return width_; }
    int height() const { return height_; }
    bool doubleBuffered() const { return doubleBuffer_; }
    int depthBits() const { return depthBits_; }

    // Shows what was drawn: swaps a double-buffered window, flushes a single-buffered one,
    // finishes the off-screen target.
    virtual void present() = 0;

    // Reads the drawn picture as RGBA bytes (width x height x 4) from the buffer being drawn
    // (the back buffer of a double-buffered window: read before present()). Rows come top row
    // first when topRowFirst is set, else in GL's bottom-up order. False when nothing can be
    // read.
    virtual bool readColour(uint8_t* rgba, bool topRowFirst) = 0;
    // Depth values in [0, 1] of the same buffer, same row order. False without a depth buffer.
    virtual bool readDepth(float* depth, bool topRowFirst) = 0;

    // Windows: a new title, position and drawable size. The off-screen target can resize only.
    virtual void setTitle(const std::string&) {}
    virtual void move(int /*x*/, int /*y*/) {}
    virtual bool resize(int width, int height) = 0;

    // Handles what the window system has pending and queues its events; `timeoutSeconds` > 0
    // waits up to that long for something to arrive. False once the window or the connection
    // to the display is gone (the off-screen target always answers true).
    virtual bool processEvents(double timeoutSeconds = 0) = 0;
    // Takes the oldest queued event; false when none is queued.
    bool nextEvent(Event& event);
    // False once the window was destroyed or the display connection lost.
    virtual bool alive() const { return true; }

  protected:
    Surface() = default;
    void queue(const Event& e) { events_.push_back(e); }
    // glReadPixels of the whole surface from the current read buffer, colour as RGBA bytes or
    // depth as floats, rows turned top first when asked.
    bool readCurrentColour(uint8_t* rgba, bool topRowFirst) const;
    bool readCurrentDepth(float* depth, bool topRowFirst) const;

    int width_ = 0, height_ = 0;
    bool doubleBuffer_ = false;
    int depthBits_ = 0;

  private:
    std::deque<Event> events_;
};

// True when a display can be asked for a window (DISPLAY is set and not empty).
bool displayAvailable();

// Opens a window when a display is available and the options do not ask for the off-screen
// target, else the off-screen target. Null on failure, with the reason in `error`.
std::unique_ptr<Surface> openSurface(const SurfaceOptions& options, std::string* error);
// Each kind on its own.
std::unique_ptr<Surface> openWindow(const SurfaceOptions& options, std::string* error);
std::unique_ptr<Surface> openOffscreen(const SurfaceOptions& options, std::string* error);

// Reverses the order of `rows` rows of `rowBytes` bytes in place (GL rows run bottom-up).
void flipRows(uint8_t* data, int rows, size_t rowBytes);

}  // namespace pavo::gl
