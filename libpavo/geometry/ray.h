#pragma once
// Rays and their traversal of object lists and bounding hierarchies. This file holds what the
// geometry needs (object-space copies, single-object intersection, all hits, nearest hits, box
// tests); shading traversals build on the same pieces.

#include <cstdint>

#include "geometry/shadervars.h"
#include "geometry/simd4.h"
#include "geometry/vec3.h"

namespace pavo::frontend {
struct Transformation;
}

namespace pavo::geometry {

class GeomObject;

constexpr float RAY_TMIN = 1e-10f;
constexpr float RAY_TMAX = 1e38f;

// The object-space direction of a ray through matrices that only translate, which is the same
// for all of them: kept by a caller making many copies of one ray.
struct TranslatedDirection {
    float world[3];  // the direction it was worked out from
    float direction[3];
    float distanceScale;
    bool known = false;
};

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
    GeomObject* reusedObject = nullptr;  // the object whose shading may be reused
    float reusedColour[3] = {0, 0, 0};
    float reusedOpacity[3] = {0, 0, 0};

    // Sets up a ray (direction normalised when its length is at least 1e-12); results untouched.
    void set(const float o[3], const float d[3], float t, int32_t rayDepth, float rayWeight,
             float incident);

    // Copy of this ray in the space of a transformation: origin and direction through the
    // inverse at the ray's time, direction normalised with its length kept in distanceScale,
    // range reset to the defaults. A null transformation is the identity. `shared`, when
    // given, keeps the direction through a matrix that only translates for the next copies.
    void toObjectSpace(const frontend::Transformation* tr, Ray& out,
                       TranslatedDirection* shared = nullptr) const;
    // Only the origin, direction and distanceScale of that copy, written into `out`, whose
    // other fields are left as they are.
    void placeInSpace(const frontend::Transformation* tr, Ray& out,
                      TranslatedDirection* shared = nullptr) const;

    // Hits of one object, sorted by increasing distance in this ray's units. A hierarchy node
    // missed by the ray gives an empty list; a primitive is met in its own space.
    HitList intersectObject(GeomObject* object) const;
    // The object's intersect with a ray already in its space; distances rescaled and sorted.
    HitList intersectLocal(GeomObject* object, const Ray& localRay) const;
    // intersectLocal's hits as distances only (at most two, rescaled and in the list's order)
    // through the object's hitDistances, counted alike; -1, with nothing counted, when the
    // object has no distance test. Of localRay only the placement (see placeInSpace) is read.
    int hitDistancesLocal(GeomObject* object, const Ray& localRay, float distances[2]) const;

