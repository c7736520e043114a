/*
 * Renders a small scene straight into the caller's Picture. It sizes and pre-fills the buffer,
 * opens a renderer, points its memory display at that buffer and sets fixed options. The caller
 * may then adjust those options before the world callback runs between WorldBegin and WorldEnd.
 */
#include "support/memory_render.h"

#include "frontend/options.h"
#include "frontend/ri.h"

namespace pavo::testsupport {

void renderToMemory(Picture& picture, int w, int h, float fov,
                    const std::function<void(frontend::Renderer&)>& world,
                    const std::function<void(frontend::RenderOptions&)>& configure) {
    picture.width = w;
    picture.height = h;
    // The 0xAB fill leaves a recognisable value in any pixel the renderer never writes.
    picture.rgba.assign(size_t(w) * h * 4, 0xAB);
    RiBegin(RI_NULL);
    frontend::Renderer& r = *frontend::currentRenderer;
    frontend::RenderOptions& o = r.options;
    o.xResolution = w;
    o.yResolution = h;
    o.xSamples = o.ySamples = 1;
    o.filter = RiBoxFilter;
    o.filterXWidth = o.filterYWidth = 1;
    o.colorDither = 0;
    o.displayType = frontend::DISPLAY_MEMORY;
    o.displayMode = frontend::MODE_RGBA;
    // The buffer is sized before its address is taken and must not be resized until RiEnd.
    o.frameBufferAddress = picture.rgba.data();
    o.verbosity = 0;
    o.orthographic = 0;
    o.fov = fov;
    // configure runs after the defaults, so anything it sets overrides them.
    if (configure) {
        configure(o);
    }
    RiWorldBegin();
    world(r);
    RiWorldEnd();
    RiEnd();
}

}  // namespace pavo::testsupport
