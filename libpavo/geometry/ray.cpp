#include "geometry/ray.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "geometry/candidates.h"
#include "geometry/simd4.h"
#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "frontend/vecmath.h"
#include "geometry/xform.h"

namespace pavo::geometry {

namespace {

RayCounters counters;
RayHooks hooks;

using geometry::HierarchyEntry;
using geometry::HierarchyRecord;

// The collectors' walk: the nearest-first walk that drops the skipped entry when it is taken
// and notes the heap's size before each pop in maxHeapSize.
struct CollectorWalk : HeapWalk {
    HierarchyEntry skip;
    uint64_t maxSize = 0;

    void start() { maxSize = counters.maxHeapSize; }
    HierarchyEntry take() {
        if (heap.size() > maxSize) {
            maxSize = heap.size();
        }
        return heap.pop().entry;
    }
    bool skipped(HierarchyEntry e) const { return e == skip; }
    void finish() { counters.maxHeapSize = maxSize; }
};

// The next leaf of a collector: the nearest candidates up to `limit` (nothing beyond),
// dropping `skip`, with the range tmin to tmax.
inline GeomObject* nextCollectorLeaf(CandidateHeap& heap, const SlabRay& slab, float tmin,
                                     float tmax, float limit, HierarchyEntry skip) {
    const CollectorWalk walk{{heap, limit}, skip};
    const HierarchyEntry leaf = nextLeaf(walk, slab, tmin, tmax);
    return leaf ? leaf.object() : nullptr;
}

}  // namespace

void testUnseeded(const SlabRay& slab, GeomObject* root, GeomObject* skip) {
    float nearD, farD;
    if (isNode(root) && root->next == nullptr) {
        const HierarchyRecord* node = static_cast<HierarchyNode*>(root);
        const void* skipLink = hierarchyLink(skip);
        for (int k = 0; k < 4 && node->child(k); ++k) {
            if (node->child(k) == skipLink) {
                continue;
            }
            // a child's bound as the child keeps it (a bare node keeps none but the copy)
            float copy[6];
            const GeomObject* o = node->childObject(k);
            if (!o) {
                node->childBound(k, copy);
            }
            slab.hits(o ? o->worldBound : copy, &nearD, &farD);
        }
        return;
    }
    for (GeomObject* o = root; o; o = o->next) {
        if (o != skip) {
            slab.hits(o->worldBound, &nearD, &farD);
        }
    }
}

RayCounters& rayCounters() {
    return counters;
}

RayHooks& rayHooks() {
    return hooks;
}

namespace {

// Whether a matrix only translates: the upper 3 x 3 block the identity and the last column
// (0, 0, 0, 1), compared by bits, since a -0 entry would change the sign of a zero product.
bool onlyTranslates(const RtFloat (*m)[4]) {
    static constexpr RtFloat IDENTITY[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
#if PAVO_SSE
    auto row = [](const RtFloat* r) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    };
    __m128i same = _mm_and_si128(_mm_cmpeq_epi32(row(m[0]), row(IDENTITY[0])),
                                 _mm_cmpeq_epi32(row(m[1]), row(IDENTITY[1])));
    same = _mm_and_si128(same, _mm_cmpeq_epi32(row(m[2]), row(IDENTITY[2])));
    // The last row's translation lanes are not compared.
    same = _mm_and_si128(same, _mm_or_si128(_mm_cmpeq_epi32(row(m[3]), row(IDENTITY[3])),
                                            _mm_set_epi32(0, -1, -1, -1)));
    return _mm_movemask_epi8(same) == 0xffff;
#else
    return std::memcmp(m, IDENTITY, 3 * sizeof IDENTITY[0]) == 0 &&
           std::memcmp(&m[3][3], &IDENTITY[3][3], sizeof(RtFloat)) == 0;
#endif
}

// x * 0 + y * 0 + z * 0 in the order of a matrix product: for a finite vector the zero that
// the products with the zeros of an identity block add to each component (-0 only when all
// three signs are set, so adding it changes no component but a zero's sign exactly as those
// products do); NaN when a component is not finite.
float zeroProducts(const float v[3]) {
    return v[0] * 0.0f + v[1] * 0.0f + v[2] * 0.0f;
}

}  // namespace

void Ray::toObjectSpace(const frontend::Transformation* tr, Ray& out,
                        TranslatedDirection* shared) const {
    out = *this;
    out.tmin = RAY_TMIN;
    out.tmax = RAY_TMAX;
    out.reuseShading = 0;
    placeInSpace(tr, out, shared);
}

namespace {

// placeInSpace through the inverse matrix m.
inline void placeThrough(const Ray& ray, const RtFloat (*m)[4], Ray& out,
                         TranslatedDirection* shared) {
    const float* origin = ray.origin;
    const float* direction = ray.direction;
    const float zo = zeroProducts(origin);
    if (onlyTranslates(m) && zo == zo) {
        // The products below with the ones and zeros of the block left out: the same sums,
        // and w is exactly 1.
        for (int c = 0; c < 3; ++c) {
            out.origin[c] = (origin[c] + zo) + m[3][c];
        }
        // The direction does not depend on the translation: one worked out for this direction
        // before serves again.
        if (shared && shared->known &&
            std::memcmp(shared->world, direction, sizeof shared->world) == 0) {
            vecCopy(out.direction, shared->direction);
            out.distanceScale = shared->distanceScale;
            return;
        }
        const float zd = zeroProducts(direction);
        if (zd == zd) {
            for (int c = 0; c < 3; ++c) {
                out.direction[c] = direction[c] + zd;
            }
            out.distanceScale = vecNormalize(out.direction);
            if (shared) {
                std::memcpy(shared->world, direction, sizeof shared->world);
                vecCopy(shared->direction, out.direction);
                shared->distanceScale = out.distanceScale;
                shared->known = true;
            }
            return;
        }
    }
    frontend::transformPointByMatrix(m, origin, out.origin);
    const float x = direction[0], y = direction[1], z = direction[2];
    out.direction[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
    out.direction[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
    out.direction[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
    out.distanceScale = vecNormalize(out.direction);
}

// placeThrough the inverse of a moving transformation at the ray's time, blended afresh (once
// for both origin and direction). Apart, so that still ones need no scratch matrix.
[[gnu::noinline]] void placeMoving(const Ray& ray, const frontend::Transformation* tr, Ray& out,
                                   TranslatedDirection* shared) {
    RtMatrix scratch;
    placeThrough(ray, frontend::matrixAtTime(tr, frontend::TK_INVERSE, ray.time, scratch), out,
                 shared);
}

}  // namespace

void Ray::placeInSpace(const frontend::Transformation* tr, Ray& out,
                       TranslatedDirection* shared) const {
    if (!tr) {
        vecCopy(out.origin, origin);
        vecCopy(out.direction, direction);
        out.distanceScale = 1;
        return;
    }
    if (tr->moving()) {
        placeMoving(*this, tr, out, shared);
        return;
    }
    placeThrough(*this, tr->inverse, out, shared);
}

int Ray::hitsBox(const float bound[6], float* nearDist, float* farDist) const {
    // One slab test for the whole tracer: the prepared ray counts it when it goes away.
    const SlabRay slab(*this);
    return slab.hits(bound, nearDist, farDist) ? 1 : 0;
}

int Ray::hitsBoxAhead(const float bound[6]) const {
    float nearD, farD;
    return hitsBox(bound, &nearD, &farD) && farD >= tmin;
}

namespace {

// Seen only by the rays whose sample value lies in the attributes' interval.
bool hiddenFromSample(const GeomObject* object, float sampleValue) {
    if (!(object->flags & geometry::SAMPLE_VISIBILITY) ||
        !geometry::isPrimitiveType(object->type)) {
        return false;
    }
    const frontend::GState* gs = static_cast<const Gprim*>(object)->gstate;
    return gs && !(sampleValue >= gs->sampleVisibility[0] && sampleValue < gs->sampleVisibility[1]);
}

}  // namespace

HitList Ray::intersectLocal(GeomObject* object, const Ray& localRay) const {
    ++counters.intersectionTests;
    if (hiddenFromSample(object, sampleValue)) {
        return {};
    }
    HitList hits = object->intersect(localRay);
    if (localRay.distanceScale != 1.0f) {
        float inv = 1.0f / localRay.distanceScale;
        for (ShaderVars* sv = hits.head; sv; sv = sv->next) {
            sv->distance *= inv;
        }
    }
    hits.sortByDistance();
    if (hits.count > 0) {
        ++counters.intersectionHits;
    }
    return hits;
}

int Ray::hitDistancesLocal(GeomObject* object, const Ray& localRay, float distances[2]) const {
    if (hiddenFromSample(object, sampleValue)) {
        ++counters.intersectionTests;
        return 0;
    }
    const int n = object->hitDistances(localRay, distances);
    if (n < 0) {
        return -1;
    }
    ++counters.intersectionTests;
    if (n == 0) {
        return 0;
    }
    ++counters.intersectionHits;
    // (n is 1 or 2)
    if (localRay.distanceScale != 1.0f) {
        const float inv = 1.0f / localRay.distanceScale;
        distances[0] *= inv;
        if (n == 2) {
            distances[1] *= inv;
        }
    }
    // The list's stable sort: equal distances (and NaN) keep their order.
    if (n == 2 && distances[0] > distances[1]) {
        std::swap(distances[0], distances[1]);
    }
    return n;
}

HitList Ray::intersectObject(GeomObject* object) const {
    if (!object) {
        return {};
    }
    if (isNode(object) && !hitsBoxAhead(object->worldBound)) {
        return {};
    }
    if (geometry::isPrimitiveType(object->type)) {
        auto* prim = static_cast<Gprim*>(object);
        Ray local;
        toObjectSpace(prim->objectToWorld, local);
        bool testLocal = (depth != 0 && object->type != geometry::OBJ_POLYGON) ||
                         object->type == geometry::OBJ_TORUS ||
                         (object->flags & geometry::TEST_LOCAL_BOUND);
        if (testLocal && !local.hitsBoxAhead(prim->localBound)) {
            return {};
        }
        return intersectLocal(object, local);
    }
    HitList hits = object->intersect(*this);
    hits.sortByDistance();
    return hits;
}

HitList Ray::lineCrossings(GeomObject* object) const {
    if (!object) {
        return {};
    }
    Ray line = *this;
    line.tmin = -RAY_TMAX;
    line.tmax = RAY_TMAX;
    float nearD, farD;
    if (geometry::isPrimitiveType(object->type)) {
        auto* prim = static_cast<Gprim*>(object);
        Ray local;
        line.toObjectSpace(prim->objectToWorld, local);
        if (!local.hitsBox(prim->localBound, &nearD, &farD)) {
            return {};
        }
        return intersectLocal(object, local);
    }
    if (isNode(object)) {
        return line.findAllHits(object);
    }
    if (!line.hitsBox(object->worldBound, &nearD, &farD)) {
        return {};
    }
    HitList hits = object->intersect(line);
    hits.sortByDistance();
    return hits;
}

HitList Ray::findAllHits(GeomObject* root) const {
    HitList result;
    CandidateHeap heap;
    const SlabRay slab(*this);
    seed(heap, slab, *this, root, nullptr, NanRange::FAILS);
    LocalRays locals(*this);
    while (GeomObject* o =
               nextCollectorLeaf(heap, slab, tmin, tmax, INFINITY, HierarchyEntry::none())) {
        const Ray& local = locals.forObject(o);
        if (localBoundFails(o, local)) {
            continue;
        }
        HitList hits = intersectLocal(o, local);
        while (ShaderVars* sv = hits.head) {
            hits.head = sv->next;
            if (sv->distance >= tmin && sv->distance <= tmax) {
                result.append(sv);
            } else {
                sv->free();
            }
        }
    }
    result.sortByDistance();
    return result;
}

HitList Ray::findHits(GeomObject* root, GeomObject* likelyHit) {
    HitList result;
    float nearest = RAY_TMAX;
    bool found = false;
    auto consider = [&](HitList& hits) {
        while (ShaderVars* sv = hits.head) {
            hits.head = sv->next;
            if (sv->distance >= tmin && sv->distance <= tmax &&
                (!found || sv->distance < nearest)) {
                result.append(sv);
                nearest = sv->distance;
                found = true;
                tmax = nearest;
                if (!sv->skipLastObject) {
                    hitObject = sv->object;
                }
            } else {
                sv->free();
            }
        }
    };
    LocalRays locals(*this);
    if (likelyHit) {
        // Tried before any hierarchy work, through its object-space copy as tracing does.
        HitList hits = intersectLocal(likelyHit, locals.forObject(likelyHit));
        if (hooks.likelyHitTried) {
            hooks.likelyHitTried(depth, !hits.empty());
        }
        consider(hits);
    }
    CandidateHeap heap;
    const SlabRay slab(*this);
    seed(heap, slab, *this, root, likelyHit, NanRange::FAILS);
    const HierarchyEntry likelyEntry = HierarchyEntry::ofObject(likelyHit);
    // Without a hit nothing is too far: no key lies beyond infinity.
    while (GeomObject* o =
               nextCollectorLeaf(heap, slab, tmin, tmax, found ? nearest : INFINITY, likelyEntry)) {
        const Ray& local = locals.forObject(o);
        if (localBoundFails(o, local)) {
            continue;
        }
        HitList hits = intersectLocal(o, local);
        consider(hits);
    }
    result.sortByDistance();
    return result;
}

}  // namespace pavo::geometry
