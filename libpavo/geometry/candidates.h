#pragma once
// Candidate objects of a traversal: the nearest-first heap and the last-in first-out stack,
// and the one loop of node visits (walkToLeaf) that every traversal runs over them. Both keep
// their first entries inside the object (the traversal's stack frame) and move to the heap
// only for unusually deep trees.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "frontend/errors.h"
#include "geometry/hierarchy.h"
#include "geometry/ray.h"

namespace pavo::geometry {

struct Candidate {
    HierarchyEntry entry;
    float key;  // entry distance
};
// The candidates' arrays are made on every trace: nothing in them may need clearing.
static_assert(std::is_trivially_default_constructible_v<Candidate>);

// Bits of the children of a four-way node that a traversal takes: the slots up to the first
// empty one, less those holding skip1 or skip2. Nodes are mostly full, so the loop's branches
// are well predicted.
// (The children are objects or nodes: an array of any pointer type, or anything whose
// children[k] gives child k's pointer, such as HierarchyRecord::children().)
template <class Children>
inline unsigned childMask(const Children& children, const void* skip1, const void* skip2) {
    unsigned bits = 0;
    for (int k = 0; k < 4 && children[k]; ++k) {
        if (children[k] != skip1 && children[k] != skip2) {
            bits |= 1u << k;
        }
    }
    return bits;
}

// Of the children in `bits` (as childMask without skips gives them), those that are not
// skip1 or skip2; only the children in `compare` are compared (a traversal that knows which
// children are nodes compares only the others).
template <class Children>
inline unsigned dropSkipped(unsigned bits, const Children& children, unsigned compare,
                            const void* skip1, const void* skip2) {
    for (unsigned c = bits & compare; c; c &= c - 1) {
        const int k = __builtin_ctz(c);
        if (children[k] == skip1 || children[k] == skip2) {
            bits &= ~(1u << k);
        }
    }
    return bits;
}

// childMask where only the children in `compare` can be skip1 or skip2.
template <class Children>
inline unsigned childMaskOf(const Children& children, unsigned compare, const void* skip1,
                            const void* skip2) {
    return dropSkipped(childMask(children, nullptr, nullptr), children, compare, skip1, skip2);
}

// Growable array with room for LOCAL entries inside the object. Growth is out of line so that
// the inlined pushes stay a compare and a store.
template <typename T, size_t LOCAL>
class InlineArray {
  public:
    InlineArray() = default;
    InlineArray(const InlineArray&) = delete;
    InlineArray& operator=(const InlineArray&) = delete;

  protected:
    // Makes room for `need` entries, keeping the first `keep`.
    void reserve(size_t need, size_t keep) {
        if (need > capacity_) [[unlikely]] {
            grow(need, keep);
        }
    }
    [[gnu::noinline]] void grow(size_t need, size_t keep) {
        size_t cap = capacity_ * 2;
        while (cap < need) {
            cap *= 2;
        }
        std::unique_ptr<T[]> bigger(new T[cap]);
        std::memcpy(bigger.get(), data_, sizeof(T) * keep);
        heap_ = std::move(bigger);
        data_ = heap_.get();
        capacity_ = cap;
    }

    T local_[LOCAL];
    std::unique_ptr<T[]> heap_;
    T* data_ = local_;
    size_t capacity_ = LOCAL;
};

// Binary min-heap (1-based) on entry distance. Sifting moves a hole instead of swapping, which
// gives the same arrangement as the swapping form: a new entry rises while its parent's key is
// greater; the last entry refills the root and sinks toward the smaller child (the right one
// only when strictly smaller) while that child's key is smaller than its own.
class CandidateHeap : public InlineArray<Candidate, 128> {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    float topKey() const { return data_[1].key; }

    void push(HierarchyEntry entry, float key) {
        entry.prefetch();
        // 1-based: index size_ + 1 needs size_ + 2 entries
        reserve(size_ + 2, size_ + 1);
        size_t i = ++size_;
        while (i > 1 && data_[i / 2].key > key) {
            data_[i] = data_[i / 2];
            i /= 2;
        }
        data_[i] = {entry, key};
    }
    // The children of a node in `pass`, in child order, with their entry distances.
    void pushChildren(const HierarchyRecord* node, unsigned pass, const float nearDist[4]) {
        for (int k = 0; pass; ++k, pass >>= 1) {
            if (pass & 1) {
                push(node->entry(k), nearDist[k]);
            }
        }
    }

