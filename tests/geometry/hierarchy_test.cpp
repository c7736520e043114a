// Bounding hierarchy: structure, determinism under a pinned seed, and traversal answers that
// match a brute-force loop over the same objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/candidates.h"
#include "geometry/hierarchy.h"
#include "geometry/quadrics.h"
#include "geometry/triangle.h"
#include "geometry_test_util.h"
#include "geometry/random.h"
#include "geometry/ray.h"
#include "support/error_recorder.h"

namespace pavo::geometry {
namespace {

using raytrace::Ray;
using test::makeRay;

// A scene of small triangles scattered through a cube, linked into one list.
struct Scene {
    std::vector<std::unique_ptr<Triangle>> tris;
    GeomObject* list = nullptr;

    explicit Scene(int n, unsigned seed) {
        unsigned s = seed;
        auto next = [&s]() {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        for (int i = 0; i < n; ++i) {
            float cx = next() * 20 - 10, cy = next() * 20 - 10, cz = next() * 20 - 10;
            float v[9] = {
                cx, cy, cz, cx + 0.5f + next(), cy, cz + next() * 0.2f, cx, cy + 0.5f + next(), cz};
            tris.push_back(std::make_unique<Triangle>(v));
        }
        for (auto it = tris.rbegin(); it != tris.rend(); ++it) {
            (*it)->next = list;
            list = it->get();
        }
    }
    ~Scene() {
        for (auto& t : tris) t->next = nullptr;
    }
};

// A node's child k's bound: an object's own, a node's as the parent keeps it (its only one).
void childBoundOf(const HierarchyRecord& n, int k, float out[6]) {
    if (n.childIsNode(k)) {
        n.childBound(k, out);
    } else {
        copyBound(n.object(k)->worldBound, out);
    }
}

// The tree below a node whose bound is nb. Also checks what the links pack beside the
// pointers: the entry is the child flagged when it is a node, and a bare node (from the pool)
// starts a cache line.
void collectNode(const HierarchyRecord& n, const float nb[6], std::vector<GeomObject*>& leaves,
                 int& nodes, int& maxChildren) {
    ++nodes;
    maxChildren = std::max(maxChildren, n.childCount());
    EXPECT_EQ(n.presentMask(), childMask(n.children(), nullptr, nullptr));
    if (!n.owner()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&n) % 64, 0u);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(n.entry(k), n.childIsNode(k) ? HierarchyEntry::ofNode(n.node(k))
                                               : HierarchyEntry::ofObject(n.object(k)));
        EXPECT_EQ((n.nodeMask() >> k) & 1u, unsigned(n.childIsNode(k)));
    }
    for (int k = 0; k < n.childCount(); ++k) {
        float cb[6];
        childBoundOf(n, k, cb);
        // every child lies inside its parent's bound
        for (int a = 0; a < 3; ++a) {
            EXPECT_LE(nb[2 * a], cb[2 * a]);
            EXPECT_GE(nb[2 * a + 1], cb[2 * a + 1]);
        }
        if (n.childIsNode(k)) {
            collectNode(*n.node(k), cb, leaves, nodes, maxChildren);
        } else {
            leaves.push_back(n.object(k));
        }
    }
}

void collect(GeomObject* o, std::vector<GeomObject*>& leaves, int& nodes, int& maxChildren) {
    if (o->type != OBJ_HIER_BOUND) {
        leaves.push_back(o);
        return;
    }
    collectNode(*static_cast<HierarchyNode*>(o), o->worldBound, leaves, nodes, maxChildren);
}

std::string signatureNode(const HierarchyRecord& n,
                          const std::vector<std::unique_ptr<Triangle>>& tris) {
    std::string s = "(";
    for (int k = 0; k < n.childCount(); ++k) {
        if (n.childIsNode(k)) {
            s += signatureNode(*n.node(k), tris) + " ";
            continue;
        }
        std::string name = "?";
        for (size_t i = 0; i < tris.size(); ++i) {
            if (tris[i].get() == n.object(k))
                name = std::to_string(i);
        }
        s += name + " ";
    }
    return s + ")";
}

std::string signature(HierarchyNode* root, const std::vector<std::unique_ptr<Triangle>>& tris) {
    return signatureNode(*root, tris);
}

TEST(Hierarchy, SmallCases) {
    HierarchyNode empty(HIER_ALL, nullptr);
    EXPECT_EQ(empty.type, OBJ_HIER_BOUND);
    EXPECT_EQ(empty.childCount(), 0);
    EXPECT_GT(empty.worldBound[0], empty.worldBound[1]);  // the empty bound

    Scene one(1, 1);
    HierarchyNode h1(HIER_ALL, one.list);
    EXPECT_EQ(h1.childCount(), 1);
    EXPECT_EQ(h1.child(0), one.tris[0].get());

    Scene two(2, 2);
    HierarchyNode h2(HIER_ALL, two.list);
    EXPECT_EQ(h2.childCount(), 2);
}

// An entry knows a node from an object by its tag alone: a list's HierarchyNode enters as its
// record, a primitive as itself, a record's children as the record links them.
TEST(Hierarchy, EntriesTellNodesFromObjects) {
    Scene scene(40, 3);
    HierarchyNode root(HIER_ALL, scene.list);
    GeomObject* tri = scene.tris[0].get();
    struct Case {
        const char* name;
        HierarchyEntry entry;
        bool node;
    };
    const Case cases[] = {
        {"primitive", HierarchyEntry::ofObject(tri), false},
        {"root", HierarchyEntry::ofObject(&root), true},
        {"record", HierarchyEntry::ofNode(&root), true},
        {"none", HierarchyEntry::ofObject(nullptr), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entry.isNode(), c.node);
    }
    EXPECT_EQ(cases[0].entry.object(), tri);
    EXPECT_EQ(cases[1].entry.node(), static_cast<const HierarchyRecord*>(&root));
    EXPECT_EQ(cases[1].entry, cases[2].entry);
    EXPECT_FALSE(cases[3].entry);
    // the bits a record's link keeps give the entry back, and its address without the flag
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HierarchyEntry::ofLink(c.entry.link()), c.entry);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.entry.address()), c.entry.link() & ~uintptr_t(1));
    }
    EXPECT_EQ(cases[1].entry.address(), static_cast<const HierarchyRecord*>(&root));
    // a root taken as a leaf is met whole, not entered
    const HierarchyEntry whole = HierarchyEntry::ofLeaf(&root);
    EXPECT_FALSE(whole.isNode());
    EXPECT_EQ(whole.object(), &root);
    EXPECT_EQ(HierarchyEntry::ofLeaf(tri), cases[0].entry);
    EXPECT_FALSE(HierarchyEntry::ofLeaf(nullptr));
    EXPECT_TRUE(cases[0].entry && cases[1].entry);
    // the links compare with what hierarchyLink gives of an object
    EXPECT_EQ(hierarchyLink(&root), static_cast<HierarchyRecord*>(&root));
    EXPECT_EQ(hierarchyLink(tri), tri);
    EXPECT_TRUE(isNode(&root));
    EXPECT_FALSE(isNode(tri));
    EXPECT_FALSE(isNode(nullptr));
}

