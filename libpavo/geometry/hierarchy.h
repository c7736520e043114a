#pragma once
// Bounding-volume hierarchy: 4-way nodes built by randomised incremental insertion under a
// surface-area cost. Nodes come from a pool of 64-node blocks and are never returned to the heap.

#include <cstddef>
#include <cstdint>
#include <vector>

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
    struct Entry {
        GeomObject* object;
        PixelRect rect;
    };
    std::vector<Entry> entries_;
    bool ready_ = false;
};

class HierarchyNode : public GeomObject {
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
    // Deletes the child nodes (recursively), never the scene objects.
    ~HierarchyNode() override;

    static void* operator new(size_t size);
    static void operator delete(void* p);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void meshForRadiosity() override;
    GeomObject* clone() override;

    int childCount() const;
    void addChild(GeomObject* object);

    // Copies the children's bounds into childSlabs, through the whole subtree.
    void refreshChildBounds();
    // Child k's bound (as kept in childSlabs) in bound order.
    void childBound(int k, float out[6]) const;
    // Bit k set: child k is a hierarchy node (traversals need not load the child to know).
    unsigned nodeMask() const { return nodeMask_; }

    GeomObject* children[4] = {nullptr, nullptr, nullptr, nullptr};
    // The children's world bounds by coordinate (childSlabs[j][k] is value j of child k's
    // bound; empty slots hold the empty bound), kept beside the pointers so that traversal
    // tests all four side by side, and insertion costs all four, without touching the
    // children themselves.
    float childSlabs[6][4];

  private:
    // Each child's factor in the insertion cost: its child count + 1 for a node, else 2.
    uint8_t childWeight_[4] = {0, 0, 0, 0};
    uint8_t nodeMask_ = 0;  // bit k: child k is a node
    uint8_t tieTurn_ = 0;   // next of several exactly tied children to descend into

    void setChildBound(int k, const float b[6]);
    void setChild(int k, GeomObject* object, const float b[6]);
    void clearChild(int k);
    int breakTie(int best, const float costs[4], const float areas[4], int count);
    // Keeps the taken objects with a usable bound and builds the tree over them (taken ends
    // as scratch room).
    void build(std::vector<GeomObject*>& taken);
    void insert(GeomObject* object);

    struct Level;
    enum class Step { Add, Split, Descend };
    void weigh(const float B[6], Level& out) const;
    static Step decide(const Level& level, int best);
    struct Walk {
        const float* bound;
        const HierarchyNode* node;
    };
    static int stepWalks(Walk* walks, int live);
    // Moves the contents of the nodes under this one among their own pool slots so that a
    // node's children lie side by side and a subtree's nodes near each other (the tree, its
    // child order and the pool's counters stay as they are); small trees are left as they are.
    // `scratch` lends its room: the objects inserted, at least as many as the nodes (it may be
    // emptied). In hierarchy_layout.cpp.
    void layOutNodes(std::vector<GeomObject*>& scratch);
    // Exchanges every field with another node (pointers into either are the caller's care).
    void swapContents(HierarchyNode& other);
};

struct HierarchyPoolStats {
    int64_t requested = 0, outstanding = 0, peak = 0;
};
const HierarchyPoolStats& hierarchyPoolStats();

}  // namespace pavo::geometry
