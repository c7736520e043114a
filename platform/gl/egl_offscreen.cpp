/*
 * Opens an OpenGL compatibility context on EGL's surfaceless platform and renders into a
 * framebuffer object with a colour renderbuffer and an optional depth renderbuffer. openOffscreen
 * builds an EglOffscreen and calls open. open acquires the process-wide display, binds desktop
 * OpenGL, picks a config, creates the context and makes it current, loads the framebuffer entry
 * points into the file-wide fbo record, then calls makeTargets. Every later operation first calls
 * makeCurrent, which rebinds this target's context and framebuffer. resize frees and remakes the
 * renderbuffers. The destructor frees them and destroys the context but leaves the display open.
 */
#include "platform/gl/egl_offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

namespace pavo::gl {

namespace {

// Framebuffer-object entry points, fetched through EGL (libOpenGL exports core names only).
struct FboFunctions {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;

    // When the first pointer is already set the call returns at once, so later targets skip the
    // lookups.
    bool load() {
        if (genFramebuffers) {
            return true;
        }
        auto get = [](const char* name) { return eglGetProcAddress(name); };
        genFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(get("glGenFramebuffers"));
        deleteFramebuffers =
            reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(get("glDeleteFramebuffers"));
        bindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(get("glBindFramebuffer"));
        genRenderbuffers = reinterpret_cast<PFNGLGENRENDERBUFFERSPROC>(get("glGenRenderbuffers"));
        deleteRenderbuffers =
            reinterpret_cast<PFNGLDELETERENDERBUFFERSPROC>(get("glDeleteRenderbuffers"));
        bindRenderbuffer = reinterpret_cast<PFNGLBINDRENDERBUFFERPROC>(get("glBindRenderbuffer"));
        renderbufferStorage =
            reinterpret_cast<PFNGLRENDERBUFFERSTORAGEPROC>(get("glRenderbufferStorage"));
        framebufferRenderbuffer =
            reinterpret_cast<PFNGLFRAMEBUFFERRENDERBUFFERPROC>(get("glFramebufferRenderbuffer"));
        checkFramebufferStatus =
            reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(get("glCheckFramebufferStatus"));
        // True only when every entry point was found. open treats false as a platform without
        // framebuffer objects.
        return genFramebuffers && deleteFramebuffers && bindFramebuffer && genRenderbuffers &&
               deleteRenderbuffers && bindRenderbuffer && renderbufferStorage &&
               framebufferRenderbuffer && checkFramebufferStatus;
    }
};
// One record is shared by all targets and filled by the first successful open.
FboFunctions fbo;

// The surfaceless display is shared by every off-screen target and kept for the life of the
// process: terminating it unloads the driver, whose compiled code still owns some of its
// allocations, and a later target would pay the driver start-up again.
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;

// Writes nothing, and leaves the EGL error unread, when error is null. Otherwise the message ends
// with eglGetError's code, which that call also resets.
void fail(std::string* error, const char* what) {
    if (error) {
        char text[200];
        std::snprintf(text, sizeof text, "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
        *error = text;
    }
}

// A failed attempt leaves sharedDisplay unset, so the next target tries again.
EGLDisplay acquireDisplay(std::string* error) {
    if (sharedDisplay != EGL_NO_DISPLAY) {
        return sharedDisplay;
    }
    // eglGetPlatformDisplayEXT is an extension, so it is looked up at run time and may be missing.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        fail(error, "EGL has no platform displays");
        return EGL_NO_DISPLAY;
    }
    // The surfaceless platform needs no X server; the default display would try X11.
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // The version is read but not used.
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
        fail(error, "no surfaceless EGL display");
        return EGL_NO_DISPLAY;
    }
    sharedDisplay = d;
    return d;
}

}  // namespace

std::unique_ptr<Surface> openOffscreen(const SurfaceOptions& options, std::string* error) {
    auto surface = std::make_unique<EglOffscreen>();
    if (!surface->open(options, error)) {
        return nullptr;
    }
    return surface;
}

