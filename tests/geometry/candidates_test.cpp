// The candidate heap must pop in exactly the order of the plain swapping heap the traversal
// rules describe (ties included), at any size; the stack is last in first out.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/candidates.h"

namespace pavo::geometry {
namespace {

// The textbook form: push sifts up by swapping while the parent's key is greater; pop moves
// the last entry to the root and swaps it down with the smaller child (the right one only when
// strictly smaller) while that child is smaller.
class SwappingHeap {
  public:
    void push(HierarchyEntry e, float key) {
        a_.push_back({e, key});
        size_t i = a_.size() - 1;
        while (i > 0 && a_[(i - 1) / 2].key > a_[i].key) {
            std::swap(a_[(i - 1) / 2], a_[i]);
            i = (i - 1) / 2;
        }
    }
    Candidate pop() {
        Candidate top = a_[0];
        a_[0] = a_.back();
        a_.pop_back();
        size_t i = 0;
        for (;;) {
            size_t l = 2 * i + 1, r = l + 1, s = l;
            if (l >= a_.size()) {
                break;
            }
            if (r < a_.size() && a_[r].key < a_[l].key) {
                s = r;
            }
            if (!(a_[s].key < a_[i].key)) {
                break;
            }
            std::swap(a_[s], a_[i]);
            i = s;
        }
        return top;
    }
    bool empty() const { return a_.empty(); }

  private:
    std::vector<Candidate> a_;
};

GeomObject* tag(uintptr_t n) {
    return reinterpret_cast<GeomObject*>(n * 16 + 16);
}

// An entry of tag(n)'s made-up address (never followed), flagged as a node or not.
HierarchyEntry entryTag(uintptr_t n, bool node = false) {
    return HierarchyEntry::ofLink(reinterpret_cast<uintptr_t>(tag(n)) |
                                  (node ? HierarchyEntry::NODE_FLAG : 0));
}

TEST(CandidateHeap, PopsAsTheSwappingHeapWithTiesAndGrowth) {
    // Few distinct keys make many ties; the long runs outgrow the in-object room.
    struct Case {
        int pushes;
        int distinctKeys;
        int popEvery;  // pop after every popEvery pushes (0: only at the end)
    };
    const Case cases[] = {{10, 3, 0}, {300, 4, 3}, {1000, 1000, 0}, {1000, 2, 2}, {5000, 50, 5}};
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushes);
        CandidateHeap heap;
        SwappingHeap ref;
        int popped = 0;
        auto popBoth = [&] {
            ASSERT_FALSE(heap.empty());
            const float top = heap.topKey();
            const Candidate a = heap.pop(), b = ref.pop();
            ASSERT_EQ(top, a.key);
            ASSERT_EQ(a.entry, b.entry) << "pop " << popped;
            ASSERT_EQ(a.key, b.key);
            ++popped;
        };
        for (int i = 0; i < c.pushes; ++i) {
            const float key = float(next() % uint32_t(c.distinctKeys)) * 0.5f;
            heap.push(entryTag(uintptr_t(i)), key);
            ref.push(entryTag(uintptr_t(i)), key);
            if (c.popEvery && i % c.popEvery == 0) {
                popBoth();
            }
        }
        while (!ref.empty()) {
            popBoth();
        }
        EXPECT_TRUE(heap.empty());
        EXPECT_EQ(heap.size(), 0u);
    }
}

TEST(ChildMask, SlotsUpToTheFirstEmptyOneLessTheSkipped) {
    GeomObject* a = tag(1);
    GeomObject* b = tag(2);
    GeomObject* c = tag(3);
    GeomObject* d = tag(4);
    struct Case {
        GeomObject* children[4];
        GeomObject* skip1;
        GeomObject* skip2;
        unsigned want;
    };
    const Case cases[] = {
        {{a, b, c, d}, nullptr, nullptr, 0xf},
        {{a, b, nullptr, nullptr}, nullptr, nullptr, 0x3},
        {{a, nullptr, c, d}, nullptr, nullptr, 0x1},
        {{nullptr, b, c, d}, nullptr, nullptr, 0x0},
        {{a, b, c, d}, b, nullptr, 0xd},
        {{a, b, c, d}, d, a, 0x6},
        {{a, b, c, nullptr}, nullptr, c, 0x3},
        {{a, nullptr, c, d}, c, nullptr, 0x1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(childMask(k.children, k.skip1, k.skip2), k.want);
        EXPECT_EQ(childMaskOf(k.children, 0xf, k.skip1, k.skip2), k.want);
    }
}

// Children that cannot be a skipped object (nodes, when the skipped ones are primitives) are
// left out of the comparison; a full comparison set gives childMask (checked above).
TEST(ChildMask, KnownKindsCompareOnlyTheGivenChildren) {
    GeomObject* const p = tag(5);
    GeomObject* const q = tag(6);
    struct Case {
        GeomObject* children[4];
        unsigned compare;
        const GeomObject* skip[2];
        unsigned want;
    };
    const Case cases[] = {
        {{p, q, p, q}, 0xd, {q, nullptr}, 0x7},
        {{p, q, p, q}, 0x5, {q, nullptr}, 0xf},
        {{p, q, p, q}, 0x9, {q, p}, 0x6},
        {{p, q, p, q}, 0x1, {q, p}, 0xe},
        {{p, q, p, nullptr}, ~0x4u, {nullptr, p}, 0x6},
        {{p, q, nullptr, q}, 0x2, {q, nullptr}, 0x1},
        {{p, q, p, q}, 0x0, {p, q}, 0xf},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(childMaskOf(k.children, k.compare, k.skip[0], k.skip[1]), k.want);
    }
}

TEST(CandidateStack, EntriesKeepTheirNodeFlag) {
    // Entry i is a node when i % 3 == 0. Entries 254 to 257 are written past the count, as a
    // loop keeping the count in a register does, which makes the stack outgrow its room.
    CandidateStack stack;
    for (uintptr_t i = 0; i < 254; ++i) {
        stack.push(entryTag(i, i % 3 == 0));
    }
    size_t n = stack.size();
    HierarchyEntry* data = stack.room(n, 4);
    for (uintptr_t i = 254; i < 258; ++i) {
        data[n++] = entryTag(i, i % 3 == 0);
    }
    stack.setSize(n);
    for (uintptr_t i = 258; i < 600; ++i) {
        stack.push(entryTag(i, i % 3 == 0));
    }
    for (uintptr_t i = 600; i-- > 0;) {
        ASSERT_FALSE(stack.empty());
        const HierarchyEntry e = stack.pop();
        ASSERT_EQ(e, entryTag(i, i % 3 == 0));
        EXPECT_EQ(e.isNode(), i % 3 == 0) << i;
    }
    EXPECT_TRUE(stack.empty());
}

TEST(CandidateStack, LastInFirstOutBeyondItsRoom) {
    CandidateStack stack;
    for (uintptr_t i = 0; i < 700; ++i) {
        stack.push(entryTag(i));
    }
    for (uintptr_t i = 700; i-- > 0;) {
        ASSERT_FALSE(stack.empty());
        ASSERT_EQ(stack.pop(), entryTag(i));
    }
    EXPECT_TRUE(stack.empty());
}

}  // namespace
}  // namespace pavo::geometry