TEST(Hierarchy, EveryObjectOnceAndAtMostFourChildren) {
    for (int n : {3, 17, 200}) {
        SCOPED_TRACE(n);
        Scene scene(n, 7);
        HierarchyNode root(HIER_SECONDARY, scene.list);
        std::vector<GeomObject*> leaves;
        int nodes = 0, maxChildren = 0;
        collect(&root, leaves, nodes, maxChildren);
        EXPECT_EQ(leaves.size(), size_t(n));
        std::sort(leaves.begin(), leaves.end());
        EXPECT_EQ(std::unique(leaves.begin(), leaves.end()), leaves.end());
        EXPECT_LE(maxChildren, 4);
    }
}

TEST(Hierarchy, IdenticalBoundsStayWithinFourChildren) {
    std::vector<std::unique_ptr<Sphere>> spheres;
    GeomObject* list = nullptr;
    for (int i = 0; i < 40; ++i) {
        spheres.push_back(std::make_unique<Sphere>(1, -1, 1, 360));
        spheres.back()->next = list;
        list = spheres.back().get();
    }
    HierarchyNode root(HIER_ALL, list);
    std::vector<GeomObject*> leaves;
    int nodes = 0, maxChildren = 0;
    collect(&root, leaves, nodes, maxChildren);
    EXPECT_EQ(leaves.size(), 40u);
    EXPECT_LE(maxChildren, 4);
    for (auto& s : spheres) s->next = nullptr;
}

int depthOf(const HierarchyRecord& n) {
    int d = 0;
    for (int k = 0; k < n.childCount(); ++k) {
        d = std::max(d, n.childIsNode(k) ? depthOf(*n.node(k)) : 0);
    }
    return d + 1;
}

// Objects with identical bounds spread over the children in turn instead of forming a chain
// (a chain makes the build quadratic and every ray walk it).
TEST(Hierarchy, CoincidentBoundsBuildAShallowTree) {
    const int n = 20000;
    std::vector<std::unique_ptr<Sphere>> spheres;
    GeomObject* list = nullptr;
    for (int i = 0; i < n; ++i) {
        spheres.push_back(std::make_unique<Sphere>(1, -1, 1, 360));
        spheres.back()->next = list;
        list = spheres.back().get();
    }
    raytrace::seedRandom(77);
    HierarchyNode root(HIER_ALL, list);
    std::vector<GeomObject*> leaves;
    int nodes = 0, maxChildren = 0;
    collect(&root, leaves, nodes, maxChildren);
    EXPECT_EQ(leaves.size(), size_t(n));
    EXPECT_LE(maxChildren, 4);
    EXPECT_LE(depthOf(root), 40);
    for (auto& sp : spheres) sp->next = nullptr;
}

// Bounds whose unions overflow the area arithmetic never give a full node a fifth child.
TEST(Hierarchy, OverflowingCostsNeverOverfillANode) {
    std::vector<std::unique_ptr<Sphere>> spheres;
    GeomObject* list = nullptr;
    unsigned state = 99;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) * 2 - 1;
    };
    for (int i = 0; i < 64; ++i) {
        spheres.push_back(std::make_unique<Sphere>(1, -1, 1, 360));
        // Each bound is usable; the unions of far-apart ones overflow the area.
        float* b = spheres.back()->worldBound;
        for (int a = 0; a < 3; ++a) {
            b[2 * a] = next() * 3e19f;
            b[2 * a + 1] = b[2 * a] + 1e13f;
        }
        spheres.back()->next = list;
        list = spheres.back().get();
    }
    HierarchyNode root(HIER_ALL, list);
    std::vector<GeomObject*> leaves;
    int nodes = 0, maxChildren = 0;
    collect(&root, leaves, nodes, maxChildren);
    EXPECT_EQ(leaves.size(), spheres.size());
    EXPECT_LE(maxChildren, 4);
    for (auto& sp : spheres) sp->next = nullptr;
}

