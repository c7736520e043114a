/*
 * Keeps one process-wide sink and context pair. reportPrintf formats its arguments and hands the
 * finished text to whichever sink setReportSink installed last.
 */
#include "objprop_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace pavo::dialogs {
namespace {
ReportSink g_sink = nullptr;
void* g_context = nullptr;
}  // namespace

void setReportSink(ReportSink sink, void* context) {
    g_sink = sink;
    g_context = context;
}

int reportPrintf(const char* format, ...) {
    if (!g_sink || !format)
        return 0;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A first pass with no buffer only measures the length. It uses a copy because args is still
    // needed for the real write below.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        std::string text(size_t(n), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, args);
        g_sink(g_context, text.c_str());
    }
    va_end(args);
    return 0;
}

}  // namespace pavo::dialogs
