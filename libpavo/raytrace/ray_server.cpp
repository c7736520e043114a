/*
 * Answers ray queries read from a stream until the input ends: serveRays makes a RayServer and
 * calls request() in a loop. request() reads the first byte; a 'b' sends the rest to binary(),
 * which reads a one-byte tag and a fixed number of little-endian floats, and any other byte starts
 * a text line parsed by textLine(). Both paths use the same queries (trace, visibility, hit,
 * fullTrace), each building a Ray with tmin taken from the settings. After every request the
 * output is flushed and the render state's pixel seed is advanced. likelyFull_ carries the hit
 * object of one "bf" request into the next as a hint.
 */
#include "raytrace/ray_server.h"

#include <cstring>

#include "geometry/object.h"
#include "geometry/shadervars.h"
#include "raytrace/frame.h"
#include "raytrace/light_ops.h"
#include "geometry/ray.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"

namespace pavo::raytrace {

namespace {

using geometry::ShaderVars;

// Sizes the stack buffers of readFloats and writeFloats, so n must not exceed it; the largest body
// is 16 floats ("bf") and the largest reply 20.
constexpr int MAX_FLOATS = 20;

// Reads n little-endian floats; floats that the input ends inside of are 0. False when the
// body was cut short.
bool readFloats(FILE* in, float* f, int n) {
    uint8_t bytes[MAX_FLOATS * 4];
    const size_t want = size_t(n) * 4;
    // A single fread for the whole body; got is smaller than want when the input ends inside it.
    const size_t got = std::fread(bytes, 1, want, in);
    for (int i = 0; i < n; ++i) {
        f[i] = 0;
        // A float is kept only when all four of its bytes arrived. Example: n = 12 and got = 10
        // gives floats 0 and 1 their values, while float 2 (bytes 8..11) and the rest stay 0, and
        // the function returns false.
        if (size_t(i + 1) * 4 <= got) {
            const uint8_t* b = bytes + size_t(i) * 4;
            // The bytes are assembled low byte first whatever the host's byte order, then copied
            // bit for bit into the float.
            const uint32_t u =
                uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            std::memcpy(&f[i], &u, 4);
        }
    }
    return got == want;
}

// Writes each float's bit pattern low byte first, so the reply is little-endian on any host.
void writeFloats(FILE* out, const float* f, int n) {
    uint8_t bytes[MAX_FLOATS * 4];
    for (int i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, &f[i], 4);
        for (int k = 0; k < 4; ++k) {
            bytes[size_t(i) * 4 + size_t(k)] = uint8_t(u >> (8 * k));
        }
    }
    std::fwrite(bytes, 4, size_t(n), out);
}

// One server per stream pair; its state (the hint object, the end flag, the count) lives only as
// long as one serveRays call.
class RayServer {
  public:
    RayServer(FILE* in, FILE* out, const RayServerSettings& s) : in_(in), out_(out), s_(s) {}

    // Handles one request; false at end of input (before or inside the request).
    bool request();
    int64_t handled() const { return handled_; }

  private:
    // Maps a shutter fraction linearly between open and close: with open 0 and close 2, fraction
    // 0.25 gives time 0.5. Fractions outside 0..1 extrapolate.
    float shutterTime(float fraction) const {
        return s_.shutterOpen + (s_.shutterClose - s_.shutterOpen) * fraction;
    }
    void makeRay(Ray& ray, const float* origin, const float* direction, float time) const {
        ray.set(origin, direction, time, 1, 1, 0);
        // Hits nearer than the shadow bias are ignored, so a ray leaving a surface does not find
        // that surface again.
        ray.tmin = s_.minShadowBias;
        ray.tmax = RAY_TMAX;
    }
    // Colour and hit depth seen along a ray.
    void trace(const float* origin, const float* direction, float fraction, float sampleValue,
               float reply[4]) const;
    void visibility(const float* from, const float* to, float time, float sampleValue,
                    float reply[3]) const;
    void hit(const float* body, float reply[7]) const;
    void fullTrace(const float* body, float reply[20]);
    void textLine(int first);
    bool binary();

