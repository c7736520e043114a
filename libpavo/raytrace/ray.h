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

// Slab-test clamp to [-RAY_TMAX, RAY_TMAX]; NaN goes to RAY_TMAX as fmin/fmax would send it,
// without their library calls.
inline float clampSlab(float t) {
    t = t < RAY_TMAX ? t : RAY_TMAX;
    return t > -RAY_TMAX ? t : -RAY_TMAX;
}

// A ray prepared for many box tests: reciprocal direction worked out once. Gives exactly the
// answers of Ray::hitsBox; the tests are counted locally and added to the process-wide
// counters when the record goes away, keeping the hot loop free of global stores.
class SlabRay {
  public:
    explicit SlabRay(const Ray& r) {
        for (int a = 0; a < 3; ++a) {
            const float d = r.direction[a];
            o_[a] = r.origin[a];
            parallel_[a] = d > -1e-10f && d < 1e-10f;
            inv_[a] = parallel_[a] ? 0.0f : 1.0f / d;
        }
    }
    ~SlabRay() {
        RayCounters& c = rayCounters();
        c.boxTests += tests_;
        c.boxHits += hits_;
    }
    SlabRay(const SlabRay&) = delete;
    SlabRay& operator=(const SlabRay&) = delete;

    bool hits(const float b[6], float* nearDist, float* farDist) const {
        ++tests_;
        float tNear = -RAY_TMAX, tFar = RAY_TMAX;
        for (int a = 0; a < 3; ++a) {
            const float lo = b[2 * a], hi = b[2 * a + 1];
            if (parallel_[a]) {
                if (!(o_[a] >= lo && o_[a] <= hi)) {
                    return false;
                }
                continue;
            }
            float t0 = (lo - o_[a]) * inv_[a], t1 = (hi - o_[a]) * inv_[a];
            if (t0 > t1) {
                const float t = t0;
                t0 = t1;
                t1 = t;
            }
            t0 = clampSlab(t0);
            t1 = clampSlab(t1);
            if (t0 > tNear) {
                tNear = t0;
            }
            if (t1 < tFar) {
                tFar = t1;
            }
            if (!(tNear <= tFar)) {
                return false;
            }
        }
        *nearDist = tNear;
        *farDist = tFar;
        ++hits_;
        return true;
    }

    // Counts a test whose hit is already known (a bound tested before with the same range).
    void countKnownHit() const {
        ++tests_;
        ++hits_;
    }

  private:
    float o_[3], inv_[3];
    bool parallel_[3];
    mutable uint64_t tests_ = 0, hits_ = 0;
};

void vecCopy(float dst[3], const float src[3]);
float vecLength(const float v[3]);
// Normalises in place when the length is at least 1e-12; returns the length.
float vecNormalize(float v[3]);

}  // namespace pavo::raytrace