    Candidate pop() {
        PAVO_ASSERT(size_ > 0);
        const Candidate top = data_[1];
        const Candidate last = data_[size_--];
        size_t i = 1;
        for (;;) {
            size_t child = 2 * i;
            if (child > size_) {
                break;
            }
            if (child + 1 <= size_ && data_[child + 1].key < data_[child].key) {
                ++child;
            }
            if (!(data_[child].key < last.key)) {
                break;
            }
            data_[i] = data_[child];
            i = child;
        }
        if (size_ > 0) {
            data_[i] = last;
        }
        return top;
    }

  private:
    size_t size_ = 0;
};

// Last-in first-out candidates (order does not matter to shadows): entries only, no keys.
// Growth is out of line so that the inlined push stays a compare and a store.
class CandidateStack : public InlineArray<HierarchyEntry, 256> {
  public:
    bool empty() const { return size_ == 0; }
    void push(HierarchyEntry entry) {
        entry.prefetch();
        room(size_, 1);
        data_[size_++] = entry;
    }
    // The last entry pushed.
    HierarchyEntry pop() {
        PAVO_ASSERT(size_ > 0);
        return data_[--size_];
    }

    // For loops that keep the count in a register: the entries, with room for `extra` more
    // past `count` (the array may move), and the count given back after writing them.
    size_t size() const { return size_; }
    HierarchyEntry* room(size_t count, size_t extra) {
        if (count + extra > capacity_) [[unlikely]] {
            size_ = count;
            grow(count + extra, count);
        }
        return data_;
    }
    // Entries the array holds without growing.
    size_t capacity() const { return capacity_; }
    void setSize(size_t count) {
        PAVO_ASSERT(count <= capacity_);
        size_ = count;
    }

  private:
    size_t size_ = 0;
};

// Object-space copies of a ray, kept while consecutive primitives share a transformation.
// Only the placement (origin, direction, distance scale) depends on the transformation: the
// rest of the copy is the world ray's, with the range and the reuse flag reset, whatever the
// object. Of the fields tracing changes on the world ray meanwhile (results, alpha, the range)
// no intersection reads any but the range, which the copy resets anyway, so the rest is
// copied once and a new transformation only places the copy anew.
class LocalRays {
  public:
    explicit LocalRays(const Ray& world) : world_(world) {}
    LocalRays(const LocalRays&) = delete;
    LocalRays& operator=(const LocalRays&) = delete;
    // The whole copy, for the object's intersect (the world ray for an object that is not a
    // primitive).
    const Ray& forObject(GeomObject* object) {
        if (!isPrimitiveType(object->type)) {
            valid_ = false;
            return world_;
        }
        const frontend::Transformation* tr = static_cast<Gprim*>(object)->objectToWorld;
        if (!whole_) {
            world_.toObjectSpace(tr, local_.ray, &translated_);
            whole_ = true;
        } else if (!valid_ || tr != transform_) {
            world_.placeInSpace(tr, local_.ray, &translated_);
        }
        transform_ = tr;
        valid_ = true;
        return local_.ray;
    }
    // A copy of which only the placement need be set (for hitDistances, which reads no more);
    // the object must be a primitive.
    const Ray& placedFor(GeomObject* object) {
        PAVO_ASSERT(isPrimitiveType(object->type));
        const frontend::Transformation* tr = static_cast<Gprim*>(object)->objectToWorld;
        if (!valid_ || tr != transform_) {
            world_.placeInSpace(tr, local_.ray, &translated_);
            transform_ = tr;
            valid_ = true;
        }
        return local_.ray;
    }

