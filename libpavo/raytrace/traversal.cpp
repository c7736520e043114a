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
using geometry::GeomObject;
using geometry::Gprim;
using geometry::HeapWalk;
using geometry::HierarchyEntry;
using geometry::HierarchyRecord;
using geometry::HitList;
using geometry::isNode;
using geometry::localBoundFails;
using geometry::LocalRays;
using geometry::ShaderVars;
using geometry::StackWalk;

namespace {

RayStats stats;

constexpr float OPAQUE = 0.9999f;
constexpr float VISIBLE = 1e-10f;

void noteCandidates(size_t n) {
    if (n > stats.maxCandidates) {
        stats.maxCandidates = n;
    }
}

// Box test of a world bound against the ray's current range.
bool boundAhead(const SlabRay& slab, const Ray& ray, const float bound[6]) {
    float nearDist, farDist;
    if (!slab.hitsAcross(bound, &nearDist, &farDist)) {
        return false;
    }
    return !(farDist < ray.tmin || nearDist > ray.tmax);
}

// Seeds the shading traversals' heap (a range holding a NaN lets boxes pass, as the lane
// tests do). The heap only grows while seeding: its size after it is the largest.
void seedNoted(CandidateHeap& heap, const SlabRay& slab, const Ray& ray, GeomObject* root,
               GeomObject* skip) {
    geometry::seed(heap, slab, ray, root, skip, geometry::NanRange::PASSES);
    noteCandidates(heap.size());
}

// The shading traversals' nearest-first walk: the heap's largest size after each visit goes
// into the statistics.
struct NearestWalk : HeapWalk {
    void push(const HierarchyRecord* node, unsigned pass, const float nearDist[4]) {
        heap.pushChildren(node, pass, nearDist);
        // The heap only grows within a visit: its size after it is the visit's largest.
        noteCandidates(heap.size());
    }
};

// The next leaf of a nearest-first traversal: the nearest candidates up to `limit`, with the
// range tmin to tmax.
inline GeomObject* nextNearestLeaf(CandidateHeap& heap, const SlabRay& slab, float tmin, float tmax,
                                   float limit) {
    const HierarchyEntry leaf = geometry::nextLeaf(NearestWalk{{heap, limit}}, slab, tmin, tmax);
    return leaf ? leaf.object() : nullptr;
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

// What a shading path keeps of the hits it meets. Common to all: a hit whose distance lies
// outside tmin to tmax is dropped unshaded, and a kept hit shaded to an opacity above OPAQUE
// ends the range there (tmax becomes its distance), behind which nothing more is kept.
struct HitRules {
    // Whether a distance must compare inside the range to be shaded, so that a NaN never is;
    // otherwise a hit is dropped only where its distance compares outside (a NaN is shaded).
    bool insideOnly;
    // Whether a hit too transparent to be seen is kept all the same when it leaves colour
    // (a glow).
    bool keepsGlow;
    // Whether a hit exactly at tmax is dropped before any opaque hit has set tmax too.
    bool dropsAtTmax;
    // Whether an opaque hit's object (unless a solid combination's) becomes ray.hitObject.
    bool notesHitObject;
};

// A camera ray's likely hit, tried before the hierarchy.
constexpr HitRules LIKELY_HIT_RULES{true, true, false, false};
// A camera ray's hits through the hierarchy.
constexpr HitRules PRIMARY_RULES{false, true, true, false};
// A deeper ray's hits.
constexpr HitRules SECONDARY_RULES{false, false, false, true};

// Shades one object's hits, keeping in `keep` those the rules take and releasing the rest.
// `opaque`: whether an opaque hit has been kept (then tmax is its distance). Inlined, so that
// each path's loop holds only its own rules.
[[gnu::always_inline]] inline void acceptHits(HitList& hits, Ray& ray, const HitRules& rules,
                                              HitList& keep, bool& opaque) {
    while (ShaderVars* h = takeFront(hits)) {
        const float dist = h->distance;
        const bool inRange = rules.insideOnly ? dist >= ray.tmin && dist <= ray.tmax
                                              : !(dist < ray.tmin || dist > ray.tmax);
        if (!inRange) {
            h->free();
            continue;
        }
        const float a = shadeHit(h, ray);
        const bool seen = a >= VISIBLE || (rules.keepsGlow && ciNonZero(h));
        const bool ahead = rules.dropsAtTmax || opaque ? dist < ray.tmax : true;
        if (!seen || !ahead) {
            h->free();
            continue;
        }
        keep.append(h);
        if (a > OPAQUE) {
            ray.tmax = dist;
            opaque = true;
            if (rules.notesHitObject && !h->skipLastObject) {
                ray.hitObject = h->object;
            }
        }
    }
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

using frontend::ShadowMode;

// Whether a mode needs nothing of a hit but its distance.
bool distanceOnly(ShadowMode mode) {
    return mode == ShadowMode::OPAQUE || mode == ShadowMode::BY_OPACITY;
}

// Opacity a shadow ray sees at a hit, by the object's shadow mode; 0 for mode "none".
float shadowOpacity(ShaderVars* h, Ray& ray) {
    GeomObject* o = h->object;
    const frontend::GState* gs =
        o && geometry::isPrimitiveType(o->type) ? static_cast<Gprim*>(o)->gstate : h->gstate;
    switch (geometry::attrCastsShadows(gs)) {
        case ShadowMode::NONE:
            return 0;
        case ShadowMode::OPAQUE:
            h->Oi[0] = h->Oi[1] = h->Oi[2] = 1;
            h->Ci[0] = h->Ci[1] = h->Ci[2] = 0;
            return 1;
        case ShadowMode::BY_OPACITY:
            geometry::attrOpacity(gs, h->Oi);
            h->Ci[0] = h->Ci[1] = h->Ci[2] = 0;
            return (h->Oi[0] + h->Oi[1] + h->Oi[2]) * 0.33333334f;
        case ShadowMode::BY_SHADING:
            break;
    }
    h->rayKind = geometry::RAY_KIND_TRANSMISSION;
    return shadeHit(h, ray);
}

// The shadow traversal's walk: last in, first out (order does not matter to shadows).
// Children skip the likely hit and the excluded object as the list does, so no hit counts
// twice; only children that are not nodes can be either, unless one of them is a node
// (`skipNode`, then compareNodes is all four).
struct ShadowWalk : StackWalk {
    const void* skip1;
    const void* skip2;
    unsigned compareNodes;

    unsigned tested(const HierarchyRecord* node) const {
        return geometry::dropSkipped(node->presentMask(), node->children(),
                                     compareNodes | ~node->nodeMask(), skip1, skip2);
    }
};

// The next leaf of a shadow traversal, with the range tmin to tmax. The walk is made once per
// ray and handed over by reference: only the stack's count changes between calls.
inline GeomObject* nextShadowLeaf(const ShadowWalk& walk, const SlabRay& slab, float tmin,
                                  float tmax) {
    const HierarchyEntry leaf = geometry::nextLeaf(walk, slab, tmin, tmax);
    return leaf ? leaf.object() : nullptr;
}

// The shadow mode of an object met by a shadow ray; anything but a primitive by its opacity.
ShadowMode shadowMode(GeomObject* o) {
    if (!geometry::isPrimitiveType(o->type)) {
        return ShadowMode::BY_OPACITY;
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
    bool opaque = false;
    LocalRays locals(ray);

    if (likelyHit) {
        const int d = ray.depth < RayStats::DEPTHS ? ray.depth : RayStats::DEPTHS - 1;
        ++stats.likelyTries[d];
        HitList hits = ray.intersectLocal(likelyHit, locals.forObject(likelyHit));
        if (!hits.empty()) {
            ++stats.likelyHits[d];
        }
        acceptHits(hits, ray, LIKELY_HIT_RULES, keep, opaque);
    }

    {
        const SlabRay slab(ray);
        CandidateHeap heap;
        seedNoted(heap, slab, ray, root, likelyHit);
        while (GeomObject* o = nextNearestLeaf(heap, slab, ray.tmin, ray.tmax, ray.tmax)) {
            if (o == likelyHit) {
                continue;
            }
            const Ray& local = locals.forObject(o);
            if (localBoundFails(o, local)) {
                continue;
            }
            HitList hits = ray.intersectLocal(o, local);
            acceptHits(hits, ray, PRIMARY_RULES, keep, opaque);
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
    bool opaque = false;
    LocalRays locals(ray);
    {
        const SlabRay slab(ray);
        CandidateHeap heap;
        seedNoted(heap, slab, ray, root, exclude);
        // Without an opaque hit nothing is too far: no key lies beyond infinity.
        while (GeomObject* o = nextNearestLeaf(heap, slab, ray.tmin, ray.tmax,
                                               opaque ? ray.tmax : INFINITY)) {
            if (o == exclude) {
                continue;
            }
            const Ray& local = locals.forObject(o);
            if (localBoundFails(o, local)) {
                continue;
            }
            HitList hits = ray.intersectLocal(o, local);
            acceptHits(hits, ray, SECONDARY_RULES, keep, opaque);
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
    auto hitsOf = [&](GeomObject* o, ShadowMode mode, bool& any) {
        if (distanceOnly(mode) && geometry::isPrimitiveType(o->type)) {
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

    const ShadowMode likelyMode = likelyHit ? shadowMode(likelyHit) : ShadowMode::NONE;
    if (likelyMode != ShadowMode::NONE) {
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
                stack.push(HierarchyEntry::ofObject(root));
            }
        } else {
            for (GeomObject* o = root; o; o = o->next) {
                if (o != likelyHit && o != exclude && boundAhead(slab, ray, o->worldBound)) {
                    stack.push(HierarchyEntry::ofObject(o));
                }
            }
        }
        const bool skipNode = isNode(likelyHit) || isNode(exclude);
        // children are compared by their links: a HierarchyNode's is its record
        const ShadowWalk walk{StackWalk(stack), geometry::hierarchyLink(likelyHit),
                              geometry::hierarchyLink(exclude), skipNode ? 15u : 0u};
        while (!blocked) {
            GeomObject* o = nextShadowLeaf(walk, slab, ray.tmin, ray.tmax);
            if (!o) {
                break;
            }
            const ShadowMode mode = shadowMode(o);
            if (mode == ShadowMode::NONE) {
                continue;
            }
            if ((o->flags & geometry::TEST_LOCAL_BOUND) &&
                localBoundFails(o, locals.forObject(o))) {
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