TEST(Hierarchy, SameSeedSameTree) {
    Scene scene(60, 11);
    raytrace::seedRandom(5234);
    HierarchyNode a(HIER_ALL, scene.list);
    raytrace::seedRandom(5234);
    HierarchyNode b(HIER_ALL, scene.list);
    EXPECT_EQ(signature(&a, scene.tris), signature(&b, scene.tris));
    raytrace::seedRandom(99);
    HierarchyNode c(HIER_ALL, scene.list);
    // a different random order still holds every object
    std::vector<GeomObject*> leaves;
    int nodes = 0, maxChildren = 0;
    collect(&c, leaves, nodes, maxChildren);
    EXPECT_EQ(leaves.size(), 60u);
}

// After building a big tree, a node's node children lie side by side in child order and
// subtrees follow depth first, each node after the one before it in memory; nodes keep no
// trace of the move. Also when the pool hands out slots freed by an earlier tree in scattered
// order.
TEST(Hierarchy, NodesLieInTheOrderTraversalsWalk) {
    Scene scene(10000, 21);
    const struct {
        const char* name;
        bool afterFreedTree;
    } CASES[] = {{"fresh", false}, {"slotsOfAFreedTree", true}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        if (c.afterFreedTree) {
            raytrace::seedRandom(77);
            auto freed = std::make_unique<HierarchyNode>(HIER_ALL, scene.list);
        }
        const HierarchyPoolStats before = hierarchyPoolStats();
        raytrace::seedRandom(5234);
        auto root = std::make_unique<HierarchyNode>(HIER_ALL, scene.list);
        std::vector<GeomObject*> leaves;
        int nodes = 0, maxChildren = 0;
        collect(root.get(), leaves, nodes, maxChildren);
        EXPECT_EQ(leaves.size(), 10000u);
        // one slot per node below the root, and one for the root itself
        EXPECT_EQ(hierarchyPoolStats().requested - before.requested, nodes);
        EXPECT_EQ(hierarchyPoolStats().outstanding - before.outstanding, nodes);

        std::vector<const HierarchyRecord*> placed, pending;
        auto place = [&](const HierarchyRecord* n) {
            const size_t first = placed.size();
            for (int k = 0; k < n->childCount(); ++k) {
                if (n->childIsNode(k)) {
                    placed.push_back(n->node(k));
                }
            }
            for (size_t j = placed.size(); j-- > first;) pending.push_back(placed[j]);
        };
        place(root.get());
        while (!pending.empty()) {
            const HierarchyRecord* n = pending.back();
            pending.pop_back();
            EXPECT_EQ(n->owner(), nullptr);
            place(n);
        }
        ASSERT_EQ(placed.size(), size_t(nodes - 1));
        EXPECT_GT(placed.size(), 5000u);
        size_t outOfOrder = 0;
        for (size_t i = 1; i < placed.size(); ++i) {
            outOfOrder += std::less<>()(placed[i - 1], placed[i]) ? 0 : 1;
        }
        EXPECT_EQ(outOfOrder, 0u);
    }
}

// The insertion exactly as described (children's own bounds, weights from their child counts),
// on a tree of its own: the pooled nodes, which keep copies of their children's bounds and
// weights, must build the very same trees, bound for bound.
struct RefNode {
    float bound[6];
    GeomObject* leaf[4] = {nullptr, nullptr, nullptr, nullptr};
    std::unique_ptr<RefNode> node[4];
    uint8_t tieTurn = 0;

    RefNode() { setEmptyBound(bound); }
    int count() const {
        int n = 0;
        while (n < 4 && (leaf[n] || node[n])) ++n;
        return n;
    }
    const float* childBound(int k) const { return node[k] ? node[k]->bound : leaf[k]->worldBound; }
};

void refInsert(RefNode* n, GeomObject* o) {
    const float* B = o->worldBound;
    for (;;) {
        const int c = n->count();
        if (c == 0) {
            n->leaf[0] = o;
            copyBound(B, n->bound);
            return;
        }
        if (c == 1 && !n->node[0]) {
            n->leaf[1] = o;
            setEmptyBound(n->bound);
            uniteBound(n->bound, n->childBound(0));
            uniteBound(n->bound, B);
            return;
        }
        float u[6];
        copyBound(n->bound, u);
        uniteBound(u, B);
        const float areaU = boundArea(u);
        const float growth = (areaU - boundArea(n->bound)) * c;
        float addCost = c == 4 ? 1e38f : growth + areaU;
        const float splitCost = 2 * areaU;
        int best = -1;
        float bestCost = 1e38f, bestArea = 1e38f, costs[4], areas[4];
        for (int k = 0; k < c; ++k) {
            float kb[6];
            copyBound(n->childBound(k), kb);
            uniteBound(kb, B);
            const float kidArea = boundArea(n->childBound(k));
            const float d = boundArea(kb) - kidArea;
            float cost = n->node[k] ? (n->node[k]->count() + 1) * d : 2 * d;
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
            int tied[4], nt = 0;
            for (int k = 0; k < c; ++k) {
                if (costs[k] == costs[best] && areas[k] == areas[best])
                    tied[nt++] = k;
            }
            if (nt >= 2) {
                best = tied[n->tieTurn % nt];
                ++n->tieTurn;
            }
        }
        if (best < 0 && c < 4) {
            addCost = -1;
        }
        if (c < 4 && addCost <= splitCost && addCost <= bestCost) {
            n->leaf[c] = o;
            copyBound(u, n->bound);
            return;
        }
        if (splitCost <= bestCost || best < 0) {
            auto s = std::make_unique<RefNode>();
            copyBound(n->bound, s->bound);
            for (int k = 0; k < 4; ++k) {
                s->leaf[k] = n->leaf[k];
                s->node[k] = std::move(n->node[k]);
                n->leaf[k] = nullptr;
            }
            n->leaf[0] = o;
            n->node[1] = std::move(s);
            copyBound(u, n->bound);
            return;
        }
        copyBound(u, n->bound);
        if (n->node[best]) {
            n = n->node[best].get();
            continue;
        }
        auto m = std::make_unique<RefNode>();
        m->leaf[0] = o;
        m->leaf[1] = n->leaf[best];
        copyBound(B, m->bound);
        uniteBound(m->bound, n->leaf[best]->worldBound);
        n->leaf[best] = nullptr;
        n->node[best] = std::move(m);
        return;
    }
}

