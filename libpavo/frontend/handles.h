#pragma once
// Light and object handles that the Ri procedures gave out, with the block that made them.
// A handle lives until the end of the world or frame in which it was made (or the renderer's
// end); afterwards the renderer may have freed what it points to, so a stale handle is
// reported by its users and never passed on.

#include "frontend/ri.h"

namespace pavo::frontend {

enum class HandleKind { LIGHT, OBJECT };

// Records a handle made at the given nesting level (the renderer's level at the call).
void registerHandle(HandleKind kind, RtPointer handle, int nestingLevel);
// True when the handle was registered and its block has not ended.
bool isLiveHandle(HandleKind kind, RtPointer handle);
// Forgets the handles made inside a block that is ending: pass NEST_WORLD at a world end
// (forgets the objects made in the world) and NEST_FRAME at a frame end (forgets the objects
// made in the frame, world included); every light handle goes at either. 0 forgets
// everything (renderer end).
void forgetHandles(int endingBlock);

}  // namespace pavo::frontend
