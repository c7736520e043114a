#pragma once
// Light sources: one process-wide list of LightInstance records, newest first; running a
// light's shader for a shading point with a per-ray-depth cache; the iterator the lighting
// operations walk the lights with.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "geometry/shadervars.h"

namespace pavo::frontend {
struct GState;
struct Transformation;
}  // namespace pavo::frontend

namespace pavo::geometry {
class GeomObject;
class Gprim;
}  // namespace pavo::geometry

namespace pavo::shading {
struct ShaderPrototype;
struct ShaderInstance;
}  // namespace pavo::shading

namespace pavo::raytrace {

// Light kinds.
enum LightKind : int32_t {
    LIGHT_NONDIRECTIONAL = 0,  // no illuminate or solar statement: an ambient light
    LIGHT_DIRECTIONAL = 1,
    LIGHT_AREA = 2,
    LIGHT_BOUNCER = 5,
};

constexpr int LIGHT_CACHE_DEPTHS = 16;
constexpr int MAX_AREA_PRIMITIVES = 16;

struct LightInstance {
    // A negative kind chooses directional or not from the prototype's flags. Takes counts on
    // the attributes and transformation (the current ones at the declaration); numbers the
    // light one above the current head and links it at the head of the list.
    LightInstance(shading::ShaderPrototype* prototype, int kind, frontend::GState* attributes,
                  frontend::Transformation* transform);
    ~LightInstance();
    LightInstance(const LightInstance&) = delete;
    LightInstance& operator=(const LightInstance&) = delete;

    // Runs the light for point P with normal N and cone angle (radians): L (from the light
    // towards P), the light position and Cl. Cached per ray depth of the shading point.
    // Inline, the cache check: half the samples of a frame are answered by it.
    void sample(const float P[3], const float N[3], float coneAngle, float L[3],
                float lightPosition[3], float Cl[3], geometry::GeomObject* surfaceObject,
                bool store, int sampleIndex, int sampleCount, geometry::ShaderVars* shadingPoint);

    LightInstance* next = nullptr;
    int32_t kind = 0;
    int32_t number = 0;
    shading::ShaderPrototype* prototype = nullptr;
    shading::ShaderInstance* instance = nullptr;    // counted
    frontend::GState* gstate = nullptr;             // counted
    frontend::Transformation* transform = nullptr;  // counted
    // Per ray depth, the point the cache holds; its generation is bumped whenever the point,
    // normal, angle or hit changes.
    struct CachedPoint {
        float P[3] = {}, N[3] = {};
        float angle = 0;
        int32_t shadeId = -1;
        uint32_t generation = 0;
    };
    // Per sample and depth (samples x depths), a stored result and the depth's generation
    // when it was stored. A sample is only reused when it was stored for the cached point of
    // the current hit.
    struct CachedSample {
        float position[3], colour[3], direction[3];
        uint32_t generation;
    };
    CachedPoint cached[LIGHT_CACHE_DEPTHS];
    std::unique_ptr<CachedSample[]> cachedSamples;
    int32_t areaCount = 0;
    geometry::Gprim* areaPrims[MAX_AREA_PRIMITIVES] = {};
    int32_t cameraSpace = 0;
    int32_t samples = 1;
    void* photons = nullptr;
    geometry::GeomObject* likelyOccluder = nullptr;
    // The light's origin and z axis through its transformation at placeTime, kept while
    // placeKnown: a frame mostly samples a light at one time, so the products are made once.
    bool placeKnown = false;
    float placeTime = 0;
    float placeP[3] = {}, placeN[3] = {};
    // cos(coneAngle) of the last cone asked for (the light loops ask for one or two angles).
    bool coneKnown = false;
    float coneAngleSeen = 0, coneAngleCos = 1;
    // Byte offsets of the "__nondiffuse" and "__nonspecular" float parameters in the
    // instance's block (-1: none), looked up on first use (factorOffsetsKnown).
    bool factorOffsetsKnown = false;
    int32_t nonDiffuseOffset = -1, nonSpecularOffset = -1;

