#include "geometry/hierarchy.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "frontend/errors.h"
#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/random.h"
#include "geometry/ray.h"

namespace pavo::geometry {

namespace {

HierarchyPoolStats poolStats;
void* poolFree = nullptr;  // free nodes linked through their first word
constexpr int NODES_PER_BLOCK = 64;

// Blocks are cut from 2 MB chunks the kernel may back with one huge page each: a big
// hierarchy's insertion walk touches a node on a different page at every level, and with
// small pages each of those is a TLB miss on top of the cache miss. Chunks are linked
// through their first word and, like the blocks, never returned.
constexpr size_t CHUNK_BYTES = size_t(2) << 20;
constexpr size_t CHUNK_HEADER = 64;
void* lastChunk = nullptr;
char* chunkNext = nullptr;
char* chunkEnd = nullptr;

char* takeBlock() {
    const size_t blockBytes = sizeof(HierarchyNode) * NODES_PER_BLOCK;
    if (!chunkNext || static_cast<size_t>(chunkEnd - chunkNext) < blockBytes) {
        auto* chunk =
            static_cast<char*>(::operator new(CHUNK_BYTES, std::align_val_t(CHUNK_BYTES)));
#ifdef MADV_HUGEPAGE
        madvise(chunk, CHUNK_BYTES, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
        *reinterpret_cast<void**>(chunk) = lastChunk;
        lastChunk = chunk;
        chunkNext = chunk + CHUNK_HEADER;
        chunkEnd = chunk + CHUNK_BYTES;
    }
    char* block = chunkNext;
    chunkNext += blockBytes;
    return block;
}

// How many insertions ahead an object's path starts to be fetched, at most how many such
// walks go on at once, and how much earlier still its bound is fetched.
constexpr size_t LOOKAHEAD = 24;
constexpr int MAX_WALKS = 48;
constexpr size_t BOUND_AHEAD = 4;

// A prefetch the compiler keeps: a walk whose only effect is prefetching would otherwise be
// dropped as dead code.
inline void fetchLine(const char* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

// Brings in the part of a node an insertion step reads (from its bound to its mask).
void fetchNode(const HierarchyNode* n) {
    const char* p = reinterpret_cast<const char*>(n->worldBound);
    const char* end = reinterpret_cast<const char*>(n + 1) - 1;
    fetchLine(p);
    fetchLine(p + 64);
    fetchLine(p + 128);
    fetchLine(end);
}

bool isNode(const GeomObject* o) {
    return o && o->type == OBJ_HIER_BOUND;
}

// An object's factor in the insertion cost of the node holding it: child count + 1 for a node,
// 2 for anything else.
uint8_t costWeight(GeomObject* o) {
    return isNode(o) ? static_cast<uint8_t>(static_cast<HierarchyNode*>(o)->childCount() + 1) : 2;
}

// A bound the cost function can work with: finite, with a finite surface area.
bool usableBound(const float b[6]) {
    if (!boundFinite(b)) {
        return false;
    }
    float a = boundArea(b);
    return std::isfinite(a) && a < 1e37f;
}

bool takenBy(int kind, GeomObject* o, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    bool prim = isPrimitiveType(o->type);
    const GState* gs = prim ? static_cast<Gprim*>(o)->gstate : nullptr;
    switch (kind) {
        case HIER_CAMERA: {
            if (prim && (attrFlags(gs) & GS_INVISIBLE_PRIMARY)) {
                return false;
            }
            PixelRect r;
            if (!o->rasterBound(r)) {
                return false;
            }
            return r.x0 <= x1 && r.x1 >= x0 && r.y0 <= y1 && r.y1 >= y0;
        }
        case HIER_SECONDARY:
            return !(prim && (attrFlags(gs) & GS_INVISIBLE_SECONDARY));
        case HIER_SHADOW:
            return !prim || attrCastsShadows(gs) != 0;
        default:
            return true;
    }
}

// The insertion cost of each of four children (costs) and the area of its bound (areas), from
// the children's bounds by coordinate: weight x (area(child u B) - area(child)) + growth, in
// the very operations and order of the one-child form.
void childCosts(const float slabs[6][4], const uint8_t weights[4], const float B[6], float growth,
                float costs[4], float areas[4]) {
#ifdef __SSE2__
    __m128 lo[3], hi[3], ulo[3], uhi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = _mm_loadu_ps(slabs[2 * a]);
        hi[a] = _mm_loadu_ps(slabs[2 * a + 1]);
        const __m128 bLo = _mm_set1_ps(B[2 * a]), bHi = _mm_set1_ps(B[2 * a + 1]);
        // uniteBound: a minimum above B's is replaced, a maximum not at least B's is replaced
        const __m128 takeLo = _mm_cmpgt_ps(lo[a], bLo);
        ulo[a] = _mm_or_ps(_mm_and_ps(takeLo, bLo), _mm_andnot_ps(takeLo, lo[a]));
        const __m128 keepHi = _mm_cmpge_ps(hi[a], bHi);
        uhi[a] = _mm_or_ps(_mm_and_ps(keepHi, hi[a]), _mm_andnot_ps(keepHi, bHi));
    }
    auto area = [](const __m128 l[3], const __m128 h[3]) {
        const __m128 dx = _mm_sub_ps(h[0], l[0]), dy = _mm_sub_ps(h[1], l[1]),
                     dz = _mm_sub_ps(h[2], l[2]);
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dy), _mm_mul_ps(dx, dz)), _mm_mul_ps(dy, dz));
        return _mm_mul_ps(_mm_set1_ps(2.0f), sum);
    };
    const __m128 kidArea = area(lo, hi);
    const __m128 d = _mm_sub_ps(area(ulo, uhi), kidArea);
    const __m128 w = _mm_setr_ps(weights[0], weights[1], weights[2], weights[3]);
    _mm_storeu_ps(costs, _mm_add_ps(_mm_mul_ps(w, d), _mm_set1_ps(growth)));
    _mm_storeu_ps(areas, kidArea);
#else
    for (int k = 0; k < 4; ++k) {
        float kb[6], kidBound[6];
        for (int j = 0; j < 6; ++j) kidBound[j] = kb[j] = slabs[j][k];
        uniteBound(kb, B);
        float kidArea = boundArea(kidBound);
        float d = boundArea(kb) - kidArea;
        float cost = weights[k] * d;
        cost += growth;
        costs[k] = cost;
        areas[k] = kidArea;
    }
#endif
}

}  // namespace

