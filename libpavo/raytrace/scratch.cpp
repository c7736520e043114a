/*
 * Slow path of the ScratchArea constructor: it makes, grows or clears the pooled area at the
 * current depth.
 */
#include "raytrace/scratch.h"

#include <algorithm>
#include <cstring>

namespace pavo::raytrace {

void ScratchArea::prepare(uint32_t floats) {
    if (depth_ == areas_.size()) {
        areas_.emplace_back();
    }
    Area& a = areas_[depth_];
    if (a.capacity < floats || !a.floats) {
        a.floats = std::make_unique<float[]>(floats ? floats : 1);  // zeroed
        a.capacity = floats;
        a.dirtyWords = 0;
    }
    data_ = a.floats.get();
    size_ = floats * 4;
    // Only the words that earlier runs marked dirty are zeroed, capped at the allocation's
    // capacity.
    if (const uint32_t dirty = std::min(a.dirtyWords, a.capacity); dirty > 0) {
        std::memset(data_, 0, size_t(dirty) * 4);
        a.dirtyWords = 0;
    }
}

}  // namespace pavo::raytrace
