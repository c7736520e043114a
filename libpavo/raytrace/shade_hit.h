#pragma once
// Shading one hit: completing the record from the hit and its ray, and running the bound
// shaders (three times on shifted copies when a shader needs derivatives). Also the
// transmission between two points that shadows and visibility use.

#include <cstdint>

namespace pavo::geometry {
class GeomObject;
struct Ray;
struct ShaderVars;
}  // namespace pavo::geometry

namespace pavo::shading {
struct ShaderPrototype;
}

namespace pavo::raytrace {

using geometry::Ray;

// Completes and shades a hit of the ray; returns the mean of the hit's Oi (also the ray's
// alpha).
float shadeHit(geometry::ShaderVars* hit, Ray& ray);

// Runs a prototype on a hit as shader kind `kindIndex` with the given parameter block. The
// hit's P is restored after derivative runs unless keepPosition (grid displacement keeps it).
void invokeShader(shading::ShaderPrototype* prototype, geometry::ShaderVars* hit, int kindIndex,
                  void* params, uint32_t paramBytes, bool withDerivatives,
                  bool keepPosition = false);

// Transmission (1 - opacity per channel) from origin along direction over distance, through
// the shadow hierarchy; the blocking object is left in lastBlocker(). Returns 1.
int traceTransmission(const float direction[3], const float origin[3], float time,
                      float sampleValue, float transmission[3], float distance,
                      geometry::GeomObject* likelyBlocker);

namespace transmission_rays {
inline geometry::GeomObject* lastBlocker = nullptr;
}
// The object that blocked the most recent transmission ray, or null. Inline: every light
// sample reads it after its shadow ray.
inline geometry::GeomObject*& lastBlocker() {
    return transmission_rays::lastBlocker;
}

// The shading id counter (incremented for every shaded hit).
int32_t& shadingIdCounter();
// Advances the counter and returns the new id. Ids only need to differ from recent ones: past
// the largest integer the counter wraps around instead of overflowing.
int32_t nextShadingId();

}  // namespace pavo::raytrace