const HierarchyPoolStats& hierarchyPoolStats() {
    return poolStats;
}

void* HierarchyNode::operator new(size_t size) {
    if (size != sizeof(HierarchyNode)) {
        return ::operator new(size);
    }
    if (!poolFree) {
        // A fresh block: 63 nodes onto the free list in block order, the 64th handed out.
        char* block = takeBlock();
        for (int i = NODES_PER_BLOCK - 2; i >= 0; --i) {
            void* slot = block + i * sizeof(HierarchyNode);
            *static_cast<void**>(slot) = poolFree;
            poolFree = slot;
        }
        ++poolStats.requested;
        ++poolStats.outstanding;
        if (poolStats.outstanding > poolStats.peak)
            poolStats.peak = poolStats.outstanding;
        return block + (NODES_PER_BLOCK - 1) * sizeof(HierarchyNode);
    }
    void* p = poolFree;
    poolFree = *static_cast<void**>(p);
    if (poolFree) {
        // freed nodes lie anywhere: fetch the next one's link before it is needed
        fetchLine(static_cast<const char*>(poolFree));
    }
    ++poolStats.requested;
    ++poolStats.outstanding;
    if (poolStats.outstanding > poolStats.peak)
        poolStats.peak = poolStats.outstanding;
    return p;
}

void HierarchyNode::operator delete(void* p) {
    if (!p) {
        return;
    }
    *static_cast<void**>(p) = poolFree;
    poolFree = p;
    --poolStats.outstanding;
}

HierarchyNode::HierarchyNode() : GeomObject(OBJ_HIER_BOUND) {
    setEmptyBound(worldBound);
    for (int k = 0; k < 4; ++k) clearChild(k);
}

HierarchyNode::HierarchyNode(GeomObject* child) : HierarchyNode() {
    children[0] = child;
    copyBound(child->worldBound, worldBound);
    refreshChildBounds();
}

