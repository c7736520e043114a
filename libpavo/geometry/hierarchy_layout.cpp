// Placement of a built hierarchy's nodes in memory. Insertion creates nodes wherever a split
// happens, so a traversal's path jumps across the pool; afterwards the nodes' contents are moved
// among the same pool slots into the order a traversal walks.
#include "geometry/hierarchy.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "frontend/errors.h"

namespace pavo::geometry {

namespace {

// A node's slot and its place in the new order.
struct Placed {
    HierarchyRecord* slot;
    uint32_t place;
};

// While the nodes are placed, a child link carries the child's place.
void* placeLink(size_t place) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(place));
}

size_t linkPlace(const void* link) {
    return reinterpret_cast<uintptr_t>(link);
}

}  // namespace

// swapContents names every field: one added to the node must be added there too.
static_assert(sizeof(HierarchyRecord) == 136, "HierarchyNode::swapContents misses a field");

void HierarchyNode::swapContents(HierarchyRecord& a, HierarchyRecord& b) {
    std::swap(a.children, b.children);
    std::swap(a.childSlabs, b.childSlabs);
    std::swap(a.childWeight_, b.childWeight_);
    std::swap(a.nodeMask_, b.nodeMask_);
    std::swap(a.tieTurn_, b.tieTurn_);
    std::swap(a.isRoot_, b.isRoot_);
    std::swap(a.present_, b.present_);
}

// The new order puts each node's node children side by side and follows them depth first, so
// a subtree fills one stretch of its slots. This node (not in the pool) does not move. Every
// node below it was made by this build, so none is a HierarchyNode.
void HierarchyNode::layOutNodes(std::vector<GeomObject*>& scratch, size_t made) {
    // A small tree stays in the caches once its rays have touched it (8192 objects make about
    // 6,500 nodes, 0.9 MB): moving it would cost more than it saves, as with the many small
    // trees of pixel windows.
    if (scratch.size() < 8192) {
        return;
    }
    std::vector<GeomObject*>().swap(scratch);  // its room goes to the order below
    // 1. The nodes in the new order, each told its place; a placed node's child links become
    // the children's places.
    std::vector<Placed> order;
    order.reserve(made);
    std::vector<HierarchyRecord*> pending;
    auto place = [&](HierarchyRecord* n) {
        const size_t first = order.size();
        for (unsigned m = n->nodeMask_; m; m &= m - 1) {
            void*& link = n->children[__builtin_ctz(m)];
            auto* c = static_cast<HierarchyRecord*>(link);
            PAVO_ASSERT(!c->isRoot_);
            link = placeLink(order.size());
            order.push_back({c, static_cast<uint32_t>(order.size())});
        }
        for (size_t j = order.size(); j-- > first;) {
            HierarchyRecord* c = order[j].slot;
            __builtin_prefetch(&c->children[0]);
            __builtin_prefetch(&c->nodeMask_);
            pending.push_back(c);
        }
    };
    place(this);
    while (!pending.empty()) {
        HierarchyRecord* n = pending.back();
        pending.pop_back();
        place(n);
    }
    // 2. The same slots by address: node i of the new order goes to order[i].slot, and
    // order[k].place is the node whose contents slot k holds.
    std::sort(order.begin(), order.end(),
              [](const Placed& a, const Placed& b) { return std::less<>()(a.slot, b.slot); });
    // 3. Child links from places to the slots the children move to.
    auto relink = [&](HierarchyRecord* n) {
        for (unsigned m = n->nodeMask_; m; m &= m - 1) {
            void*& link = n->children[__builtin_ctz(m)];
            link = order[linkPlace(link)].slot;
        }
    };
    relink(this);
    for (const Placed& p : order) relink(p.slot);
    // 4. Contents to their places, slot by slot: at[i] is the slot now holding node i's
    // contents; a swap settles slot i and tells where the contents it held went.
    // (Four billion nodes would take 500 GB.)
    std::vector<uint32_t> at(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        at[order[k].place] = static_cast<uint32_t>(k);
    }
    constexpr size_t AHEAD = 8;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + AHEAD < order.size()) {
            const char* soon = reinterpret_cast<const char*>(order[at[i + AHEAD]].slot);
            __builtin_prefetch(soon, 1);
            __builtin_prefetch(soon + 64, 1);
            __builtin_prefetch(soon + sizeof(HierarchyRecord) - 1, 1);
        }
        const size_t from = at[i];
        if (from != i) {
            swapContents(*order[i].slot, *order[from].slot);
            at[order[i].place] = static_cast<uint32_t>(from);
            order[from].place = order[i].place;
        }
    }
}

}  // namespace pavo::geometry