// The same shuffle and insertion order as the building constructor (every object usable).
std::unique_ptr<RefNode> refBuild(GeomObject* list) {
    std::vector<GeomObject*> taken;
    for (GeomObject* o = list; o; o = o->next) taken.push_back(o);
    for (size_t i = taken.size(); i-- > 1;) {
        auto j = static_cast<size_t>(std::floor(raytrace::randomUniform() * (i + 1)));
        std::swap(taken[std::min(j, i)], taken[i]);
    }
    auto root = std::make_unique<RefNode>();
    for (size_t k = taken.size(); k-- > 0;) refInsert(root.get(), taken[k]);
    setEmptyBound(root->bound);
    for (int k = 0; k < root->count(); ++k) uniteBound(root->bound, root->childBound(k));
    return root;
}

std::string boundText(const float b[6]) {
    char text[160];
    std::snprintf(text, sizeof text, "%a %a %a %a %a %a", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

using LeafIndex = std::map<const GeomObject*, size_t>;

std::string refText(const RefNode& n, const LeafIndex& index) {
    std::string s = "(" + boundText(n.bound);
    for (int k = 0; k < n.count(); ++k) {
        s += " " + (n.node[k] ? refText(*n.node[k], index) : std::to_string(index.at(n.leaf[k])));
    }
    return s + ")";
}

// Also checks that each node's copies of its children's bounds are exact, that empty slots
// hold the empty bound and that the node mask names the children that are nodes.
// A node below the root has no bound but its parent's copy (nb), which the reference's own
// node bound checks.
std::string treeText(const HierarchyRecord& n, const float nb[6], const LeafIndex& index) {
    std::string s = "(" + boundText(nb);
    EXPECT_EQ(n.presentMask(), childMask(n.children(), nullptr, nullptr));
    float empty[6];
    setEmptyBound(empty);
    for (int k = 0; k < 4; ++k) {
        float kept[6];
        n.childBound(k, kept);
        if (!n.child(k)) {
            EXPECT_EQ(boundText(kept), boundText(empty));
            EXPECT_EQ((n.nodeMask() >> k) & 1u, 0u);
        } else if (n.childIsNode(k)) {
            EXPECT_EQ(n.node(k)->owner(), nullptr);
            s += " " + treeText(*n.node(k), kept, index);
        } else {
            EXPECT_EQ(boundText(kept), boundText(n.object(k)->worldBound));
            EXPECT_NE(n.object(k)->type, OBJ_HIER_BOUND);
            s += " " + std::to_string(index.at(n.object(k)));
        }
    }
    return s + ")";
}

TEST(Hierarchy, BuildsTheTreesOfThePlainInsertion) {
    // Random triangles; a height field (shared edges, many equal areas); coincident spheres
    // (exact ties everywhere); spheres whose unions overflow the area arithmetic.
    std::vector<std::unique_ptr<GeomObject>> owned;
    auto link = [&owned](size_t from) {
        GeomObject* list = nullptr;
        for (size_t i = owned.size(); i-- > from;) {
            owned[i]->next = list;
            list = owned[i].get();
        }
        return list;
    };
    struct Case {
        const char* name;
        GeomObject* list;
    };
    std::vector<Case> cases;
    {
        size_t from = owned.size();
        unsigned st = 31;
        auto next = [&st]() {
            st = st * 1664525u + 1013904223u;
            return float(st >> 8) / float(1u << 24);
        };
        for (int i = 0; i < 3000; ++i) {
            float cx = next() * 20 - 10, cy = next() * 20 - 10, cz = next() * 20 - 10;
            float v[9] = {cx, cy, cz, cx + next(), cy, cz + next() * 0.2f, cx, cy + next(), cz};
            owned.push_back(std::make_unique<Triangle>(v));
        }
        cases.push_back({"scattered", link(from)});
    }
    {
        size_t from = owned.size();
        auto height = [](int i, int j) { return 0.25f * float((i * 7 + j * 3) % 5); };
        for (int j = 0; j < 30; ++j) {
            for (int i = 0; i < 30; ++i) {
                float a[3] = {float(i), height(i, j), float(j)};
                float b[3] = {float(i + 1), height(i + 1, j), float(j)};
                float c[3] = {float(i), height(i, j + 1), float(j + 1)};
                float d[3] = {float(i + 1), height(i + 1, j + 1), float(j + 1)};
                float t1[9] = {a[0], a[1], a[2], b[0], b[1], b[2], d[0], d[1], d[2]};
                float t2[9] = {a[0], a[1], a[2], d[0], d[1], d[2], c[0], c[1], c[2]};
                owned.push_back(std::make_unique<Triangle>(t1));
                owned.push_back(std::make_unique<Triangle>(t2));
            }
        }
        cases.push_back({"height field", link(from)});
    }
    {
        size_t from = owned.size();
        for (int i = 0; i < 500; ++i) owned.push_back(std::make_unique<Sphere>(1, -1, 1, 360));
        cases.push_back({"coincident", link(from)});
    }
    {
        size_t from = owned.size();
        unsigned st = 99;
        for (int i = 0; i < 64; ++i) {
            owned.push_back(std::make_unique<Sphere>(1, -1, 1, 360));
            float* b = owned.back()->worldBound;
            for (int a = 0; a < 3; ++a) {
                st = st * 1664525u + 1013904223u;
                b[2 * a] = (float(st >> 8) / float(1u << 24) * 2 - 1) * 3e19f;
                b[2 * a + 1] = b[2 * a] + 1e13f;
            }
        }
        cases.push_back({"overflowing", link(from)});
    }
    LeafIndex index;
    for (size_t i = 0; i < owned.size(); ++i) index[owned[i].get()] = i;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t seed : {5234, 77}) {
            raytrace::seedRandom(seed);
            HierarchyNode root(HIER_ALL, c.list);
            raytrace::seedRandom(seed);
            std::unique_ptr<RefNode> ref = refBuild(c.list);
            EXPECT_EQ(treeText(root, root.worldBound, index), refText(*ref, index));
        }
    }
    for (auto& o : owned) o->next = nullptr;
}