    // Every crossing of one object's surface along the whole line of this ray, behind the
    // origin as well as ahead, sorted; nothing is culled by the ray's range. Solid
    // combinations walk these to know whether the origin lies inside an operand.
    HitList lineCrossings(GeomObject* object) const;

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

// What the ray tracer counts of the traversal; installed by it, may be null.
struct RayHooks {
    // findHits tried its likely hit for a ray of this depth; `hit` when the object was hit.
    void (*likelyHitTried)(int32_t depth, bool hit) = nullptr;
};
RayHooks& rayHooks();

// Slab-test clamp to [-RAY_TMAX, RAY_TMAX]; NaN goes to RAY_TMAX as fmin/fmax would send it,
// without their library calls.
inline float clampSlab(float t) {
    t = t < RAY_TMAX ? t : RAY_TMAX;
    return t > -RAY_TMAX ? t : -RAY_TMAX;
}

// A ray prepared for many box tests: reciprocal direction worked out once (Ray::hitsBox uses
// it too). The tests are counted locally and added to the process-wide counters when the
// record goes away, keeping the hot loop free of global stores.
//
// The lane forms (hitsAcross, hitsFour, passFour) answer exactly as hits() does, NaN
// included: min4/max4 take their first operand where the comparison holds and the second
// otherwise, so the operand orders below are chosen to be hits()'s swap and clampSlab's clamp.
class SlabRay {
  public:
    explicit SlabRay(const Ray& r) {
        for (int a = 0; a < 3; ++a) {
            const float d = r.direction[a];
            o_[a] = r.origin[a];
            parallel_[a] = d > -1e-10f && d < 1e-10f;
            inv_[a] = parallel_[a] ? 0.0f : 1.0f / d;
        }
        anyParallel_ = parallel_[0] || parallel_[1] || parallel_[2];
        o_[3] = o_[2];
        inv_[3] = inv_[2];
        for (int a = 0; a < 3; ++a) {
            o4_[a] = splat4(o_[a]);
            inv4_[a] = splat4(inv_[a]);
        }
        big4_ = splat4(RAY_TMAX);
        small4_ = splat4(-RAY_TMAX);
    }
    ~SlabRay() {
        RayCounters& c = rayCounters();
        c.boxTests += tests_ + (fourCounts_ & 0xffffffffu);
        c.boxHits += hits_ + (fourCounts_ >> 32);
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

    // hits() with the three axes side by side where no direction component is parallel: the
    // same answer and the same distances, bit for bit, in fewer operations.
    bool hitsAcross(const float b[6], float* nearDist, float* farDist) const {
        if (anyParallel_) {
            return hits(b, nearDist, farDist);
        }
        ++tests_;
        // lanes x, y, z, z
        const Float4 v0 = load4(b), v1 = load4(b + 2);
        const Float4 lo = shuffle4<0, 2, 2, 2>(v0, v1);
        const Float4 hi = shuffle4<1, 3, 3, 3>(v0, v1);
        const Float4 o = load4(o_), inv = load4(inv_);
        const Float4 big = big4_, small = small4_;
        const Float4 t0 = (lo - o) * inv;
        const Float4 t1 = (hi - o) * inv;
        // The swap and clampSlab of hits() (see slabAxis for the operand orders), then its
        // running maximum and minimum taken axis after axis in the same order. Its early
        // return changes no answer: the maximum only grows and the minimum only shrinks.
        const Float4 s0 = max4(min4(min4(t1, t0), big), small);
        const Float4 s1 = max4(min4(max4(t0, t1), big), small);
        float nearD = maxLane(lane<0>(s0), -RAY_TMAX), farD = minLane(lane<0>(s1), RAY_TMAX);
        nearD = maxLane(lane<1>(s0), nearD);
        farD = minLane(lane<1>(s1), farD);
        nearD = maxLane(lane<2>(s0), nearD);
        farD = minLane(lane<2>(s1), farD);
        if (!(nearD <= farD)) {
            return false;
        }
        *nearDist = nearD;
        *farDist = farD;
        ++hits_;
        return true;
    }

    // The four boxes of `slabs` (by coordinate: slabs[j][k] is bound value j of box k) tested
    // at once, each exactly as hits() followed by the range check "far >= tmin and near <=
    // tmax" would. Only boxes whose bit is set in `tested` are counted and may pass. Returns the
    // bits of the passing boxes; nearDist receives the four entry distances.
    unsigned hitsFour(const float slabs[6][4], unsigned tested, float tmin, float tmax,
                      float nearDist[4]) const {
        Float4 tNear, tFar;
        Mask4 hit;
        if (!anyParallel_) {
            slabFour<false>(slabs, tNear, tFar, hit);
        } else {
            slabFour<true>(slabs, tNear, tFar, hit);
        }
        store4(nearDist, tNear);
        return finishFour<true, false>(tNear, tFar, hit, tested, splat4(tmin), splat4(tmax),
                                       fourCounts_);
    }

    // Whether a direction component lies in the parallel band (then `passFour<true>`).
    bool anyParallel() const { return anyParallel_; }
    // A range (tmin to tmax) made ready for passFour once per loop.
    struct FourRange {
        Float4 tmin, tmax;
    };
    static FourRange fourRange(float tmin, float tmax) { return {splat4(tmin), splat4(tmax)}; }
    // hitsFour for loops over many nodes: PARALLEL is anyParallel(), decided once outside the
    // loop; the range made by fourRange; no entry distances; the counts go to `counts`
    // (tests + hits << 32), kept by the caller and handed back through addFourCounts. FOLDED,
    // allowed when foldsRange(tmin, tmax), takes fewer operations for the same answers.
    template <bool PARALLEL, bool FOLDED = false>
    unsigned passFour(const float slabs[6][4], unsigned tested, const FourRange& range,
                      uint64_t& counts) const {
        Float4 tNear, tFar;
        Mask4 hit;
        slabFour<PARALLEL, !FOLDED>(slabs, tNear, tFar, hit);
        return finishFour<PARALLEL, FOLDED>(tNear, tFar, hit, tested, range.tmin, range.tmax,
                                            counts);
    }
    // passFour that also gives the four entry distances.
    template <bool PARALLEL, bool FOLDED = false>
    unsigned passFour(const float slabs[6][4], unsigned tested, const FourRange& range,
                      uint64_t& counts, float nearDist[4]) const {
        Float4 tNear, tFar;
        Mask4 hit;
        slabFour<PARALLEL, true>(slabs, tNear, tFar, hit);
        store4(nearDist, tNear);
        return finishFour<PARALLEL, FOLDED>(tNear, tFar, hit, tested, range.tmin, range.tmax,
                                            counts);
    }
    // Whether passFour's FOLDED form may be used for a range: -RAY_TMAX <= tmin <= tmax, so
    // neither NaN. Then "near <= far, far >= tmin and near <= tmax" is
    // max(near, tmin) <= min(far, tmax), and near needs no clamp from below: no comparison
    // tells a value below -RAY_TMAX from -RAY_TMAX once far is clamped and tmin is above.
    static bool foldsRange(float tmin, float tmax) { return tmin >= -RAY_TMAX && tmin <= tmax; }
    void addFourCounts(uint64_t counts) const { fourCounts_ += counts; }

  private:
    // The slab test of four boxes: entry and exit distances, and the lanes hit. The exit
    // distances are worked out without the clamps (see slabAxis) and only the final one is
    // clamped, so that they compare exactly as the clamped ones would. Without NEAR_CLAMPED
    // the entry distances may lie below -RAY_TMAX (for foldsRange ranges only).
    template <bool PARALLEL, bool NEAR_CLAMPED = true>
    void slabFour(const float slabs[6][4], Float4& tNear, Float4& tFar, Mask4& hit) const {
        const Float4 big = big4_, small = small4_;
        tNear = small;
        tFar = big;
        if (!PARALLEL) {
            if (NEAR_CLAMPED) {
                slabAxis(slabs, 0, big, tNear, tFar);
            } else {
                firstAxis(slabs, big, tNear, tFar);
            }
            slabAxis(slabs, 1, big, tNear, tFar);
            slabAxis(slabs, 2, big, tNear, tFar);
            tFar = max4(tFar, small);
            hit = tNear <= tFar;
            return;
        }
        Mask4 inside = allLanes();
        for (int a = 0; a < 3; ++a) {
            if (parallel_[a]) {
                const Float4 lo = load4(slabs[2 * a]);
                const Float4 hi = load4(slabs[2 * a + 1]);
                inside = inside & ((o4_[a] >= lo) & (o4_[a] <= hi));
                continue;
            }
            slabAxis(slabs, a, big, tNear, tFar);
        }
        tFar = max4(tFar, small);
        hit = inside & (tNear <= tFar);
    }
    // Counts a four-box test and gives the bits of the tested boxes hit within the range.
    // PARALLEL: `hit` may hold lanes missed by a parallel slab besides.
    template <bool PARALLEL, bool FOLDED>
    static unsigned finishFour(Float4 tNear, Float4 tFar, Mask4 hit, unsigned tested, Float4 tmin,
                               Float4 tmax, uint64_t& counts) {
        counts += countTable()[tested | (bits(hit) << 4)];
        if (FOLDED) {
            // This passes only lanes with tNear <= tFar: no need of `hit` but for the slabs.
            Mask4 pass = max4(tNear, tmin) <= min4(tFar, tmax);
            if (PARALLEL) {
                pass = hit & pass;
            }
            return tested & bits(pass);
        }
        const Mask4 ahead = notLess(tFar, tmin) & notGreater(tNear, tmax);
        return tested & bits(hit & ahead);
    }
    // slabAxis for the first axis of a ray with no parallel component, with the entry
    // distance not clamped from below: tNear = min(s0, big), tFar = min(s1, big).
    void firstAxis(const float slabs[6][4], Float4 big, Float4& tNear, Float4& tFar) const {
        const Float4 lo = load4(slabs[0]), hi = load4(slabs[1]);
        const Float4 t0 = (lo - o4_[0]) * inv4_[0];
        const Float4 t1 = (hi - o4_[0]) * inv4_[0];
        tNear = min4(min4(t1, t0), big);
        tFar = min4(max4(t0, t1), big);
    }
    // One axis of hitsFour for a direction component outside the parallel band. tNear and
    // tFar come in as the clamped entry distance and the unclamped exit distance of the axes
    // before (neither NaN, tFar at most `big`).
    void slabAxis(const float slabs[6][4], int a, Float4 big, Float4& tNear, Float4& tFar) const {
        const Float4 lo = load4(slabs[2 * a]), hi = load4(slabs[2 * a + 1]);
        const Float4 t0 = (lo - o4_[a]) * inv4_[a];
        const Float4 t1 = (hi - o4_[a]) * inv4_[a];
        // Swapped only where t0 > t1 (never for NaN). With these operand orders min4/max4 are
        // that swap exactly: s0 = t1 < t0 ? t1 : t0 and s1 = t0 > t1 ? t0 : t1 (the other
        // orders differ for NaN). Likewise they take their second operand for NaN in the
        // clamp, which gives the clamp of clampSlab.
        const Float4 s0 = min4(t1, t0);
        const Float4 s1 = max4(t0, t1);
        // The clamp's lower bound is left out for s0: tNear never falls below `small` (its
        // start; it only takes maxima of non-NaN values), so max(max(x, small), tNear) is
        // max(x, tNear) for any non-NaN x. (After firstAxis it is the unclamped maximum.)
        tNear = max4(min4(s0, big), tNear);
        // s1 is not clamped at all. Its upper bound changes nothing: tFar is at most `big` and
        // never NaN, and min(min(s1, big), tFar) is min(s1, tFar) for every s1, NaN included
        // (then both give tFar). Its lower bound commutes with the minimum, so slabFour
        // applies it once to the result, giving the same value (up to the sign of a zero,
        // which no comparison sees; the exit distances are only compared).
        tFar = min4(s1, tFar);
    }
    Float4 o4_[3], inv4_[3];  // origin and reciprocal direction in all four lanes
    // RAY_TMAX and -RAY_TMAX in all four lanes, read from here so that a loop of tests keeps
    // them (the compiler otherwise builds them anew in every pass).
    Float4 big4_, small4_;
    // For four-bit masks of tested boxes and of boxes hit, tested or not (tested | hit << 4):
    // the tests and the tested boxes hit, packed as tests + hits << 32, so that one load and
    // one add count a four-box test. (The popcount builtin is a library call without -mpopcnt.)
    static const uint64_t* countTable() {
        static constexpr auto table = [] {
            struct Table {
                uint64_t v[256];
            } t{};
            for (unsigned i = 0; i < 256; ++i) {
                t.v[i] = uint64_t(__builtin_popcount(i & 15)) |
                         (uint64_t(__builtin_popcount((i >> 4) & i & 15)) << 32);
            }
            return t;
        }();
        return table.v;
    }

    float o_[4], inv_[4];  // the last repeats the third, so that four lanes load them
    bool parallel_[3];
    bool anyParallel_ = false;
    mutable uint64_t tests_ = 0, hits_ = 0;
    // Four-box test counts: tests in the low half, hits in the high half. A ray cannot test
    // 2^32 boxes (each node is tested at most once per traversal), so the halves stay apart.
    mutable uint64_t fourCounts_ = 0;
};

// Inline: they run for every ray.
inline void vecCopy(float dst[3], const float src[3]) {
    set3(dst, src[0], src[1], src[2]);
}
inline float vecLength(const float v[3]) {
    return len3(v);
}
// Normalises in place when the length is at least 1e-12; returns the length.
inline float vecNormalize(float v[3]) {
    return normalize3(v);
}

// Inline: a shadow ray is set up for every light sample, and the record's defaults that this
// overwrites need not be stored first.
inline void Ray::set(const float o[3], const float d[3], float t, int32_t rayDepth, float rayWeight,
                     float incident) {
    vecCopy(origin, o);
    vecCopy(direction, d);
    vecNormalize(direction);
    time = t;
    depth = rayDepth;
    weight = rayWeight;
    incidentOffset = incident;
    indirectLevel = 0;
    isCamera = rayDepth == 0;
    shadowFlag = 0;
    reuseShading = 0;
    distanceScale = 1;
    tmin = RAY_TMIN;
    tmax = RAY_TMAX;
    sampleValue = 0.5f;
}

}  // namespace pavo::geometry

// The ray tracer's names for these (the record moved here so that primitives need nothing of
// the tracer).
namespace pavo::raytrace {
using geometry::clampSlab;
using geometry::GeomObject;
using geometry::HitList;
using geometry::Ray;
using geometry::RAY_TMAX;
using geometry::RAY_TMIN;
using geometry::RayCounters;
using geometry::rayCounters;
using geometry::SlabRay;
using geometry::vecCopy;
using geometry::vecLength;
using geometry::vecNormalize;
}  // namespace pavo::raytrace
