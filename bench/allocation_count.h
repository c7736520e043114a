#pragma once
// Counts heap allocations made through operator new, for benchmarks that report allocations
// per operation. Include it in exactly one file of a benchmark program: it replaces the global
// operator new and delete of that program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace pavo::bench {

inline std::atomic<uint64_t> allocations{0};

}  // namespace pavo::bench

void* operator new(std::size_t n) {
    pavo::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
