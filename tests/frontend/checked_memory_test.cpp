/*
 * Checks the checked-allocation layer. checkedAlloc and checkedAllocArray return null and report
 * an error for non-positive or overflowing sizes, and checkedFree treats null as an internal
 * error. RecordPool hands out fixed-size records from blocks, reuses the last released record
 * first, and keeps requested, outstanding and peak counters. MatrixPool frees its matrix slots by
 * nesting scope. ErrorRecorder captures the reports made while it lives, so each test can check
 * code, severity and message; tests that force allocation failure build only with the test hooks.
 */
#include "frontend/checked_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "frontend/errors.h"
#include "frontend/vecmath.h"
#include "support/error_recorder.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;

namespace {

TEST(CheckedAlloc, RefusesSizesThatAreNotPositive) {
    // Zero, -1 and the most negative value each give one RIE_RANGE error and null.
    for (int64_t size : {int64_t(0), int64_t(-1), INT64_MIN}) {
        ErrorRecorder rec;
        EXPECT_EQ(checkedAlloc(size), nullptr) << size;
        ASSERT_EQ(rec.count(), 1u) << size;
        EXPECT_EQ(rec.errors()[0].code, RIE_RANGE);
        EXPECT_EQ(rec.errors()[0].severity, RIE_ERROR);
    }
}

TEST(CheckedAlloc, ArraySizesAreCheckedForOverflow) {
    int64_t out = 0;
    // 2^20 times 2^20 is 2^40 and fits. (INT64_MAX / 2) times 3 overflows, and a negative factor
    // is refused. INT64_MAX + 1 overflows as well.
    EXPECT_TRUE(checkedMultiply(1 << 20, 1 << 20, &out));
    EXPECT_EQ(out, int64_t(1) << 40);
    EXPECT_FALSE(checkedMultiply(INT64_MAX / 2, 3, &out));
    EXPECT_FALSE(checkedMultiply(-1, 3, &out));
    EXPECT_FALSE(checkedAdd(INT64_MAX, 1, &out));
    ErrorRecorder rec;
    // (INT64_MAX / 2) times 16 overflows, which is reported as RIE_LIMIT rather than RIE_RANGE.
    EXPECT_EQ(checkedAllocArray(INT64_MAX / 2, 16), nullptr);
    EXPECT_TRUE(rec.has(RIE_LIMIT));
    void* p = checkedAllocArray(10, 4);
    ASSERT_NE(p, nullptr);
    checkedFree(p);
}

#ifdef PAVO_TEST_HOOKS
TEST(CheckedAlloc, ExhaustionIsReportedAsSevere) {
    ErrorRecorder rec;
    // With this setting, the first allocation below still succeeds and the second one fails.
    failAllocationAfter(2);
    void* first = checkedAlloc(8);
    ::testing::internal::CaptureStderr();
    void* second = checkedAlloc(1234);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // The size of the failed request is printed to stderr before the severe report.
    EXPECT_EQ(err, "Request for 1234 bytes\n");
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.errors()[0].code, RIE_NOMEM);
    EXPECT_EQ(rec.errors()[0].severity, RIE_SEVERE);
    EXPECT_EQ(rec.errors()[0].message, "out of core memory");
    checkedFree(first);
}

TEST(RecordPool, ExhaustionIsReported) {
    RecordPool pool(48, 4, "No memory for tests");
    ErrorRecorder rec;
    pool.failNextBlock();
    EXPECT_THROW(pool.allocate(), std::bad_alloc);
    EXPECT_TRUE(rec.has(RIE_NOMEM, "No memory for tests"));
    // A record whose block could not be obtained is not counted as requested.
    EXPECT_EQ(pool.counters().requested, 0);
}
#endif

TEST(CheckedFreeDeathTest, NullIsAnInternalError) {
    EXPECT_DEATH(
        {
            resetErrorState();
            checkedFree(nullptr);
        },
        "Assertion failed in checked_memory, line");
}

TEST(RecordPool, CountersAndReuse) {
    // The fourth allocation needs a second block, so each block here holds three records.
    RecordPool pool(40, 3, "No memory for tests");
    void* a = pool.allocate();
    void* b = pool.allocate();
    void* c = pool.allocate();
    void* d = pool.allocate();  // second block
    EXPECT_EQ(pool.counters().requested, 4);
    EXPECT_EQ(pool.counters().outstanding, 4);
    pool.release(b);
    pool.release(c);
    EXPECT_EQ(pool.counters().outstanding, 2);
    // peak keeps the high mark of 4 after two releases.
    EXPECT_EQ(pool.counters().peak, 4);
    void* e = pool.allocate();
    EXPECT_EQ(e, c);  // the last freed record comes back first
    EXPECT_EQ(pool.counters().requested, 5);
    pool.release(a);
    pool.release(d);
    pool.release(e);
    EXPECT_EQ(pool.counters().outstanding, 0);
}

TEST(MatrixPool, ScopesFreeTheirSlots) {
    MatrixPool pool;
    long before = matrixCounters().outstanding;
    // Flags 1 outside any frame give a slot that counts as global; with a null source, it holds
    // the identity matrix.
    RtMatrix* global = pool.allocate(nullptr, 1);  // before any frame
    ASSERT_NE(global, nullptr);
    EXPECT_EQ((*global)[0][0], 1.0f);
    EXPECT_EQ((*global)[0][1], 0.0f);

    RtMatrix src = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
    RtMatrix* first = nullptr;
    // 1025 slots inside the world plus the global one make 1026, which spill into a second block.
    for (int i = 0; i < 1025; ++i) {
        RtMatrix* m = pool.allocate(&src, 1 | 2 | 4 | 8);  // inside a world (motion bit ignored)
        ASSERT_NE(m, nullptr);
        if (i == 0)
            first = m;
    }
    // The slot holds a copy of src, whose row 3, column 2 is 3.
    EXPECT_EQ((*first)[3][2], 3.0f);
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(matrixCounters().outstanding, before + 1026);

    pool.release(8);  // no nesting bit: frees nothing, resets the index
    EXPECT_EQ(matrixCounters().outstanding, before + 1026);
    EXPECT_EQ(pool.currentBlock(), 0);

    // Ending the world frees all 1025 world slots and leaves only the global one.
    pool.release(4);  // world end
    EXPECT_EQ(matrixCounters().outstanding, before + 1);
    // The next allocation reuses the first world slot, which directly follows the global one.
    EXPECT_EQ(pool.allocate(nullptr, 7), first);  // slot after the global one in block 0

    pool.release(2);  // frame end
    pool.release(4);
    EXPECT_EQ(matrixCounters().outstanding, before + 1);
    EXPECT_EQ(pool.blockCount(), 2);
    // Releasing with 0 frees the global slot and drops every block.
    pool.release(0);
    EXPECT_EQ(pool.blockCount(), 0);
    EXPECT_EQ(matrixCounters().outstanding, before);
}

}  // namespace