  private:
    // Left unset until the first copy is made into it (a shadow ray that meets nothing but
    // nodes needs none).
    union Storage {
        Storage() {}
        Ray ray;
    };
    const Ray& world_;
    Storage local_;
    // The direction through translations, worked out once for the copies.
    TranslatedDirection translated_;
    const frontend::Transformation* transform_ = nullptr;
    bool valid_ = false;  // placed for transform_
    bool whole_ = false;  // the fields besides the placement copied
};

// A primitive marked for it is skipped when its object-space ray misses its local bound.
inline bool localBoundFails(GeomObject* o, const Ray& local) {
    return isPrimitiveType(o->type) && (o->flags & TEST_LOCAL_BOUND) &&
           !local.hitsBoxAhead(static_cast<Gprim*>(o)->localBound);
}

// Pushes, in child order, the children of a node (but `skip`, untested) whose bounds pass the
// box test with far >= tmin and near <= tmax. They are tested together on the bounds kept in
// the node (copies of their world bounds), so that the children themselves are only touched
// when they are taken. (A range holding a NaN would let boxes pass: the collectors test such a
// root's children one by one instead.)
inline void pushChildren(CandidateHeap& heap, const SlabRay& slab, float tmin, float tmax,
                         const HierarchyRecord* node, const void* skip) {
    const unsigned present = dropSkipped(node->presentMask(), node->children(), 15u, skip, nullptr);
    float nearDist[4];
    heap.pushChildren(node, slab.hitsFour(node->childSlabs, present, tmin, tmax, nearDist),
                      nearDist);
}

// How a seed compares the boxes' distances with a range holding a NaN.
enum class NanRange {
    PASSES,  // as the lane tests do: a box is left out only where a comparison puts it outside
    FAILS,   // as plain comparisons do: none holds, so nothing is seeded
};

// seed's work for a range holding a NaN under NanRange::FAILS: nothing passes, but the boxes
// are tested (and counted) all the same, a root's children one by one on their own bounds.
void testUnseeded(const SlabRay& slab, GeomObject* root, GeomObject* skip);

// Seeds the heap for a traversal of `root`: a list's objects, or the children of a single
// hierarchy root (tested four at once on the bounds it keeps, as inner nodes are), whose boxes
// pass the test with far >= tmin and near <= tmax, each keyed by its entry distance. `skip`
// (a list's object or a root's child) is left out untested.
inline void seed(CandidateHeap& heap, const SlabRay& slab, const Ray& ray, GeomObject* root,
                 GeomObject* skip, NanRange nan) {
    if (!root) {
        return;
    }
    if (nan == NanRange::FAILS && !(ray.tmin == ray.tmin && ray.tmax == ray.tmax)) {
        testUnseeded(slab, root, skip);
        return;
    }
    if (isNode(root) && !root->next) {
        pushChildren(heap, slab, ray.tmin, ray.tmax, static_cast<HierarchyNode*>(root),
                     hierarchyLink(skip));
        return;
    }
    float nearDist, farDist;
    for (GeomObject* o = root; o; o = o->next) {
        if (o != skip && slab.hitsAcross(o->worldBound, &nearDist, &farDist) &&
            !(farDist < ray.tmin || nearDist > ray.tmax)) {
            heap.push(HierarchyEntry::ofObject(o), nearDist);
        }
    }
}

// The walks. A walk holds the candidates and says what its traversal does with them:
//   ready()           whether there is an entry to take (the heap: and not beyond the limit),
//                     asked before the walk's call;
//   start()           once, when the walk's loop begins;
// and the one loop below (walkNodes) calls, for each entry:
//   more()            whether there is one to take (ready() as the loop keeps it);
//   take()            the next one;
//   skipped(e)        whether it is dropped untested when taken;
//   tested(node)      which of a node's children are tested;
//   push(node, pass, nearDist)   the children that passed (KEYED: with entry distances);
//   finish()          once, when the loop ends.
// They are plain inline members of small structs, so every walk compiles into a loop of its
// own with nothing of the others in it.

// Nearest first: takes while the nearest does not lie beyond `limit`.
struct HeapWalk {
    static constexpr bool KEYED = true;
    CandidateHeap& heap;
    float limit;

    bool ready() const { return !heap.empty() && !(heap.topKey() > limit); }
    void start() {}
    bool more() const { return ready(); }
    HierarchyEntry take() { return heap.pop().entry; }
    static bool skipped(HierarchyEntry) { return false; }
    static unsigned tested(const HierarchyRecord* node) { return node->presentMask(); }
    void push(const HierarchyRecord* node, unsigned pass, const float nearDist[4]) {
        heap.pushChildren(node, pass, nearDist);
    }
    void finish() {}
};

// Last in, first out, with the entries from base to top (past the last) in registers: a visit
// pushes at most four, for which there is room while top is not past roomy.
struct StackWalk {
    static constexpr bool KEYED = false;
    CandidateStack& stack;
    HierarchyEntry* base = nullptr;
    HierarchyEntry* top = nullptr;
    HierarchyEntry* roomy = nullptr;

