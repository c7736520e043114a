/*
 * Checks the hit record list and the per-hit shading record. HitList has to keep head, tail and
 * count consistent through append, sort, splice and clear, and clear hands records to a free list
 * that newShaderVars draws from last in first out. makeHit takes a record from that pool and sets
 * its distance. distances reads a list in link order, and expectInvariant walks the links to check
 * the bookkeeping. The tests hand their records back through clear or free, so the free list
 * length one test reads is not thrown off by another.
 */
#include "geometry/shadervars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace pavo::geometry {
namespace {

// Draws a record from the pool and sets its distance; list tests need no object.
ShaderVars* makeHit(float distance) {
    ShaderVars* sv = newShaderVars();
    sv->init(nullptr, distance, 0.0f);
    return sv;
}

std::vector<float> distances(const HitList& list) {
    std::vector<float> out;
    for (ShaderVars* sv = list.head; sv; sv = sv->next) {
        out.push_back(sv->distance);
    }
    return out;
}

// Walks the links and checks that count and tail agree with them and that a null head goes with a
// zero count.
void expectInvariant(const HitList& list) {
    int32_t n = 0;
    ShaderVars* last = nullptr;
    for (ShaderVars* sv = list.head; sv; sv = sv->next) {
        ++n;
        last = sv;
    }
    EXPECT_EQ(n, list.count);
    EXPECT_EQ(last, list.tail);
    EXPECT_EQ(list.head == nullptr, list.count == 0);
}

TEST(HitList, AppendToEmptyMakesHeadAndTail) {
    HitList list;
    ShaderVars* sv = makeHit(1);
    sv->next = sv;  // stale link from an earlier life must not survive
    // append returns the count after adding and clears the record's next link.
    EXPECT_EQ(list.append(sv), 1);
    EXPECT_EQ(list.head, sv);
    EXPECT_EQ(list.tail, sv);
    EXPECT_EQ(sv->next, nullptr);
    // A null record is ignored: the count stays 1.
    EXPECT_EQ(list.append(nullptr), 1);
    list.clear();
}

TEST(HitList, SortIsStableAndHandlesShortLists) {
    const struct {
        const char* name;
        std::vector<float> in;
        std::vector<float> out;
    } CASES[] = {
        {"empty", {}, {}},
        {"one", {3}, {3}},
        {"pairInOrder", {1, 2}, {1, 2}},
        {"pairReversed", {2, -1}, {-1, 2}},
        {"pairEqual", {4, 4}, {4, 4}},
        {"reversed", {3, 2, 1}, {1, 2, 3}},
        {"negative", {0.5f, -2, 7, -1}, {-2, -1, 0.5f, 7}},
        {"equal", {2, 1, 2, 1}, {1, 1, 2, 2}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        HitList list;
        std::vector<ShaderVars*> made;
        for (float d : c.in) {
            made.push_back(makeHit(d));
            list.append(made.back());
        }
        list.sortByDistance();
        EXPECT_EQ(distances(list), c.out);
        expectInvariant(list);
        // With two equal distances the head must still be the first record made.
        if (c.in.size() == 2 && c.in[0] == c.in[1]) {
            // an equal pair keeps its order
            EXPECT_EQ(list.head, made[0]);
            EXPECT_EQ(list.tail, made[1]);
        }
        if (c.in.size() == 4 && c.in[0] == 2) {
            // equal keys keep list order: made[1] before made[3], made[0] before made[2]
            EXPECT_EQ(list.head, made[1]);
            EXPECT_EQ(list.head->next, made[3]);
            EXPECT_EQ(list.tail, made[2]);
        }
        list.clear();
    }
}

TEST(HitList, SortsListsLongerThanTheStackBuffer) {
    HitList list;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        // 7919 shares no factor with 1000, so (i * 7919) % 1000 visits each value 0..999 once: i =
        // 1 gives 919, i = 2 gives 838.
        list.append(makeHit(static_cast<float>((i * 7919) % n)));
    }
    list.sortByDistance();
    std::vector<float> d = distances(list);
    ASSERT_EQ(d.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(d[i], static_cast<float>(i));
    }
    expectInvariant(list);
    list.clear();
}

TEST(HitList, SpliceMatchesAppendingOneByOne) {
    const struct {
        const char* name;
        std::vector<float> a, b;
    } CASES[] = {
        {"emptyIntoFull", {1, 2}, {}},
        {"fullIntoEmpty", {}, {3, 4}},
        {"fullIntoFull", {1}, {5, 6}},
        {"bothEmpty", {}, {}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        HitList a, b;
        for (float d : c.a) a.append(makeHit(d));
        for (float d : c.b) b.append(makeHit(d));
        // splice moves b's records to the end of a and leaves b empty, which the checks on b
        // confirm.
        a.splice(b);
        std::vector<float> expect = c.a;
        expect.insert(expect.end(), c.b.begin(), c.b.end());
        EXPECT_EQ(distances(a), expect);
        expectInvariant(a);
        EXPECT_EQ(b.count, 0);
        EXPECT_EQ(b.head, nullptr);
        EXPECT_EQ(b.tail, nullptr);
        a.clear();
    }
}

TEST(HitList, ClearFeedsTheFreeListLastInFirstOut) {
    HitList list;
    ShaderVars* last = nullptr;
    for (int i = 0; i < 5; ++i) {
        last = makeHit(static_cast<float>(i));
        list.append(last);
    }
    size_t before = hitFreeListLength();
    list.clear();
    // clear puts all five records on the free list.
    EXPECT_EQ(hitFreeListLength(), before + 5);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.head, nullptr);
    // The tail, cleared last, is the first record newShaderVars hands out again.
    EXPECT_EQ(newShaderVars(), last);
    EXPECT_EQ(hitFreeListLength(), before + 4);
    // Handed back, so the free list regains the length it had before the test.
    last->free();
}

TEST(ShaderVars, InitSetsHitFieldsAndClearsFlags) {
    ShaderVars* sv = newShaderVars();
    // Flags set beforehand, so the checks below show init resetting them.
    sv->completed = 1;
    sv->skipLastObject = 1;
    sv->rayKind = RAY_KIND_TRANSMISSION;
    sv->colorFromRay = 1;
    auto* obj = reinterpret_cast<GeomObject*>(sv);  // any address will do
    sv->init(obj, 4.5f, 0.25f);
    EXPECT_EQ(sv->object, obj);
    EXPECT_EQ(sv->distance, 4.5f);
    EXPECT_EQ(sv->time, 0.25f);
    EXPECT_EQ(sv->completed, 0);
    EXPECT_EQ(sv->skipLastObject, 0);
    EXPECT_EQ(sv->rayKind, RAY_KIND_COLOR);
    EXPECT_EQ(sv->colorFromRay, 0);
    EXPECT_EQ(sv->gridCell, nullptr);
    EXPECT_EQ(sv->gstate, nullptr);
    EXPECT_EQ(sv->shaderSpace, nullptr);
    ShaderVars* copy = newShaderVars();
    // copyFrom carries distance and object over to another record.
    copy->copyFrom(*sv);
    EXPECT_EQ(copy->distance, 4.5f);
    EXPECT_EQ(copy->object, obj);
    copy->free();
    sv->free();
}

TEST(PerpendicularFrame, KnownAxesAndFallback) {
    const float r = 1.0f / std::sqrt(2.0f);
    float a[3], b[3];
    const float z[3] = {0, 0, 1};
    // For the z axis the frame is a = (r, -r, 0) and b = (-r, -r, 0), with r = 1/sqrt(2).
    perpendicularFrame(z, a, b);
    EXPECT_NEAR(a[0], r, 1e-6);
    EXPECT_NEAR(a[1], -r, 1e-6);
    EXPECT_NEAR(a[2], 0, 1e-6);
    EXPECT_NEAR(b[0], -r, 1e-6);
    EXPECT_NEAR(b[1], -r, 1e-6);
    EXPECT_NEAR(b[2], 0, 1e-6);

    // Along (1,1,1) the frame still spans the plane perpendicular to d.
    const float dirs[][3] = {{1, 1, 1}, {-2, -2, -2}, {0.577f, 0.577f, 0.5771f}, {1, 0, 0}};
    // The directions need not be unit length, so the dot products are divided by the length of d;
    // b need only be clearly non-zero, not unit.
    for (const auto& d : dirs) {
        perpendicularFrame(d, a, b);
        float dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(a[0] * a[0] + a[1] * a[1] + a[2] * a[2], 1, 1e-5);
        EXPECT_NEAR((a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / dl, 0, 1e-5);
        EXPECT_NEAR((b[0] * d[0] + b[1] * d[1] + b[2] * d[2]) / dl, 0, 1e-5);
        EXPECT_NEAR(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 0, 1e-5);
        EXPECT_GT(b[0] * b[0] + b[1] * b[1] + b[2] * b[2], 0.5f);
    }
}

TEST(PrintPoint, Format) {
    std::ostringstream os;
    const float p[3] = {1, -2.5f, 1e+38f};
    printPoint(os, p);
    // Brackets with spaces inside, in the stream's default float format, so 1e38 prints as 1e+38.
    EXPECT_EQ(os.str(), "[ 1 -2.5 1e+38 ]");
}

}  // namespace
}  // namespace pavo::geometry