bool EglOffscreen::open(const SurfaceOptions& options, std::string* error) {
    if (options.width <= 0 || options.height <= 0) {
        if (error) {
            *error = "an off-screen target needs a positive size";
        }
        return false;
    }
    EGLDisplay d = acquireDisplay(error);
    if (d == EGL_NO_DISPLAY) {
        return false;
    }
    // From here on, failures return with display_ set and possibly context_ set. Because
    // initialised_ is true, the destructor still destroys that context.
    display_ = d;
    initialised_ = true;  // the display is acquired
    if (!eglBindAPI(EGL_OPENGL_API)) {
        fail(error, "EGL cannot bind desktop OpenGL");
        return false;
    }
    // No surface type: the context draws into framebuffer objects only.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                       EGL_NONE};
    // EGL_SURFACE_TYPE 0 asks for configs with no window or pbuffer support. One match is enough.
    EGLConfig config;
    EGLint count = 0;
    // The call can succeed and still find no match, which is why count is checked too.
    if (!eglChooseConfig(d, configAttributes, &config, 1, &count) || count < 1) {
        fail(error, "no EGL configuration for OpenGL");
        return false;
    }
    // The compatibility profile keeps glBegin, glDrawPixels and the fixed pipeline.
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttributes);
    if (c == EGL_NO_CONTEXT) {
        fail(error, "no compatibility OpenGL context");
        return false;
    }
    context_ = c;
    // No draw or read surface is bound. Rendering only has a destination once makeTargets binds
    // the framebuffer.
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
        fail(error, "cannot make the off-screen context current");
        return false;
    }
    if (!fbo.load()) {
        if (error) {
            *error = "the OpenGL implementation has no framebuffer objects";
        }
        return false;
    }
    width_ = options.width;
    height_ = options.height;
    // The depth request is rounded: 8 becomes 16, 24 or 32 becomes 24, and 0 or a negative value
    // means no depth buffer.
    depthBits_ = options.depthBits > 0 ? (options.depthBits > 16 ? 24 : 16) : 0;
    doubleBuffer_ = false;
    return makeTargets(error);
}

bool EglOffscreen::makeTargets(std::string* error) {
    // Needs this context current, which open and resize ensure first. The framebuffer stays bound
    // afterwards, so later drawing goes into it.
    fbo.genFramebuffers(1, &framebuffer_);
    fbo.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    fbo.genRenderbuffers(1, &colour_);
    fbo.bindRenderbuffer(GL_RENDERBUFFER, colour_);
    fbo.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    fbo.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    if (depthBits_ > 0) {
        fbo.genRenderbuffers(1, &depth_);
        fbo.bindRenderbuffer(GL_RENDERBUFFER, depth_);
        fbo.renderbufferStorage(GL_RENDERBUFFER,
                                depthBits_ > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16,
                                width_, height_);
        fbo.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }
    // On failure the objects stay allocated with nonzero ids, so freeTargets or the destructor
    // still deletes them.
    if (fbo.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error) {
            *error = "the off-screen framebuffer is incomplete";
        }
        return false;
    }
    // Drawing and pixel reads both use the colour renderbuffer. The viewport is set again because
    // resize comes back through here.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width_, height_);
    return true;
}

// Needs the context current. Zeroing the ids makes a second call do nothing.
void EglOffscreen::freeTargets() {
    if (framebuffer_) {
        fbo.deleteFramebuffers(1, &framebuffer_);
    }
    if (colour_) {
        fbo.deleteRenderbuffers(1, &colour_);
    }
    if (depth_) {
        fbo.deleteRenderbuffers(1, &depth_);
    }
    framebuffer_ = colour_ = depth_ = 0;
}

EglOffscreen::~EglOffscreen() {
    if (!initialised_) {
        return;
    }
    EGLDisplay d = display_;
    if (context_) {
        // GL objects can only be deleted while their context is current, so they are freed only
        // when that succeeds. The context is then unbound before it is destroyed.
        if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
            freeTargets();
        }
        eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(d, context_);
    }
}

bool EglOffscreen::makeCurrent() {
    if (!context_ || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        return false;
    }
    // Binding framebuffer_ again sends draws and reads to this target even if other code changed
    // the binding in this context.
    fbo.bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

void EglOffscreen::present() {
    if (makeCurrent()) {
        // With no surface there is nothing to swap, so presenting only waits until all drawing has
        // finished.
        glFinish();
    }
}

bool EglOffscreen::readColour(uint8_t* rgba, bool topRowFirst) {
    return makeCurrent() && readCurrentColour(rgba, topRowFirst);
}

bool EglOffscreen::readDepth(float* depth, bool topRowFirst) {
    return makeCurrent() && readCurrentDepth(depth, topRowFirst);
}

bool EglOffscreen::resize(int width, int height) {
    if (width <= 0 || height <= 0 || !makeCurrent()) {
        return false;
    }
    // The same size keeps the existing renderbuffers and their contents.
    if (width == width_ && height == height_) {
        return true;
    }
    freeTargets();
    width_ = width;
    height_ = height;
    // No message is written on failure, and width_ and height_ already hold the new size.
    return makeTargets(nullptr);
}

}  // namespace pavo::gl
