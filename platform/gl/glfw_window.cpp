#include "platform/gl/glfw_window.h"

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

// GLFW's native-access functions for X11 (its own header for them also wants the RandR
// headers, which nothing else here needs).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

#include <cstdlib>
#include <string>

namespace pavo::gl {

namespace {

// GLFW is initialised with the first window and kept for the life of the process (closing it
// unloads the GL driver, whose compiled code still owns some of its allocations); it is
// started again only for another display.
bool glfwReady = false;
std::string glfwDisplayName;
std::string glfwLastError;

// The X connection of GLFW, and whether it broke. Xlib's default reaction to a broken
// connection or a protocol error is to end the process; the window only reports them.
Display* xDisplay = nullptr;
bool connectionLost = false;
unsigned long failedWindow = 0;  // the last window that a request failed on (BadWindow etc.)

void onGlfwError(int, const char* description) {
    glfwLastError = description ? description : "unknown GLFW error";
}

int onXError(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow || e->error_code == BadDrawable) {
        failedWindow = e->resourceid;
    }
    return 0;
}

int onXIoError(Display*) {
    connectionLost = true;
    return 0;
}

// Called instead of exit() after a fatal I/O error: the display stays dead, the process lives.
void onXIoErrorExit(Display*, void*) {
    connectionLost = true;
}

bool acquireGlfw(std::string* error) {
    const char* name = std::getenv("DISPLAY");
    const std::string wanted = name ? name : "";
    if (glfwReady && wanted == glfwDisplayName && !connectionLost) {
        return true;
    }
    // A dead connection cannot be closed; it is left behind.
    if (glfwReady && !connectionLost) {
        glfwTerminate();
    }
    glfwReady = false;
    glfwSetErrorCallback(onGlfwError);
    glfwLastError.clear();
    connectionLost = false;
    failedWindow = 0;
    if (!glfwInit()) {
        if (error) {
            *error = glfwLastError.empty() ? "the window system could not be initialised"
                                           : glfwLastError;
        }
        return false;
    }
    xDisplay = glfwGetX11Display();
    if (xDisplay) {
        XSetIOErrorHandler(onXIoError);
        XSetIOErrorExitHandler(xDisplay, onXIoErrorExit, nullptr);
    }
    glfwReady = true;
    glfwDisplayName = wanted;
    return true;
}

// GLFW sets the default handler back after its own checks; ours goes in again before we rely
// on it.
void guardX() {
    if (xDisplay && !connectionLost) {
        XSetErrorHandler(onXError);
    }
}

void colourHints(int bits) {
    const int red = bits >= 24 ? 8 : bits >= 16 ? 5 : 3;
    const int green = bits >= 24 ? 8 : bits >= 16 ? 6 : 3;
    const int blue = bits >= 24 ? 8 : 2;
    glfwWindowHint(GLFW_RED_BITS, red);
    glfwWindowHint(GLFW_GREEN_BITS, green);
    glfwWindowHint(GLFW_BLUE_BITS, blue);
}

GlfwWindow* owner(GLFWwindow* w) {
    return static_cast<GlfwWindow*>(glfwGetWindowUserPointer(w));
}

}  // namespace

std::unique_ptr<Surface> openWindow(const SurfaceOptions& options, std::string* error) {
    auto window = std::make_unique<GlfwWindow>();
    if (!window->open(options, error)) {
        return nullptr;
    }
    return window;
}

bool GlfwWindow::open(const SurfaceOptions& options, std::string* error) {
    if (options.width <= 0 || options.height <= 0) {
        if (error) {
            *error = "a window needs a positive size";
        }
        return false;
    }
    if (!acquireGlfw(error)) {
        return false;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);  // legacy GL
    glfwWindowHint(GLFW_DOUBLEBUFFER, options.doubleBuffer ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, options.depthBits > 0 ? options.depthBits : 0);
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once placed
    // The wanted colour depth first, then the fallbacks 16 and 8 bits.
    for (int bits : {options.colourBits, 16, 8}) {
        colourHints(bits);
        glfwLastError.clear();
        window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr,
                                   nullptr);
        if (window_ || bits <= 8) {
            break;
        }
    }
    if (!window_) {
        if (error) {
            *error = glfwLastError.empty() ? "the window could not be created" : glfwLastError;
        }
        return false;
    }
    guardX();
    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, onKey);
    glfwSetWindowCloseCallback(window_, onClose);
    glfwSetWindowRefreshCallback(window_, onRefresh);
    glfwSetFramebufferSizeCallback(window_, onSize);
    if (options.x >= 0 && options.y >= 0) {
        glfwSetWindowPos(window_, options.x, options.y);
    }
    if (options.visible) {
        glfwShowWindow(window_);
    }
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);  // never wait for a vertical retrace
    glfwGetFramebufferSize(window_, &width_, &height_);
    doubleBuffer_ = options.doubleBuffer;
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    depthBits_ = depth;
    glViewport(0, 0, width_, height_);
    glDrawBuffer(doubleBuffer_ ? GL_BACK : GL_FRONT);
    glReadBuffer(doubleBuffer_ ? GL_BACK : GL_FRONT);
    return true;
}