// Camera hierarchies built from the objects collected once per frame are the very trees the
// list form builds for each window, random order included.
// The scattered triangles moved in front of an untransformed camera with pixels of the given
// size, on the default 640x480 raster; the camera is put back afterwards.
struct CameraScene : Scene {
    RasterView saved = rasterView();

    explicit CameraScene(float pixelSize) : Scene(200, 9) {
        // A world begun earlier in the process leaves its own resolution and crop behind.
        rasterView() = RasterView{};
        for (auto& t : tris) {
            // raster bounds rework world from local bounds
            for (int a = 4; a < 6; ++a) {
                t->localBound[a] += 15;
                t->worldBound[a] += 15;
            }
        }
        rasterView().worldToCamera = nullptr;
        rasterView().pixelWidth = rasterView().pixelHeight = pixelSize;
    }
    ~CameraScene() { rasterView() = saved; }
};

// Builds a window's camera tree from the list and from the collected objects, each after the
// same seed, expects the same tree and returns how many objects it holds.
size_t expectTheListTree(const CameraScene& scene, const CameraObjects& objects, int32_t x0,
                         int32_t x1, int32_t y0, int32_t y1) {
    raytrace::seedRandom(77);
    HierarchyNode fromList(HIER_CAMERA, scene.list, x0, x1, y0, y1);
    raytrace::seedRandom(77);
    HierarchyNode fromObjects(objects, x0, x1, y0, y1);
    EXPECT_EQ(signature(&fromObjects, scene.tris), signature(&fromList, scene.tris));
    std::vector<GeomObject*> leaves;
    int nodes = 0, maxChildren = 0;
    if (fromObjects.childCount() > 0) {
        collect(&fromObjects, leaves, nodes, maxChildren);
    }
    return leaves.size();
}

TEST(Hierarchy, CollectedCameraObjectsBuildTheListTrees) {
    CameraScene scene(0.01f);
    CameraObjects objects;
    EXPECT_FALSE(objects.ready());
    objects.collect(scene.list);
    EXPECT_TRUE(objects.ready());
    const struct {
        const char* name;
        int32_t x0, x1, y0, y1;
    } WINDOWS[] = {
        {"whole", 0, 639, 0, 479},           {"corner", 0, 63, 0, 63},
        {"middle", 300, 339, 220, 259},      {"row", 0, 639, 100, 100},
        {"outside", 5000, 5100, 5000, 5100},
    };
    size_t smallest = 1000, largest = 0;
    for (const auto& w : WINDOWS) {
        SCOPED_TRACE(w.name);
        const size_t taken = expectTheListTree(scene, objects, w.x0, w.x1, w.y0, w.y1);
        // the next draw is the same: both consumed the generator alike
        const float a = raytrace::randomUniform();
        raytrace::seedRandom(77);
        HierarchyNode again(HIER_CAMERA, scene.list, w.x0, w.x1, w.y0, w.y1);
        EXPECT_EQ(raytrace::randomUniform(), a);
        smallest = std::min(smallest, taken);
        largest = std::max(largest, taken);
    }
    EXPECT_EQ(smallest, 0u);
    EXPECT_EQ(largest, scene.tris.size());  // the whole image takes every object
    objects.clear();
    EXPECT_FALSE(objects.ready());
}

// Raster rectangles are kept in 16 bits where they fit; those that do not (tiny pixels here,
// objects reaching behind the camera in a render) keep theirs whole, so windows anywhere, the
// 16-bit limits included, still take exactly what the list form takes.
TEST(Hierarchy, CollectedCameraObjectsKeepRectanglesBeyondSixteenBits) {
    CameraScene scene(1e-5f);  // rectangles out to tens of thousands of pixels
    RasterView& view = rasterView();
    view.cropX0 = view.cropY0 = -100000;
    view.cropX1 = view.cropY1 = 100000;
    CameraObjects objects;
    objects.collect(scene.list);
    const struct {
        const char* name;
        int32_t x0, x1, y0, y1;
    } WINDOWS[] = {
        {"whole", -100000, 100000, -100000, 100000},     {"middle", 300, 339, 220, 259},
        {"at the top limit", 32767, 40000, -100, 100},   {"below the limit", 20000, 32766, 0, 400},
        {"at the bottom limit", -40000, -32768, 0, 400}, {"far", 50000, 60000, 50000, 60000},
    };
    size_t wide = 0;
    for (const auto& w : WINDOWS) {
        SCOPED_TRACE(w.name);
        const size_t taken = expectTheListTree(scene, objects, w.x0, w.x1, w.y0, w.y1);
        if (w.x0 == 32767 || w.x1 == -32768) {
            wide += taken;
        }
    }
    EXPECT_GT(wide, 0u);  // the scene has rectangles past the 16-bit range
    objects.clear();
}

