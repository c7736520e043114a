#include "raytrace/scratch.h"

#include <cstring>
#include <memory>
#include <vector>

namespace pavo::raytrace {
namespace {

std::vector<std::unique_ptr<float[]>> areas;
std::vector<uint32_t> capacities;
size_t depth = 0;

}  // namespace

ScratchArea::ScratchArea(uint32_t bytes) {
    const uint32_t floats = (bytes + 3) / 4;
    if (depth == areas.size()) {
        areas.emplace_back();
        capacities.push_back(0);
    }
    if (capacities[depth] < floats || !areas[depth]) {
        areas[depth] = std::make_unique<float[]>(floats ? floats : 1);
        capacities[depth] = floats;
    }
    data_ = areas[depth].get();
    size_ = floats * 4;
    std::memset(data_, 0, size_);
    ++depth;
}

ScratchArea::~ScratchArea() {
    --depth;
}

}  // namespace pavo::raytrace
