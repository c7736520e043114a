#pragma once
// Bounding-volume hierarchy: 4-way nodes built by randomised incremental insertion under a
// surface-area cost. Nodes below a root come from a pool of 64-node blocks and are never
// returned to the heap.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "frontend/errors.h"
#include "geometry/object.h"

namespace pavo::geometry {

// Selection kinds of the building constructor.
enum HierarchyKind : int {
    HIER_CAMERA = 0,     // objects whose raster rectangle meets a pixel window
    HIER_SECONDARY = 1,  // all but primitives invisible to secondary rays
    HIER_SHADOW = 2,     // all but primitives that cast no shadows
    HIER_ALL = 3,
};

// The objects of a list that camera hierarchies may take, with their raster rectangles:
// worked out once per frame rather than once per pixel window (the rectangles do not change
// within a frame). Fill it after the frame's other hierarchies are built.
class CameraObjects {
  public:
    // Keeps the objects visible to primary rays whose raster rectangle exists, in list order.
    void collect(GeomObject* list);
    void clear();
    bool ready() const { return ready_; }

  private:
    friend class HierarchyNode;
    // A rectangle in 16 bits (a million objects take 16 bytes each, not 24); the few that do
    // not fit (objects reaching behind the camera) keep theirs whole in wide_, by position.
    struct Entry {
        GeomObject* object;
        int16_t x0, x1, y0, y1;
    };
    struct WideEntry {
        size_t index;
        PixelRect rect;
    };
    std::vector<Entry> entries_;
    std::vector<WideEntry> wide_;
    bool ready_ = false;
};

class HierarchyNode;
struct HierarchyRecord;

// Starts loading the first lines of an object or node that is likely to be taken soon: its
// type, a node's child bounds, a primitive's own data.
inline void prefetchObject(const void* object) {
    const char* p = reinterpret_cast<const char*>(object);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 128);
}

// A traversal entry, and what the low 48 bits of a record's child link hold: a scene object,
// or a node's record with its lowest bit set. The flag comes with the link (the parent's node
// mask) or from the object's type when a list is seeded, so taking an entry off a heap or a
// stack never loads what it points to before the walk needs it. Objects and records are at
// least 8-byte aligned, so the bit is free. Only this type sets or reads it.
class HierarchyEntry {
  public:
    static constexpr uintptr_t NODE_FLAG = 1;

    // Left unset, as a plain pointer would be (the candidates' arrays are not cleared when
    // made); none() or {} is no entry.
    HierarchyEntry() = default;
    static HierarchyEntry none() { return HierarchyEntry(uintptr_t(0)); }
    // A node's record.
    static HierarchyEntry ofNode(const HierarchyRecord* record) {
        const auto bits = reinterpret_cast<uintptr_t>(record);
        PAVO_ASSERT(record && (bits & 7) == 0);
        return HierarchyEntry(bits | NODE_FLAG);
    }
    // An object of a list (none for null): a HierarchyNode by its record, as a node.
    static HierarchyEntry ofObject(GeomObject* object);
    // An object taken as it is, its type not read (none for null): a HierarchyNode given so is
    // not entered but met whole, through its own intersect.
    static HierarchyEntry ofLeaf(GeomObject* object) {
        const auto bits = reinterpret_cast<uintptr_t>(object);
        PAVO_ASSERT((bits & NODE_FLAG) == 0);
        return HierarchyEntry(bits);
    }
    // A child link's address bits as the record keeps them (flag included).
    static HierarchyEntry ofLink(uintptr_t bits) { return HierarchyEntry(bits); }
    // The bits a record's child link keeps of the entry (ofLink's inverse).
    uintptr_t link() const { return bits(); }