TEST(Hierarchy, NonFiniteBoundsAreSkippedWithAWarning) {
    testsupport::ErrorRecorder errors;
    Scene scene(5, 3);
    scene.tris[2]->worldBound[1] = INFINITY;
    scene.tris[3]->worldBound[4] = NAN;
    HierarchyNode root(HIER_ALL, scene.list);
    std::vector<GeomObject*> leaves;
    int nodes = 0, maxChildren = 0;
    collect(&root, leaves, nodes, maxChildren);
    EXPECT_EQ(leaves.size(), 3u);
    EXPECT_EQ(errors.count(), 2u) << errors.summary();
    EXPECT_TRUE(errors.has(RIE_RANGE));
}

// Seeded rays up through a Scene's cube from below it.
struct SceneRays {
    unsigned s;
    float next() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    }
    Ray ray() {
        const float o[3] = {next() * 30 - 15, next() * 30 - 15, -20};
        const float d[3] = {next() - 0.5f, next() - 0.5f, 1};
        return makeRay(o, d);
    }
};

// Brute force: every object's hits in [tmin, tmax], sorted.
std::vector<float> bruteHits(const Ray& ray, const Scene& scene) {
    std::vector<float> brute;
    for (auto& t : scene.tris) {
        HitList h = ray.intersectObject(t.get());
        for (ShaderVars* sv = h.head; sv; sv = sv->next) {
            if (sv->distance >= ray.tmin && sv->distance <= ray.tmax) {
                brute.push_back(sv->distance);
            }
        }
        h.clear();
    }
    std::sort(brute.begin(), brute.end());
    return brute;
}

TEST(Hierarchy, TraversalMatchesBruteForce) {
    Scene scene(300, 5);
    raytrace::seedRandom(5234);
    HierarchyNode root(HIER_ALL, scene.list);
    SceneRays rays{12345};
    int hitsSeen = 0;
    for (int k = 0; k < 400; ++k) {
        Ray ray = rays.ray();
        const std::vector<float> brute = bruteHits(ray, scene);
        HitList all = ray.findAllHits(&root);
        std::vector<float> got;
        for (ShaderVars* sv = all.head; sv; sv = sv->next) got.push_back(sv->distance);
        all.clear();
        ASSERT_EQ(got, brute) << "ray " << k;
        Ray nearestRay = ray;
        HitList near = nearestRay.findHits(&root, nullptr);
        if (brute.empty()) {
            EXPECT_EQ(near.count, 0);
            EXPECT_EQ(nearestRay.hitObject, nullptr);
        } else {
            ++hitsSeen;
            ASSERT_GT(near.count, 0);
            EXPECT_EQ(near.head->distance, brute.front());
            EXPECT_EQ(nearestRay.tmax, brute.front());
            EXPECT_EQ(nearestRay.hitObject, near.head->object);
        }
        near.clear();
    }
    EXPECT_GT(hitsSeen, 20);
}

// Sorted distances of a hit list (cleared).
std::vector<float> distancesOf(HitList hits) {
    std::vector<float> d;
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) d.push_back(sv->distance);
    hits.clear();
    std::sort(d.begin(), d.end());
    return d;
}

// Nodes below a root are bare records, while a root is an object: a root inside another tree
// (a hierarchy handed in through the list) and a clone of a tree answer every kind of query as
// the plain tree does, and deleting the outer root gives back every node, nested roots too.
TEST(Hierarchy, NestedRootsAndClonesAnswerAsThePlainTree) {
    Scene scene(300, 5);
    const HierarchyPoolStats before = hierarchyPoolStats();
    std::vector<std::unique_ptr<GeomObject>> cloned;
    const struct {
        const char* name;
        bool nested, clone;
    } CASES[] = {{"plain", false, false}, {"nestedRoot", true, false}, {"clone", false, true}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        raytrace::seedRandom(5234);
        std::unique_ptr<HierarchyNode> root;
        if (c.nested) {
            // the first half under a root of its own, which joins the list before the rest
            GeomObject* rest = scene.tris[150].get();
            scene.tris[149]->next = nullptr;
            auto* inner = new HierarchyNode(HIER_ALL, scene.list);
            ASSERT_GT(inner->nodeMask(), 0u);
            inner->next = rest;
            root = std::make_unique<HierarchyNode>(HIER_ALL, inner);
            scene.tris[149]->next = rest;
            inner->next = nullptr;
            // it is linked through its record, as a node
            bool found = false;
            forEachChildObject(*root, [&](GeomObject* o) { found = found || o == inner; });
            EXPECT_TRUE(found);
        } else {
            root = std::make_unique<HierarchyNode>(HIER_ALL, scene.list);
        }
        if (c.clone) {
            std::unique_ptr<HierarchyNode> original = std::move(root);
            root.reset(static_cast<HierarchyNode*>(original->clone()));
            // the same tree, bound for bound, over copies of the objects
            std::vector<GeomObject*> a, b;
            int nodes = 0, maxChildren = 0;
            collect(original.get(), a, nodes, maxChildren);
            collect(root.get(), b, nodes, maxChildren);
            ASSERT_EQ(a.size(), b.size());
            LeafIndex ia, ib;
            for (size_t i = 0; i < a.size(); ++i) {
                ia[a[i]] = i;
                ib[b[i]] = i;
                EXPECT_NE(a[i], b[i]);
                cloned.emplace_back(b[i]);
            }
            EXPECT_EQ(treeText(*root, root->worldBound, ib),
                      treeText(*original, original->worldBound, ia));
        }
        std::vector<GeomObject*> leaves;
        int nodes = 0, maxChildren = 0;
        collect(root.get(), leaves, nodes, maxChildren);
        EXPECT_EQ(leaves.size(), 300u);  // through the inner root's nodes too

        SceneRays rays{999};
        int hitsSeen = 0;
        for (int k = 0; k < 400; ++k) {
            Ray ray = rays.ray();
            const std::vector<float> brute = bruteHits(ray, scene);
            hitsSeen += brute.empty() ? 0 : 1;
            ASSERT_EQ(distancesOf(ray.findAllHits(root.get())), brute) << "ray " << k;
            ASSERT_EQ(distancesOf(ray.intersectObject(root.get())), brute) << "ray " << k;
            Ray nearest = ray;
            std::vector<float> near = distancesOf(nearest.findHits(root.get(), nullptr));
            ASSERT_EQ(near.empty(), brute.empty()) << "ray " << k;
            if (!brute.empty()) {
                EXPECT_EQ(near.front(), brute.front()) << "ray " << k;
            }
            // a range holding a NaN takes the root's children one by one
            Ray nanRange = ray;
            nanRange.tmax = std::nanf("");
            EXPECT_EQ(nanRange.findAllHits(root.get()).count, 0);
        }
        EXPECT_GT(hitsSeen, 20);
        root.reset();
        EXPECT_EQ(hierarchyPoolStats().outstanding, before.outstanding);
    }
}

