#pragma once
// What tracing and shading need of the frame being rendered: the hierarchies, the camera, the
// option values and the per-sample state. The renderer fills it when a frame starts; tests fill
// it by hand.

#include <cstdint>

namespace pavo::geometry {
class GeomObject;
struct ShaderVars;
}  // namespace pavo::geometry

namespace pavo::raytrace {

struct TraceContext {
    geometry::GeomObject* primaryRoot = nullptr;
    geometry::GeomObject* secondaryRoot = nullptr;
    geometry::GeomObject* shadowRoot = nullptr;
    geometry::GeomObject* worldList = nullptr;

    int32_t maxRayDepth = 10;
    int32_t maxRayLevel = 10;  // "max_raylevel" of fulltrace
    float minShadowBias = 0.01f;
    float maxShadowBias = 1e38f;
    // Set while the radiosity solve runs: shadow rays take minShadowBias alone, since a bias
    // that grows with the distance to the camera would make the solve depend on it.
    bool fixedShadowBias = false;
    // While non-zero, added to the start of every shadow ray that leaves shadowLiftFrom: the
    // radiosity solve's direct light at a mesh vertex is taken at the vertex, its shadows from
    // a point stood off its surface.
    float shadowLift[3] = {0, 0, 0};
    float shadowLiftFrom[3] = {0, 0, 0};
    uint32_t derivMemory = 2048;
    int32_t displayMode = 3;  // MODE_RGB | MODE_ALPHA
    bool radiositySolved = false;
    bool photonsWanted = false;
    bool prmanSpecular = false;
    // Indirect light for ambient(), set by the radiosity solver and the photon map while they
    // hold a solution; null: nothing to look up.
    bool (*radiosityLookup)(float result[3], geometry::ShaderVars* sv) = nullptr;
    void (*photonEstimate)(const float P[3], const float N[3], float result[3]) = nullptr;

    float cameraPosition[3] = {0, 0, 0};
    bool orthographic = false;
    float pixelWidth = 1, pixelHeight = 1;  // screen-window units per pixel
    float shutterOpen = 0, shutterClose = 0;

    int32_t timeStrata = 1;
    int32_t pixelSampleIndex = 0;  // sample index of the pixel being traced
};

// The one record (constant-initialised, so usable at any time); inline: read on every hit and
// light sample.
extern constinit TraceContext traceContextRecord;
inline TraceContext& traceContext() {
    return traceContextRecord;
}

}  // namespace pavo::raytrace