    explicit operator bool() const { return p_ != nullptr; }
    bool isNode() const { return bits() & NODE_FLAG; }
    const HierarchyRecord* node() const {
        PAVO_ASSERT(isNode());
        return reinterpret_cast<const HierarchyRecord*>(bits() - NODE_FLAG);
    }
    GeomObject* object() const {
        PAVO_ASSERT(!isNode());
        return reinterpret_cast<GeomObject*>(bits());
    }
    // What the entry points to, node or object, without the flag (null for none).
    const void* address() const { return reinterpret_cast<const void*>(bits() & ~NODE_FLAG); }
    // prefetchObject on what the entry points to. (The flag moves the address by a byte: the
    // same lines, and no instruction spent taking it off.)
    void prefetch() const { prefetchObject(p_); }

    bool operator==(const HierarchyEntry&) const = default;

  private:
    explicit HierarchyEntry(uintptr_t bits) : p_(reinterpret_cast<const Tagged*>(bits)) {
        // the flag is the only bit below the alignment; no bits above the address's 48
        PAVO_ASSERT((bits & 6) == 0 && bits >> 48 == 0);
    }
    uintptr_t bits() const { return reinterpret_cast<uintptr_t>(p_); }
    // Kept as a pointer to a (complete) type of its own, neither an integer nor a pointer to
    // an unknown type: stores of entries (a heap's sifting) then alias neither the candidates'
    // counts nor their array pointer, which stay in registers.
    struct Tagged {};
    const Tagged* p_;
};

static_assert(std::is_trivially_default_constructible_v<HierarchyEntry>);

// A node of a hierarchy: four children and what insertion and traversal need of them. Nodes
// below a root are bare records from the pool (a million-object tree has about 800,000 of
// them); a root is a HierarchyNode, an object that is a record as well.
//
// A record is 128 bytes, and the pool's records start on 64-byte boundaries, so a visit or an
// insertion step touches exactly two cache lines. For that the small fields live in spare bits
// of the four child words (user addresses fit in 48 bits, objects and records are 8-byte
// aligned), and only the record's own accessors read the words:
//   bits 0-47   the child's traversal entry (its address, with HierarchyEntry's node flag):
//               a word masked to 48 bits is already the entry, and the flag is set and read
//               only through HierarchyEntry;
//   bits 48-55  the child's insertion weight;
//   bits 56-63  of word 0: nodeMask (56-59) and presentMask (60-63), both loaded with the
//               first child; of word 1: the tie turn; of word 2: the root flag (bit 56).
struct HierarchyRecord {
    // Records below a root come from the node pool.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    int childCount() const;
    // Child k's bound (as kept in childSlabs) in bound order.
    void childBound(int k, float out[6]) const;
    // Bit k set: child k is a node (traversals need not load the child to know).
    unsigned nodeMask() const { return byteAt(0, 7) & 15u; }
    // Bits of the children up to the first empty slot (childMask without skips), kept so that
    // a traversal's visit needs no loop over the pointers.
    unsigned presentMask() const { return byteAt(0, 7) >> 4; }
    bool childIsNode(int k) const { return entry(k).isNode(); }
    // Child k: an object, or a node's record when childIsNode(k) (a node that is a
    // HierarchyNode of its own is linked through its record too); null for an empty slot.
    // Empty slots come last.
    const void* child(int k) const { return entry(k).address(); }
    // Child k as an object (not a node) or as a node.
    GeomObject* object(int k) const { return entry(k).object(); }
    HierarchyRecord* node(int k) const { return const_cast<HierarchyRecord*>(entry(k).node()); }
    // Child k as a traversal entry: the link's low bits are one already.
    HierarchyEntry entry(int k) const { return HierarchyEntry::ofLink(link(k) & ENTRY); }
    // Child k as an object of the scene: the object, or the HierarchyNode whose record a node
    // child is; null for a bare record (whose only bound is the copy kept here) and for an
    // empty slot. Whatever walks children object by object makes its three-way choice here.
    GeomObject* childObject(int k) const;
    // The children as childMask and dropSkipped (candidates.h) take them: [k] is child(k).
    struct Children {
        const HierarchyRecord* record;
        const void* operator[](int k) const { return record->child(k); }
    };
    Children children() const { return {this}; }
    // The HierarchyNode this record belongs to, or null for a bare record.
    HierarchyNode* owner();
    const HierarchyNode* owner() const;

