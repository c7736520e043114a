#include "raytrace/framebuffer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontend/errors.h"
#include "raytrace/sampling.h"

namespace pavo::raytrace {

namespace {

// Clamped to [0, 255] and floored.
uint8_t toByte(float v) {
    if (!(v > 0)) {
        return 0;
    }
    return v >= 255 ? 255 : uint8_t(std::floor(v));
}

}  // namespace

bool FramebufferWindow::setUp(const std::string& title, int width, int height, int zoom,
                              bool offscreen) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    zoom_ = std::max(zoom, 1);
    const bool newSize = width != width_ || height != height_;
    if (image_.empty() || newSize) {
        image_.assign(size_t(width) * size_t(height) * 4, 0);
    }
    width_ = width;
    height_ = height;
    if (surface_) {
        if (newSize) {
            surface_->resize(zoom_ * width_, zoom_ * height_);
        }
    } else {
        gl::SurfaceOptions o;
        o.width = zoom_ * width_;
        o.height = zoom_ * height_;
        o.title = title;
        o.doubleBuffer = false;  // each draw shows at once
        o.depthBits = 0;
        o.x = o.y = 0;
        std::string error;
        if (!offscreen && gl::displayAvailable()) {
            surface_ = gl::openWindow(o, &error);
            if (!surface_) {
                const char* display = std::getenv("DISPLAY");
                frontend::reportError(RIE_SYSTEM, RIE_SEVERE,
                                      "couldn't create an X11 window on display \"%s\": %s",
                                      display ? display : "", error.c_str());
                return false;
            }
        } else {
            if (!offscreen) {
                static bool told = false;
                if (!told) {
                    told = true;
                    frontend::reportError(RIE_INCAPABLE, RIE_WARNING,
                                          "no display (DISPLAY is not set): the \"framebuffer\" "
                                          "window cannot be shown");
                }
            }
            // Drawn all the same, so the picture can be read back; nothing waits for it.
            surface_ = gl::openOffscreen(o, &error);
            if (!surface_) {
                return true;
            }
        }
    }
    if (surface_->makeCurrent()) {
        glViewport(0, 0, zoom_ * width_, zoom_ * height_);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        surface_->present();
    }
    return true;
}

void FramebufferWindow::convertRows(PixelAccumulator& pixels, const RowConversion& c) {
    if (image_.empty()) {
        return;
    }
    const int step = std::max(c.rowStep, 1);
    // Rows not yet traced in a coarse pass leave their neighbours with part of the filter
    // weight; brighten to make up for it.
    const float f = c.adaptive || step == 1 ? 1.0f : step == 2 ? 1.3f : 1.4f;
    const QuantizeSettings& q = c.quantize;
    const float invGamma = q.gamma > 0 ? 1.0f / q.gamma : 1.0f;
    for (int y = c.cropY0; y <= c.cropY1; ++y) {
        const int outRow = y - c.cropY0;
        if (outRow < 0 || outRow >= height_) {
            continue;
        }
        const int offset = y - c.sampleY0;
        const int source = y - (offset >= 0 ? offset % step : 0);
        if (source > c.tracedRow) {
            continue;
        }
        uint8_t* out = &image_[size_t(outRow) * size_t(width_) * 4];
        const float* row =
            source >= 0 && source < pixels.height() ? pixels.row(source).pixels : nullptr;
        if (!row) {
            std::fill(out, out + size_t(width_) * 4, uint8_t(0));
            continue;
        }
        const int rowWidth = pixels.row(source).width;
        for (int i = 0; i < width_; ++i, out += 4) {
            const int px = c.cropX0 + i;
            float colour[3] = {0, 0, 0}, opacity[3] = {0, 0, 0}, alpha = 0;
            if (px >= 0 && px < rowWidth) {
                const float* p = row + size_t(px) * ScanlineRow::FLOATS_PER_PIXEL;
                std::copy(p, p + 3, colour);
                std::copy(p + 3, p + 6, opacity);
                alpha = p[6];
            }
            if (c.imager && *c.imager) {
                (*c.imager)(float(i) + 0.5f, float(y) + 0.5f, colour, opacity, alpha);
            }
            for (int k = 0; k < 3; ++k) {
                float v = colour[k];
                if (q.exposureSet) {
                    v *= q.gain;
                    v = v > 0 ? std::pow(v, invGamma) : 0.0f;
                }
                v *= f * 255;
                if (q.ditherAmplitude != 0 && c.uniform) {
                    v += (2 * c.uniform() - 1) * q.ditherAmplitude;
                }
                out[k] = toByte(v);
            }
            out[3] = toByte(alpha * f * 255);
        }
    }
}

void FramebufferWindow::drawImage() {
    if (!surface_ || image_.empty() || !surface_->makeCurrent()) {
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, zoom_ * width_, zoom_ * height_);
    // From the top-left corner downwards: image rows run top to bottom, GL rows bottom up.
    glRasterPos2f(-1, 1);
    glPixelZoom(float(zoom_), -float(zoom_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image_.data());
    surface_->present();
}

void FramebufferWindow::handle(const gl::Event& e, bool closing, bool& done,
                               const std::function<void()>* writeImage) {
    if (e.kind == gl::Event::Kind::REPAINT) {
        drawImage();
        return;
    }
    if (!closing) {
        kept_.push_back(e);  // acted on by the closing loop, in order
        return;
    }
    if (e.kind == gl::Event::Kind::CLOSE || e.key == gl::KEY_ESCAPE || e.key == 'Q') {
        done = true;
    } else if (e.key == 'W' && !written_) {
        written_ = true;
        if (writeImage && *writeImage) {
            (*writeImage)();
        }
    }
}

void FramebufferWindow::draw() {
    drawImage();
    if (!surface_ || !surface_->isWindow()) {
        return;
    }
    // Handling events here keeps the window painted and responsive while rendering.
    surface_->processEvents(0);
    gl::Event e;
    bool done = false;
    while (surface_->nextEvent(e)) {
        handle(e, false, done, nullptr);
    }
}

void FramebufferWindow::closingLoop(const std::function<void()>& writeImage) {
    bool done = !surface_ || !surface_->isWindow();
    drawImage();
    while (!done && !kept_.empty()) {
        const gl::Event e = kept_.front();
        kept_.pop_front();
        handle(e, true, done, &writeImage);
    }
    while (!done && surface_->processEvents(0.25)) {
        gl::Event e;
        while (!done && surface_->nextEvent(e)) {
            handle(e, true, done, &writeImage);
        }
    }
    kept_.clear();
    image_.clear();
    image_.shrink_to_fit();
    surface_.reset();
}

}  // namespace pavo::raytrace
