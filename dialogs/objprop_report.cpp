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

std::string formatGrowable(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.assign(size_t(n), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    return text;
}

int reportPrintf(const char* format, ...) {
    if (!g_sink || !format)
        return 0;
    va_list args;
    va_start(args, format);
    const std::string text = formatGrowable(format, args);
    va_end(args);
    if (!text.empty())
        g_sink(g_context, text.c_str());
    return 0;
}

}  // namespace pavo::dialogs