  private:
    static constexpr uint64_t ENTRY = (uint64_t(1) << 48) - 1;
    static constexpr int WEIGHT_SHIFT = 48;
    static constexpr int TOP_SHIFT = 56;
    // A child's own bits: entry, weight.
    static constexpr uint64_t CHILD_BITS = (uint64_t(1) << TOP_SHIFT) - 1;

    uint64_t links_[4] = {0, 0, 0, 0};
    uint64_t link(int k) const {
        PAVO_ASSERT(k >= 0 && k < 4);
        return links_[k];
    }

  public:
    // The children's world bounds by coordinate (childSlabs[j][k] is value j of child k's
    // bound; empty slots hold the empty bound), kept beside the links so that traversal tests
    // all four side by side, and insertion costs all four, without touching the children
    // themselves. A node below a root has no bound but its parent's copy.
    float childSlabs[6][4];

  protected:
    HierarchyRecord();
    ~HierarchyRecord() = default;
    // Deletes the nodes below (recursively), never the scene objects.
    void releaseChildren();
    // Copies the children's bounds into childSlabs, through the whole subtree.
    void refreshBelow();
    void setChildBound(int k, const float b[6]);
    // An object as child k: a HierarchyNode is linked as a node.
    void setChild(int k, GeomObject* object, const float b[6]);
    // An object known not to be a HierarchyNode as child k.
    void setObjectChild(int k, GeomObject* object, const float b[6]);
    void setNodeChild(int k, HierarchyRecord* node, const float b[6]);
    void clearChild(int k);
    // The children (links, bounds, weights, masks) of another record; the tie turn and root
    // flag stay this record's own.
    void copyChildrenFrom(const HierarchyRecord& other);
    // Fills a fresh node with copies of the children (clone).
    void cloneChildrenInto(HierarchyRecord& copy) const;

    // Each child's factor in the insertion cost: its child count + 1 for a node, else 2.
    unsigned childWeight(int k) const { return byteAt(k, 6); }
    void setChildWeight(int k, unsigned weight);
    // The four weights (0 for empty slots) as floats.
    void childWeights(float out[4]) const;
    // Next of several exactly tied children to descend into (counts modulo 256).
    uint8_t tieTurn() const { return byteAt(1, 7); }
    void setTieTurn(uint8_t turn);
    bool isRoot() const { return byteAt(2, 7) & 1u; }
    void markRoot();
    // Child k's link as `e` (none: an empty slot) with weight `weight`; masks noted.
    void setLink(int k, HierarchyEntry e, unsigned weight);
    // Points child k, a node, at another record (or at a stand-in as aligned as one, while
    // nodes are laid out); everything else of the record stays.
    void relinkNode(int k, const HierarchyRecord* record) {
        PAVO_ASSERT(childIsNode(k));
        links_[k] = (links_[k] & ~ENTRY) | HierarchyEntry::ofNode(record).link();
    }
    // The slots up to the first empty one (presentMask() as the links stand).
    unsigned filledSlots() const;
    void setMasks(unsigned nodes, unsigned present);
    // Byte `byte` of link word `word`: byte 6 is bits 48-55, byte 7 bits 56-63. The small
    // fields are read and written a byte at a time, so that a read just after a write is
    // served from the store (a word load over a byte store waits for it to reach the cache).
    unsigned char& byteOf(int word, int byte);
    unsigned byteAt(int word, int byte) const {
        return reinterpret_cast<const unsigned char*>(&links_[word])[byte];
    }

    friend class HierarchyNode;
};

static_assert(sizeof(HierarchyRecord) == 128, "a record is two cache lines");
static_assert(std::endian::native == std::endian::little, "the small fields' bytes");

