// Counted references to shared records (attributes, transformations, shader instances, trim
// loops). A Ref holds one count of its target; the target's first field is its 32-bit count.
#pragma once

#include <cstdint>
#include <utility>

namespace pavo::frontend {

// The count field of a shared record. A copied record starts unshared, and assigning records
// keeps each one's own count.
struct RefCount {
    int32_t value = 0;

    RefCount() = default;
    RefCount(const RefCount&) {}
    RefCount& operator=(const RefCount&) { return *this; }
    operator int32_t() const { return value; }
};

// How a record type is counted and destroyed; specialised next to each record type.
template <class T>
struct RefOps;

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* target) : ptr_(target) {  // NOLINT: a raw target converts implicitly
        if (ptr_ != nullptr)
            RefOps<T>::retain(ptr_);
    }
    Ref(const Ref& other) : Ref(other.ptr_) {}
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ~Ref() { reset(); }

    Ref& operator=(const Ref& other) {
        assign(other.ptr_);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(ptr_, std::exchange(other.ptr_, nullptr));
            if (old != nullptr)
                RefOps<T>::release(old);
        }
        return *this;
    }

    // Takes the new target first, then releases the old one.
    void assign(T* target) {
        if (target != nullptr)
            RefOps<T>::retain(target);
        T* old = std::exchange(ptr_, target);
        if (old != nullptr)
            RefOps<T>::release(old);
    }
    void reset() { assign(nullptr); }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    bool operator==(const Ref& other) const { return ptr_ == other.ptr_; }
    bool operator==(const T* other) const { return ptr_ == other; }

  private:
    T* ptr_ = nullptr;
};

}  // namespace pavo::frontend
