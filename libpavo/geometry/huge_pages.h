#pragma once
// Blocks the kernel may back with one 2 MB page each: large pools and row blocks take them so
// that their first touches fault once a block instead of once every 4 KB.

#include <cstddef>

#include <sys/mman.h>

namespace pavo::geometry {

inline constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;

// Asks for huge pages behind [p, p + bytes) (HUGE_PAGE_BYTES-aligned). Advice only: a refusal
// changes nothing.
inline void adviseHugePages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace pavo::geometry
