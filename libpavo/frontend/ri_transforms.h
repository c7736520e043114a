// Process-wide state of the transformation procedures and motion blocks, shared with the
// motion-capable attribute and geometry procedures.
#pragma once

#include <cstdint>

#include "frontend/ri.h"

namespace pavo::frontend {

// The matrix each transformation procedure fills before concatPendingTransform.
extern RtMatrix pendingMatrix;
// 0 outside a motion block; RiMotionBeginV sets 1 and every motion-capable call inside the block
// adds one. A motion-capable call that finds it above 0 counts itself and does nothing when the
// new value exceeds 2.
extern int32_t motionCallCount;
// The number of times given to the last RiMotionBeginV.
extern int32_t motionTimeCount;

// Concatenates pendingMatrix onto the current transformation, honouring the motion block: the
// first time goes to the open matrices, the second to the close ones. A singular or non-finite
// matrix is reported (RIE_MATH, naming `who`) and the transformation is kept as it was.
void concatPendingTransform(const char* who);

// The matrix from space `from` to space `to` at the time, with the current transformation as
// both object and shader space. Non-zero on success.
int namedSpaceMatrix(const char* from, const char* to, float time, RtMatrix out);

}  // namespace pavo::frontend
