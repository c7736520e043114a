#pragma once

namespace pavo::dialogs {

// Where the record's report function sends its text: the Info page installs a sink while it
// exists; with none the text is dropped.
using ReportSink = void (*)(void* context, const char* text);
void setReportSink(ReportSink sink, void* context);

// printf-like; formats into a growable string and hands it to the sink. Always 0.
int reportPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pavo::dialogs
