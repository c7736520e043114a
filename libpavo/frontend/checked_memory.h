// Checked allocation, record pools with their statistics, and the renderer's matrix pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frontend/ri.h"

namespace pavo::frontend {

// Allocates size bytes. A size of 0 or less is refused with an RIE_RANGE error (no caller may
// rely on a zero-byte block); when the system allocator fails, "Request for %d bytes" goes to
// standard error and "out of core memory" is reported as RIE_NOMEM, RIE_SEVERE. Null on failure.
void* checkedAlloc(int64_t size);
// Zero-filled form of checkedAlloc.
void* checkedCalloc(int64_t size);
// Frees a block from checkedAlloc. Null is an internal consistency failure (aborts).
void checkedFree(void* block);

// a * b into out, false when it overflows or either factor is negative. For sizes from input.
bool checkedMultiply(int64_t a, int64_t b, int64_t* out);
// a + b into out, false on overflow or a negative operand.
bool checkedAdd(int64_t a, int64_t b, int64_t* out);
// checkedAlloc of count * itemSize bytes, reporting RIE_LIMIT when the product overflows.
void* checkedAllocArray(int64_t count, int64_t itemSize);

#ifdef PAVO_TEST_HOOKS
// Makes the nth checkedAlloc from now (1 = the next) fail as if the system were out of memory;
// 0 turns the injection off.
void failAllocationAfter(int n);
#endif

// Requested, outstanding and peak numbers of a kind of record.
struct PoolCounters {
    long requested = 0;
    long outstanding = 0;
    long peak = 0;

    void noteAlloc(long n = 1) {
        requested += n;
        outstanding += n;
        if (outstanding > peak)
            peak = outstanding;
    }
    void noteFree(long n = 1) { outstanding -= n; }
};

// Outstanding 64-byte matrices (motion blocks count 4, matrix-pool slots 1) and their peak.
PoolCounters& matrixCounters();

// Free list of fixed-size records filled a zero-filled block at a time; blocks are returned only
// when the pool itself goes. Records are raw storage: the owning class constructs and destroys
// them.
class RecordPool {
  public:
    RecordPool(size_t recordSize, int recordsPerBlock, const char* exhaustedMessage);
    // Frees the blocks; the process-wide pools are never destroyed.
    ~RecordPool();
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    // Storage for one record. When no block can be had, reports the pool's message as
    // RIE_NOMEM, RIE_SEVERE and throws std::bad_alloc if the handler returns.
    void* allocate();
    void release(void* record);

    const PoolCounters& counters() const { return counters_; }
    size_t recordSize() const { return recordSize_; }

#ifdef PAVO_TEST_HOOKS
    // The next block allocation fails.
    void failNextBlock() {
        failNextBlock_ = true;
    }
#endif

  private:
    struct FreeRecord {
        FreeRecord* next;
    };
    size_t recordSize_;
    int perBlock_;
    const char* exhaustedMessage_;
    FreeRecord* free_ = nullptr;
    std::vector<char*> blocks_;
    PoolCounters counters_;
    bool failNextBlock_ = false;
};

// Renderer-lifetime RtMatrix slots tagged with the nesting bits (begun 1, frame 2, world 4) of
// the moment they were taken, freed together when that scope ends.
class MatrixPool {
  public:
    static constexpr int BLOCKS = 256;
    static constexpr int SLOTS = 1024;

    MatrixPool() = default;
    ~MatrixPool();
    MatrixPool(const MatrixPool&) = delete;
    MatrixPool& operator=(const MatrixPool&) = delete;

    // A slot holding a copy of source (identity when null), tagged with nestingBits & 7. Null,
    // after an RIE_NOMEM report, when all blocks are full.
    RtMatrix* allocate(const RtMatrix* source, int nestingBits);
    // Frees every slot whose tag shares a bit with mask & 7; mask 0 frees all storage. Both
    // reset the search to block 0.
    void release(int mask);

    int blockCount() const;
    int currentBlock() const { return current_; }

  private:
    RtMatrix* slots_[BLOCKS] = {};
    uint8_t* tags_[BLOCKS] = {};
    int current_ = 0;
};

}  // namespace pavo::frontend