// A root of three triangles across the z axis at z = 1, 2, 3.
struct ThreeTriangleRoot {
    static std::vector<std::unique_ptr<Triangle>> make() {
        std::vector<std::unique_ptr<Triangle>> tris;
        for (int i = 1; i <= 3; ++i) {
            const float z = float(i);
            const float v[9] = {-1, -1, z, 2, -1, z, -1, 2, z};
            tris.push_back(std::make_unique<Triangle>(v));
        }
        return tris;
    }
    std::vector<std::unique_ptr<Triangle>> tris = make();
    HierarchyNode root{tris[0].get()};
    ThreeTriangleRoot() {
        root.addChild(tris[1].get());
        root.addChild(tris[2].get());
        root.bound(root.worldBound);
    }
};

// The root's children are box tested once each (the likely hit not at all) and met in the
// range's terms; a range holding a NaN takes nothing.
TEST(Hierarchy, RootChildrenTestedOnceEachWithinTheRange) {
    ThreeTriangleRoot row;
    auto& tris = row.tris;
    HierarchyNode& root = row.root;
    ASSERT_EQ(root.nodeMask(), 0u);
    GeomObject* middle = tris[1].get();  // z = 2
    const float nan = std::nanf("");
    const struct {
        const char* name;
        float tmin, tmax;
        GeomObject* likely;
        uint64_t boxTests;
        int allHits;
        float nearest;  // 0: none
    } CASES[] = {
        {"wholeRange", RAY_TMIN, RAY_TMAX, nullptr, 3, 3, 1},
        {"rangeCutsTheFirst", 1.5f, RAY_TMAX, nullptr, 3, 2, 2},
        {"likelyHitNotTested", RAY_TMIN, RAY_TMAX, middle, 2, 3, 1},
        {"nanTmax", RAY_TMIN, nan, nullptr, 3, 0, 0},
        {"nanTmin", nan, RAY_TMAX, nullptr, 3, 0, 0},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Ray ray = makeRay(0, 0, 0, 0, 0, 1);
        ray.tmin = c.tmin;
        ray.tmax = c.tmax;
        HitList all = ray.findAllHits(&root);
        EXPECT_EQ(all.count, c.allHits);
        all.clear();
        const uint64_t before = rayCounters().boxTests;
        Ray nearest = ray;
        HitList near = nearest.findHits(&root, c.likely);
        EXPECT_EQ(rayCounters().boxTests - before, c.boxTests);
        if (c.nearest == 0) {
            EXPECT_EQ(near.count, 0);
        } else {
            ASSERT_GT(near.count, 0);
            EXPECT_FLOAT_EQ(near.head->distance, c.nearest);
        }
        near.clear();
    }
}

TEST(Hierarchy, IntersectSplicesChildHitsAndKindsFilter) {
    Sphere a(1, -1, 1, 360), b(1, -1, 1, 360);
    a.next = &b;
    HierarchyNode root(HIER_SHADOW, &a);
    EXPECT_EQ(root.childCount(), 2);
    float o[3] = {0, 0, -5}, d[3] = {0, 0, 1};
    Ray ray = makeRay(o, d);
    HitList hits = root.intersect(ray);
    EXPECT_EQ(hits.count, 4);
    hits.clear();
    // a miss of the node's bound gives nothing at all
    float o2[3] = {5, 5, -5};
    Ray miss = makeRay(o2, d);
    EXPECT_EQ(miss.intersectObject(&root).count, 0);
    a.next = nullptr;
}

// A node's children by kind: objects, HierarchyNodes, bare records (with those below them).
struct ChildKinds {
    int objects = 0, roots = 0, bare = 0, bareBelow = 0;
};
ChildKinds childKinds(const HierarchyRecord& n) {
    ChildKinds kinds;
    for (int k = 0; k < n.childCount(); ++k) {
        if (!n.childIsNode(k)) {
            ++kinds.objects;
        } else if (n.childObject(k)) {
            EXPECT_EQ(n.childObject(k), static_cast<GeomObject*>(n.node(k)->owner()));
            ++kinds.roots;
        } else {
            ++kinds.bare;
            const ChildKinds below = childKinds(*n.node(k));
            kinds.bareBelow += 1 + below.bareBelow;
        }
    }
    return kinds;
}

