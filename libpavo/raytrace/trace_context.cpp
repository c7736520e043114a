/*
 * Storage for the frame's trace context, which traceContext() returns by reference.
 */
#include "raytrace/trace_context.h"

namespace pavo::raytrace {

constinit TraceContext traceContextRecord;

}  // namespace pavo::raytrace
