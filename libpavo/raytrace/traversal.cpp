#include "raytrace/traversal.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/attrs.h"
#include "geometry/candidates.h"
#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "geometry/shadervars.h"
#include "geometry/ray.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"

namespace pavo::raytrace {

using geometry::CandidateHeap;
using geometry::CandidateStack;
using geometry::entryOf;
using geometry::flaggedEntry;
using geometry::GeomObject;
using geometry::Gprim;
using geometry::HierarchyNode;
using geometry::HierarchyRecord;
using geometry::HitList;
using geometry::ShaderVars;

namespace {

RayStats stats;

constexpr float OPAQUE = 0.9999f;
constexpr float VISIBLE = 1e-10f;

void noteCandidates(size_t n) {
    if (n > stats.maxCandidates) {
        stats.maxCandidates = n;
    }
}

// Object-space copies of a ray, kept while consecutive primitives share a transformation.
// Only the placement (origin, direction, distance scale) depends on the transformation: the
// rest of the copy is the world ray's, with the range and the reuse flag reset, whatever the
// object. Of the fields tracing changes on the world ray meanwhile (results, alpha, the range)
// no intersection reads any but the range, which the copy resets anyway, so the rest is
// copied once and a new transformation only places the copy anew.
class LocalRays {
  public:
    explicit LocalRays(const Ray& world) : world_(world) {}
    // The whole copy, for the object's intersect.
    const Ray& forObject(GeomObject* object) {
        if (!geometry::isPrimitiveType(object->type)) {
            valid_ = false;
            return world_;
        }
        const frontend::Transformation* tr = static_cast<Gprim*>(object)->objectToWorld;
        if (!whole_) {
            world_.toObjectSpace(tr, local_.ray, &translated_);
            whole_ = true;
        } else if (!valid_ || tr != transform_) {
            world_.placeInSpace(tr, local_.ray, &translated_);
        }
        transform_ = tr;
        valid_ = true;
        return local_.ray;
    }
    // A copy of which only the placement need be set (for hitDistances, which reads no more);
    // the object must be a primitive.
    const Ray& placedFor(GeomObject* object) {
        const frontend::Transformation* tr = static_cast<Gprim*>(object)->objectToWorld;
        if (!valid_ || tr != transform_) {
            world_.placeInSpace(tr, local_.ray, &translated_);
            transform_ = tr;
            valid_ = true;
        }
        return local_.ray;
    }