class HierarchyNode : public GeomObject, public HierarchyRecord {
  public:
    // Builds a hierarchy over the objects of `list` (linked through next) that `kind` takes and
    // makes this node its root. The window (pixels, inclusive) is used by HIER_CAMERA only.
    // Objects with a non-finite bound are skipped with a warning.
    HierarchyNode(int kind, GeomObject* list, int32_t x0 = 0, int32_t x1 = 0, int32_t y0 = 0,
                  int32_t y1 = 0);
    // The HIER_CAMERA hierarchy of a window (pixels, inclusive) over collected objects: the same
    // tree as the list form builds.
    HierarchyNode(const CameraObjects& objects, int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    // A node with one child and its bound.
    explicit HierarchyNode(GeomObject* child);
    HierarchyNode();
    // Deletes the nodes below (recursively), never the scene objects.
    ~HierarchyNode() override;

    // Counted with the pool's nodes, though roots are not cut from it.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void meshForRadiosity() override;
    GeomObject* clone() override;

    void addChild(GeomObject* object);

    // Copies the children's bounds into childSlabs, through the whole subtree.
    void refreshChildBounds();

  private:
    int breakTie(HierarchyRecord* n, int best, const float costs[4], const float areas[4],
                 int count);
    // Keeps the taken objects with a usable bound and builds the tree over them (taken ends
    // as scratch room).
    void build(std::vector<GeomObject*>& taken);
    void insert(GeomObject* object);

    struct Level;
    enum class Step { Add, Split, Descend };
    // One level's costs at node n, whose bound is nb.
    static void weigh(const HierarchyRecord* n, const float nb[6], const float B[6], Level& out);
    static Step decide(const Level& level, int best);
    struct Walk {
        const float* bound;
        const HierarchyRecord* node;
        float nodeBound[6];
    };
    static int stepWalks(Walk* walks, int live);
    // Moves the contents of the nodes under this one among their own pool slots so that a
    // node's children lie side by side and a subtree's nodes near each other (the tree, its
    // child order and the pool's counters stay as they are); small trees are left as they are.
    // `scratch` holds the objects inserted and is emptied; `made` is the number of nodes
    // below. In hierarchy_layout.cpp.
    void layOutNodes(std::vector<GeomObject*>& scratch, size_t made);
    // Exchanges every field of two bare nodes (pointers into either are the caller's care).
    static void swapContents(HierarchyRecord& a, HierarchyRecord& b);
};

inline HierarchyNode* HierarchyRecord::owner() {
    return isRoot() ? static_cast<HierarchyNode*>(this) : nullptr;
}

inline const HierarchyNode* HierarchyRecord::owner() const {
    return isRoot() ? static_cast<const HierarchyNode*>(this) : nullptr;
}

inline GeomObject* HierarchyRecord::childObject(int k) const {
    const HierarchyEntry e = entry(k);
    if (!e.isNode()) {
        return e.object();
    }
    return const_cast<HierarchyNode*>(e.node()->owner());
}

// Calls fn(GeomObject*) on each child of a node, in child order, that is an object or a
// HierarchyNode, going through bare nodes as if their children were the node's own.
template <class Fn>
void forEachChildObject(HierarchyRecord& n, Fn&& fn) {
    for (int k = 0; k < 4 && n.child(k); ++k) {
        if (GeomObject* o = n.childObject(k)) {
            fn(o);
        } else {
            forEachChildObject(*n.node(k), fn);
        }
    }
}

// Whether an object is a hierarchy (a HierarchyNode), which traversals enter; not null.
inline bool isNode(const GeomObject* o) {
    return o && o->type == OBJ_HIER_BOUND;
}

// What traversal entries and child links hold for an object: a HierarchyNode's record, else
// the object itself. Skipped objects are compared with children by this.
inline void* hierarchyLink(GeomObject* o) {
    if (isNode(o)) {
        return static_cast<HierarchyRecord*>(static_cast<HierarchyNode*>(o));
    }
    return o;
}

inline HierarchyEntry HierarchyEntry::ofObject(GeomObject* object) {
    if (geometry::isNode(object)) {
        return ofNode(static_cast<HierarchyNode*>(object));
    }
    return HierarchyEntry(reinterpret_cast<uintptr_t>(object));
}

struct HierarchyPoolStats {
    int64_t requested = 0, outstanding = 0, peak = 0;
};
const HierarchyPoolStats& hierarchyPoolStats();

}  // namespace pavo::geometry
