#pragma once
// Error reporting of the ray tracer. Everything goes to one sink so that the renderer can hand
// it to the current Ri error handler; until then a recording hook keeps it testable.

#include <cstdarg>

namespace pavo::raytrace {

// Standard RenderMan error codes and severities used by this module.
enum DiagnosticCode : int {
    DIAG_NOMEM = 1,
    DIAG_NOFILE = 3,
    DIAG_INCAPABLE = 11,
    DIAG_BADFILE = 4,
    DIAG_LIMIT = 13,
    DIAG_BUG = 14,
    DIAG_RANGE = 42,
    DIAG_CONSISTENCY = 43,
    DIAG_MISSINGDATA = 46,
    DIAG_MATH = 61,
};
enum DiagnosticSeverity : int {
    DIAG_INFO = 0,
    DIAG_WARNING = 1,
    DIAG_ERROR = 2,
    DIAG_SEVERE = 3,
};

// Receives one formatted report.
using DiagnosticSink = void (*)(int code, int severity, const char* message);

// Installs the sink (null restores the default) and returns the previous one.
DiagnosticSink setDiagnosticSink(DiagnosticSink sink);

// Formats and reports one message through the current sink.
void report(int code, int severity, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace pavo::raytrace
