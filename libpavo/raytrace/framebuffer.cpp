/*
 * Loads a window module at run time with dlopen and drives a FramebufferWindow through it. setUp
 * sizes an RGBA byte image and opens or resizes the module's window. convertRows quantizes
 * accumulated pixel rows into that image, and draw shows it and drains pending events. Events
 * other than repaints that arrive while rendering are kept in order and acted on later by
 * closingLoop, which waits for close, Escape or Q and lets W write the picture once. The module is
 * looked up once per process; without a module or display, window_ stays null, and every drawing
 * step checks for that.
 */
#include "raytrace/framebuffer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/program_dir.h"
#include "raytrace/sampling.h"

namespace pavo::raytrace {

namespace {

// Clamped to [0, 255] and floored.
uint8_t toByte(float v) {
    // Written as !(v > 0) so that NaN goes to 0 along with negatives; for example 254.7 gives 254
    // and 300 gives 255.
    if (!(v > 0)) {
        return 0;
    }
    return v >= 255 ? 255 : uint8_t(std::floor(v));
}

// Same rule as platform/gl's: a display is there when DISPLAY names one. Asked here, not of
// the module, so that a missing display is said the same way with or without the module.
bool displayAvailable() {
    const char* d = std::getenv("DISPLAY");
    // An empty DISPLAY counts as no display.
    return d && *d;
}

// Where the module may be, most specific first: beside the program (a relocated or unpacked
// tree), the library folder of the installation the program runs from, the one it was built
// for, and the build tree (when it builds the module).
std::vector<std::string> moduleCandidates() {
    // When set, the override is the only candidate, so loadModule skips the existence check and
    // reports the loader's own error if it fails.
    const char* override = std::getenv("PAVO_FRAMEBUFFER_MODULE");
    if (override && *override) {
        return {override};
    }
    std::vector<std::string> paths;
    const std::string name = PAVO_FRAMEBUFFER_MODULE_NAME;
    const std::string dir = frontend::programDir();
    if (!dir.empty()) {
        paths.push_back(dir + "/" + name);
        paths.push_back(dir + "/../" PAVO_INSTALL_LIBDIR "/pavonis/" + name);
    }
    paths.push_back(PAVO_INSTALL_FULL_LIBDIR "/pavonis/" + name);
#ifdef PAVO_FRAMEBUFFER_MODULE_BUILD_PATH
    paths.push_back(PAVO_FRAMEBUFFER_MODULE_BUILD_PATH);
#endif
    return paths;
}

const PavoFramebufferModule* loadModule(std::string& error) {
    const std::vector<std::string> paths = moduleCandidates();
    for (const std::string& path : paths) {
        // With several candidates, missing files are passed over quietly; the first one that
        // exists but fails to load ends the search with an error instead of trying the next.
        if (paths.size() > 1 && access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // Never unloaded: GL and window-system libraries do not survive dlclose.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            const char* why = dlerror();
            error = why ? why : path + ": cannot be loaded";
            return nullptr;
        }
        void* entry = dlsym(handle, PAVO_FRAMEBUFFER_MODULE_ENTRY);
        const PavoFramebufferModule* module =
            entry ? reinterpret_cast<PavoFramebufferModuleEntry>(entry)() : nullptr;
        // A missing entry symbol, a null table or a version mismatch all reject the file.
        if (!module || module->version != PAVO_FRAMEBUFFER_MODULE_VERSION) {
            error = path + ": not a window module of this version";
            return nullptr;
        }
        return module;
    }
    // Reached only when none of several candidates exists.
    error = std::string(PAVO_FRAMEBUFFER_MODULE_NAME) + " not found";
    return nullptr;
}

}  // namespace

const PavoFramebufferModule* framebufferModule(std::string* error) {
    static std::string failure;
    // A function-local static is initialised once, on the first call; a failed load is never
    // retried, and later callers get the same saved message.
    static const PavoFramebufferModule* const module = loadModule(failure);
    if (!module && error) {
        *error = failure;
    }
    return module;
}

FramebufferWindow::~FramebufferWindow() {
    closeWindow();
}

void FramebufferWindow::closeWindow() {
    // window_ is reset to null, so closingLoop followed by the destructor closes the window once.
    if (window_) {
        module_->close(window_);
        window_ = nullptr;
    }
}

bool FramebufferWindow::setUp(const std::string& title, int width, int height, int zoom,
                              bool offscreen) {
    // Sizes are clamped to at least 1. The image is reallocated and zeroed only on a size change,
    // so an earlier picture of the same size stays until rows overwrite it; 640 by 480 takes
    // 1,228,800 bytes.
    width = std::max(width, 1);
    height = std::max(height, 1);
    zoom_ = std::max(zoom, 1);
    const bool newSize = width != width_ || height != height_;
    if (image_.empty() || newSize) {
        image_.assign(size_t(width) * size_t(height) * 4, 0);
    }
    width_ = width;
    height_ = height;
    if (window_) {
        if (newSize) {
            module_->resize(window_, zoom_ * width_, zoom_ * height_);
        }
    } else {
        const bool display = !offscreen && displayAvailable();
        if (!offscreen && !display) {
            // Static, so the warning appears once per process.
            static bool told = false;
            if (!told) {
                told = true;
                frontend::reportError(RIE_INCAPABLE, RIE_WARNING,
                                      "no display (DISPLAY is not set): the \"framebuffer\" "
                                      "window cannot be shown");
            }
        }
        std::string why;
        module_ = framebufferModule(&why);
        if (!module_) {
            // Without a display the warning above has said what matters.
            static bool told = false;
            if (!told && (offscreen || display)) {
                told = true;
                frontend::reportError(RIE_INCAPABLE, RIE_WARNING,
                                      "no window module (%s): the \"framebuffer\" window "
                                      "cannot be shown",
                                      why.c_str());
            }
            // Rendering goes on without a window; module_ and window_ stay null.
            return true;
        }
        char error[512] = "";
        // With a display, a failed open is severe and the only case in which setUp returns false.
        if (display) {
            window_ = module_->open(title.c_str(), zoom_ * width_, zoom_ * height_, 0, error,
                                    sizeof error);
            if (!window_) {
                const char* name = std::getenv("DISPLAY");
                frontend::reportError(RIE_SYSTEM, RIE_SEVERE,
                                      "couldn't create an X11 window on display \"%s\": %s",
                                      name ? name : "", error);
                return false;
            }
        } else {
            // Drawn all the same, so the picture can be read back; nothing waits for it.
            window_ = module_->open(title.c_str(), zoom_ * width_, zoom_ * height_, 1, error,
                                    sizeof error);
            if (!window_) {
                return true;
            }
        }
    }
    module_->clear(window_);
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
    // A gamma of zero or below is treated as 1.
    const float invGamma = q.gamma > 0 ? 1.0f / q.gamma : 1.0f;
    for (int y = c.cropY0; y <= c.cropY1; ++y) {
        const int outRow = y - c.cropY0;
        if (outRow < 0 || outRow >= height_) {
            continue;
        }
        const int offset = y - c.sampleY0;
        // Each row shows the first row of its step group. With sampleY0 0, step 4 and y 6, the
        // offset is 6, 6 % 4 is 2, so row 4 is shown; rows above sampleY0 show themselves.
        const int source = y - (offset >= 0 ? offset % step : 0);
        // Rows whose source is not traced yet keep what the image already held.
        if (source > c.tracedRow) {
            continue;
        }
        uint8_t* out = &image_[size_t(outRow) * size_t(width_) * 4];
        const float* row =
            source >= 0 && source < pixels.height() ? pixels.row(source).pixels : nullptr;
        if (!row) {
            // Rows outside the accumulator become black with zero alpha.
            std::fill(out, out + size_t(width_) * 4, uint8_t(0));
            continue;
        }
        const int rowWidth = pixels.row(source).width;
        for (int i = 0; i < width_; ++i, out += 4) {
            const int px = c.cropX0 + i;
            float colour[3] = {0, 0, 0}, opacity[3] = {0, 0, 0}, alpha = 0;
            if (px >= 0 && px < rowWidth) {
                // Each pixel's floats hold colour at 0 to 2, opacity at 3 to 5 and alpha at 6;
                // pixels past the row's width stay zero.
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
                // Gain comes before gamma; for example, gain 1 and gamma 2 turn 0.25 into 0.5,
                // then 127.5 times f before truncation.
                if (q.exposureSet) {
                    v *= q.gain;
                    v = v > 0 ? std::pow(v, invGamma) : 0.0f;
                }
                v *= f * 255;
                if (q.ditherAmplitude != 0 && c.uniform) {
                    // A draw u becomes (2u - 1) times the amplitude, added after scaling to byte
                    // range.
                    v += (2 * c.uniform() - 1) * q.ditherAmplitude;
                }
                out[k] = toByte(v);
            }
            // Alpha gets the brightening factor but no exposure, gamma or dither.
            out[3] = toByte(alpha * f * 255);
        }
    }
}

void FramebufferWindow::drawImage() {
    if (window_ && !image_.empty()) {
        module_->show(window_, image_.data(), width_, height_, zoom_);
    }
}

bool FramebufferWindow::readShown(std::vector<uint8_t>& rgba, int& width, int& height) {
    if (!window_) {
        return false;
    }
    // The size comes from the module's window, which is the zoomed size, not width_ by height_;
    // negative sizes allocate nothing.
    width = module_->width(window_);
    height = module_->height(window_);
    rgba.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4, 0);
    return module_->readPixels(window_, rgba.data()) != 0;
}

