#include "geometry/hierarchy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "geometry/simd4.h"

#include "frontend/errors.h"
#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/candidates.h"
#include "geometry/huge_pages.h"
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
constexpr size_t CHUNK_BYTES = HUGE_PAGE_BYTES;
constexpr size_t CHUNK_HEADER = 64;
// Records in a block, and blocks in a chunk, start on cache-line boundaries: each record is
// two whole lines.
static_assert(CHUNK_HEADER % 64 == 0 && sizeof(HierarchyRecord) % 64 == 0);
void* lastChunk = nullptr;
char* chunkNext = nullptr;
char* chunkEnd = nullptr;

char* takeBlock() {
    const size_t blockBytes = sizeof(HierarchyRecord) * NODES_PER_BLOCK;
    if (!chunkNext || static_cast<size_t>(chunkEnd - chunkNext) < blockBytes) {
        auto* chunk =
            static_cast<char*>(::operator new(CHUNK_BYTES, std::align_val_t(CHUNK_BYTES)));
        adviseHugePages(chunk, CHUNK_BYTES);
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

// Brings in the node an insertion step reads (two lines for a pool record; a root, which
// may straddle three, is in cache anyway).
void fetchNode(const HierarchyRecord* n) {
    const char* p = reinterpret_cast<const char*>(n);
    fetchLine(p);
    fetchLine(p + 64);
}

// A node's factor in the insertion cost of its parent (anything else has 2).
uint8_t nodeWeight(const HierarchyRecord* n) {
    return static_cast<uint8_t>(n->childCount() + 1);
}

void countTaken() {
    ++poolStats.requested;
    ++poolStats.outstanding;
    if (poolStats.outstanding > poolStats.peak)
        poolStats.peak = poolStats.outstanding;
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
            return !prim || attrCastsShadows(gs) != ShadowMode::NONE;
        default:
            return true;
    }
}

// The insertion cost of each of four children (costs) and the area of its bound (areas), from
// the children's bounds by coordinate: weight x (area(child u B) - area(child)) + growth, the
// four children side by side in the very operations and order of uniteBound and boundArea.
void childCosts(const float slabs[6][4], const float weights[4], const float B[6], float growth,
                float costs[4], float areas[4]) {
    Float4 lo[3], hi[3], ulo[3], uhi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = load4(slabs[2 * a]);
        hi[a] = load4(slabs[2 * a + 1]);
        const Float4 bLo = splat4(B[2 * a]), bHi = splat4(B[2 * a + 1]);
        // uniteBound: a minimum above B's is replaced, a maximum not at least B's is replaced
        ulo[a] = select(lo[a] > bLo, bLo, lo[a]);
        uhi[a] = select(hi[a] >= bHi, hi[a], bHi);
    }
    auto area = [](const Float4 l[3], const Float4 h[3]) {
        const Float4 dx = h[0] - l[0], dy = h[1] - l[1], dz = h[2] - l[2];
        return splat4(2.0f) * ((dx * dy + dx * dz) + dy * dz);
    };
    const Float4 kidArea = area(lo, hi);
    const Float4 d = area(ulo, uhi) - kidArea;
    store4(costs, load4(weights) * d + splat4(growth));
    store4(areas, kidArea);
}

}  // namespace

const HierarchyPoolStats& hierarchyPoolStats() {
    return poolStats;
}

void* HierarchyRecord::operator new(size_t size) {
    PAVO_CHECK(size == sizeof(HierarchyRecord));
    if (!poolFree) {
        // A fresh block: 63 nodes onto the free list in block order, the 64th handed out.
        char* block = takeBlock();
        for (int i = NODES_PER_BLOCK - 2; i >= 0; --i) {
            void* slot = block + i * sizeof(HierarchyRecord);
            *static_cast<void**>(slot) = poolFree;
            poolFree = slot;
        }
        countTaken();
        return block + (NODES_PER_BLOCK - 1) * sizeof(HierarchyRecord);
    }
    void* p = poolFree;
    poolFree = *static_cast<void**>(p);
    if (poolFree) {
        // freed nodes lie anywhere: fetch the next one's link before it is needed
        fetchLine(static_cast<const char*>(poolFree));
    }
    countTaken();
    return p;
}

void HierarchyRecord::operator delete(void* p) {
    if (!p) {
        return;
    }
    *static_cast<void**>(p) = poolFree;
    poolFree = p;
    --poolStats.outstanding;
}

void* HierarchyNode::operator new(size_t size) {
    void* p = ::operator new(size);
    countTaken();
    return p;
}