void CameraObjects::collect(GeomObject* list) {
    entries_.clear();
    for (GeomObject* o = list; o; o = o->next) {
        if (isPrimitiveType(o->type) &&
            (attrFlags(static_cast<Gprim*>(o)->gstate) & GS_INVISIBLE_PRIMARY)) {
            continue;
        }
        PixelRect r;
        if (o->rasterBound(r)) {
            entries_.push_back({o, r});
        }
    }
    ready_ = true;
}

void CameraObjects::clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    ready_ = false;
}

HierarchyNode::HierarchyNode(int kind, GeomObject* list, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1)
    : HierarchyNode() {
    std::vector<GeomObject*> taken;
    for (GeomObject* o = list; o; o = o->next) {
        if (takenBy(kind, o, x0, x1, y0, y1)) {
            taken.push_back(o);
        }
    }
    build(taken);
}

HierarchyNode::HierarchyNode(const CameraObjects& objects, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1)
    : HierarchyNode() {
    std::vector<GeomObject*> taken;
    for (const CameraObjects::Entry& e : objects.entries_) {
        const PixelRect& r = e.rect;
        if (r.x0 <= x1 && r.x1 >= x0 && r.y0 <= y1 && r.y1 >= y0) {
            taken.push_back(e.object);
        }
    }
    build(taken);
}

void HierarchyNode::build(std::vector<GeomObject*>& taken) {
    size_t kept = 0;
    bool nodesHandedIn = false;
    for (GeomObject* o : taken) {
        if (!usableBound(o->worldBound)) {
            frontend::reportError(RIE_RANGE, RIE_WARNING,
                                  "%s object with a non-finite bound left out of the hierarchy",
                                  objectTypeName(o->type)[0] ? objectTypeName(o->type) : "An");
            continue;
        }
        // Insertion works from the bounds and weights kept in the nodes: a node handed in
        // gets them from its subtree first.
        if (isNode(o)) {
            static_cast<HierarchyNode*>(o)->refreshChildBounds();
            nodesHandedIn = true;
        }
        taken[kept++] = o;
    }
    taken.resize(kept);
    // Random order keeps sorted input from building a degenerate tree.
    for (size_t i = taken.size(); i-- > 1;) {
        auto j = static_cast<size_t>(std::floor(randomUniform() * (i + 1)));
        if (j > i)
            j = i;
        std::swap(taken[j], taken[i]);
    }
    // Each insertion walks a path of nodes scattered in memory, one dependent miss a level.
    // Meanwhile the walk of the object LOOKAHEAD places further on starts on the tree as it is,
    // and every insertion moves each such walk on by one level, fetching its next node: the
    // walks' misses overlap, and an insertion finds most of its path in cache. A later
    // insertion may change the tree under a walk; its fetches are only hints.
    Walk walks[MAX_WALKS];
    int live = 0;
    for (size_t k = taken.size(); k-- > 0;) {
        if (k >= LOOKAHEAD && live < MAX_WALKS) {
            walks[live++] = {taken[k - LOOKAHEAD]->worldBound, this};
        }
        if (k >= LOOKAHEAD + BOUND_AHEAD) {
            // the shuffled objects lie anywhere: their bounds (and type, which the insertion
            // reads too) are fetched ahead as well
            const GeomObject* later = taken[k - LOOKAHEAD - BOUND_AHEAD];
            fetchLine(reinterpret_cast<const char*>(&later->type));
            fetchLine(reinterpret_cast<const char*>(&later->worldBound[5]));
        }
        live = stepWalks(walks, live);
        insert(taken[k]);
    }
    type = OBJ_HIER_BOUND;
    bound(worldBound);
    // Nodes handed in belong to trees of their own: those trees keep their places.
    if (!nodesHandedIn) {
        layOutNodes(taken);
    }
}

void HierarchyNode::setChildBound(int k, const float b[6]) {
    for (int j = 0; j < 6; ++j) {
        childSlabs[j][k] = b[j];
    }
}

void HierarchyNode::setChild(int k, GeomObject* object, const float b[6]) {
    children[k] = object;
    setChildBound(k, b);
    childWeight_[k] = costWeight(object);
    nodeMask_ =
        static_cast<uint8_t>(isNode(object) ? nodeMask_ | (1u << k) : nodeMask_ & ~(1u << k));
}

void HierarchyNode::clearChild(int k) {
    float empty[6];
    setEmptyBound(empty);
    children[k] = nullptr;
    setChildBound(k, empty);
    childWeight_[k] = 0;
    nodeMask_ = static_cast<uint8_t>(nodeMask_ & ~(1u << k));
}