  private:
    // Left unset until the first copy is made into it (a shadow ray that meets nothing but
    // nodes needs none).
    union Storage {
        Storage() {}
        Ray ray;
    };
    const Ray& world_;
    Storage local_;
    // The direction through translations, worked out once for the copies.
    geometry::TranslatedDirection translated_;
    const frontend::Transformation* transform_ = nullptr;
    bool valid_ = false;  // placed for transform_
    bool whole_ = false;  // the fields besides the placement copied
};

bool isNode(const GeomObject* o) {
    return o->type == geometry::OBJ_HIER_BOUND;
}

// Box test of a world bound against the ray's current range.
bool boundAhead(const SlabRay& slab, const Ray& ray, const float bound[6],
                float* nearOut = nullptr) {
    float nearDist, farDist;
    if (!slab.hitsAcross(bound, &nearDist, &farDist)) {
        return false;
    }
    if (farDist < ray.tmin || nearDist > ray.tmax) {
        return false;
    }
    if (nearOut) {
        *nearOut = nearDist;
    }
    return true;
}

// A primitive marked for it is skipped when its object-space ray misses its local bound.
bool localBoundFails(GeomObject* o, const Ray& local) {
    return geometry::isPrimitiveType(o->type) && (o->flags & geometry::TEST_LOCAL_BOUND) &&
           !local.hitsBoxAhead(static_cast<Gprim*>(o)->localBound);
}

// Bits of a node's children present and not skipped.
unsigned childBits(const HierarchyRecord* node, const void* skip1, const void* skip2) {
    return geometry::dropSkipped(node->presentMask(), node->children(), 15u, skip1, skip2);
}

// Pushes, in child order, the children of a node whose bounds are ahead of the ray. They are
// tested together on the bounds kept in the node (copies of their world bounds), so that the
// children themselves are only touched when they are taken.
void pushChildren(CandidateHeap& heap, const SlabRay& slab, const Ray& ray,
                  const HierarchyRecord* node, const void* skip) {
    float nearDist[4];
    unsigned pass = slab.hitsFour(node->childSlabs, childBits(node, skip, nullptr), ray.tmin,
                                  ray.tmax, nearDist);
    for (int k = 0; pass; ++k, pass >>= 1) {
        if (pass & 1) {
            heap.push(node->entry(k), nearDist[k]);
        }
    }
    // The heap only grows within a batch: its size after it is the batch's largest.
    noteCandidates(heap.size());
}

void seed(CandidateHeap& heap, const SlabRay& slab, const Ray& ray, GeomObject* root,
          GeomObject* skip) {
    if (!root) {
        return;
    }
    float nearDist;
    if (!isNode(root) || root->next) {
        for (GeomObject* o = root; o; o = o->next) {
            if (o != skip && boundAhead(slab, ray, o->worldBound, &nearDist)) {
                heap.push(entryOf(o), nearDist);
            }
        }
        noteCandidates(heap.size());
    } else {
        pushChildren(heap, slab, ray, static_cast<HierarchyNode*>(root),
                     geometry::hierarchyLink(skip));
    }
}

// The node visits of a nearest-first traversal in one loop: takes candidates off the heap
// while the nearest does not lie beyond `limit`, pushing the children of each node taken that
// are ahead of the ray (range tmin to tmax), until an object that is not a node comes off
// (returned) or the heap runs out or lies beyond the limit (null). PARALLEL is the ray's
// anyParallel() and FOLDED SlabRay::foldsRange(tmin, tmax), so that the loop holds no test of
// either.
template <bool PARALLEL, bool FOLDED>
GeomObject* walkNearestNodes(CandidateHeap& heap, const SlabRay& slab, float tmin, float tmax,
                             float limit) {
#if defined(__SSE2__)
    const __m128 tmin4 = _mm_set1_ps(tmin), tmax4 = _mm_set1_ps(tmax);
#endif
    uint64_t counts = 0;
    GeomObject* leaf = nullptr;
    while (!heap.empty() && !(heap.topKey() > limit)) {
        const uintptr_t e = reinterpret_cast<uintptr_t>(heap.pop().object);
        if (!(e & 1)) {
            leaf = reinterpret_cast<GeomObject*>(e);
            break;
        }
        const auto* node = reinterpret_cast<const HierarchyRecord*>(e - 1);
        float nearDist[4];
#if defined(__SSE2__)
        unsigned pass = slab.passFour<PARALLEL, FOLDED>(node->childSlabs, node->presentMask(),
                                                        tmin4, tmax4, counts, nearDist);
#else
        unsigned pass =
            slab.hitsFour(node->childSlabs, node->presentMask(), tmin, tmax, nearDist);
#endif
        // Measured: as in walkShadowNodes, this form is the faster.
        for (int k = 0; pass; ++k, pass >>= 1) {
            if (pass & 1) {
                heap.push(node->entry(k), nearDist[k]);
            }
        }
        noteCandidates(heap.size());
    }
    slab.addFourCounts(counts);
    return leaf;
}

[[gnu::noinline]] GeomObject* walkNearest(CandidateHeap& heap, const SlabRay& slab, float tmin,
                                          float tmax, float limit) {
    if (!SlabRay::foldsRange(tmin, tmax)) [[unlikely]] {
        return slab.anyParallel() ? walkNearestNodes<true, false>(heap, slab, tmin, tmax, limit)
                                  : walkNearestNodes<false, false>(heap, slab, tmin, tmax, limit);
    }
    return slab.anyParallel() ? walkNearestNodes<true, true>(heap, slab, tmin, tmax, limit)
                              : walkNearestNodes<false, true>(heap, slab, tmin, tmax, limit);
}

// The next leaf of a nearest-first traversal (see walkNearestNodes). A traversal often ends
// with the heap run out or beyond the limit: that answer needs no call.
inline GeomObject* nextNearestLeaf(CandidateHeap& heap, const SlabRay& slab, float tmin,
                                   float tmax, float limit) {
    if (heap.empty() || heap.topKey() > limit) {
        return nullptr;
    }
    return walkNearest(heap, slab, tmin, tmax, limit);
}

bool ciNonZero(const ShaderVars* h) {
    return h->Ci[0] != 0 || h->Ci[1] != 0 || h->Ci[2] != 0;
}

ShaderVars* takeFront(HitList& list) {
    ShaderVars* h = list.head;
    if (h) {
        list.head = h->next;
        if (!list.head) {
            list.tail = nullptr;
        }
        --list.count;
        h->next = nullptr;
    }
    return h;
}

// Composites kept hits front to back into the ray; releases them.
void composite(Ray& ray, HitList& keep, bool matteStop) {
    keep.sortByDistance();
    for (int c = 0; c < 3; ++c) {
        ray.colour[c] = 0;
        ray.opacity[c] = 0;
    }
    for (ShaderVars* h = keep.head; h; h = h->next) {
        if (matteStop && h->matte) {
            break;
        }
        for (int c = 0; c < 3; ++c) {
            ray.colour[c] += h->Ci[c] * (1 - ray.opacity[c]);
            ray.opacity[c] = 1 - (1 - ray.opacity[c]) * (1 - h->Oi[c]);
        }
    }
    ray.alpha = (ray.opacity[0] + ray.opacity[1] + ray.opacity[2]) * 0.33333334f;
    if (keep.head) {
        ray.hitDepth = keep.head->rayLength;
    }
    keep.clear();
}

void clearResults(Ray& ray) {
    for (int c = 0; c < 3; ++c) {
        ray.colour[c] = 0;
        ray.opacity[c] = 0;
    }
    ray.alpha = 0;
    ray.hitObject = nullptr;
}

// Opacity a shadow ray sees at a hit, by the object's shadow mode; 0 for mode "none".
float shadowOpacity(ShaderVars* h, Ray& ray) {
    GeomObject* o = h->object;
    const frontend::GState* gs =
        o && geometry::isPrimitiveType(o->type) ? static_cast<Gprim*>(o)->gstate : h->gstate;
    switch (geometry::attrCastsShadows(gs)) {
        case 0:
            return 0;
        case 1:
            h->Oi[0] = h->Oi[1] = h->Oi[2] = 1;
            h->Ci[0] = h->Ci[1] = h->Ci[2] = 0;
            return 1;
        case 2:
            geometry::attrOpacity(gs, h->Oi);
            h->Ci[0] = h->Ci[1] = h->Ci[2] = 0;
            return (h->Oi[0] + h->Oi[1] + h->Oi[2]) * 0.33333334f;
        default:
            h->rayKind = geometry::RAY_KIND_TRANSMISSION;
            return shadeHit(h, ray);
    }
}

// The node visits of a shadow traversal in one tight loop: takes entries off the stack, tests
// the children of each node taken and pushes (in child order) those ahead of the ray, until an
// object that is not a node comes off (returned) or the stack is empty (null). Children skip
// the likely hit and the excluded object as the list does, so no hit counts twice; only
// children that are not nodes can be either, unless one of them is a node (`skipNode`).
// PARALLEL is the ray's anyParallel() and FOLDED SlabRay::foldsRange(tmin, tmax), so that the
// loop holds no test of either.
template <bool PARALLEL, bool FOLDED>
GeomObject* walkShadowNodes(CandidateStack& stack, const SlabRay& slab, float tmin, float tmax,
                            const void* skip1, const void* skip2, bool skipNode) {
#if defined(__SSE2__)
    const __m128 tmin4 = _mm_set1_ps(tmin), tmax4 = _mm_set1_ps(tmax);
#endif
    // Children compared with the skips besides those that are not nodes.
    const unsigned compareNodes = skipNode ? 15u : 0u;
    uint64_t counts = 0;
    // The entries from base to top (past the last); a visit pushes at most four, for which
    // there is room while top is not past roomy.
    uintptr_t* base = stack.room(stack.size(), 0);
    uintptr_t* top = base + stack.size();
    uintptr_t* roomy = base + (stack.capacity() - 4);
    GeomObject* leaf = nullptr;
    while (top != base) {
        const uintptr_t e = *--top;
        if (!(e & 1)) {
            leaf = reinterpret_cast<GeomObject*>(e);
            break;
        }
        const auto* node = reinterpret_cast<const HierarchyRecord*>(e - 1);
        const unsigned nodes = node->nodeMask();
        const unsigned tested = geometry::dropSkipped(node->presentMask(), node->children(),
                                                      compareNodes | ~nodes, skip1, skip2);
#if defined(__SSE2__)
        unsigned pass =
            slab.passFour<PARALLEL, FOLDED>(node->childSlabs, tested, tmin4, tmax4, counts);
#else
        float nearDist[4];
        unsigned pass = slab.hitsFour(node->childSlabs, tested, tmin, tmax, nearDist);
#endif
        if (!pass) {
            continue;
        }
        if (top > roomy) [[unlikely]] {
            const size_t n = size_t(top - base);
            base = stack.room(n, 4);
            top = base + n;
            roomy = base + (stack.capacity() - 4);
        }
        // Measured: a loop over the set bits (lowest first, by count of trailing zeros) takes
        // fewer instructions but 5-10% more time for the frame; leaving out the prefetch takes
        // about 1% more.
        for (int k = 0; pass; ++k, pass >>= 1) {
            if (pass & 1) {
                GeomObject* entry = node->entry(k);
                geometry::prefetchObject(entry);
                *top++ = reinterpret_cast<uintptr_t>(entry);
            }
        }
    }
    stack.setSize(size_t(top - base));
    slab.addFourCounts(counts);
    return leaf;
}

[[gnu::noinline]] GeomObject* walkShadow(CandidateStack& stack, const SlabRay& slab, float tmin,
                                         float tmax, const void* skip1, const void* skip2,
                                         bool skipNode) {
    if (!SlabRay::foldsRange(tmin, tmax)) [[unlikely]] {
        return slab.anyParallel()
                   ? walkShadowNodes<true, false>(stack, slab, tmin, tmax, skip1, skip2, skipNode)
                   : walkShadowNodes<false, false>(stack, slab, tmin, tmax, skip1, skip2,
                                                   skipNode);
    }
    return slab.anyParallel()
               ? walkShadowNodes<true, true>(stack, slab, tmin, tmax, skip1, skip2, skipNode)
               : walkShadowNodes<false, true>(stack, slab, tmin, tmax, skip1, skip2, skipNode);
}

// The next leaf of a shadow traversal (see walkShadowNodes). A traversal often ends with the
// stack run out: that answer needs no call.
inline GeomObject* nextShadowLeaf(CandidateStack& stack, const SlabRay& slab, float tmin,
                                  float tmax, const void* skip1, const void* skip2, bool skipNode) {
    if (stack.empty()) {
        return nullptr;
    }
    return walkShadow(stack, slab, tmin, tmax, skip1, skip2, skipNode);
}

int shadowMode(GeomObject* o) {
    if (!geometry::isPrimitiveType(o->type)) {
        return 2;
    }
    const frontend::GState* gs = static_cast<Gprim*>(o)->gstate;
    return gs ? gs->castsShadows : geometry::attrCastsShadows(nullptr);
}

}  // namespace

RayStats& rayStats() {
    return stats;
}

void countRay(int depth) {
    if (depth >= 0 && depth < RayStats::DEPTHS) {
        ++stats.rays[depth];
    } else {
        ++stats.deeperRays;
    }
}

void traceRay(Ray& ray, GeomObject* likelyHit, GeomObject* exclude) {
    countRay(ray.depth);
    const TraceContext& ctx = traceContext();
    if (ray.depth == 0) {
        tracePrimary(ray, ctx.primaryRoot, likelyHit);
    } else if (ray.depth <= ctx.maxRayDepth) {
        traceSecondary(ray, ctx.secondaryRoot, exclude);
    } else {
        clearResults(ray);
    }
}

void tracePrimary(Ray& ray, GeomObject* root, GeomObject* likelyHit) {
    clearResults(ray);
    HitList keep;
    bool haveOpaque = false;
    float opaqueDist = 0;
    LocalRays locals(ray);

    if (likelyHit) {
        const int d = ray.depth < RayStats::DEPTHS ? ray.depth : RayStats::DEPTHS - 1;
        ++stats.likelyTries[d];
        HitList hits = ray.intersectLocal(likelyHit, locals.forObject(likelyHit));
        if (!hits.empty()) {
            ++stats.likelyHits[d];
        }
        while (ShaderVars* h = takeFront(hits)) {
            const float dist = h->distance;
            if (dist >= ray.tmin && dist <= ray.tmax && (!haveOpaque || dist <= opaqueDist)) {
                const float a = shadeHit(h, ray);
                if (a >= VISIBLE || ciNonZero(h)) {
                    if (haveOpaque && dist >= opaqueDist) {
                        h->free();
                        continue;
                    }
                    keep.append(h);
                    if (a > OPAQUE) {
                        ray.tmax = dist;
                        haveOpaque = true;
                        opaqueDist = dist;
                    }
                    continue;
                }
            }
            h->free();
        }
    }

    {
        const SlabRay slab(ray);
        CandidateHeap heap;
        seed(heap, slab, ray, root, likelyHit);
        while (GeomObject* o = nextNearestLeaf(heap, slab, ray.tmin, ray.tmax, ray.tmax)) {
            if (o == likelyHit) {
                continue;
            }
            const Ray& local = locals.forObject(o);
            if (localBoundFails(o, local)) {
                continue;
            }
            HitList hits = ray.intersectLocal(o, local);
            while (ShaderVars* h = takeFront(hits)) {
                const float dist = h->distance;
                if (dist < ray.tmin || dist > ray.tmax) {
                    h->free();
                    continue;
                }
                const float a = shadeHit(h, ray);
                if ((a >= VISIBLE || ciNonZero(h)) && dist < ray.tmax) {
                    keep.append(h);
                    if (a > OPAQUE) {
                        ray.tmax = dist;
                    }
                } else {
                    h->free();
                }
            }
        }
    }

    ray.hitDepth = RAY_TMAX;
    GeomObject* first = nullptr;
    bool flagged = false;
    keep.sortByDistance();
    if (keep.head) {
        first = keep.head->object;
        flagged = keep.head->skipLastObject != 0;
    }
    composite(ray, keep, true);
    ray.hitObject = flagged ? nullptr : first;
}

void traceSecondary(Ray& ray, GeomObject* root, GeomObject* exclude) {
    clearResults(ray);
    ray.hitDepth = RAY_TMAX;
    HitList keep;
    bool haveOpaque = false;
    float opaqueDist = 0;
    LocalRays locals(ray);
    {
        const SlabRay slab(ray);
        CandidateHeap heap;
        seed(heap, slab, ray, root, exclude);
        // Without an opaque hit nothing is too far: no key lies beyond infinity.
        while (GeomObject* o = nextNearestLeaf(heap, slab, ray.tmin, ray.tmax,
                                               haveOpaque ? opaqueDist : INFINITY)) {
            if (o == exclude) {
                continue;
            }
            const Ray& local = locals.forObject(o);
            if (localBoundFails(o, local)) {
                continue;
            }
            HitList hits = ray.intersectLocal(o, local);
            while (ShaderVars* h = takeFront(hits)) {
                const float dist = h->distance;
                if (dist < ray.tmin || dist > ray.tmax || (haveOpaque && dist > opaqueDist)) {
                    h->free();
                    continue;
                }
                const float a = shadeHit(h, ray);
                if (a >= VISIBLE && (!haveOpaque || dist < opaqueDist)) {
                    keep.append(h);
                    if (a > OPAQUE) {
                        haveOpaque = true;
                        opaqueDist = dist;
                        ray.tmax = dist;
                        if (!h->skipLastObject) {
                            ray.hitObject = h->object;
                        }
                    }
                } else {
                    h->free();
                }
            }
        }
    }
    GeomObject* hitObject = ray.hitObject;
    composite(ray, keep, false);
    ray.hitObject = hitObject;
}

void traceShadow(Ray& ray, GeomObject* root, GeomObject* likelyHit, GeomObject* exclude) {
    clearResults(ray);
    HitList keep;
    bool blocked = false;
    LocalRays locals(ray);

    auto consider = [&](HitList& hits) {
        while (ShaderVars* h = takeFront(hits)) {
            if (blocked || h->distance < ray.tmin || h->distance > ray.tmax) {
                h->free();
                continue;
            }
            const float a = shadowOpacity(h, ray);
            if (a < VISIBLE) {
                h->free();
                continue;
            }
            keep.append(h);
            if (a > OPAQUE) {
                blocked = true;
                if (!h->skipLastObject) {
                    ray.hitObject = h->object;
                }
            }
        }
    };

    // An object's hits. Where the shadow mode needs nothing of a hit but its distance (opaque,
    // or by the attributes' opacity), records are made only for the hits inside the range:
    // the others would be dropped untouched. `any`: whether the object was hit at all.
    auto hitsOf = [&](GeomObject* o, int mode, bool& any) {
        if ((mode == 1 || mode == 2) && geometry::isPrimitiveType(o->type)) {
            float d[2];
            const int n = ray.hitDistancesLocal(o, locals.placedFor(o), d);
            if (n >= 0) {
                any = n > 0;
                HitList hits;
                for (int i = 0; i < n; ++i) {
                    if (!(d[i] < ray.tmin || d[i] > ray.tmax)) {
                        ShaderVars* h = geometry::newShaderVars();
                        h->init(o, d[i], ray.time);
                        hits.append(h);
                    }
                }
                return hits;
            }
        }
        HitList hits = ray.intersectLocal(o, locals.forObject(o));
        any = !hits.empty();
        return hits;
    };

    const int likelyMode = likelyHit ? shadowMode(likelyHit) : 0;
    if (likelyMode != 0) {
        ++stats.shadowLikelyTries;
        bool any;
        HitList hits = hitsOf(likelyHit, likelyMode, any);
        if (any) {
            ++stats.shadowLikelyHits;
        }
        consider(hits);
    }
    if (!blocked && root) {
        // Everything on the stack has passed its box test, and the shadow ray's range stays
        // fixed, so a node taken off is not tested (or counted) again.
        const SlabRay slab(ray);
        CandidateStack stack;
        if (isNode(root) && !root->next) {
            if (boundAhead(slab, ray, root->worldBound)) {
                stack.push(entryOf(root));
            }
        } else {
            for (GeomObject* o = root; o; o = o->next) {
                if (o != likelyHit && o != exclude && boundAhead(slab, ray, o->worldBound)) {
                    stack.push(entryOf(o));
                }
            }
        }
        const bool skipNode = (likelyHit && isNode(likelyHit)) || (exclude && isNode(exclude));
        // children are compared by their links: a HierarchyNode's is its record
        const void* skip1 = geometry::hierarchyLink(likelyHit);
        const void* skip2 = geometry::hierarchyLink(exclude);
        while (!blocked) {
            GeomObject* o = nextShadowLeaf(stack, slab, ray.tmin, ray.tmax, skip1, skip2, skipNode);
            if (!o) {
                break;
            }
            const int mode = shadowMode(o);
            if (mode == 0) {
                continue;
            }
            if ((o->flags & geometry::TEST_LOCAL_BOUND) && localBoundFails(o, locals.forObject(o))) {
                continue;
            }
            bool any;
            HitList hits = hitsOf(o, mode, any);
            consider(hits);
        }
    }
    if (keep.head) {
        GeomObject* blocker = ray.hitObject;
        composite(ray, keep, false);
        ray.hitObject = blocker;
    } else {
        // What compositing nothing gives: the cleared results (a shaded hit left out may have
        // set alpha).
        ray.alpha = 0;
    }
}

namespace {

// "  (tried likely hit ...)" of a depth that had likely-hit tries.
void printLikelyHits(FILE* out, uint64_t tries, uint64_t hits) {
    if (tries > 0) {
        std::fprintf(out, "  (tried likely hit %7" PRIu64 " times, %5.2f%% hit rate)", tries,
                     double(hits) * 100.0 / double(tries));
    }
}

}  // namespace

void printRayStats(FILE* out) {
    uint64_t total = stats.deeperRays;
    for (int d = 0; d < RayStats::DEPTHS; ++d) {
        total += stats.rays[d];
    }
    std::fprintf(out, "Ray tracing:\n");
    std::fprintf(out, " %9" PRIu64 " total rays traced:\n", total);
    std::fprintf(out, " %9" PRIu64 " primary rays ", stats.rays[0]);
    printLikelyHits(out, stats.likelyTries[0], stats.likelyHits[0]);
    std::fprintf(out, "\n");
    for (int d = 1; d < RayStats::DEPTHS; ++d) {
        if (stats.rays[d] == 0) {
            continue;
        }
        std::fprintf(out, " %9" PRIu64 " bounce %d rays", stats.rays[d], d);
        printLikelyHits(out, stats.likelyTries[d], stats.likelyHits[d]);
        std::fprintf(out, "\n");
    }
    if (stats.shadowRays > 0) {
        std::fprintf(out, " %9" PRIu64 " shadow rays cast, %2.2lf%% obscured.\n", stats.shadowRays,
                     double(stats.shadowObscured) * 100.0 / double(stats.shadowRays));
    }
    if (stats.shadowLikelyTries > 0) {
        std::fprintf(out, "\t\tTried likely hit %" PRIu64 " times, %5.2f%% hit rate\n",
                     stats.shadowLikelyTries,
                     double(stats.shadowLikelyHits) * 100.0 / double(stats.shadowLikelyTries));
    }
    std::fprintf(out, " %9" PRIu64 " total shading calculations", stats.shadingTotal);
    if (stats.shadingReused > 0) {
        std::fprintf(
            out, ", %" PRIu64 " reused (%0.2g%%)", stats.shadingReused,
            double(stats.shadingReused) * 100.0 / double(stats.shadingReused + stats.shadingTotal));
    }
    std::fprintf(out, "\n");
    const RayCounters& rc = rayCounters();
    std::fprintf(out, " %9" PRIu64 " bounding box tests performed", rc.boxTests);
    if (rc.boxTests > 0) {
        std::fprintf(out, ", %" PRIu64 " hit (%.4g%%)", rc.boxHits,
                     double(rc.boxHits) * 100.0 / double(rc.boxTests));
    }
    std::fprintf(out, "\n");
    std::fprintf(out, " %9" PRIu64 " intersection tests performed, of which %" PRIu64 " hit.\n",
                 rc.intersectionTests, rc.intersectionHits);
    std::fprintf(out, "  Max potential hit heap size: %" PRIu64 "\n",
                 std::max<uint64_t>(stats.maxCandidates, rc.maxHeapSize));
    std::fprintf(out, "\n");
    std::fflush(out);
}

}  // namespace pavo::raytrace
