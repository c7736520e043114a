#include "raytrace/trace_context.h"

namespace pavo::raytrace {

TraceContext& traceContext() {
    static TraceContext context;
    return context;
}

}  // namespace pavo::raytrace
