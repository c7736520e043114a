#pragma once
// Derivative scratch areas for shader runs. Runs nest (a shader traces a ray whose hit is
// shaded), so areas are taken and given back in stack order from a pool that keeps its memory.

#include <cstdint>
#include <memory>
#include <vector>

#include "shading/vm.h"

namespace pavo::raytrace {

class ScratchArea {
  public:
    // An area of at least `bytes` bytes (rounded up to whole floats), zeroed. Inline for the
    // usual case, an area of this depth already large enough and clean: a shader run takes one.
    explicit ScratchArea(uint32_t bytes) {
        const uint32_t floats = (bytes + 3) / 4;
        if (depth_ < areas_.size()) {
            const Area& a = areas_[depth_];
            if (a.floats && a.capacity >= floats && a.dirtyWords == 0) {
                data_ = a.floats.get();
                size_ = floats * 4;
                enter();
                return;
            }
        }
        prepare(floats);
        enter();
    }
    ~ScratchArea() {
        --depth_;
        Area& a = areas_[depth_];
        uint32_t& highWater = shading::scratchHighWater();
        a.dirtyWords = highWater > a.dirtyWords ? highWater : a.dirtyWords;
        highWater = enclosingHighWater_;
    }
    ScratchArea(const ScratchArea&) = delete;
    ScratchArea& operator=(const ScratchArea&) = delete;

    void* data() const { return data_; }
    uint32_t size() const { return size_; }

  private:
    // One pooled area per nesting depth. dirtyWords: words that runs may have written since it
    // was last zeroed; areas are 2 KB by default and a run uses a few words, so only these are
    // cleared on reuse.
    struct Area {
        std::unique_ptr<float[]> floats;
        uint32_t capacity = 0;
        uint32_t dirtyWords = 0;
    };
    static inline std::vector<Area> areas_;
    static inline size_t depth_ = 0;

    // The area of this depth made, grown or cleared as needed; sets data_ and size_.
    void prepare(uint32_t floats);
    // Runs of this area report their use from here on; an enclosing area's runs get their own
    // count back when this one ends.
    void enter() {
        enclosingHighWater_ = shading::scratchHighWater();
        shading::scratchHighWater() = 0;
        ++depth_;
    }

    void* data_;
    uint32_t size_;
    uint32_t enclosingHighWater_;
};

}  // namespace pavo::raytrace
