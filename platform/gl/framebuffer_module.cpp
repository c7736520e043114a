// The framebuffer window module (pavo_framebuffer.so): the renderer's picture window drawn
// with GL on a platform/gl surface, behind the C table of raytrace/framebuffer_module.h.
#include "raytrace/framebuffer_module.h"

#include <GL/gl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gl/surface.h"

// Owns the surface; close() deletes this wrapper, which destroys the surface along with it.
struct PavoFbWindow {
    std::unique_ptr<pavo::gl::Surface> surface;
};

namespace {

using pavo::gl::Surface;

// Opens a window, or the off-screen target when offscreen is non-zero. A null title becomes an
// empty one. On failure the reason is copied into error, cut to fit errorSize bytes including its
// terminator, and null is returned.
PavoFbWindow* open(const char* title, int width, int height, int offscreen, char* error,
                   size_t errorSize) {
    pavo::gl::SurfaceOptions o;
    o.width = width;
    o.height = height;
    o.title = title ? title : "";
    o.doubleBuffer = false;  // each draw shows at once
    // The picture is only ever put up with glDrawPixels, so no depth buffer is asked for, and
    // readDepth on this surface answers false.
    o.depthBits = 0;
    // A position of 0,0 places the window at the top-left corner instead of leaving it to the
    // window system, which a negative position would do.
    o.x = o.y = 0;
    std::string reason;
    std::unique_ptr<Surface> s =
        offscreen ? pavo::gl::openOffscreen(o, &reason) : pavo::gl::openWindow(o, &reason);
    if (!s) {
        if (error && errorSize > 0) {
            std::snprintf(error, errorSize, "%s", reason.c_str());
        }
        return nullptr;
    }
    return new PavoFbWindow{std::move(s)};
}

int isWindow(const PavoFbWindow* w) {
    return w->surface->isWindow() ? 1 : 0;
}
int width(const PavoFbWindow* w) {
    return w->surface->width();
}
int height(const PavoFbWindow* w) {
    return w->surface->height();
}
int resize(PavoFbWindow* w, int width, int height) {
    return w->surface->resize(width, height) ? 1 : 0;
}

// Clears the whole current drawable to transparent black and shows it. Nothing happens when the
// context cannot be made current.
void clear(PavoFbWindow* w) {
    Surface& s = *w->surface;
    if (s.makeCurrent()) {
        glViewport(0, 0, s.width(), s.height());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        s.present();
    }
}

// Draws width x height RGBA pixels, each enlarged to zoom x zoom. For example, 320x240 at zoom 2
// fills a 640x480 viewport. The identity matrices make raster position (-1, 1) the viewport's
// top-left corner.
void show(PavoFbWindow* w, const uint8_t* rgba, int width, int height, int zoom) {
    Surface& s = *w->surface;
    if (!rgba || !s.makeCurrent()) {
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, zoom * width, zoom * height);
    // From the top-left corner downwards: image rows run top to bottom, GL rows bottom up.
    glRasterPos2f(-1, 1);
    // The negative vertical zoom walks rows downwards from that corner, so the first row of rgba
    // lands on top.
    glPixelZoom(float(zoom), -float(zoom));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    s.present();
}

int processEvents(PavoFbWindow* w, double timeoutSeconds) {
    return w->surface->processEvents(timeoutSeconds) ? 1 : 0;
}

// Moves the oldest queued surface event into the C event, passing key codes through unchanged;
// returns 0 when nothing is queued.
int nextEvent(PavoFbWindow* w, PavoFbEvent* event) {
    pavo::gl::Event e;
    if (!w->surface->nextEvent(e)) {
        return 0;
    }
    switch (e.kind) {
        case pavo::gl::Event::Kind::KEY:
            event->kind = PAVO_FB_EVENT_KEY;
            break;
        case pavo::gl::Event::Kind::CLOSE:
            event->kind = PAVO_FB_EVENT_CLOSE;
            break;
        case pavo::gl::Event::Kind::REPAINT:
            event->kind = PAVO_FB_EVENT_REPAINT;
            break;
    }
    event->key = e.key;
    return 1;
}

// rgba must hold width() x height() x 4 bytes; rows come top first.
int readPixels(PavoFbWindow* w, uint8_t* rgba) {
    return w->surface->readColour(rgba, true) ? 1 : 0;
}

void close(PavoFbWindow* w) {
    delete w;
}

// Key codes are passed through untranslated, so both escape codes must agree.
static_assert(pavo::gl::KEY_ESCAPE == PAVO_FB_KEY_ESCAPE);

const PavoFramebufferModule MODULE = {
    PAVO_FRAMEBUFFER_MODULE_VERSION,
    open,
    isWindow,
    width,
    height,
    resize,
    clear,
    show,
    processEvents,
    nextEvent,
    readPixels,
    close,
};

}  // namespace

// The one exported entry point: a loader finds it by name and gets the function table, which leads
// with its version.
extern "C" __attribute__((visibility("default"))) const PavoFramebufferModule*
pavoFramebufferModule(void) {
    return &MODULE;
}
