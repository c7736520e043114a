// Ray-server requests (text lines and binary records) from bytes, answered by the real frame
// road over a small scene: a sphere, a disk and a light, with shaders that trace further rays.
#include <cstdio>
#include <string>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/rib/reader.h"
#include "fuzz_target.h"
#include "raytrace/ray_server.h"

namespace {

const char* const SCENE = R"(Format 8 8 1
PixelSamples 1 1
Projection "perspective" "fov" 40
Translate 0 0 5
WorldBegin
LightSource "pointlight" 1 "from" [0 2 -4] "intensity" [20]
AttributeBegin
Surface "shinymetal" "Kr" [0.5]
Color [1 0.5 0.25]
Sphere 1 -1 1 360
AttributeEnd
AttributeBegin
Surface "plastic"
Translate 0 -1 0
Rotate 90 1 0 0
Disk 0 3 360
AttributeEnd
WorldEnd
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo;
    // fmemopen refuses an empty buffer: an empty input is an empty stream all the same.
    static char none = 0;
    FILE* in =
        size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(&none, 1, "rb");
    if (in && size == 0) {
        std::fgetc(in);
    }
    FILE* out = std::fopen("/dev/null", "wb");
    if (!in || !out) {
        if (in) {
            std::fclose(in);
        }
        if (out) {
            std::fclose(out);
        }
        return 0;
    }
    raytrace::rayServerStreams() = {in, out};
    frontend::resetRibReaderState();
    RiErrorHandler(RiErrorIgnore);
    RiBegin(RI_NULL);
    frontend::currentRenderer->options.verbosity = 0;
    frontend::currentRenderer->options.rayServer = 1;
    frontend::parseRibBytes(SCENE, "server.rib");
    RiEnd();
    frontend::resetErrorState();
    raytrace::rayServerStreams() = {};
    std::fclose(in);
    std::fclose(out);
    return 0;
}