void HierarchyNode::childBound(int k, float out[6]) const {
    for (int j = 0; j < 6; ++j) {
        out[j] = childSlabs[j][k];
    }
}

void HierarchyNode::refreshChildBounds() {
    for (int k = 0; k < 4; ++k) {
        if (!children[k]) {
            clearChild(k);
            continue;
        }
        if (isNode(children[k])) {
            static_cast<HierarchyNode*>(children[k])->refreshChildBounds();
        }
        setChild(k, children[k], children[k]->worldBound);
    }
}

HierarchyNode::~HierarchyNode() {
    for (GeomObject*& child : children) {
        if (isNode(child)) {
            delete child;
        }
        child = nullptr;
    }
}

int HierarchyNode::childCount() const {
    int n = 0;
    while (n < 4 && children[n]) ++n;
    return n;
}

void HierarchyNode::addChild(GeomObject* object) {
    int n = childCount();
    PAVO_CHECK(n < 4);
    setChild(n, object, object->worldBound);
}

void HierarchyNode::bound(float out[6]) {
    float b[6];
    setEmptyBound(b);
    for (GeomObject* child : children) {
        if (!child)
            break;
        uniteBound(b, child->worldBound);
    }
    copyBound(b, out);
}

// One level of the insertion at a node with children: the costs of adding the object here,
// of splitting the node, and of descending into each child.
struct HierarchyNode::Level {
    float u[6];  // the node's bound united with the object's
    float growth, addCost, splitCost, bestCost;
    float costs[4], areas[4];
    int count, best;  // best: the cheapest child before the tie rule, or -1
};

inline void HierarchyNode::weigh(const float B[6], Level& l) const {
    const int c = l.count = childCount();
    copyBound(worldBound, l.u);
    uniteBound(l.u, B);
    float areaU = boundArea(l.u);
    l.growth = (areaU - boundArea(worldBound)) * c;
    l.addCost = c == 4 ? 1e38f : l.growth + areaU;
    l.splitCost = 2 * areaU;
    // All four slots side by side (empty ones give values nobody reads).
    childCosts(childSlabs, childWeight_, B, l.growth, l.costs, l.areas);
    l.best = -1;
    l.bestCost = 1e38f;
    float bestArea = 1e38f;
    for (int k = 0; k < c; ++k) {
        if (l.costs[k] <= l.bestCost && l.areas[k] < bestArea) {
            l.best = k;
            l.bestCost = l.costs[k];
            bestArea = l.areas[k];
        }
    }
}

// Moves each walk one level down the path the object's insertion would take in the tree as
// it is now, fetching the node it comes to; walks that have reached their end are dropped.
// Returns the number of walks left.
int HierarchyNode::stepWalks(Walk* walks, int live) {
    int kept = 0;
    for (int i = 0; i < live; ++i) {
        const HierarchyNode* n = walks[i].node;
        const int c = n->childCount();
        if (c == 0 || (c == 1 && !(n->nodeMask_ & 1u))) {
            continue;
        }
        Level l;
        n->weigh(walks[i].bound, l);
        if (decide(l, l.best) != Step::Descend || !(n->nodeMask_ & (1u << l.best))) {
            continue;
        }
        const auto* kid = static_cast<const HierarchyNode*>(n->children[l.best]);
        fetchNode(kid);
        walks[kept++] = {walks[i].bound, kid};
    }
    return kept;
}

HierarchyNode::Step HierarchyNode::decide(const Level& l, int best) {
    float addCost = l.addCost;
    if (best < 0 && l.count < 4) {
        addCost = -1;  // nothing to descend into: add here rather than fail
    }
    // A full node never takes a fifth child, whatever huge or overflowing costs say.
    if (l.count < 4 && addCost <= l.splitCost && addCost <= l.bestCost) {
        return Step::Add;
    }
    if (l.splitCost <= l.bestCost || best < 0) {
        return Step::Split;
    }
    return Step::Descend;
}