GlfwWindow::~GlfwWindow() {
    if (window_ && !connectionLost) {
        if (glfwGetCurrentContext() == window_) {
            glfwMakeContextCurrent(nullptr);
        }
        guardX();
        glfwDestroyWindow(window_);
    }
    window_ = nullptr;
}

bool GlfwWindow::alive() const {
    return window_ && !connectionLost && failedWindow != glfwGetX11Window(window_);
}

bool GlfwWindow::makeCurrent() {
    if (!alive()) {
        return false;
    }
    guardX();
    if (glfwGetCurrentContext() != window_) {
        glfwMakeContextCurrent(window_);
    }
    return alive();
}

void GlfwWindow::present() {
    if (!makeCurrent()) {
        return;
    }
    if (doubleBuffer_) {
        glfwSwapBuffers(window_);
    } else {
        glFlush();
    }
}

bool GlfwWindow::readColour(uint8_t* rgba, bool topRowFirst) {
    if (!makeCurrent()) {
        return false;
    }
    // The front buffer of a double-buffered window reads back as zeros here.
    glReadBuffer(doubleBuffer_ ? GL_BACK : GL_FRONT);
    return readCurrentColour(rgba, topRowFirst);
}

bool GlfwWindow::readDepth(float* depth, bool topRowFirst) {
    if (!makeCurrent()) {
        return false;
    }
    glReadBuffer(doubleBuffer_ ? GL_BACK : GL_FRONT);
    return readCurrentDepth(depth, topRowFirst);
}

void GlfwWindow::setTitle(const std::string& title) {
    if (alive()) {
        guardX();
        glfwSetWindowTitle(window_, title.c_str());
    }
}

void GlfwWindow::move(int x, int y) {
    if (alive()) {
        guardX();
        glfwSetWindowPos(window_, x, y);
    }
}

bool GlfwWindow::resize(int width, int height) {
    if (width <= 0 || height <= 0 || !alive()) {
        return false;
    }
    guardX();
    glfwSetWindowSize(window_, width, height);
    // The server applies the size at once without a window manager; with one it may take a
    // round of events, and the framebuffer size callback updates the size then.
    glfwPollEvents();
    glfwGetFramebufferSize(window_, &width_, &height_);
    return alive();
}

bool GlfwWindow::windowExists() {
    if (!alive()) {
        return false;
    }
    guardX();
    XWindowAttributes attributes;
    const Window w = glfwGetX11Window(window_);
    if (!XGetWindowAttributes(xDisplay, w, &attributes)) {
        failedWindow = w;
    }
    return alive();
}

bool GlfwWindow::processEvents(double timeoutSeconds) {
    if (!alive()) {
        return false;
    }
    guardX();
    if (timeoutSeconds > 0) {
        glfwWaitEventsTimeout(timeoutSeconds);
    } else {
        glfwPollEvents();
    }
    return windowExists();
}

void GlfwWindow::onKey(GLFWwindow* w, int key, int, int action, int) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) {
        return;
    }
    int code = KEY_OTHER + key;
    if (key == GLFW_KEY_ESCAPE) {
        code = KEY_ESCAPE;
    } else if (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT) {
        code = key;  // printable keys are their ASCII code (letters upper case)
    }
    owner(w)->queue({Event::Kind::KEY, code});
}

void GlfwWindow::onClose(GLFWwindow* w) {
    glfwSetWindowShouldClose(w, GLFW_FALSE);  // the owner decides
    owner(w)->queue({Event::Kind::CLOSE, 0});
}

void GlfwWindow::onRefresh(GLFWwindow* w) {
    owner(w)->queue({Event::Kind::REPAINT, 0});
}

void GlfwWindow::onSize(GLFWwindow* w, int width, int height) {
    GlfwWindow* self = owner(w);
    self->width_ = width;
    self->height_ = height;
}

}  // namespace pavo::gl
