#include "geometry/hierarchy.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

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

bool isNode(const GeomObject* o) {
    return o && o->type == OBJ_HIER_BOUND;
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
        auto* block = static_cast<char*>(::operator new(sizeof(HierarchyNode) * NODES_PER_BLOCK));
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
}

HierarchyNode::HierarchyNode(GeomObject* child) : GeomObject(OBJ_HIER_BOUND) {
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
    for (GeomObject* o : taken) {
        if (!usableBound(o->worldBound)) {
            frontend::reportError(RIE_RANGE, RIE_WARNING,
                                  "%s object with a non-finite bound left out of the hierarchy",
                                  objectTypeName(o->type)[0] ? objectTypeName(o->type) : "An");
            continue;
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
    for (size_t k = taken.size(); k-- > 0;) {
        insert(taken[k]);
    }
    type = OBJ_HIER_BOUND;
    bound(worldBound);
    refreshChildBounds();
}

void HierarchyNode::setChildBound(int k, const float b[6]) {
    copyBound(b, childBounds[k]);
    for (int j = 0; j < 6; ++j) {
        childSlabs[j][k] = b[j];
    }
}

void HierarchyNode::refreshChildBounds() {
    for (int k = 0; k < 4; ++k) {
        if (!children[k]) {
            float empty[6];
            setEmptyBound(empty);
            setChildBound(k, empty);
            continue;
        }
        if (isNode(children[k])) {
            static_cast<HierarchyNode*>(children[k])->refreshChildBounds();
        }
        setChildBound(k, children[k]->worldBound);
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
    children[n] = object;
    setChildBound(n, object->worldBound);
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

void HierarchyNode::insert(GeomObject* object) {
    const float* B = object->worldBound;
    HierarchyNode* n = this;
    for (;;) {
        int c = n->childCount();
        if (c == 0) {
            n->children[0] = object;
            copyBound(B, n->worldBound);
            return;
        }
        if (c == 1 && !isNode(n->children[0])) {
            n->children[1] = object;
            n->bound(n->worldBound);
            return;
        }
        float u[6];
        copyBound(n->worldBound, u);
        uniteBound(u, B);
        float areaU = boundArea(u);
        float growth = (areaU - boundArea(n->worldBound)) * c;
        float addCost = c == 4 ? 1e38f : growth + areaU;
        float splitCost = 2 * areaU;
        int best = -1;
        float bestCost = 1e38f, bestArea = 1e38f;
        float costs[4], areas[4];
        for (int k = 0; k < c; ++k) {
            GeomObject* kid = n->children[k];
            float kb[6];
            copyBound(kid->worldBound, kb);
            uniteBound(kb, B);
            float kidArea = boundArea(kid->worldBound);
            float d = boundArea(kb) - kidArea;
            float cost =
                isNode(kid) ? (static_cast<HierarchyNode*>(kid)->childCount() + 1) * d : 2 * d;
            cost += growth;
            costs[k] = cost;
            areas[k] = kidArea;
            if (cost <= bestCost && kidArea < bestArea) {
                best = k;
                bestCost = cost;
                bestArea = kidArea;
            }
        }
        if (best >= 0) {
            best = n->breakTie(best, costs, areas, c);
        }
        if (best < 0 && c < 4) {
            addCost = -1;  // nothing to descend into: add here rather than fail
        }
        // A full node never takes a fifth child, whatever huge or overflowing costs say.
        if (c < 4 && addCost <= splitCost && addCost <= bestCost) {
            n->children[c] = object;
            copyBound(u, n->worldBound);
            return;
        }
        if (splitCost <= bestCost || best < 0) {
            auto* s = new HierarchyNode();
            s->type = n->type;
            s->flags = n->flags;
            s->next = n->next;
            copyBound(n->worldBound, s->worldBound);
            for (int k = 0; k < 4; ++k) s->children[k] = n->children[k];
            n->children[0] = object;
            n->children[1] = s;
            n->children[2] = n->children[3] = nullptr;
            copyBound(u, n->worldBound);
            return;
        }
        copyBound(u, n->worldBound);
        GeomObject* kid = n->children[best];
        if (isNode(kid)) {
            n = static_cast<HierarchyNode*>(kid);
            continue;
        }
        auto* m = new HierarchyNode();
        m->children[0] = object;
        m->children[1] = kid;
        copyBound(B, m->worldBound);
        uniteBound(m->worldBound, kid->worldBound);
        n->children[best] = m;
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
        copy->setChildBound(k, childBounds[k]);
    }
    return copy;
}

}  // namespace pavo::geometry