void HierarchyNode::operator delete(void* p) {
    if (!p) {
        return;
    }
    ::operator delete(p);
    --poolStats.outstanding;
}

HierarchyRecord::HierarchyRecord() {
    // no children (the links are zero): every slot holds the empty bound
    float empty[6];
    setEmptyBound(empty);
    for (int k = 0; k < 4; ++k) setChildBound(k, empty);
}

HierarchyNode::HierarchyNode() : GeomObject(OBJ_HIER_BOUND) {
    markRoot();
    setEmptyBound(worldBound);
}

HierarchyNode::HierarchyNode(GeomObject* child) : HierarchyNode() {
    if (isNode(child)) {
        static_cast<HierarchyNode*>(child)->refreshChildBounds();
    }
    setChild(0, child, child->worldBound);
    copyBound(child->worldBound, worldBound);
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
            const auto narrow = [](int32_t v) {
                return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
            };
            const Entry e{o, narrow(r.x0), narrow(r.x1), narrow(r.y0), narrow(r.y1)};
            if (e.x0 != r.x0 || e.x1 != r.x1 || e.y0 != r.y0 || e.y1 != r.y1) {
                wide_.push_back({entries_.size(), r});
            }
            entries_.push_back(e);
        }
    }
    ready_ = true;
}

void CameraObjects::clear() {
    entries_.clear();
    entries_.shrink_to_fit();
    wide_.clear();
    wide_.shrink_to_fit();
    ready_ = false;
}

