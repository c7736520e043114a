#pragma once
// Counted-reference operations on the front end's shared records, as geometry uses them for the
// plain pointer fields of hit records and primitives. Null is accepted everywhere.

namespace pavo::frontend {
struct GState;
struct Transformation;
}  // namespace pavo::frontend

namespace pavo::geometry {

// Adds one count and returns the record.
frontend::GState* retainGState(frontend::GState* gs);
frontend::Transformation* retainTransformation(frontend::Transformation* tr);
// Drops one count; the record goes back to its pool when none is left.
void releaseGState(frontend::GState* gs);
void releaseTransformation(frontend::Transformation* tr);

}  // namespace pavo::geometry
