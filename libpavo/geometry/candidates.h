#pragma once
// Candidate objects of a traversal: the nearest-first heap and the last-in first-out stack.
// Both keep their first entries inside the object (the traversal's stack frame) and move to
// the heap only for unusually deep trees.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace pavo::geometry {

class GeomObject;

struct Candidate {
    GeomObject* object;
    float key;  // entry distance
};

// Starts loading the first lines of an object or node that is likely to be taken soon: its
// type, a node's child bounds, a primitive's own data.
inline void prefetchObject(const void* object) {
    const char* p = reinterpret_cast<const char*>(object);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 128);
}

// Bits of the children of a four-way node that a traversal takes: the slots up to the first
// empty one, less those holding skip1 or skip2. Nodes are mostly full, so the loop's branches
// are well predicted.
// (The children are objects or nodes: an array of any pointer type, or anything whose
// children[k] gives child k's pointer, such as HierarchyRecord::children().)
template <class Children>
inline unsigned childMask(const Children& children, const void* skip1, const void* skip2) {
    unsigned bits = 0;
    for (int k = 0; k < 4 && children[k]; ++k) {
        if (children[k] != skip1 && children[k] != skip2) {
            bits |= 1u << k;
        }
    }
    return bits;
}

// Of the children in `bits` (as childMask without skips gives them), those that are not
// skip1 or skip2; only the children in `compare` are compared (a traversal that knows which
// children are nodes compares only the others).
template <class Children>
inline unsigned dropSkipped(unsigned bits, const Children& children, unsigned compare,
                            const void* skip1, const void* skip2) {
    for (unsigned c = bits & compare; c; c &= c - 1) {
        const int k = __builtin_ctz(c);
        if (children[k] == skip1 || children[k] == skip2) {
            bits &= ~(1u << k);
        }
    }
    return bits;
}

// childMask where only the children in `compare` can be skip1 or skip2.
template <class Children>
inline unsigned childMaskOf(const Children& children, unsigned compare, const void* skip1,
                            const void* skip2) {
    return dropSkipped(childMask(children, nullptr, nullptr), children, compare, skip1, skip2);
}

// Growable array with room for LOCAL entries inside the object. Growth is out of line so that
// the inlined pushes stay a compare and a store.
template <typename T, size_t LOCAL>
class InlineArray {
  public:
    InlineArray() = default;
    InlineArray(const InlineArray&) = delete;
    InlineArray& operator=(const InlineArray&) = delete;

  protected:
    // Makes room for `need` entries, keeping the first `keep`.
    void reserve(size_t need, size_t keep) {
        if (need > capacity_) [[unlikely]] {
            grow(need, keep);
        }
    }
    [[gnu::noinline]] void grow(size_t need, size_t keep) {
        size_t cap = capacity_ * 2;
        while (cap < need) {
            cap *= 2;
        }
        std::unique_ptr<T[]> bigger(new T[cap]);
        std::memcpy(bigger.get(), data_, sizeof(T) * keep);
        heap_ = std::move(bigger);
        data_ = heap_.get();
        capacity_ = cap;
    }

    T local_[LOCAL];
    std::unique_ptr<T[]> heap_;
    T* data_ = local_;
    size_t capacity_ = LOCAL;
};

// Binary min-heap (1-based) on entry distance. Sifting moves a hole instead of swapping, which
// gives the same arrangement as the swapping form: a new entry rises while its parent's key is
// greater; the last entry refills the root and sinks toward the smaller child (the right one
// only when strictly smaller) while that child's key is smaller than its own.
class CandidateHeap : public InlineArray<Candidate, 128> {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    float topKey() const { return data_[1].key; }

    void push(GeomObject* object, float key) {
        prefetchObject(object);
        // 1-based: index size_ + 1 needs size_ + 2 entries
        reserve(size_ + 2, size_ + 1);
        size_t i = ++size_;
        while (i > 1 && data_[i / 2].key > key) {
            data_[i] = data_[i / 2];
            i /= 2;
        }
        data_[i] = {object, key};
    }

    Candidate pop() {
        const Candidate top = data_[1];
        const Candidate last = data_[size_--];
        size_t i = 1;
        for (;;) {
            size_t child = 2 * i;
            if (child > size_) {
                break;
            }
            if (child + 1 <= size_ && data_[child + 1].key < data_[child].key) {
                ++child;
            }
            if (!(data_[child].key < last.key)) {
                break;
            }
            data_[i] = data_[child];
            i = child;
        }
        if (size_ > 0) {
            data_[i] = last;
        }
        return top;
    }

  private:
    size_t size_ = 0;
};

// Last-in first-out candidates (order does not matter to shadows): object pointers only, no
// keys, each flagged in its lowest bit (objects are at least 8-byte aligned) when it was pushed
// as a hierarchy node, so that taking it needs no look at the object's type. Growth is out of
// line so that the inlined push stays a compare and a store.
class CandidateStack : public InlineArray<uintptr_t, 256> {
  public:
    bool empty() const { return size_ == 0; }
    void push(GeomObject* object, bool node = false) {
        prefetchObject(object);
        room(size_, 1);
        data_[size_++] = reinterpret_cast<uintptr_t>(object) | uintptr_t(node);
    }
    // The last entry pushed; *node receives its flag.
    GeomObject* pop(bool* node) {
        const uintptr_t e = data_[--size_];
        *node = (e & 1) != 0;
        return reinterpret_cast<GeomObject*>(e & ~uintptr_t(1));
    }
    GeomObject* pop() {
        bool node;
        return pop(&node);
    }

    // For loops that keep the count in a register: the entries, with room for `extra` more
    // past `count` (the array may move), and the count given back after writing them.
    size_t size() const { return size_; }
    uintptr_t* room(size_t count, size_t extra) {
        if (count + extra > capacity_) [[unlikely]] {
            size_ = count;
            grow(count + extra, count);
        }
        return data_;
    }
    // Entries the array holds without growing.
    size_t capacity() const { return capacity_; }
    void setSize(size_t count) { size_ = count; }

  private:
    size_t size_ = 0;
};

}  // namespace pavo::geometry