  private:
    // A sample the cache did not answer: runs the shader and stores the result when asked.
    // samePoint: the cache of this depth holds P, N and the angle (cacheable only).
    void evaluate(const float P[3], const float N[3], float coneAngle, float L[3],
                  float lightPosition[3], float Cl[3], geometry::GeomObject* surfaceObject,
                  bool store, bool samePoint, int sampleIndex, int sampleCount,
                  geometry::ShaderVars* shadingPoint);
};

// How many samples of a light a shading point takes: one at points gathered for indirect
// light, else the light's own count.
inline int lightVisits(const LightInstance* l, bool gathered) {
    return gathered ? 1 : std::max(l->samples, 1);
}

namespace light_list {
inline LightInstance* head = nullptr;
inline int32_t shadingId = 0;
}  // namespace light_list

// Head of the light list and its marks.
inline LightInstance* lightListHead() {
    return light_list::head;
}
LightInstance*& frameLightMark();
LightInstance*& worldLightMark();
// Deletes lights from the head until the head is the mark (null: all).
void freeLightsTo(LightInstance* mark);
// World begin: sets the world mark and takes camera-space parameters of lights declared
// before the world to world space (worldToCamera: the camera transformation).
void lightsWorldBegin(const frontend::Transformation* worldToCamera, float time);
// Forgets every cached light evaluation and occluder (world and frame ends).
void forgetLightCaches();

// Walks the lights of one class, visiting each light `samples` times (once for a point
// reached by a gathering ray).
class LightIterator {
  public:
    LightIterator() = default;
    LightIterator(LightInstance* list, const geometry::ShaderVars* shadingPoint,
                  bool nonDirectionalOnly);
    // The current light (null at the end), its sample index and weight.
    LightInstance* light() const { return light_; }
    int sampleIndex() const { return visits_ - remaining_; }
    int sampleCount() const { return visits_; }
    float weight() const { return weight_; }
    void advance();

  private:
    void settle();
    bool inClass(const LightInstance* l) const;

    LightInstance* light_ = nullptr;
    const geometry::ShaderVars* point_ = nullptr;
    bool nonDirectional_ = false;
    int remaining_ = 0;
    int visits_ = 0;
    float weight_ = 0;
};

// Shading id of the hit being shaded (keys the light caches).
inline int32_t& lastShadingId() {
    return light_list::shadingId;
}

inline void LightInstance::sample(const float P[3], const float N[3], float coneAngle, float L[3],
                                  float lightPosition[3], float Cl[3],
                                  geometry::GeomObject* surface, bool store, int a, int n,
                                  geometry::ShaderVars* point) {
    const int d = point ? point->rayDepth : 0;
    // Depths beyond the cache are run every time rather than treated as a broken invariant:
    // the maximum ray depth may exceed the cache. samples is at least 1.
    const bool cacheable =
        unsigned(d) < unsigned(LIGHT_CACHE_DEPTHS) && unsigned(a) < unsigned(samples);
    const bool samePoint = cacheable && std::memcmp(cached[d].P, P, 12) == 0 &&
                           std::memcmp(cached[d].N, N, 12) == 0 && cached[d].angle == coneAngle;
    if (samePoint) {
        const CachedSample& s = cachedSamples[size_t(a) * LIGHT_CACHE_DEPTHS + size_t(d)];
        if (cached[d].shadeId == light_list::shadingId && s.generation == cached[d].generation) {
            std::memcpy(lightPosition, s.position, 12);
            std::memcpy(Cl, s.colour, 12);
            std::memcpy(L, s.direction, 12);
            return;
        }
    }
    evaluate(P, N, coneAngle, L, lightPosition, Cl, surface, store && cacheable, samePoint, a, n,
             point);
}

}  // namespace pavo::raytrace
