#pragma once
// Rays and their traversal of object lists and bounding hierarchies. This file holds what the
// geometry needs (object-space copies, single-object intersection, all hits, nearest hits, box
// tests); shading traversals build on the same pieces.

#include <cstdint>

#include "geometry/shadervars.h"

namespace pavo::frontend {
struct Transformation;
}

namespace pavo::geometry {
class GeomObject;
}

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::HitList;

constexpr float RAY_TMIN = 1e-10f;
constexpr float RAY_TMAX = 1e38f;

// A plain record, often a stack value and copied whole.
struct Ray {
    float origin[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};  // unit length
    float time = 0;
    int32_t depth = 0;
    int32_t indirectLevel = 0;
    float weight = 1;
    float tmin = RAY_TMIN;
    float tmax = RAY_TMAX;
    float sampleValue = 0.5f;
    float distanceScale = 1;  // length of the transformed unit direction in an object-space copy
    float incidentOffset = 0;
    int32_t isCamera = 1;
    int32_t shadowFlag = 0;
    float colour[3] = {0, 0, 0};
    float opacity[3] = {0, 0, 0};
    float alpha = 0;
    float hitDepth = RAY_TMAX;
    GeomObject* hitObject = nullptr;
    int32_t reuseShading = 0;
    float reusedColour[3] = {0, 0, 0};
    float reusedOpacity[3] = {0, 0, 0};

    // Sets up a ray (direction normalised when its length is at least 1e-12); results untouched.
    void set(const float o[3], const float d[3], float t, int32_t rayDepth, float rayWeight,
             float incident);

    // Copy of this ray in the space of a transformation: origin and direction through the
    // inverse at the ray's time, direction normalised with its length kept in distanceScale,
    // range reset to the defaults. A null transformation is the identity.
    void toObjectSpace(const frontend::Transformation* tr, Ray& out) const;

    // Hits of one object, sorted by increasing distance in this ray's units. A hierarchy node
    // missed by the ray gives an empty list; a primitive is met in its own space.
    HitList intersectObject(GeomObject* object) const;
    // The object's intersect with a ray already in its space; distances rescaled and sorted.
    HitList intersectLocal(GeomObject* object, const Ray& localRay) const;

    // Every hit with tmin <= distance <= tmax against a list or a hierarchy root, sorted.
    HitList findAllHits(GeomObject* root) const;
    // Hits each nearer than every hit before it, sorted; the head is the nearest. Sets tmax to
    // the nearest distance and hitObject (unless the hit is a CSG hit).
    HitList findHits(GeomObject* root, GeomObject* likelyHit);

    // Slab test against an axis-aligned bound; near and far receive the entry and exit.
    int hitsBox(const float bound[6], float* nearDist, float* farDist) const;
    // hitsBox that also rejects a box wholly behind tmin.
    int hitsBoxAhead(const float bound[6]) const;
};

// Counters of the traversal (process-wide).
struct RayCounters {
    uint64_t boxTests = 0, boxHits = 0;
    uint64_t intersectionTests = 0, intersectionHits = 0;
    uint64_t maxHeapSize = 0;
};
RayCounters& rayCounters();

void vecCopy(float dst[3], const float src[3]);
float vecLength(const float v[3]);
// Normalises in place when the length is at least 1e-12; returns the length.
float vecNormalize(float v[3]);

}  // namespace pavo::raytrace