// The objects below a node in child order, a nested root's in its place.
void objectsInOrder(HierarchyRecord& n, std::vector<GeomObject*>& out) {
    forEachChildObject(n, [&](GeomObject* o) {
        if (isNode(o)) {
            objectsInOrder(*static_cast<HierarchyNode*>(o), out);
        } else {
            out.push_back(o);
        }
    });
}

// A hierarchy's own intersect meets the objects in child order, a bare record's in its place
// and a nested root whole (through its own intersect), so hits at one distance come out in
// that order. Of the records only the bare ones are box tested, each once; a NaN tmin lets none
// of them pass.
TEST(Hierarchy, IntersectMeetsChildrenInChildOrderTestingOnlyBareRecords) {
    // coincident triangles across the z axis at z = 1: 12 under a root of their own, 30 beside
    const float v[9] = {-1, -1, 1, 2, -1, 1, -1, 2, 1};
    std::vector<std::unique_ptr<Triangle>> tris;
    for (int i = 0; i < 42; ++i) tris.push_back(std::make_unique<Triangle>(v));
    auto chain = [&](int from, int to) {
        for (int i = from; i < to; ++i) tris[i]->next = i + 1 < to ? tris[i + 1].get() : nullptr;
        return tris[from].get();
    };
    raytrace::seedRandom(77);
    auto* inner = new HierarchyNode(HIER_ALL, chain(0, 12));  // the outer root deletes it
    inner->next = chain(12, 42);
    HierarchyNode root(HIER_ALL, inner);
    inner->next = nullptr;
    for (auto& t : tris) t->next = nullptr;
    const ChildKinds outer = childKinds(root);
    ASSERT_GT(outer.bareBelow, 0);
    ASSERT_GT(childKinds(*inner).bareBelow, 0);
    std::vector<GeomObject*> order;
    objectsInOrder(root, order);
    ASSERT_EQ(order.size(), tris.size());

    Ray ray = makeRay(0, 0, 0, 0, 0, 1);
    uint64_t before = rayCounters().boxTests;
    HitList hits = ray.intersectObject(&root);
    // the two roots' own bounds and every bare record's
    EXPECT_EQ(rayCounters().boxTests - before,
              uint64_t(2 + outer.bareBelow + childKinds(*inner).bareBelow));
    std::vector<GeomObject*> met;
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) {
        EXPECT_EQ(sv->distance, hits.head->distance);
        met.push_back(sv->object);
    }
    hits.clear();
    EXPECT_EQ(met, order);

    // From a NaN: the root's own objects only, its bare records and nested root tested in vain.
    Ray nanFrom = ray;
    nanFrom.tmin = std::nanf("");
    before = rayCounters().boxTests;
    HitList direct = root.intersect(nanFrom);
    EXPECT_EQ(rayCounters().boxTests - before, uint64_t(outer.bare + outer.roots));
    EXPECT_EQ(direct.count, outer.objects);
    direct.clear();
}

// The one seed of the nearest-first traversals: a list's objects or a single root's children
// whose boxes pass, less the skipped one (untested); a range holding a NaN passes them all or
// none, as the caller says, the boxes being tested either way.
TEST(Hierarchy, SeedTakesWhatPassesAndANanRangeAsTheCallerSays) {
    ThreeTriangleRoot row;
    auto& tris = row.tris;
    HierarchyNode& root = row.root;
    tris[0]->next = tris[1].get();
    tris[1]->next = tris[2].get();
    const float nan = std::nanf("");
    const struct {
        const char* name;
        bool list;
        NanRange rule;
        float tmin, tmax;
        bool skipMiddle;
        size_t seeded;
        uint64_t boxTests;
    } CASES[] = {
        {"list", true, NanRange::FAILS, RAY_TMIN, RAY_TMAX, false, 3, 3},
        {"listCutByTheRange", true, NanRange::PASSES, 1.5f, 2.5f, false, 1, 3},
        {"listSkipping", true, NanRange::PASSES, RAY_TMIN, RAY_TMAX, true, 2, 2},
        {"listNanPasses", true, NanRange::PASSES, RAY_TMIN, nan, false, 3, 3},
        {"listNanFails", true, NanRange::FAILS, nan, RAY_TMAX, false, 0, 3},
        {"root", false, NanRange::PASSES, RAY_TMIN, RAY_TMAX, false, 3, 3},
        {"rootCutByTheRange", false, NanRange::FAILS, 1.5f, 2.5f, false, 1, 3},
        {"rootSkipping", false, NanRange::FAILS, RAY_TMIN, RAY_TMAX, true, 2, 2},
        {"rootNanPasses", false, NanRange::PASSES, nan, RAY_TMAX, false, 3, 3},
        {"rootNanFails", false, NanRange::FAILS, RAY_TMIN, nan, true, 0, 2},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        Ray ray = makeRay(0, 0, 0, 0, 0, 1);
        ray.tmin = c.tmin;
        ray.tmax = c.tmax;
        const uint64_t before = rayCounters().boxTests;
        CandidateHeap heap;
        {
            const SlabRay slab(ray);
            seed(heap, slab, ray, c.list ? static_cast<GeomObject*>(tris[0].get()) : &root,
                 c.skipMiddle ? tris[1].get() : nullptr, c.rule);
        }
        EXPECT_EQ(heap.size(), c.seeded);
        EXPECT_EQ(rayCounters().boxTests - before, c.boxTests);
        // nearest first, keyed by where the ray enters each box
        float last = -INFINITY;
        while (!heap.empty()) {
            const Candidate top = heap.pop();
            EXPECT_FALSE(top.entry.isNode());
            EXPECT_GE(top.key, last);
            last = top.key;
        }
    }
    for (auto& t : tris) t->next = nullptr;
}

}  // namespace
}  // namespace pavo::geometry
