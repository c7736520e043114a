#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace pavo::frontend {

// A growable array of trivially copyable items that only grows (2n + 2 items when asked for
// item n at or beyond its capacity) until shrink() is asked for. Reused by every request so that
// reading a request allocates nothing in the common case.
template <typename T>
class GrowArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    explicit GrowArray(size_t initialCapacity) { grow(initialCapacity); }
    ~GrowArray() { std::free(items_); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    // Makes item n writable.
    void reserve(size_t n) {
        if (n >= capacity_) {
            grow(2 * n + 2);
        }
    }
    // Makes sure that offset + 256 items fit, for readers of arrays of unknown length.
    void reserveAhead(size_t offset) {
        if (offset + 256 >= capacity_) {
            grow(2 * (offset + 256) + 2);
        }
    }
    // Keeps the first `keep` items in a fresh, smaller array when the capacity is at least
    // `threshold`; used after a world ends so that one big world does not hold its memory.
    void shrink(size_t threshold, size_t keep) {
        if (capacity_ >= threshold) {
            T* fresh = static_cast<T*>(std::malloc(keep * sizeof(T)));
            if (fresh == nullptr) {
                return;
            }
            std::memcpy(fresh, items_, keep * sizeof(T));
            std::free(items_);
            items_ = fresh;
            capacity_ = keep;
        }
    }

    T* items() { return items_; }
    const T* items() const { return items_; }
    size_t capacity() const { return capacity_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }

  private:
    void grow(size_t capacity) {
        if (capacity < 1) {
            capacity = 1;
        }
        T* fresh = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (fresh == nullptr) {
            throw std::bad_alloc();
        }
        if (items_ != nullptr) {
            std::memcpy(fresh, items_, capacity_ * sizeof(T));
            std::free(items_);
        }
        items_ = fresh;
        capacity_ = capacity;
    }

    T* items_ = nullptr;
    size_t capacity_ = 0;
};

}  // namespace pavo::frontend
