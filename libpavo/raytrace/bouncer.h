#pragma once
// The built-in lights: "bouncer" (light that reaches a point after one mirror reflection or
// one refraction at a curved surface, found by pattern search and carried by the curvature of
// the wavefront) and "indirect" (one gather ray per call, or the photon estimate at points
// reached by a gather ray).

#include <cstdint>

namespace pavo::geometry {
class GeomObject;
class Gprim;
struct ShaderVars;
}  // namespace pavo::geometry

namespace pavo::raytrace {

struct LightInstance;
struct RadiosityPatch;

// A path found to carry light from a light through a reflecting patch to the receiving
// primitive that owns the list.
struct BouncePath {
    BouncePath* next = nullptr;
    LightInstance* light = nullptr;
    RadiosityPatch* patch = nullptr;
    uint8_t found = 0;
    float u = 0, v = 0;  // the last reflection point found
};

BouncePath* bouncePathsOf(const geometry::Gprim* receiver);
// Frees the receiver's list (with the primitive's radiosity mesh).
void freeBouncePaths(geometry::Gprim* receiver);

// Registers the two prototypes (once per process).
void registerBuiltinLights();

// A wavefront (or the curvature of a surface): principal directions, propagation direction
// (or normal), curvatures along the two directions and the cross term while a tensor is being
// transformed, and the intensity factor.
struct Wavefront {
    float e1[3] = {0, 0, 0};
    float e2[3] = {0, 0, 0};
    float n[3] = {0, 0, 0};
    float k1 = 0, k2 = 0, k12 = 0;
    float intensity = 0;
    float flag = 0;
};

// Re-expresses a diagonal record in the frame whose first axis is a.
Wavefront rotateCurvature(const Wavefront& w, const float a[3]);
// Turns a record with a cross term into principal form.
void diagonalizeCurvature(Wavefront& w);
Wavefront reflectWavefront(const Wavefront& w, const Wavefront& surface);
// False on total internal reflection or a grazing ray.
bool refractWavefront(const Wavefront& w, const Wavefront& surface, float eta, Wavefront& out);
// Curvature of a primitive's surface at (u, v), world space, in principal form.
Wavefront surfaceCurvature(geometry::Gprim* g, float u, float v, float time);
// The intensity factor after travelling a distance d from the wavefront; the concentration
// along each principal direction is capped at its focus.
float propagatedIntensity(const Wavefront& w, float d);

// The light a "bouncer" gives at a point of a receiving object.
void bouncerLight(const float P[3], const float axis[3], float colour[3],
                  geometry::GeomObject* receiver);
// The "indirect" light: colour and L for a shading record.
void indirectLight(const float P[3], const float axis[3], geometry::ShaderVars* sv, int algorithm,
                   float L[3], float colour[3]);

// Mean contribution of one light over n samples through a reflecting patch, towards the
// receiving point of the current request.
struct BounceRequest {
    float point[3] = {0, 0, 0};
    float axis[3] = {0, 0, 1};
    geometry::GeomObject* receiver = nullptr;
    RadiosityPatch* patch = nullptr;
    geometry::Gprim* reflector = nullptr;
    bool refraction = false;
    float eta = 1;
    float lightPosition[3] = {0, 0, 0};
    float time = 0;
};
BounceRequest& bounceRequest();
void computeBounce(LightInstance* light, BouncePath* path, float colour[3], int n);

// The reflection point of the current request on its patch (true when one was found).
struct ReflectionPoint {
    float u = 0, v = 0;
    float P[3], N[3], I[3], toReceiver[3], transmission[3];
    int32_t iterations = 0;
};
bool findReflectionPoint(BouncePath* path, ReflectionPoint& out);

// The objective and penalty of the search, on (u, v) of the current request's patch.
float reflectionObjective(const float* uv, void* context);
float patchPenalty(const float* uv, void* context);

}  // namespace pavo::raytrace
