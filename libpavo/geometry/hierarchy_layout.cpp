// Placement of a built hierarchy's nodes in memory. Insertion creates nodes wherever a split
// happens, so a traversal's path jumps across the pool; afterwards the nodes' contents are moved
// among the same pool slots into the order a traversal walks.
#include "geometry/hierarchy.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "frontend/errors.h"

namespace pavo::geometry {

namespace {

// A node below a root is in no list, so while its contents move its next link carries its
// place in the new order; for a while a child link carries the child's place too.
GeomObject* placeLink(size_t place) {
    return reinterpret_cast<GeomObject*>(static_cast<uintptr_t>(place));
}

size_t linkPlace(const GeomObject* link) {
    return reinterpret_cast<uintptr_t>(link);
}

}  // namespace

// swapContents names every field: one added to the node must be added there too.
static_assert(sizeof(HierarchyNode) == 184, "HierarchyNode::swapContents misses a field");

void HierarchyNode::swapContents(HierarchyNode& other) {
    std::swap(type, other.type);
    std::swap(flags, other.flags);
    std::swap(next, other.next);
    std::swap(worldBound, other.worldBound);
    std::swap(children, other.children);
    std::swap(childSlabs, other.childSlabs);
    std::swap(childWeight_, other.childWeight_);
    std::swap(nodeMask_, other.nodeMask_);
    std::swap(tieTurn_, other.tieTurn_);
}

// The new order puts each node's node children side by side and follows them depth first, so
// a subtree fills one stretch of its slots. This node (often outside the pool) does not move.
// Every node below it was made by this build, so none is linked into a list.
void HierarchyNode::layOutNodes(std::vector<GeomObject*>& nodes) {
    // A small tree stays in the caches once its rays have touched it (8192 objects make about
    // 6,500 nodes, 1.2 MB): moving it would cost more than it saves, as with the many small
    // trees of pixel windows.
    if (nodes.size() < 8192) {
        return;
    }
    // 1. The nodes in the new order, each told its place; a placed node's child links become
    // the children's places.
    nodes.clear();
    std::vector<HierarchyNode*> pending;
    auto place = [&](HierarchyNode* n) {
        const size_t first = nodes.size();
        for (unsigned m = n->nodeMask_; m; m &= m - 1) {
            GeomObject*& link = n->children[__builtin_ctz(m)];
            auto* c = static_cast<HierarchyNode*>(link);
            PAVO_ASSERT(c->next == nullptr);
            c->next = placeLink(nodes.size());
            link = placeLink(nodes.size());
            nodes.push_back(c);
        }
        for (size_t j = nodes.size(); j-- > first;) {
            auto* c = static_cast<HierarchyNode*>(nodes[j]);
            __builtin_prefetch(&c->children[0]);
            __builtin_prefetch(&c->nodeMask_);
            pending.push_back(c);
        }
    };
    place(this);
    while (!pending.empty()) {
        HierarchyNode* n = pending.back();
        pending.pop_back();
        place(n);
    }
    // 2. The same slots by address: node i of the new order goes to slots[i].
    std::sort(nodes.begin(), nodes.end(), std::less<>());
    auto slot = [&nodes](size_t k) { return static_cast<HierarchyNode*>(nodes[k]); };
    // 3. Child links from places to the slots the children move to.
    auto relink = [&](HierarchyNode* n) {
        for (unsigned m = n->nodeMask_; m; m &= m - 1) {
            GeomObject*& link = n->children[__builtin_ctz(m)];
            link = nodes[linkPlace(link)];
        }
    };
    relink(this);
    for (size_t k = 0; k < nodes.size(); ++k) relink(slot(k));
    // 4. Contents to their places, slot by slot: at[i] is the slot now holding node i's
    // contents; a swap settles slot i and tells where the contents it held went.
    // (Four billion nodes would take 700 GB.)
    std::vector<uint32_t> at(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) {
        at[linkPlace(nodes[k]->next)] = static_cast<uint32_t>(k);
    }
    constexpr size_t AHEAD = 8;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i + AHEAD < nodes.size()) {
            const char* soon = reinterpret_cast<const char*>(nodes[at[i + AHEAD]]);
            __builtin_prefetch(soon, 1);
            __builtin_prefetch(soon + 64, 1);
            __builtin_prefetch(soon + 128, 1);
            __builtin_prefetch(soon + sizeof(HierarchyNode) - 1, 1);
        }
        const size_t from = at[i];
        if (from != i) {
            slot(i)->swapContents(*slot(from));
            at[linkPlace(nodes[from]->next)] = static_cast<uint32_t>(from);
        }
        nodes[i]->next = nullptr;
    }
}

}  // namespace pavo::geometry
