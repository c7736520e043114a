/*
 * Every report goes through one replaceable function pointer: report formats the message into a
 * fixed buffer and passes it to the current sink, which starts out as a printer to standard error
 * and goes back to it when setDiagnosticSink is given null.
 */
#include "raytrace/diagnostics.h"

#include <cstdio>

namespace pavo::raytrace {
namespace {

void defaultSink(int code, int severity, const char* message) {
    static const char* const NAMES[] = {"INFO", "WARNING", "ERROR", "SEVERE"};
    // Severities outside 0..3 print as ERROR, so an unknown value still gets a name.
    const char* name = severity >= 0 && severity <= 3 ? NAMES[severity] : "ERROR";
    std::fprintf(stderr, "%s: code %d\n    --> %s\n", name, code, message);
}

DiagnosticSink currentSink = defaultSink;

}  // namespace

DiagnosticSink setDiagnosticSink(DiagnosticSink sink) {
    DiagnosticSink old = currentSink;
    currentSink = sink ? sink : defaultSink;
    return old;
}

void report(int code, int severity, const char* fmt, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    // A longer message is cut to fit the 1024-byte buffer, terminator included.
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    currentSink(code, severity, buffer);
}

}  // namespace pavo::raytrace