void FramebufferWindow::handle(const PavoFbEvent& e, bool closing, bool& done,
                               const std::function<void()>* writeImage) {
    // Repaints are served at once, whether rendering or closing.
    if (e.kind == PAVO_FB_EVENT_REPAINT) {
        drawImage();
        return;
    }
    if (!closing) {
        kept_.push_back(e);  // acted on by the closing loop, in order
        return;
    }
    if (e.kind == PAVO_FB_EVENT_CLOSE ||
        (e.kind == PAVO_FB_EVENT_KEY && (e.key == PAVO_FB_KEY_ESCAPE || e.key == 'Q'))) {
        done = true;
    } else if (e.kind == PAVO_FB_EVENT_KEY && e.key == 'W' && !written_) {
        written_ = true;
        if (writeImage && *writeImage) {
            (*writeImage)();
        }
    }
}

void FramebufferWindow::draw() {
    drawImage();
    if (!isWindow()) {
        return;
    }
    // Handling events here keeps the window painted and responsive while rendering.
    module_->processEvents(window_, 0);
    PavoFbEvent e;
    bool done = false;
    while (module_->nextEvent(window_, &e)) {
        handle(e, false, done, nullptr);
    }
}

void FramebufferWindow::closingLoop(const std::function<void()>& writeImage) {
    // With no window, nothing waits, but the image is still freed below.
    bool done = !isWindow();
    drawImage();
    // Keys pressed during rendering are replayed first, in order, so a Q pressed then closes the
    // window right away.
    while (!done && !kept_.empty()) {
        const PavoFbEvent e = kept_.front();
        kept_.pop_front();
        handle(e, true, done, &writeImage);
    }
    // Then waits in quarter-second steps until the user closes the window or processEvents returns
    // false.
    while (!done && module_->processEvents(window_, 0.25)) {
        PavoFbEvent e;
        while (!done && module_->nextEvent(window_, &e)) {
            handle(e, true, done, &writeImage);
        }
    }
    kept_.clear();
    // shrink_to_fit returns the image memory, since clear alone keeps the capacity.
    image_.clear();
    image_.shrink_to_fit();
    closeWindow();
}

}  // namespace pavo::raytrace