// The costs are those of the plain description (children's bounds united with the new one,
// surface areas, weights by child count), computed from the copies of the children's bounds
// and weights each node keeps, so that the walk reads one node per level and never the
// children. Every node whose bound changes passes the new bound up to its parent's copy.
void HierarchyNode::insert(GeomObject* object) {
    const float* B = object->worldBound;
    HierarchyNode* n = this;
    HierarchyNode* parent = nullptr;
    int slot = 0;  // n's slot in parent
    // n's bound (and with it its cost weight) changed: the parent's copies follow.
    auto tellParent = [&]() {
        if (parent) {
            parent->setChildBound(slot, n->worldBound);
            parent->childWeight_[slot] = static_cast<uint8_t>(n->childCount() + 1);
        }
    };
    for (;;) {
        int c = n->childCount();
        if (c == 0) {
            n->setChild(0, object, B);
            copyBound(B, n->worldBound);
            tellParent();
            return;
        }
        if (c == 1 && !isNode(n->children[0])) {
            n->setChild(1, object, B);
            n->bound(n->worldBound);
            tellParent();
            return;
        }
        Level l;
        n->weigh(B, l);
        const int best = l.best >= 0 ? n->breakTie(l.best, l.costs, l.areas, c) : -1;
        const Step step = decide(l, best);
        if (step == Step::Add) {
            n->setChild(c, object, B);
            copyBound(l.u, n->worldBound);
            tellParent();
            return;
        }
        if (step == Step::Split) {
            auto* s = new HierarchyNode();
            s->type = n->type;
            s->flags = n->flags;
            s->next = n->next;
            copyBound(n->worldBound, s->worldBound);
            for (int k = 0; k < 4; ++k) s->children[k] = n->children[k];
            std::copy(&n->childSlabs[0][0], &n->childSlabs[0][0] + 24, &s->childSlabs[0][0]);
            std::copy(n->childWeight_, n->childWeight_ + 4, s->childWeight_);
            s->nodeMask_ = n->nodeMask_;
            n->setChild(0, object, B);
            n->setChild(1, s, s->worldBound);
            n->clearChild(2);
            n->clearChild(3);
            copyBound(l.u, n->worldBound);
            tellParent();
            return;
        }
        copyBound(l.u, n->worldBound);
        tellParent();
        GeomObject* kid = n->children[best];
        if (n->nodeMask_ & (1u << best)) {
            parent = n;
            slot = best;
            n = static_cast<HierarchyNode*>(kid);
            continue;
        }
        auto* m = new HierarchyNode();
        float kidBound[6];
        n->childBound(best, kidBound);
        m->setChild(0, object, B);
        m->setChild(1, kid, kidBound);
        copyBound(B, m->worldBound);
        uniteBound(m->worldBound, kidBound);
        n->setChild(best, m, m->worldBound);
        return;
    }
}

// Children whose cost and area equal the chosen one's exactly are taken in turn, so that
// objects with identical bounds spread over the subtrees instead of piling into the first
// child (a chain, built in quadratic time). Without an exact tie the choice stays as it was.
int HierarchyNode::breakTie(int best, const float costs[4], const float areas[4], int count) {
    int tied[4];
    int n = 0;
    for (int k = 0; k < count; ++k) {
        if (costs[k] == costs[best] && areas[k] == areas[best]) {
            tied[n++] = k;
        }
    }
    if (n < 2) {
        return best;
    }
    int pick = tied[tieTurn_ % n];
    tieTurn_ = static_cast<uint8_t>(tieTurn_ + 1);
    return pick;
}

HitList HierarchyNode::intersect(const Ray& ray) {
    HitList all;
    for (GeomObject* child : children) {
        if (!child)
            break;
        HitList hits = ray.intersectObject(child);
        all.splice(hits);
    }
    return all;
}

void HierarchyNode::meshForRadiosity() {
    for (GeomObject* child : children) {
        if (!child)
            break;
        meshObjectListForRadiosity(child);
    }
}

GeomObject* HierarchyNode::clone() {
    auto* copy = new HierarchyNode();
    copy->type = type;
    copy->flags = flags;
    copy->next = next;
    copyBound(worldBound, copy->worldBound);
    for (int k = 0; k < 4; ++k) {
        copy->children[k] = children[k] ? children[k]->clone() : nullptr;
        float b[6];
        childBound(k, b);
        copy->setChildBound(k, b);
        copy->childWeight_[k] = childWeight_[k];
    }
    copy->nodeMask_ = nodeMask_;
    return copy;
}

}  // namespace pavo::geometry
