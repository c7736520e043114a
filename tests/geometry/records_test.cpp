// Primitive records: the pool triangles come from, and the side record that holds what few
// primitives carry (radiosity stores, reflection cache, diced grid).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "geometry/dice.h"
#include "geometry/object.h"
#include "geometry/polygon.h"
#include "geometry/record_pool.h"
#include "geometry/triangle.h"

namespace pavo::geometry {
namespace {

const float TRI[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};

TEST(RecordPool, FreedRecordsComeBackFirstAndFreshOnesNeverOverlap) {
    using Pool = RecordPool<40, 8>;
    static auto* pool = new Pool;  // pools are never destroyed
    // every small block, one whole big block and a few records of the next
    const size_t perBig = Pool::BIG_BLOCK_BYTES / 40;
    const size_t count = Pool::SMALL_BLOCKS * Pool::PER_BLOCK + perBig + 5;
    std::vector<char*> records;
    for (size_t i = 0; i < count; ++i) {
        auto* p = static_cast<char*>(pool->take());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        std::memset(p, int(i & 0x7f), 40);
        records.push_back(p);
    }
    EXPECT_EQ(pool->live(), int64_t(count));
    EXPECT_EQ(pool->heldBytes(), Pool::SMALL_BLOCKS * Pool::BLOCK_BYTES + 2 * Pool::BIG_BLOCK_BYTES);
    // distinct, non-overlapping records that kept what was written into them
    std::set<char*> sorted(records.begin(), records.end());
    ASSERT_EQ(sorted.size(), count);
    for (auto it = sorted.begin(); std::next(it) != sorted.end(); ++it) {
        EXPECT_GE(*std::next(it) - *it, 40);
    }
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i][39], char(i & 0x7f));
    }
    // the last freed is handed out first; no new block is taken while records are free
    const size_t held = pool->heldBytes();
    pool->give(records[7]);
    pool->give(records[3]);
    pool->give(nullptr);
    EXPECT_EQ(pool->live(), int64_t(count - 2));
    EXPECT_EQ(pool->take(), records[3]);
    EXPECT_EQ(pool->take(), records[7]);
    EXPECT_EQ(pool->heldBytes(), held);
    for (char* p : records) pool->give(p);
    EXPECT_EQ(pool->live(), 0);
}

TEST(Triangle, RecordsAreReusedAndCountedByTheirSize) {
    GeometryStats& st = geometryStats();
    const int64_t before = st.currentBytes;
    auto* a = new Triangle(TRI);
    EXPECT_EQ(st.currentBytes - before, int64_t(sizeof(Triangle)));
    void* where = a;
    delete a;
    EXPECT_EQ(st.currentBytes, before);
    auto* b = new Triangle(TRI);
    EXPECT_EQ(static_cast<void*>(b), where);
    std::unique_ptr<GeomObject> copy(b->clone());
    EXPECT_NE(static_cast<void*>(copy.get()), where);
    EXPECT_EQ(st.currentBytes - before, 2 * int64_t(sizeof(Triangle)));
    delete b;
    copy.reset();
    EXPECT_EQ(st.currentBytes, before);
}

