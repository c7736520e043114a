/*
 * Holds the parts that every surface kind shares. Window callbacks fill the event queue, and
 * nextEvent drains it in arrival order. The helpers here read the whole surface from whichever
 * read buffer is current, so the caller must already have made the context current and chosen that
 * buffer. openSurface chooses between a window and the off-screen target.
 */
#include "platform/gl/surface.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pavo::gl {

bool Surface::nextEvent(Event& event) {
    if (events_.empty()) {
        return false;
    }
    event = events_.front();
    events_.pop_front();
    return true;
}

bool Surface::readCurrentColour(uint8_t* rgba, bool topRowFirst) const {
    if (!rgba || width_ <= 0 || height_ <= 0) {
        return false;
    }
    // Alignment 1 leaves rows unpadded, so the row stride is exactly width*4 bytes, which flipRows
    // relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (glGetError() != GL_NO_ERROR) {
        return false;
    }
    if (topRowFirst) {
        flipRows(rgba, height_, size_t(width_) * 4);
    }
    return true;
}

bool Surface::readCurrentDepth(float* depth, bool topRowFirst) const {
    // Without a depth buffer there is nothing to read. Floats are 4 bytes, so alignment 4 also
    // leaves rows unpadded.
    if (!depth || depthBits_ <= 0 || width_ <= 0 || height_ <= 0) {
        return false;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    if (glGetError() != GL_NO_ERROR) {
        return false;
    }
    if (topRowFirst) {
        flipRows(reinterpret_cast<uint8_t*>(depth), height_, size_t(width_) * sizeof(float));
    }
    return true;
}

bool displayAvailable() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

std::unique_ptr<Surface> openSurface(const SurfaceOptions& options, std::string* error) {
    // If a display is set but the window fails to open, the error is returned and the off-screen
    // target is not tried instead.
    if (!options.offscreen && displayAvailable()) {
        return openWindow(options, error);
    }
    return openOffscreen(options, error);
}

void flipRows(uint8_t* data, int rows, size_t rowBytes) {
    std::vector<uint8_t> swap(rowBytes);
    // Swaps rows pairwise, moving inwards from both ends; an odd middle row stays put, and 0 or 1
    // rows need no swaps.
    for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = data + size_t(top) * rowBytes;
        uint8_t* b = data + size_t(bottom) * rowBytes;
        std::memcpy(swap.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, swap.data(), rowBytes);
    }
}

}  // namespace pavo::gl
