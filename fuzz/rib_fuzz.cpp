// RIB streams (ASCII, binary or gzip) read by the real front end into the ray tracer.
#include <zlib.h>

#include <string>
#include <string_view>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/rib/reader.h"
#include "fuzz_target.h"
#include "raytrace/raytrace_renderer.h"

namespace {

std::string gunzipped(const uint8_t* data, size_t size) {
    std::string out;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        return out;
    }
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    char buffer[1 << 14];
    int rc = Z_OK;
    while (rc == Z_OK && out.size() < (1u << 22)) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo;
    // Renders stay small: a frame whose pixels, samples and filter footprint pass this is
    // built but not traced. Pictures are written to the working folder.
    raytrace::renderWorkLimit = 4e6;
    frontend::resetRibReaderState();
    RiErrorHandler(RiErrorIgnore);
    RiBegin(RI_NULL);
    frontend::currentRenderer->options.verbosity = 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string inflated;
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        inflated = gunzipped(data, size);
        bytes = inflated;
    }
    // A small picture unless the stream asks for another.
    std::string rib = "Format 32 24 1\n";
    rib.append(bytes.data(), bytes.size());
    frontend::parseRibBytes(rib, "fuzz.rib");
    RiEnd();
    frontend::resetErrorState();
    return 0;
}
