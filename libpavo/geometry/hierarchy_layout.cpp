// Placement of a built hierarchy's nodes in memory. Insertion creates nodes wherever a split
// happens, so a traversal's path jumps across the pool; afterwards the nodes' contents are moved
// among the same pool slots into the order a traversal walks.
#include "geometry/hierarchy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// While the nodes are placed, a child link carries the child's place (in the address bits,
// as an 8-byte aligned number standing in for the record).
const HierarchyRecord* placeLink(size_t place) {
    return reinterpret_cast<const HierarchyRecord*>(static_cast<uintptr_t>(place + 1) << 3);
}

size_t linkPlace(const HierarchyRecord* link) {
    return (reinterpret_cast<uintptr_t>(link) >> 3) - 1;
}

}  // namespace

// A record is plain data: its bytes are all of its contents.
static_assert(std::is_trivially_copyable_v<HierarchyRecord>);

void HierarchyNode::swapContents(HierarchyRecord& a, HierarchyRecord& b) {
    unsigned char held[sizeof(HierarchyRecord)];
    std::memcpy(held, &a, sizeof held);
    std::memcpy(&a, &b, sizeof held);
    std::memcpy(&b, held, sizeof held);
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
        for (unsigned m = n->nodeMask(); m; m &= m - 1) {
            const int k = __builtin_ctz(m);
            HierarchyRecord* c = n->node(k);
            PAVO_ASSERT(!c->isRoot());
            n->relinkNode(k, placeLink(order.size()));
            order.push_back({c, static_cast<uint32_t>(order.size())});
        }
        for (size_t j = order.size(); j-- > first;) {
            HierarchyRecord* c = order[j].slot;
            __builtin_prefetch(c);  // its links and masks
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
        for (unsigned m = n->nodeMask(); m; m &= m - 1) {
            const int k = __builtin_ctz(m);
            n->relinkNode(k, order[linkPlace(n->node(k))].slot);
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
