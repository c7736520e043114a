#pragma once
// Candidate objects of a traversal: the nearest-first heap and the last-in first-out stack.
// Both keep their first entries inside the object (the traversal's stack frame) and move to
// the heap only for unusually deep trees.

#include <cstddef>
#include <cstring>
#include <memory>

namespace pavo::geometry {

class GeomObject;

struct Candidate {
    GeomObject* object;
    float key;  // entry distance
};

// Starts loading the first lines of an object that is likely to be taken soon: its type, a
// node's child bounds, a primitive's own data.
inline void prefetchObject(const GeomObject* object) {
    const char* p = reinterpret_cast<const char*>(object);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
    __builtin_prefetch(p + 128);
}

// Bits of the children of a four-way node that a traversal takes: the slots up to the first
// empty one, less those holding skip1 or skip2. Nodes are mostly full, so the loop's branches
// are well predicted.
inline unsigned childMask(GeomObject* const children[4], const GeomObject* skip1,
                          const GeomObject* skip2) {
    unsigned bits = 0;
    for (int k = 0; k < 4 && children[k]; ++k) {
        if (children[k] != skip1 && children[k] != skip2) {
            bits |= 1u << k;
        }
    }
    return bits;
}

// Growable array of candidates with in-object room for the common case.
class CandidateArray {
  public:
    CandidateArray() = default;
    CandidateArray(const CandidateArray&) = delete;
    CandidateArray& operator=(const CandidateArray&) = delete;

  protected:
    static constexpr size_t LOCAL = 128;
    // Makes room for index i.
    void reserveIndex(size_t i) {
        if (i >= capacity_) {
            grow(i);
        }
    }
    void grow(size_t i) {
        size_t cap = capacity_ * 2;
        while (cap <= i) {
            cap *= 2;
        }
        std::unique_ptr<Candidate[]> bigger(new Candidate[cap]);
        std::memcpy(bigger.get(), data_, sizeof(Candidate) * capacity_);
        heap_ = std::move(bigger);
        data_ = heap_.get();
        capacity_ = cap;
    }

    Candidate local_[LOCAL];
    std::unique_ptr<Candidate[]> heap_;
    Candidate* data_ = local_;
    size_t capacity_ = LOCAL;
};

// Binary min-heap (1-based) on entry distance. Sifting moves a hole instead of swapping, which
// gives the same arrangement as the swapping form: a new entry rises while its parent's key is
// greater; the last entry refills the root and sinks toward the smaller child (the right one
// only when strictly smaller) while that child's key is smaller than its own.
class CandidateHeap : public CandidateArray {
  public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    float topKey() const { return data_[1].key; }

    void push(GeomObject* object, float key) {
        prefetchObject(object);
        reserveIndex(size_ + 1);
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

// Last-in first-out candidates (order does not matter to shadows).
class CandidateStack : public CandidateArray {
  public:
    bool empty() const { return size_ == 0; }
    void push(GeomObject* object) {
        prefetchObject(object);
        reserveIndex(size_);
        data_[size_++] = {object, 0};
    }
    GeomObject* pop() { return data_[--size_].object; }

  private:
    size_t size_ = 0;
};

}  // namespace pavo::geometry
