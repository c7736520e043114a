#pragma once
// The ray server: once the world is built, lumtrace answers ray requests that another program
// writes to its standard input, one reply per request, until the input ends. Requests are text
// lines ("trace", "vis", "hit") or a two-byte binary tag ("bt", "bv", "bh", "bf") followed by
// little-endian 32-bit floats; binary replies are raw little-endian floats.

#include <cstdint>
#include <cstdio>

namespace pavo::raytrace {

struct RayServerSettings {
    float shutterOpen = 0, shutterClose = 0;
    float minShadowBias = 0;  // tmin of every request's ray
};

// A text request is at most this many bytes, its first included; the rest of a longer line is
// discarded and the line answered as if it ended there.
constexpr int RAY_SERVER_LINE_LIMIT = 255;

// The streams the frame's ray server reads and writes; null ones are standard input and
// output. Tests and the fuzz target point them elsewhere.
struct RayServerStreams {
    FILE* in = nullptr;
    FILE* out = nullptr;
};
RayServerStreams& rayServerStreams();

// Answers requests from `in` on `out` until end of input, using the frame's hierarchies and
// world list (traceContext()). Flushes `out` after every request and advances the pixel seed.
// Returns the number of requests handled.
int64_t serveRays(FILE* in, FILE* out, const RayServerSettings& settings);

}  // namespace pavo::raytrace
