#include "frontend/handles.h"

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace pavo::frontend {

namespace {

// Nesting bits, as the renderer keeps them.
constexpr int BLOCK_FRAME = 2;
constexpr int BLOCK_WORLD = 4;

struct HandleState {
    int block = 0;  // BLOCK_WORLD, BLOCK_FRAME or 0 (outside any frame)
    bool live = false;
};

struct Key {
    HandleKind kind;
    RtPointer handle;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        return std::hash<RtPointer>()(k.handle) ^ static_cast<std::size_t>(k.kind);
    }
};

std::unordered_map<Key, HandleState, KeyHash>& handles() {
    static std::unordered_map<Key, HandleState, KeyHash> map;
    return map;
}

// The live entries, so that a block's end does not walk every handle ever made.
std::vector<Key>& liveKeys() {
    static std::vector<Key> keys;
    return keys;
}

}  // namespace

void registerHandle(HandleKind kind, RtPointer handle, int nestingLevel) {
    if (handle == nullptr) {
        return;
    }
    const int block = (nestingLevel & BLOCK_WORLD)   ? BLOCK_WORLD
                      : (nestingLevel & BLOCK_FRAME) ? BLOCK_FRAME
                                                     : 0;
    // A freed address can be handed out again: the newest registration wins.
    HandleState& state = handles()[Key{kind, handle}];
    if (!state.live) {
        liveKeys().push_back(Key{kind, handle});
    }
    state = HandleState{block, true};
}

bool isLiveHandle(HandleKind kind, RtPointer handle) {
    auto it = handles().find(Key{kind, handle});
    return it != handles().end() && it->second.live;
}

bool isStaleHandle(HandleKind kind, RtPointer handle) {
    auto it = handles().find(Key{kind, handle});
    return it != handles().end() && !it->second.live;
}

void forgetHandles(int endingBlock) {
    auto& map = handles();
    auto& live = liveKeys();
    if (endingBlock == 0) {
        map.clear();
        live.clear();
        return;
    }
    // A frame's end also ends any world inside it.
    const int mask = (endingBlock & BLOCK_FRAME) ? (BLOCK_FRAME | BLOCK_WORLD) : BLOCK_WORLD;
    std::erase_if(live, [&](const Key& key) {
        HandleState& state = map[key];
        if ((state.block & mask) != 0 || key.kind == HandleKind::LIGHT) {
            state.live = false;
            return true;
        }
        return false;
    });
}

}  // namespace pavo::frontend
