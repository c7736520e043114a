#include "geometry/refs.h"

namespace pavo::geometry {

// The attribute and transformation records are not yet shared with geometry: holders keep the
// pointer only. These become the records' own counting once the front end provides it.
frontend::GState* retainGState(frontend::GState* gs) {
    return gs;
}
frontend::Transformation* retainTransformation(frontend::Transformation* tr) {
    return tr;
}
void releaseGState(frontend::GState*) {}
void releaseTransformation(frontend::Transformation*) {}

}  // namespace pavo::geometry
