// Texture files from bytes: written to a file of their own and opened by the texture code (a
// tiled texture file or any other TIFF picture), then looked up over several footprints,
// channel ranges and environment directions.
#include <cstdio>
#include <string>

#include "frontend/errors.h"
#include "frontend/ri.h"
#include "fuzz_target.h"
#include "scratch_file.h"
#include "shading/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo::shading;
    const char* path = fuzzScratchFile();
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    RiErrorHandler(RiErrorIgnore);
    resetTexturesForTests();
    float out[MAX_LOOKUP_CHANNELS];
    TextureArgs args;
    args.fill = 0.5f;
    // Footprints: a point, a small square, one wider than the texture, a skewed one far out.
    const float footprints[][8] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
        {0.2f, 0.3f, 0.3f, 0.3f, 0.2f, 0.4f, 0.3f, 0.4f},
        {-2, -2, 3, -2, -2, 3, 3, 3},
        {7.9f, -3.1f, 8.4f, -3.0f, 7.7f, -2.2f, 8.6f, -2.4f},
    };
    const int ranges[][2] = {{0, 1}, {0, 3}, {2, 4}, {0, MAX_LOOKUP_CHANNELS}};
    for (const auto& corners : footprints) {
        for (const auto& range : ranges) {
            args.channelCount = range[1];
            textureLookup(path, corners, range[0], range[1], out, args);
        }
    }
    const float directions[][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {-0.3f, 0.2f, -0.9f}};
    for (const auto& d : directions) {
        for (int components : {1, 3}) {
            args.channelCount = components;
            environmentLookup(path, 0, components, d, out, args);
        }
    }
    resetTexturesForTests();
    pavo::frontend::resetErrorState();
    return 0;
}
