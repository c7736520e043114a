#pragma once
// Hooks of the attribute procedures into the geometry subsystem.

#include "frontend/ri.h"

namespace pavo::geometry {
struct TrimLoops;
}

namespace pavo::frontend {

// Builds a trim-loop set from RiTrimCurve arguments that the front end has already checked
// (counts, orders and totals). The geometry subsystem installs it; until then RiTrimCurve
// checks its arguments and stores nothing.
using TrimLoopsMaker = geometry::TrimLoops* (*)(RtInt nloops, const RtInt ncurves[],
                                                const RtInt order[], const RtFloat knot[],
                                                const RtFloat amin[], const RtFloat amax[],
                                                const RtInt n[], const RtFloat u[],
                                                const RtFloat v[], const RtFloat w[]);
void setTrimLoopsMaker(TrimLoopsMaker maker);
TrimLoopsMaker trimLoopsMaker();

}  // namespace pavo::frontend
