#include "raytrace/scratch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "shading/vm.h"

namespace pavo::raytrace {
namespace {

// One pooled area per nesting depth. dirtyWords: words that runs may have written since it
// was last zeroed; areas are 2 KB by default and a run uses a few words, so only these are
// cleared on reuse.
struct Area {
    std::unique_ptr<float[]> floats;
    uint32_t capacity = 0;
    uint32_t dirtyWords = 0;
};
std::vector<Area> areas;
size_t depth = 0;

}  // namespace

ScratchArea::ScratchArea(uint32_t bytes) {
    const uint32_t floats = (bytes + 3) / 4;
    if (depth == areas.size()) {
        areas.emplace_back();
    }
    Area& a = areas[depth];
    if (a.capacity < floats || !a.floats) {
        a.floats = std::make_unique<float[]>(floats ? floats : 1);  // zeroed
        a.capacity = floats;
        a.dirtyWords = 0;
    }
    data_ = a.floats.get();
    size_ = floats * 4;
    if (const uint32_t dirty = std::min(a.dirtyWords, a.capacity); dirty > 0) {
        std::memset(data_, 0, size_t(dirty) * 4);
        a.dirtyWords = 0;
    }
    // Runs of this area report their use from here on; an enclosing area's runs get their
    // own count back when this one ends.
    enclosingHighWater_ = shading::scratchHighWater();
    shading::scratchHighWater() = 0;
    ++depth;
}

ScratchArea::~ScratchArea() {
    --depth;
    Area& a = areas[depth];
    a.dirtyWords = std::max(a.dirtyWords, shading::scratchHighWater());
    shading::scratchHighWater() = enclosingHighWater_;
}

}  // namespace pavo::raytrace