    explicit StackWalk(CandidateStack& s) : stack(s) {}
    bool ready() const { return !stack.empty(); }
    void start() {
        base = stack.room(stack.size(), 0);
        top = base + stack.size();
        roomy = base + (stack.capacity() - 4);
    }
    bool more() const { return top != base; }
    HierarchyEntry take() { return *--top; }
    static bool skipped(HierarchyEntry) { return false; }
    static unsigned tested(const HierarchyRecord* node) { return node->presentMask(); }
    void push(const HierarchyRecord* node, unsigned pass, const float*) {
        if (!pass) {
            return;
        }
        if (top > roomy) [[unlikely]] {
            const size_t n = size_t(top - base);
            base = stack.room(n, 4);
            top = base + n;
            roomy = base + (stack.capacity() - 4);
        }
        PAVO_ASSERT(top + 4 <= base + stack.capacity());
        // Measured: a loop over the set bits (lowest first, by count of trailing zeros) takes
        // fewer instructions but 5-10% more time for the frame; leaving out the prefetch takes
        // about 1% more.
        for (int k = 0; pass; ++k, pass >>= 1) {
            if (pass & 1) {
                const HierarchyEntry entry = node->entry(k);
                entry.prefetch();
                *top++ = entry;
            }
        }
    }
    void finish() { stack.setSize(size_t(top - base)); }
};

// The node visits of a traversal in one loop: takes entries, tests the children of each node
// taken (in the node's own bounds, range tmin to tmax, which stays fixed within a walk) and
// pushes those that pass, until an object that is not a node comes off (returned) or the walk
// has nothing more to take (none). PARALLEL is the ray's anyParallel() and FOLDED
// SlabRay::foldsRange(tmin, tmax), so that the loop holds no test of either. Everything on
// the candidates has passed its box test, so a node taken off is not tested again.
// The box-test counts stay in a local until the loop ends, keeping global stores out of it.
template <class Walk, bool PARALLEL, bool FOLDED>
[[gnu::always_inline]] inline HierarchyEntry walkNodes(Walk& walk, const SlabRay& slab, float tmin,
                                                       float tmax) {
    const SlabRay::FourRange range = SlabRay::fourRange(tmin, tmax);
    uint64_t counts = 0;
    HierarchyEntry leaf = HierarchyEntry::none();
    while (walk.more()) {
        const HierarchyEntry e = walk.take();
        if (walk.skipped(e)) {
            continue;
        }
        if (!e.isNode()) {
            leaf = e;
            break;
        }
        const HierarchyRecord* node = e.node();
        const unsigned tested = walk.tested(node);
        PAVO_ASSERT((tested & ~node->presentMask()) == 0);
        float nearDist[4];
        unsigned pass;
        if constexpr (Walk::KEYED) {
            pass =
                slab.passFour<PARALLEL, FOLDED>(node->childSlabs, tested, range, counts, nearDist);
        } else {
            pass = slab.passFour<PARALLEL, FOLDED>(node->childSlabs, tested, range, counts);
        }
        walk.push(node, pass, nearDist);
    }
    walk.finish();
    slab.addFourCounts(counts);
    return leaf;
}

// walkNodes with the ray's two flags decided once, outside the loop: four loops, one per
// case. Out of line, so that a traversal that ends without it (see nextLeaf) pays no call.
template <class Walk>
[[gnu::noinline]] HierarchyEntry walkToLeaf(const Walk& given, const SlabRay& slab, float tmin,
                                            float tmax) {
    // A copy of its own, so that the walk's fields live in registers.
    Walk walk = given;
    walk.start();
    if (!SlabRay::foldsRange(tmin, tmax)) [[unlikely]] {
        return slab.anyParallel() ? walkNodes<Walk, true, false>(walk, slab, tmin, tmax)
                                  : walkNodes<Walk, false, false>(walk, slab, tmin, tmax);
    }
    return slab.anyParallel() ? walkNodes<Walk, true, true>(walk, slab, tmin, tmax)
                              : walkNodes<Walk, false, true>(walk, slab, tmin, tmax);
}

// The next leaf of a traversal (see walkNodes), or none. A traversal often ends with nothing
// left to take: that answer needs no call.
template <class Walk>
inline HierarchyEntry nextLeaf(const Walk& walk, const SlabRay& slab, float tmin, float tmax) {
    if (!walk.ready()) {
        return HierarchyEntry::none();
    }
    return walkToLeaf(walk, slab, tmin, tmax);
}

}  // namespace pavo::geometry
