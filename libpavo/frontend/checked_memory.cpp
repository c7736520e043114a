/*
 * Wraps the system allocator so that every failure goes through the Ri error path. It also
 * provides two pools built on that allocator. RecordPool cuts zero-filled blocks into fixed-size
 * records on a free list and keeps the blocks until the pool is destroyed. MatrixPool hands out
 * RtMatrix slots, each with a one-byte tag of the nesting bits at allocation time, so release can
 * free a whole scope at once. checkedAlloc, checkedCalloc and checkedAllocArray all end in the
 * anonymous allocate, which shares the test-hook countdown. Matrix slots are tallied in the
 * process-wide matrixCounters, while each RecordPool keeps its own counters.
 */
#include "frontend/checked_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "frontend/errors.h"

namespace pavo::frontend {

namespace {

#ifdef PAVO_TEST_HOOKS
// Allocations left until the injected failure; 0 or less means injection is off.
int allocationCountdown = 0;

// Fails exactly the call that brings the countdown to zero. After failAllocationAfter(2), the
// first call goes 2→1 and succeeds, the second goes 1→0 and fails, and later calls succeed because
// the count is no longer positive.
bool injectFailure() {
    if (allocationCountdown <= 0)
        return false;
    return --allocationCountdown == 0;
}
#else
bool injectFailure() {
    return false;
}
#endif

// A non-positive size is refused before the countdown is touched, so it never uses up an injected
// failure.
void* allocate(int64_t size, bool zero) {
    if (size <= 0) {
        reportError(RIE_RANGE, RIE_ERROR, "Invalid memory request of %lld bytes",
                    static_cast<long long>(size));
        return nullptr;
    }
    void* block = nullptr;
    // The SIZE_MAX test stops the cast to size_t from cutting off a size that does not fit; block
    // then stays null.
    if (!injectFailure() && static_cast<uint64_t>(size) <= SIZE_MAX) {
        block = zero ? std::calloc(1, size_t(size)) : std::malloc(size_t(size));
    }
    // Real and injected failures both take this path. Null comes back only when the handler
    // returns.
    if (block == nullptr) {
        std::fprintf(stderr, "Request for %lld bytes\n", static_cast<long long>(size));
        reportError(RIE_NOMEM, RIE_SEVERE, "out of core memory");
    }
    return block;
}

}  // namespace

#ifdef PAVO_TEST_HOOKS
void failAllocationAfter(int n) {
    allocationCountdown = n;
}
#endif

void* checkedAlloc(int64_t size) {
    return allocate(size, false);
}

void* checkedCalloc(int64_t size) {
    return allocate(size, true);
}

void checkedFree(void* block) {
    PAVO_CHECK(block != nullptr);
    std::free(block);
}

// Negative operands are refused because sizes come from input. The builtin detects signed
// overflow, and *out is left untouched on every failure.
bool checkedMultiply(int64_t a, int64_t b, int64_t* out) {
    if (a < 0 || b < 0)
        return false;
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return false;
    *out = r;
    return true;
}

bool checkedAdd(int64_t a, int64_t b, int64_t* out) {
    if (a < 0 || b < 0)
        return false;
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return false;
    *out = r;
    return true;
}

// Only the product is checked here. A zero count gives a total of 0, which checkedAlloc then
// refuses with RIE_RANGE.
void* checkedAllocArray(int64_t count, int64_t itemSize) {
    int64_t total;
    if (!checkedMultiply(count, itemSize, &total)) {
        reportError(RIE_LIMIT, RIE_ERROR, "Memory request of %lld items of %lld bytes too large",
                    static_cast<long long>(count), static_cast<long long>(itemSize));
        return nullptr;
    }
    return checkedAlloc(total);
}

PoolCounters& matrixCounters() {
    static PoolCounters counters;
    return counters;
}

// ---- record pools ----

RecordPool::RecordPool(size_t recordSize, int recordsPerBlock, const char* exhaustedMessage)
    : recordSize_(recordSize < sizeof(FreeRecord) ? sizeof(FreeRecord) : recordSize),
      perBlock_(recordsPerBlock),
      exhaustedMessage_(exhaustedMessage) {
    // Keep every record aligned for any member type.
    constexpr size_t ALIGN = alignof(std::max_align_t);
    // Rounds up to the alignment: with an alignment of 16, a 20-byte record becomes 32.
    recordSize_ = (recordSize_ + ALIGN - 1) / ALIGN * ALIGN;
}

RecordPool::~RecordPool() {
    for (char* block : blocks_) std::free(block);
}

// Refills the free list one whole block at a time, and only when the list is empty. A failed block
// throws, so a caller never receives null.
void* RecordPool::allocate() {
    if (free_ == nullptr) {
        char* block = nullptr;
        if (!failNextBlock_) {
            block = static_cast<char*>(std::calloc(size_t(perBlock_), recordSize_));
        }
        failNextBlock_ = false;
        if (block == nullptr) {
            reportError(RIE_NOMEM, RIE_SEVERE, "%s", exhaustedMessage_);
            throw std::bad_alloc();
        }
        blocks_.push_back(block);
        // Chain the block's records, the first one at the head.
        for (int i = perBlock_ - 1; i >= 0; --i) {
            FreeRecord* r = reinterpret_cast<FreeRecord*>(block + size_t(i) * recordSize_);
            r->next = free_;
            free_ = r;
        }
    }
    FreeRecord* r = free_;
    free_ = r->next;
    counters_.noteAlloc();
    // A recycled record still holds the free-list link and its old data, so every allocation
    // zeroes the record again.
    std::memset(static_cast<void*>(r), 0, recordSize_);
    return r;
}

// The record returns to the free list, not to the system. Null is ignored and is not counted.
void RecordPool::release(void* record) {
    if (record == nullptr)
        return;
    FreeRecord* r = static_cast<FreeRecord*>(record);
    r->next = free_;
    free_ = r;
    counters_.noteFree();
}

// ---- matrix pool ----

MatrixPool::~MatrixPool() {
    release(0);
}

RtMatrix* MatrixPool::allocate(const RtMatrix* source, int nestingBits) {
    static const RtMatrix IDENTITY = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    uint8_t tag = uint8_t(nestingBits & 7);
    if (tag == 0)
        tag = 1;  // every slot carries the begun bit; 0 marks a free slot
    // The search starts at the block of the last success. Earlier blocks are searched again only
    // after release resets current_.
    for (int b = current_; b < BLOCKS; ++b) {
        if (slots_[b] == nullptr) {
            tags_[b] = static_cast<uint8_t*>(checkedCalloc(SLOTS));
            slots_[b] = static_cast<RtMatrix*>(checkedAlloc(int64_t(SLOTS) * sizeof(RtMatrix)));
            // A block missing either array is dropped whole, so a later call retries it.
            // checkedAlloc has already reported the failure.
            if (tags_[b] == nullptr || slots_[b] == nullptr) {
                if (tags_[b])
                    checkedFree(tags_[b]);
                if (slots_[b])
                    checkedFree(slots_[b]);
                tags_[b] = nullptr;
                slots_[b] = nullptr;
                return nullptr;
            }
        }
        uint8_t* tags = tags_[b];
        for (int s = 0; s < SLOTS; ++s) {
            if (tags[s] == 0) {
                tags[s] = tag;
                std::memcpy(slots_[b][s], source ? *source : IDENTITY, sizeof(RtMatrix));
                current_ = b;
                matrixCounters().noteAlloc();
                return &slots_[b][s];
            }
        }
    }
    reportError(RIE_NOMEM, RIE_SEVERE, "out of memory for RtMatrix");
    return nullptr;
}

void MatrixPool::release(int mask) {
    // Only an explicit 0 frees the storage; a mask without nesting bits (such as 8) frees nothing.
    bool freeStorage = mask == 0;
    mask &= 7;
    for (int b = 0; b < BLOCKS; ++b) {
        if (slots_[b] == nullptr)
            continue;
        if (!freeStorage) {
            for (int s = 0; s < SLOTS; ++s) {
                // A slot is freed when its tag shares any bit with the mask, so release(4) frees
                // slots tagged 4, 5, 6 or 7.
                if (tags_[b][s] & mask) {
                    tags_[b][s] = 0;
                    matrixCounters().noteFree();
                }
            }
        } else {
            for (int s = 0; s < SLOTS; ++s) {
                if (tags_[b][s] != 0)
                    matrixCounters().noteFree();
            }
            // Outstanding slots are counted as freed before their storage goes.
            checkedFree(slots_[b]);
            checkedFree(tags_[b]);
            slots_[b] = nullptr;
            tags_[b] = nullptr;
        }
    }
    // After a release, freed slots in earlier blocks become reachable again.
    current_ = 0;
}

int MatrixPool::blockCount() const {
    int n = 0;
    for (int b = 0; b < BLOCKS; ++b)
        if (slots_[b] != nullptr)
            ++n;
    return n;
}

}  // namespace pavo::frontend
