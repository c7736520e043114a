/*
 * Supplies the two drawing targets behind GlTarget. The off-screen one creates an OpenGL context
 * on EGL's surfaceless Mesa platform and renders into a framebuffer object that carries a colour
 * renderbuffer and a depth renderbuffer. The on-screen one opens a GLFW window. Each factory at
 * the bottom builds a target and runs its init, returning it only on success and otherwise null
 * with the reason in *error. The off-screen init must make the context current and load the
 * framebuffer entry points before resize can allocate buffers. Window callbacks reach their object
 * through the GLFW user pointer and set flags that waitForExit polls.
 */
#include "prevu/gl_target.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

namespace pavo::prevu {

namespace {

// ---- off-screen: EGL on Mesa's surfaceless platform, drawing into a framebuffer object ----

struct FboFunctions {
    // These pointers stay null until load() has filled them, so no framebuffer call may run before
    // a successful load.
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

    template <typename F>
    static bool load(F& f, const char* name) {
        // Casts the untyped address EGL returns to the member's own pointer type; a null result
        // means the name is unknown.
        f = reinterpret_cast<F>(eglGetProcAddress(name));
        return f != nullptr;
    }
    bool load() {
        // The && chain stops at the first name that does not resolve, so the result is true only
        // when all nine entry points were found.
        return load(genFramebuffers, "glGenFramebuffers") &&
               load(deleteFramebuffers, "glDeleteFramebuffers") &&
               load(bindFramebuffer, "glBindFramebuffer") &&
               load(genRenderbuffers, "glGenRenderbuffers") &&
               load(deleteRenderbuffers, "glDeleteRenderbuffers") &&
               load(bindRenderbuffer, "glBindRenderbuffer") &&
               load(renderbufferStorage, "glRenderbufferStorage") &&
               load(framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               load(checkFramebufferStatus, "glCheckFramebufferStatus");
    }
};

// Owns an EGL context, one framebuffer object and its two renderbuffers; width_ and height_ are
// zero whenever no renderbuffers exist.
class OffscreenTarget final : public GlTarget {
  public:
    ~OffscreenTarget() override {
        if (context_ != EGL_NO_CONTEXT) {
            // GL objects are deleted in their own context, so it is made current again first; with
            // no surface, both surface arguments are EGL_NO_SURFACE.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
            releaseBuffers();
            if (fbo_ != 0) {
                gl_.deleteFramebuffers(1, &fbo_);
            }
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
    }

    // Steps run in order: display, API, config, context, make current, load entry points,
    // framebuffer, size. Any failure returns false with *error set, and the destructor then frees
    // only the parts that were made.
    bool init(int width, int height, std::string* error) {
        // The platform-display call is an extension, so it is looked up by name rather than
        // linked.
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            *error = "EGL has no platform displays";
            return false;
        }
        // The surfaceless platform gives a display with no window system behind it, so this path
        // needs no DISPLAY.
        display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
            *error = "EGL surfaceless display unavailable";
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            *error = "EGL cannot bind OpenGL";
            return false;
        }
        // A surface type of 0 requires no surface kind at all, since the context is only ever
        // current without a surface.
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                           EGL_NONE};
        EGLConfig config;
        EGLint count = 0;
        // Only the first matching config is taken; count < 1 catches a call that succeeds yet
        // matches nothing.
        if (!eglChooseConfig(display_, configAttributes, &config, 1, &count) || count < 1) {
            *error = "EGL has no OpenGL configuration";
            return false;
        }
        // The compatibility profile keeps the GL 1.x calls that the previewer issues available.
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                            EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
        if (context_ == EGL_NO_CONTEXT) {
            *error = "EGL cannot create an OpenGL context";
            return false;
        }
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) || !gl_.load()) {
            *error = "EGL cannot make the OpenGL context current";
            return false;
        }
        // The framebuffer object is made once and kept; later resizes replace only its
        // renderbuffers.
        gl_.genFramebuffers(1, &fbo_);
        if (!resize(width, height)) {
            *error = "off-screen buffers of that size cannot be made";
            return false;
        }
        return true;
    }

    bool isWindow() const override { return false; }
    bool doubleBuffered() const override { return false; }
    bool makeCurrent() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    bool resize(int width, int height) override {
        // A colour_ of zero means the buffers were released, so even an unchanged size must
        // rebuild them.
        if (width == width_ && height == height_ && colour_ != 0) {
            return true;
        }
        GLint largest = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
        // The size is checked before anything is freed, so a bad request leaves the current
        // buffers in place: with a limit of 16384, resize(20000, 100) returns false and changes
        // nothing.
        if (width < 1 || height < 1 || width > largest || height > largest) {
            return false;
        }
        releaseBuffers();
        // Binding first makes the attachments below land on this framebuffer, and it stays bound
        // for later drawing and reading.
        gl_.bindFramebuffer(GL_FRAMEBUFFER, fbo_);
        gl_.genRenderbuffers(1, &colour_);
        gl_.bindRenderbuffer(GL_RENDERBUFFER, colour_);
        gl_.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        gl_.genRenderbuffers(1, &depth_);
        gl_.bindRenderbuffer(GL_RENDERBUFFER, depth_);
        gl_.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        gl_.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        if (gl_.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // Releasing also zeroes width_ and height_, so a retry at the same size rebuilds
            // instead of taking the early return.
            releaseBuffers();
            return false;
        }
        // With a framebuffer object bound, drawing and reading must name its colour attachment
        // rather than a window buffer.
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        width_ = width;
        height_ = height;
        return true;
    }
    void move(int, int) override {}
    void show() override {}
    // There is only one buffer here, so a flush is enough to finish the frame.
    void swapBuffers() override { glFlush(); }
    unsigned drawBuffer() const override { return GL_COLOR_ATTACHMENT0; }
    void waitForExit(const std::function<void()>&) override {}

  private:
    // Leaves the framebuffer object with no storage and the size at zero; the context must be
    // current when this runs.
    void releaseBuffers() {
        if (colour_ != 0) {
            gl_.deleteRenderbuffers(1, &colour_);
        }
        if (depth_ != 0) {
            gl_.deleteRenderbuffers(1, &depth_);
        }
        colour_ = depth_ = 0;
        width_ = height_ = 0;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    FboFunctions gl_;
    GLuint fbo_ = 0, colour_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
};