    FILE* in_;
    FILE* out_;
    RayServerSettings s_;
    GeomObject* likelyFull_ = nullptr;  // hit object of the previous "bf" request
    bool ended_ = false;
    int64_t handled_ = 0;
};

void RayServer::trace(const float* origin, const float* direction, float fraction,
                      float sampleValue, float reply[4]) const {
    Ray ray;
    makeRay(ray, origin, direction, shutterTime(fraction));
    ray.sampleValue = sampleValue;
    traceRay(ray, nullptr, nullptr);  // depth 1: through the secondary hierarchy
    std::memcpy(reply, ray.colour, 12);
    // The reply is the three colour floats followed by the hit depth.
    reply[3] = ray.hitDepth;
}

void RayServer::visibility(const float* from, const float* to, float time, float sampleValue,
                           float reply[3]) const {
    // The direction is left unnormalised; its length is the distance passed on, so the test covers
    // the segment from `from` to `to`.
    float direction[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float distance = vecLength(direction);
    // Starts at full transmission; traceTransmission writes the result into this array.
    float transmission[3] = {1, 1, 1};
    traceTransmission(direction, from, time, sampleValue, transmission, distance, nullptr);
    std::memcpy(reply, transmission, 12);
}

void RayServer::hit(const float* body, float reply[7]) const {
    Ray ray;
    // Every hit query is cast at shutter open with a fixed sample value of 0.5.
    makeRay(ray, body, body + 3, s_.shutterOpen);
    ray.sampleValue = 0.5f;
    std::memset(reply, 0, 7 * sizeof(float));
    // Reply layout: distance, then P, then N; a miss leaves the distance at RAY_TMAX and the other
    // six floats 0.
    reply[0] = RAY_TMAX;
    geometry::HitList hits = ray.findHits(traceContext().worldList, nullptr);
    if (ShaderVars* h = hits.head) {
        reply[0] = h->distance;
        for (int k = 0; k < 3; ++k) {
            // P is set from the ray before completeHit runs, so completion sees the hit point.
            h->P[k] = ray.origin[k] + h->distance * ray.direction[k];
        }
        if (!h->completed && h->object) {
            h->object->completeHit(h);
        }
        std::memcpy(reply + 1, h->P, 12);
        std::memcpy(reply + 4, h->N, 12);
    }
    hits.clear();
}

// Reply layout of 20 floats: escape level, Ci, distance, P, N, escape origin, escape direction,
// then three zeros. A miss gives level 1, distance RAY_TMAX and zero colour, P and N.
void RayServer::fullTrace(const float* body, float reply[20]) {
    Ray ray;
    makeRay(ray, body, body + 3, s_.shutterOpen);
    ray.sampleValue = 0.5f;
    FullTraceEscape& escape = fullTraceEscape();
    // The escape level is reset before shading, so a level left by an earlier request cannot leak
    // into this reply.
    escape.level = 0;
    std::memset(reply, 0, 20 * sizeof(float));
    reply[0] = 1;
    reply[4] = RAY_TMAX;
    geometry::HitList hits = ray.findHits(traceContext().worldList, likelyFull_);
    countRay(1);
    // The object just hit becomes the first one tried by the next "bf" request.
    likelyFull_ = ray.hitObject;
    if (ShaderVars* h = hits.head) {
        shadeHit(h, ray);  // may run fulltrace, which moves the escape state
        reply[0] = escape.level;
        std::memcpy(reply + 1, h->Ci, 12);
        reply[4] = h->distance;
        std::memcpy(reply + 5, h->P, 12);
        std::memcpy(reply + 8, h->N, 12);
    }
    // The escape origin and direction are copied whether or not anything was hit.
    std::memcpy(reply + 11, escape.origin, 12);
    std::memcpy(reply + 14, escape.direction, 12);
    hits.clear();
}

// A binary request after its 'b'; false when the input ended inside it.
bool RayServer::binary() {
    const int tag = std::fgetc(in_);
    float body[16];
    switch (tag) {
        case 't': {
            const bool whole = readFloats(in_, body, 12);
            float reply[4];
            trace(body, body + 3, body[6], body[7], reply);
            writeFloats(out_, reply, 4);
            return whole;
        }
        case 'v': {
            const bool whole = readFloats(in_, body, 12);
            float reply[3];
            visibility(body, body + 3, body[6], body[7], reply);
            writeFloats(out_, reply, 3);
            return whole;
        }
        case 'h': {
            const bool whole = readFloats(in_, body, 12);
            float reply[7];
            hit(body, reply);
            writeFloats(out_, reply, 7);
            return whole;
        }
        case 'f': {
            const bool whole = readFloats(in_, body, 16);
            float reply[20];
            fullTrace(body, reply);
            writeFloats(out_, reply, 20);
            return whole;
        }
        case EOF:
            return false;
        default:
            // The byte after an unknown tag begins the next request.
            return true;  // an unknown tag: nothing more is read, nothing written
    }
}

void RayServer::textLine(int first) {
    // One byte more than the limit, for the terminator written after the loop.
    char line[RAY_SERVER_LINE_LIMIT + 1];
    int n = 0;
    int c = first;
    for (;;) {
        if (c == '\n') {
            break;
        }
        if (c == EOF) {
            // End of input inside a line still answers what was read; ended_ then makes request()
            // return false.
            ended_ = true;
            break;
        }
        if (n < RAY_SERVER_LINE_LIMIT) {
            line[n++] = char(c);
        }
        // Past the limit the rest of the line is read and dropped.
        c = std::fgetc(in_);
    }
    line[n] = '\0';

    // Numbers are read after the keyword; an eighth number is the sample value.
    auto numbers = [&](int skip, float v[8]) {
        // sscanf returns how many numbers matched, or EOF for an empty tail; both go through the
        // count checks below.
        return std::sscanf(line + skip, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3],
                           &v[4], &v[5], &v[6], &v[7]);
    };
    float v[8];
    if (std::strncmp(line, "trace", 5) == 0) {
        const int count = numbers(5, v);
        // With fewer than 7 numbers "trace" still answers, with black and RAY_TMAX as the depth;
        // exactly 7 uses the sample value 0.5.
        if (count < 7) {
            std::fprintf(out_, "0 0 0 %g\n", double(RAY_TMAX));
            return;
        }
        float reply[4];
        trace(v, v + 3, v[6], count == 7 ? 0.5f : v[7], reply);
        std::fprintf(out_, "%g %g %g %g\n", double(reply[0]), double(reply[1]), double(reply[2]),
                     double(reply[3]));
    } else if (std::strncmp(line, "vis", 3) == 0) {
        const int count = numbers(3, v);
        if (count < 7) {
            std::fputs("error\n", out_);
            return;
        }
        float reply[3];
        visibility(v, v + 3, shutterTime(v[6]), count == 7 ? 0.5f : v[7], reply);
        std::fprintf(out_, "%g %g %g\n", double(reply[0]), double(reply[1]), double(reply[2]));
    } else if (std::strncmp(line, "hit", 3) != 0) {
        std::fputs("error\n", out_);
    }
}

bool RayServer::request() {
    const int c = std::fgetc(in_);
    if (c == EOF) {
        return false;
    }
    // Counted as soon as its first byte arrives, even when the request is then cut short.
    ++handled_;
    bool more = true;
    if (c == 'b') {
        more = binary();
    } else {
        textLine(c);
        more = !ended_;
    }
    std::fflush(out_);
    ++renderState().pixelSeed;
    return more;
}

}  // namespace

RayServerStreams& rayServerStreams() {
    // Constructed on first use with both streams null.
    static RayServerStreams streams;
    return streams;
}

int64_t serveRays(FILE* in, FILE* out, const RayServerSettings& settings) {
    RayServer server(in, out, settings);
    // Each pass answers one request; the loop ends at end of input.
    while (server.request()) {
    }
    return server.handled();
}

}  // namespace pavo::raytrace
