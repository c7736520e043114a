#include "raytrace/scratch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "shading/vm.h"

namespace pavo::raytrace {
namespace {

std::vector<std::unique_ptr<float[]>> areas;
std::vector<uint32_t> capacities;
// Words of each area that runs may have written since it was last zeroed: areas are 2 KB by
// default and a run uses a few words, so only these are cleared on reuse.
std::vector<uint32_t> dirtyWords;
size_t depth = 0;

}  // namespace

ScratchArea::ScratchArea(uint32_t bytes) {
    const uint32_t floats = (bytes + 3) / 4;
    if (depth == areas.size()) {
        areas.emplace_back();
        capacities.push_back(0);
        dirtyWords.push_back(0);
    }
    if (capacities[depth] < floats || !areas[depth]) {
        areas[depth] = std::make_unique<float[]>(floats ? floats : 1);  // zeroed
        capacities[depth] = floats;
        dirtyWords[depth] = 0;
    }
    data_ = areas[depth].get();
    size_ = floats * 4;
    if (const uint32_t dirty = std::min(dirtyWords[depth], capacities[depth]); dirty > 0) {
        std::memset(data_, 0, size_t(dirty) * 4);
        dirtyWords[depth] = 0;
    }
    // Runs of this area report their use from here on; an enclosing area's runs get their
    // own count back when this one ends.
    enclosingHighWater_ = shading::scratchHighWater();
    shading::scratchHighWater() = 0;
    ++depth;
}

ScratchArea::~ScratchArea() {
    --depth;
    dirtyWords[depth] = std::max(dirtyWords[depth], shading::scratchHighWater());
    shading::scratchHighWater() = enclosingHighWater_;
}

}  // namespace pavo::raytrace