// ---- on-screen: a GLFW window ----

class WindowTarget final : public GlTarget {
  public:
    // glfwTerminate runs even when init stopped before a window existed, because a failed target
    // is still destroyed.
    ~WindowTarget() override {
        if (window_ != nullptr) {
            glfwMakeContextCurrent(nullptr);
            glfwDestroyWindow(window_);
        }
        glfwTerminate();
    }

    // Hints are reset first so earlier hints don't carry over. The window starts hidden and fixed
    // in size until show(). Sizes below 1 become 1 and a null title becomes empty. The context is
    // left current so GL calls can follow at once.
    bool init(const char* title, int width, int height, bool doubleBuffer, std::string* error) {
        if (!glfwInit()) {
            *error = "the window system cannot be started";
            return false;
        }
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_DOUBLEBUFFER, doubleBuffer ? GLFW_TRUE : GLFW_FALSE);
        glfwWindowHint(GLFW_DEPTH_BITS, 24);
        doubleBuffer_ = doubleBuffer;
        window_ = glfwCreateWindow(width < 1 ? 1 : width, height < 1 ? 1 : height,
                                   title != nullptr ? title : "", nullptr, nullptr);
        if (window_ == nullptr) {
            *error = "the window cannot be created";
            return false;
        }
        // The callbacks are capture-free lambdas, so they convert to C function pointers; the user
        // pointer is their only way back to this object.
        glfwSetWindowUserPointer(window_, this);
        glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int, int action, int) {
            auto* self = static_cast<WindowTarget*>(glfwGetWindowUserPointer(w));
            // Only a press of Esc or Q asks to quit; repeats and releases are ignored.
            if (action == GLFW_PRESS && (key == GLFW_KEY_ESCAPE || key == GLFW_KEY_Q)) {
                self->quit_ = true;
            }
        });
        glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) {
            // A refresh only marks the window as needing paint; the painting itself happens in
            // waitForExit.
            static_cast<WindowTarget*>(glfwGetWindowUserPointer(w))->exposed_ = true;
        });
        glfwMakeContextCurrent(window_);
        return true;
    }

    bool isWindow() const override { return true; }
    bool doubleBuffered() const override { return doubleBuffer_; }
    bool makeCurrent() override {
        glfwMakeContextCurrent(window_);
        // Success means GLFW reports this window's context as the current one after the call.
        return glfwGetCurrentContext() == window_;
    }
    bool resize(int width, int height) override {
        if (width < 1 || height < 1) {
            return false;
        }
        // The size is only requested here; the call does not wait for the window system to apply
        // it.
        glfwSetWindowSize(window_, width, height);
        return true;
    }
    void move(int x, int y) override { glfwSetWindowPos(window_, x, y); }
    void show() override {
        glfwShowWindow(window_);
        // Polling once lets the window system act on the show request before drawing begins.
        glfwPollEvents();
    }
    // Events are polled after every frame, so key presses and refreshes are seen even while frames
    // are being drawn.
    void swapBuffers() override {
        if (doubleBuffer_) {
            glfwSwapBuffers(window_);
        } else {
            glFlush();
        }
        glfwPollEvents();
    }
    unsigned drawBuffer() const override { return doubleBuffer_ ? GL_BACK : GL_FRONT; }
    void waitForExit(const std::function<void()>& redraw) override {
        // exposed_ starts true so the picture is drawn once on entry. Each wait lasts at most 0.5
        // s, so quit_ and the close flag are rechecked even when no event arrives.
        quit_ = false;
        exposed_ = true;
        while (!quit_ && !glfwWindowShouldClose(window_)) {
            if (exposed_) {
                exposed_ = false;
                redraw();
                swapBuffers();
            }
            glfwWaitEventsTimeout(0.5);
        }
    }

  private:
    GLFWwindow* window_ = nullptr;
    bool doubleBuffer_ = true;
    // quit_ is set by the key callback and exposed_ by the refresh callback; both are read by
    // waitForExit.
    bool quit_ = false;
    bool exposed_ = false;
};

}  // namespace

bool displayAvailable() {
    const char* display = std::getenv("DISPLAY");
    // An unset DISPLAY and an empty one both count as no display.
    return display != nullptr && display[0] != '\0';
}

std::unique_ptr<GlTarget> openWindowTarget(const char* title, int width, int height,
                                           bool doubleBuffer, std::string* error) {
    // Checking the display first means GLFW is never started without one. When init fails, the
    // unique_ptr destroys the target, and its destructor calls glfwTerminate.
    if (!displayAvailable()) {
        *error = "no display";
        return nullptr;
    }
    auto target = std::make_unique<WindowTarget>();
    if (!target->init(title, width, height, doubleBuffer, error)) {
        return nullptr;
    }
    return target;
}

std::unique_ptr<GlTarget> openOffscreenTarget(int width, int height, std::string* error) {
    // No display check is made here, because the surfaceless EGL path does not need one.
    auto target = std::make_unique<OffscreenTarget>();
    if (!target->init(width, height, error)) {
        return nullptr;
    }
    return target;
}

}  // namespace pavo::prevu