HierarchyNode::HierarchyNode(int kind, GeomObject* list, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1)
    : HierarchyNode() {
    std::vector<GeomObject*> taken;
    if (kind != HIER_CAMERA) {
        // these take (nearly) every object: room for all at once rather than growing a
        // million-object vector by copies
        size_t n = 0;
        for (GeomObject* o = list; o; o = o->next) ++n;
        taken.reserve(n);
    }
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
    size_t w = 0;
    for (size_t i = 0; i < objects.entries_.size(); ++i) {
        const CameraObjects::Entry& e = objects.entries_[i];
        PixelRect r{e.x0, e.x1, e.y0, e.y1};
        if (w < objects.wide_.size() && objects.wide_[w].index == i) {
            r = objects.wide_[w++].rect;
        }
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
    const int64_t requestedBefore = poolStats.requested;
    for (size_t k = taken.size(); k-- > 0;) {
        if (k >= LOOKAHEAD && live < MAX_WALKS) {
            Walk& w = walks[live++];
            w.bound = taken[k - LOOKAHEAD]->worldBound;
            w.node = this;
            copyBound(worldBound, w.nodeBound);
        }
        if (k >= LOOKAHEAD + BOUND_AHEAD) {
            // the shuffled objects lie anywhere: their bounds (and type, which the insertion
            // reads too) are fetched ahead as well
            const GeomObject* later = taken[k - LOOKAHEAD - BOUND_AHEAD];
            fetchLine(reinterpret_cast<const char*>(&later->worldBound[0]));
            fetchLine(reinterpret_cast<const char*>(&later->type));
        }
        live = stepWalks(walks, live);
        insert(taken[k]);
    }
    type = OBJ_HIER_BOUND;
    bound(worldBound);
    // Nodes handed in belong to trees of their own: those trees keep their places.
    if (!nodesHandedIn) {
        layOutNodes(taken, static_cast<size_t>(poolStats.requested - requestedBefore));
    }
}

void HierarchyRecord::setChildBound(int k, const float b[6]) {
    for (int j = 0; j < 6; ++j) {
        childSlabs[j][k] = b[j];
    }
}

void HierarchyRecord::setChild(int k, GeomObject* object, const float b[6]) {
    if (isNode(object)) {
        setNodeChild(k, static_cast<HierarchyNode*>(object), b);
        return;
    }
    setObjectChild(k, object, b);
}

void HierarchyRecord::setObjectChild(int k, GeomObject* object, const float b[6]) {
    setLink(k, HierarchyEntry::ofLeaf(object), 2);
    setChildBound(k, b);
}

// (Insertion rewrites a weight at every level it passes: a byte store, not a word's
// read-modify-write.)
unsigned char& HierarchyRecord::byteOf(int word, int byte) {
    return reinterpret_cast<unsigned char*>(&links_[word])[byte];
}

void HierarchyRecord::setMasks(unsigned nodes, unsigned present) {
    static_assert(TOP_SHIFT == 56);
    byteOf(0, 7) = static_cast<unsigned char>(nodes | present << 4);
}

void HierarchyRecord::setLink(int k, HierarchyEntry e, unsigned weight) {
    // the spare bits must be spare (the entry keeps to its 48): a weight that fits
    PAVO_ASSERT(weight <= 0xff);
    links_[k] = (links_[k] & ~CHILD_BITS) | e.link() | uint64_t(weight) << WEIGHT_SHIFT;
    const unsigned bit = 1u << k;
    unsigned present = presentMask();
    if (!e) {
        present &= bit - 1;  // the run of children ends here now
    } else if (present + 1 == bit) {
        present = filledSlots();  // the first empty slot filled: the run goes on
    }
    setMasks(e.isNode() ? nodeMask() | bit : nodeMask() & ~bit, present);
}

unsigned HierarchyRecord::filledSlots() const {
    // the bits below the lowest empty slot
    unsigned filled = 0;
    for (int k = 0; k < 4; ++k) filled |= unsigned(bool(entry(k))) << k;
    return ((filled + 1) & ~filled) - 1;
}

void HierarchyRecord::setChildWeight(int k, unsigned weight) {
    PAVO_ASSERT(weight <= 0xff);
    static_assert(WEIGHT_SHIFT == 48);
    byteOf(k, 6) = static_cast<unsigned char>(weight);
}

void HierarchyRecord::childWeights(float out[4]) const {
#if PAVO_SSE
    // each word's weight byte into a 32-bit lane
    const auto* words = reinterpret_cast<const __m128i*>(links_);
    const __m128i w01 = _mm_srli_epi64(_mm_loadu_si128(words), WEIGHT_SHIFT);
    const __m128i w23 = _mm_srli_epi64(_mm_loadu_si128(words + 1), WEIGHT_SHIFT);
    const __m128 lanes =
        _mm_shuffle_ps(_mm_castsi128_ps(w01), _mm_castsi128_ps(w23), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i bytes = _mm_and_si128(_mm_castps_si128(lanes), _mm_set1_epi32(0xff));
    _mm_storeu_ps(out, _mm_cvtepi32_ps(bytes));
#else
    for (int k = 0; k < 4; ++k) out[k] = float(childWeight(k));
#endif
}

void HierarchyRecord::setTieTurn(uint8_t turn) {
    byteOf(1, 7) = turn;
}

void HierarchyRecord::markRoot() {
    links_[2] |= uint64_t(1) << TOP_SHIFT;
}

void HierarchyRecord::setNodeChild(int k, HierarchyRecord* node, const float b[6]) {
    setLink(k, HierarchyEntry::ofNode(node), nodeWeight(node));
    setChildBound(k, b);
}

void HierarchyRecord::copyChildrenFrom(const HierarchyRecord& other) {
    // every bit of the other's words but its tie turn and root flag, which stay this record's
    for (int k = 0; k < 4; ++k) {
        const uint64_t own = k == 0 ? 0 : ~CHILD_BITS;
        links_[k] = (other.links_[k] & ~own) | (links_[k] & own);
    }
    std::copy(&other.childSlabs[0][0], &other.childSlabs[0][0] + 24, &childSlabs[0][0]);
}

void HierarchyRecord::clearChild(int k) {
    float empty[6];
    setEmptyBound(empty);
    setLink(k, HierarchyEntry::none(), 0);
    setChildBound(k, empty);
}

void HierarchyRecord::childBound(int k, float out[6]) const {
    for (int j = 0; j < 6; ++j) {
        out[j] = childSlabs[j][k];
    }
}

void HierarchyRecord::refreshBelow() {
    for (int k = 0; k < 4; ++k) {
        if (!child(k)) {
            clearChild(k);
        } else if (!childIsNode(k)) {
            // the node mask already tells which children are nodes: no type to read again
            setObjectChild(k, object(k), object(k)->worldBound);
        } else if (HierarchyNode* own = node(k)->owner()) {
            own->refreshChildBounds();
            setNodeChild(k, node(k), own->worldBound);
        } else {
            // a bare node's bound is this copy, which insertion keeps current
            node(k)->refreshBelow();
            setChildWeight(k, nodeWeight(node(k)));
        }
    }
}

void HierarchyNode::refreshChildBounds() {
    refreshBelow();
}

void HierarchyRecord::releaseChildren() {
    for (int k = 0; k < 4; ++k) {
        if (child(k) && childIsNode(k)) {
            if (HierarchyNode* own = node(k)->owner()) {
                delete own;
            } else {
                node(k)->releaseChildren();
                delete node(k);
            }
        }
        links_[k] &= ~ENTRY;
    }
    setMasks(0, 0);
}

HierarchyNode::~HierarchyNode() {
    releaseChildren();
}

int HierarchyRecord::childCount() const {
    // the present bits are those of the slots before the first empty one
    static constexpr uint8_t COUNT[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return COUNT[presentMask()];
}

void HierarchyNode::addChild(GeomObject* object) {
    int n = childCount();
    PAVO_CHECK(n < 4);
    setChild(n, object, object->worldBound);
}

void HierarchyNode::bound(float out[6]) {
    float b[6];
    setEmptyBound(b);
    for (int k = 0; k < 4 && child(k); ++k) {
        if (const GeomObject* o = childObject(k)) {
            uniteBound(b, o->worldBound);
        } else {
            float kb[6];
            childBound(k, kb);
            uniteBound(b, kb);
        }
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

inline void HierarchyNode::weigh(const HierarchyRecord* n, const float nb[6], const float B[6],
                                 Level& l) {
    const int c = l.count = n->childCount();
    copyBound(nb, l.u);
    uniteBound(l.u, B);
    float areaU = boundArea(l.u);
    l.growth = (areaU - boundArea(nb)) * c;
    l.addCost = c == 4 ? 1e38f : l.growth + areaU;
    l.splitCost = 2 * areaU;
    // All four slots side by side (empty ones give values nobody reads).
    float weights[4];
    n->childWeights(weights);
    childCosts(n->childSlabs, weights, B, l.growth, l.costs, l.areas);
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
        const HierarchyRecord* n = walks[i].node;
        const int c = n->childCount();
        if (c == 0 || (c == 1 && !n->childIsNode(0))) {
            continue;
        }
        Level l;
        weigh(n, walks[i].nodeBound, walks[i].bound, l);
        if (decide(l, l.best) != Step::Descend || !n->childIsNode(l.best)) {
            continue;
        }
        const HierarchyRecord* kid = n->node(l.best);
        fetchNode(kid);
        Walk& w = walks[kept++];
        w.bound = walks[i].bound;
        w.node = kid;
        n->childBound(l.best, w.nodeBound);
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
// children. A node below the root has no bound of its own: the walk carries it down from the
// parent's copy, and every node whose bound changes writes the new bound there (a node that
// is a HierarchyNode, the root included, into its own bound as well).
void HierarchyNode::insert(GeomObject* object) {
    const float* B = object->worldBound;
    HierarchyRecord* n = this;
    HierarchyRecord* parent = nullptr;
    int slot = 0;  // n's slot in parent
    float nb[6];   // n's bound
    copyBound(worldBound, nb);
    // n's bound (and with it its cost weight) changed to b.
    auto setBound = [&](const float b[6]) {
        if (parent) {
            parent->setChildBound(slot, b);
            parent->setChildWeight(slot, nodeWeight(n));
        }
        if (HierarchyNode* own = n->owner()) {
            copyBound(b, own->worldBound);
        }
    };
    for (;;) {
        int c = n->childCount();
        if (c == 0) {
            n->setChild(0, object, B);
            setBound(B);
            return;
        }
        if (c == 1 && !n->childIsNode(0)) {
            n->setChild(1, object, B);
            // the bound of the two children, as bound() makes it
            float b[6], kb[6];
            setEmptyBound(b);
            n->childBound(0, kb);
            uniteBound(b, kb);
            uniteBound(b, B);
            setBound(b);
            return;
        }
        Level l;
        weigh(n, nb, B, l);
        const int best = l.best >= 0 ? breakTie(n, l.best, l.costs, l.areas, c) : -1;
        const Step step = decide(l, best);
        if (step == Step::Add) {
            n->setChild(c, object, B);
            setBound(l.u);
            return;
        }
        if (step == Step::Split) {
            auto* s = new HierarchyRecord();
            s->copyChildrenFrom(*n);
            n->setChild(0, object, B);
            n->setNodeChild(1, s, nb);
            n->clearChild(2);
            n->clearChild(3);
            setBound(l.u);
            return;
        }
        setBound(l.u);
        if (n->childIsNode(best)) {
            parent = n;
            slot = best;
            n = n->node(best);
            parent->childBound(best, nb);
            continue;
        }
        auto* m = new HierarchyRecord();
        float kidBound[6], mb[6];
        n->childBound(best, kidBound);
        m->setChild(0, object, B);
        // a child that is not a node stays one: its type, a miss, need not be read
        m->setObjectChild(1, n->object(best), kidBound);
        copyBound(B, mb);
        uniteBound(mb, kidBound);
        n->setNodeChild(best, m, mb);
        return;
    }
}

// Children whose cost and area equal the chosen one's exactly are taken in turn, so that
// objects with identical bounds spread over the subtrees instead of piling into the first
// child (a chain, built in quadratic time). Without an exact tie the choice stays as it was.
int HierarchyNode::breakTie(HierarchyRecord* n, int best, const float costs[4],
                            const float areas[4], int count) {
    int tied[4];
    int t = 0;
    for (int k = 0; k < count; ++k) {
        if (costs[k] == costs[best] && areas[k] == areas[best]) {
            tied[t++] = k;
        }
    }
    if (t < 2) {
        return best;
    }
    const uint8_t turn = n->tieTurn();
    int pick = tied[turn % t];
    n->setTieTurn(static_cast<uint8_t>(turn + 1));
    return pick;
}

namespace {

// The walk of a hierarchy's own intersect: last in, first out, a node's children pushed last
// first so that they come off in child order, depth first. Only bare records are box tested
// (on the copies kept here); the children that are objects of the scene, HierarchyNodes
// included, come off untested as leaves, to be met whole by intersectObject.
struct ChildHitsWalk : StackWalk {
    using StackWalk::StackWalk;

    static unsigned tested(const HierarchyRecord* node) {
        unsigned bare = 0;
        for (unsigned m = node->nodeMask() & node->presentMask(); m; m &= m - 1) {
            const int k = __builtin_ctz(m);
            if (!node->childObject(k)) {
                bare |= 1u << k;
            }
        }
        return bare;
    }
    void push(const HierarchyRecord* node, unsigned pass, const float*) {
        // room for four, as StackWalk::push makes it
        if (top > roomy) [[unlikely]] {
            const size_t n = size_t(top - base);
            base = stack.room(n, 4);
            top = base + n;
            roomy = base + (stack.capacity() - 4);
        }
        PAVO_ASSERT(top + 4 <= base + stack.capacity());
        for (int k = node->childCount(); k-- > 0;) {
            if (GeomObject* o = node->childObject(k)) {
                *top++ = HierarchyEntry::ofLeaf(o);
            } else if (pass >> k & 1) {
                *top++ = node->entry(k);
            }
        }
    }
};

}  // namespace

// The hits of the children in child order, a bare record's children in its place, as
// intersectObject meets each object; a bare record is passed over when its box lies wholly
// behind tmin (hitsBoxAhead's test: no upper end). Sorting the whole list, as every caller
// does, gives what sorting each record's share first would: the sort is stable.
HitList HierarchyNode::intersect(const Ray& ray) {
    HitList all;
    CandidateStack stack;
    stack.push(HierarchyEntry::ofNode(this));
    const ChildHitsWalk walk(stack);
    const SlabRay slab(ray);
    // No comparison with a NaN tmin holds, so no box passes: nor does one behind +inf.
    const float tmin = ray.tmin == ray.tmin ? ray.tmin : INFINITY;
    while (const HierarchyEntry leaf = nextLeaf(walk, slab, tmin, INFINITY)) {
        HitList hits = ray.intersectObject(leaf.object());
        all.splice(hits);
    }
    return all;
}

void HierarchyNode::meshForRadiosity() {
    forEachChildObject(*this, [](GeomObject* child) { meshObjectListForRadiosity(child); });
}

// Copies a node's children into a fresh node: objects cloned, nodes copied (a HierarchyNode
// cloned as one).
void HierarchyRecord::cloneChildrenInto(HierarchyRecord& copy) const {
    for (int k = 0; k < 4; ++k) {
        float b[6];
        childBound(k, b);
        copy.setChildBound(k, b);
        HierarchyEntry c = HierarchyEntry::none();  // an empty slot stays empty
        if (GeomObject* o = childObject(k)) {
            GeomObject* made = o->clone();
            c = childIsNode(k) ? HierarchyEntry::ofNode(static_cast<HierarchyNode*>(made))
                               : HierarchyEntry::ofLeaf(made);
        } else if (child(k)) {
            auto* n = new HierarchyRecord();
            node(k)->cloneChildrenInto(*n);
            c = HierarchyEntry::ofNode(n);
        }
        copy.setLink(k, c, childWeight(k));
    }
}

GeomObject* HierarchyNode::clone() {
    auto* copy = new HierarchyNode();
    copy->type = type;
    copy->flags = flags;
    copy->next = next;
    copyBound(worldBound, copy->worldBound);
    cloneChildrenInto(*copy);
    return copy;
}

}  // namespace pavo::geometry
