#include "frontend/handles.h"

#include <algorithm>
#include <vector>

namespace pavo::frontend {

namespace {

// Nesting bits, as the renderer keeps them.
constexpr int BLOCK_FRAME = 2;
constexpr int BLOCK_WORLD = 4;

struct HandleEntry {
    HandleKind kind;
    RtPointer handle;
    int block;  // BLOCK_WORLD, BLOCK_FRAME or 0 (outside any frame)
};

std::vector<HandleEntry>& entries() {
    static std::vector<HandleEntry> list;
    return list;
}

}  // namespace

void registerHandle(HandleKind kind, RtPointer handle, int nestingLevel) {
    if (handle == nullptr) {
        return;
    }
    const int block = (nestingLevel & BLOCK_WORLD)   ? BLOCK_WORLD
                      : (nestingLevel & BLOCK_FRAME) ? BLOCK_FRAME
                                                     : 0;
    auto& list = entries();
    // A freed address can be handed out again: the newest registration wins.
    std::erase_if(list, [&](const HandleEntry& e) { return e.kind == kind && e.handle == handle; });
    list.push_back({kind, handle, block});
}

bool isLiveHandle(HandleKind kind, RtPointer handle) {
    if (handle == nullptr) {
        return false;
    }
    const auto& list = entries();
    return std::any_of(list.begin(), list.end(),
                       [&](const HandleEntry& e) { return e.kind == kind && e.handle == handle; });
}

void forgetHandles(int endingBlock) {
    auto& list = entries();
    if (endingBlock == 0) {
        list.clear();
        return;
    }
    // A frame's end also ends any world inside it.
    const int mask = (endingBlock & BLOCK_FRAME) ? (BLOCK_FRAME | BLOCK_WORLD) : BLOCK_WORLD;
    // The renderer frees its whole light list at a world's end, so every light handle goes
    // then, wherever the light was made.
    std::erase_if(list, [&](const HandleEntry& e) {
        return (e.block & mask) != 0 || e.kind == HandleKind::LIGHT;
    });
}

}  // namespace pavo::frontend
