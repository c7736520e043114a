#pragma once
// Tracing rays through the hierarchies: nearest-first traversal with shading of the hits
// front to back and compositing into the ray, and the opacity-only traversal of shadows.

#include <cstdint>
#include <cstdio>

namespace pavo::geometry {
class GeomObject;
struct Ray;
}

namespace pavo::raytrace {

using geometry::Ray;

// Traces and shades: depth 0 through the primary hierarchy with a likely hit, deeper rays up
// to the maximum ray depth through the secondary hierarchy skipping `exclude`; deeper still
// gives black.
void traceRay(Ray& ray, geometry::GeomObject* likelyHit, geometry::GeomObject* exclude);
void tracePrimary(Ray& ray, geometry::GeomObject* root, geometry::GeomObject* likelyHit);
void traceSecondary(Ray& ray, geometry::GeomObject* root, geometry::GeomObject* exclude);
// Opacity of everything between tmin and tmax (order does not matter; stops at an opaque
// blocker, which becomes the ray's hitObject).
void traceShadow(Ray& ray, geometry::GeomObject* root, geometry::GeomObject* likelyHit,
                 geometry::GeomObject* exclude);

// Ray statistics (process-wide).
struct RayStats {
    static constexpr int DEPTHS = 64;
    uint64_t rays[DEPTHS] = {};
    uint64_t likelyTries[DEPTHS] = {};
    uint64_t likelyHits[DEPTHS] = {};
    uint64_t deeperRays = 0;  // rays deeper than the counters reach
    uint64_t shadowRays = 0, shadowObscured = 0;
    uint64_t shadowLikelyTries = 0, shadowLikelyHits = 0;
    uint64_t shadingTotal = 0, shadingReused = 0;
    uint64_t maxCandidates = 0;
    double hierarchySeconds = 0;  // building bounding hierarchies
};
RayStats& rayStats();
void countRay(int depth);
void printRayStats(FILE* out);

}  // namespace pavo::raytrace
