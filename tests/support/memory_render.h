#pragma once
// Renders a tiny scene with the ray tracer into memory, for tests that check pixels.

#include <cstdint>
#include <functional>
#include <vector>

#include "frontend/options.h"
#include "frontend/renderer.h"

namespace pavo::testsupport {

// An RGBA 8-bit picture rendered into memory.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// A w x h frame with one sample per pixel through a one-pixel box filter, no dither, drawn
// into memory under a perspective of `fov` degrees; `configure`, when given, may change the
// options further; `world` runs between WorldBegin and WorldEnd.
void render(Picture& picture, int w, int h, float fov,
            const std::function<void(frontend::Renderer&)>& world,
            const std::function<void(frontend::RenderOptions&)>& configure = nullptr);
// The same under the name some tests use.
inline void renderToMemory(Picture& picture, int w, int h, float fov,
                           const std::function<void(frontend::Renderer&)>& world,
                           const std::function<void(frontend::RenderOptions&)>& configure = nullptr) {
    render(picture, w, h, fov, world, configure);
}

}  // namespace pavo::testsupport
