#pragma once
// Light and object handles that the Ri procedures gave out, with the block that made them.
// A handle lives until the end of the world or frame in which it was made; afterwards the
// renderer may have freed what it points to, so a stale handle is reported by the procedures
// that take handles and never passed on. Handles the registry never saw go to the renderer,
// which judges them itself.

#include "frontend/ri.h"

namespace pavo::frontend {

enum class HandleKind { LIGHT, OBJECT };

// Records a handle made at the given nesting level (the renderer's level at the call).
void registerHandle(HandleKind kind, RtPointer handle, int nestingLevel);
// True when the handle was registered and its block has not ended.
bool isLiveHandle(HandleKind kind, RtPointer handle);
// True when the handle was registered and its block has ended since.
bool isStaleHandle(HandleKind kind, RtPointer handle);
// Marks stale the handles made inside a block that is ending: pass NEST_WORLD at a world end
// (the objects made in the world) and NEST_FRAME at a frame end (the objects made in the
// frame, world included); every light handle goes stale at either, since the renderer frees
// its whole light list then. 0 forgets every handle (the renderer's end).
void forgetHandles(int endingBlock);

}  // namespace pavo::frontend
