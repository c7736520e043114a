/*
 * Switches the current renderer to silent output into this object's 8 x 8 x 4 byte buffer and sets
 * an 8 x 8 format.
 */
#include "support/tiny_frame.h"

#include "frontend/renderer.h"
#include "frontend/ri.h"

namespace pavo::testsupport {

void TinyFrame::apply() {
    frontend::RenderOptions& o = frontend::currentRenderer->options;
    o.verbosity = 0;
    o.displayType = frontend::DISPLAY_MEMORY;
    o.frameBufferAddress = image_;
    RiFormat(8, 8, 1);
}

}  // namespace pavo::testsupport
