#pragma once
// Counted-reference operations on the front end's shared records, for code that holds them
// through plain pointer fields (hit records, primitives, lights). Null is accepted. Call them
// qualified: the front end has functions of the same names.

#include "frontend/gstate.h"
#include "frontend/transformation.h"

namespace pavo::geometry {

// Adds one count and returns the record.
inline frontend::GState* retainGState(frontend::GState* gs) { return frontend::retainGState(gs); }
inline frontend::Transformation* retainTransformation(frontend::Transformation* tr) {
    return frontend::retainTransformation(tr);
}
// Drops one count; the record goes back to its pool when none is left.
inline void releaseGState(frontend::GState* gs) { frontend::releaseGState(gs); }
inline void releaseTransformation(frontend::Transformation* tr) {
    frontend::releaseTransformation(tr);
}

}  // namespace pavo::geometry
