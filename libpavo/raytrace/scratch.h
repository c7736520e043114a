#pragma once
// Derivative scratch areas for shader runs. Runs nest (a shader traces a ray whose hit is
// shaded), so areas are taken and given back in stack order from a pool that keeps its memory.

#include <cstdint>

namespace pavo::raytrace {

class ScratchArea {
  public:
    // An area of at least `bytes` bytes (rounded up to whole floats), zeroed.
    explicit ScratchArea(uint32_t bytes);
    ~ScratchArea();
    ScratchArea(const ScratchArea&) = delete;
    ScratchArea& operator=(const ScratchArea&) = delete;

    void* data() const { return data_; }
    uint32_t size() const { return size_; }

  private:
    void* data_;
    uint32_t size_;
    uint32_t enclosingHighWater_;
};

}  // namespace pavo::raytrace
