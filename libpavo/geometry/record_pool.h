#pragma once
// Fixed-size records cut from large blocks: a mesh of a million triangles costs a million
// records with no allocator header each and no allocator call each. A freed record goes on a
// list and is handed out again first. Blocks are kept for the next records (a renderer makes
// its world again every frame; giving blocks back at a world's end made the next world pay a
// page fault per 4 KB again, which cost more than the records' whole allocation), so a pool
// is made once and never destroyed (records may outlive any static destructor order). Under
// AddressSanitizer free records are poisoned, so a stale pointer into one is still caught.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "geometry/huge_pages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PAVO_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PAVO_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PAVO_POOL_POISON(p, n) ((void)(p), (void)(n))
#define PAVO_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pavo::geometry {

template <size_t Size, size_t Align = alignof(std::max_align_t)>
class RecordPool {
    static_assert(Size >= sizeof(void*) && Size % alignof(void*) == 0);

  public:
    static constexpr size_t BLOCK_BYTES = size_t(64) << 10;
    static constexpr size_t PER_BLOCK = BLOCK_BYTES / Size;
    // Past this many small blocks a pool is big (a mesh of a million triangles): its blocks
    // become 2 MB the kernel may back with one huge page each, one page fault instead of 512.
    static constexpr size_t SMALL_BLOCKS = 32;
    static constexpr size_t BIG_BLOCK_BYTES = HUGE_PAGE_BYTES;

    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;

    void* take() {
        if (free_) {
            void* p = free_;
            PAVO_POOL_UNPOISON(p, Size);
            free_ = *static_cast<void**>(p);
            ++live_;
            return p;
        }
        if (fresh_ == perBlock_) {
            // reserve first, so that a failure leaves nothing half made
            blocks_.reserve(blocks_.size() + 1);
            const bool big = blocks_.size() >= SMALL_BLOCKS;
            const size_t bytes = big ? BIG_BLOCK_BYTES : BLOCK_BYTES;
            auto* b = static_cast<char*>(
                ::operator new(bytes, std::align_val_t(big ? BIG_BLOCK_BYTES : Align)));
            if (big) {
                adviseHugePages(b, bytes);
            }
            PAVO_POOL_POISON(b, bytes);
            blocks_.push_back(b);
            held_ += bytes;
            perBlock_ = bytes / Size;
            fresh_ = 0;
        }
        void* p = blocks_.back() + fresh_++ * Size;
        PAVO_POOL_UNPOISON(p, Size);
        ++live_;
        return p;
    }

    void give(void* p) {
        if (!p) {
            return;
        }
        *static_cast<void**>(p) = free_;
        PAVO_POOL_POISON(p, Size);
        free_ = p;
        --live_;
    }

    // Records handed out and not given back; bytes held in blocks.
    int64_t live() const { return live_; }
    size_t heldBytes() const { return held_; }

  private:
    std::vector<char*> blocks_;
    size_t held_ = 0;
    size_t perBlock_ = PER_BLOCK;  // records in the last block
    size_t fresh_ = PER_BLOCK;     // next never-used record of the last block
    void* free_ = nullptr;         // freed records, linked through their first word
    int64_t live_ = 0;
};

// The pool of a record class, made on first use and never destroyed.
template <class T>
RecordPool<sizeof(T), alignof(T)>& recordPoolOf() {
    static auto* pool = new RecordPool<sizeof(T), alignof(T)>;
    return *pool;
}

// For a class's operator new / operator delete (sized, so a subclass of another size, which
// inherits them, goes to the global allocator both ways).
template <class T>
void* takeRecord(size_t size) {
    return size == sizeof(T) ? recordPoolOf<T>().take() : ::operator new(size);
}
template <class T>
void giveRecord(void* p, size_t size) {
    if (size == sizeof(T)) {
        recordPoolOf<T>().give(p);
    } else {
        ::operator delete(p);
    }
}

}  // namespace pavo::geometry