std::unique_ptr<float[]> square() {
    const float v[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::unique_ptr<float[]> out(new float[12]);
    std::copy(v, v + 12, out.get());
    return out;
}

// Quadrilaterals share a pool; general polygons, a larger class inheriting its operators,
// go to the global allocator both ways.
TEST(Polygon, RecordsArePooledButGeneralPolygonsAreNot) {
    auto* a = new Polygon(4, square());
    void* where = a;
    delete a;
    auto* g = new GeneralPolygon({4}, square());
    EXPECT_NE(static_cast<void*>(g), where);
    auto* b = new Polygon(4, square());
    EXPECT_EQ(static_cast<void*>(b), where);
    std::unique_ptr<GeomObject> gc(g->clone());  // of the larger class too
    ASSERT_NE(gc, nullptr);
    EXPECT_NE(static_cast<void*>(gc.get()), where);
    delete g;
    delete b;
}

struct ReleaseLog {
    static inline std::vector<const Gprim*> released;
    static inline std::vector<void*> seen;
    static void hook(Gprim* prim) {
        released.push_back(prim);
        seen.push_back(prim->radiosityPatches());
        seen.push_back(prim->meshVertices());
        seen.push_back(prim->reflectionCache());
        // as the radiosity code does: it owns these and clears them
        prim->extras().radiosityPatches = nullptr;
        prim->extras().meshVertices = nullptr;
        prim->extras().reflectionCache = nullptr;
    }
};

class SideRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = geometryHooks().releaseRadiosity;
        geometryHooks().releaseRadiosity = ReleaseLog::hook;
        ReleaseLog::released.clear();
        ReleaseLog::seen.clear();
    }
    void TearDown() override { geometryHooks().releaseRadiosity = saved_; }

  private:
    void (*saved_)(Gprim*) = nullptr;
};

TEST_F(SideRecords, AbsentUntilAskedForAndNeverCopied) {
    Triangle t(TRI);
    EXPECT_EQ(t.radiosityPatches(), nullptr);
    EXPECT_EQ(t.meshVertices(), nullptr);
    EXPECT_EQ(t.reflectionCache(), nullptr);
    EXPECT_EQ(t.dicedGrid(), nullptr);
    int patches = 0, vertices = 0, cache = 0;
    t.extras().radiosityPatches = &patches;
    t.extras().meshVertices = &vertices;
    t.extras().reflectionCache = &cache;
    EXPECT_EQ(t.radiosityPatches(), &patches);
    EXPECT_EQ(t.meshVertices(), &vertices);
    EXPECT_EQ(t.reflectionCache(), &cache);
    EXPECT_EQ(&t.extras(), &t.extras());
    // each copy meshes itself: a clone starts with none
    std::unique_ptr<GeomObject> c(t.clone());
    auto* copy = static_cast<Gprim*>(c.get());
    EXPECT_EQ(copy->radiosityPatches(), nullptr);
    EXPECT_EQ(copy->meshVertices(), nullptr);
    EXPECT_EQ(copy->reflectionCache(), nullptr);
    EXPECT_EQ(copy->dicedGrid(), nullptr);
    EXPECT_EQ(copy->creationTransform(), copy->objectToWorld);
    c.reset();
    EXPECT_TRUE(ReleaseLog::released.empty());  // the copy had nothing to release
    t.extras() = GprimExtras{};
}

TEST_F(SideRecords, ReleasedWithThePrimitiveAndNotInheritedByTheNext) {
    int patches = 0, cache = 0;
    auto* a = new Triangle(TRI);
    a->extras().radiosityPatches = &patches;
    a->extras().reflectionCache = &cache;
    delete a;
    ASSERT_EQ(ReleaseLog::released.size(), 1u);
    EXPECT_EQ(ReleaseLog::released[0], a);
    EXPECT_EQ(ReleaseLog::seen, (std::vector<void*>{&patches, nullptr, &cache}));

    // a primitive whose side record holds only a grid is not handed to the radiosity code; its
    // grid goes with it
    auto* b = new Triangle(TRI);
    b->extras().dicedGrid = new DicedGrid();
    delete b;
    EXPECT_EQ(ReleaseLog::released.size(), 1u);

    // side records freed above are handed out again empty
    std::vector<std::unique_ptr<Triangle>> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(std::make_unique<Triangle>(TRI));
        GprimExtras& x = more.back()->extras();
        EXPECT_EQ(x.radiosityPatches, nullptr);
        EXPECT_EQ(x.meshVertices, nullptr);
        EXPECT_EQ(x.reflectionCache, nullptr);
        EXPECT_EQ(x.dicedGrid, nullptr);
    }
}

}  // namespace
}  // namespace pavo::geometry
