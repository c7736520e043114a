/*
 * Routes diagnostics into a file-level list while a ReportRecorder lives: the constructor empties
 * the list and installs the recording sink, keeping the sink it replaced, and the destructor puts
 * that sink back. Every recorder shares the one list, so recorders should not overlap.
 */
#include "diag_util.h"

namespace pavo::raytrace::testing {
namespace {

std::vector<Report> recorded;

void record(int code, int severity, const char* message) {
    recorded.push_back({code, severity, message});
}

}  // namespace

ReportRecorder::ReportRecorder() {
    recorded.clear();
    previous_ = setDiagnosticSink(record);
}

ReportRecorder::~ReportRecorder() {
    setDiagnosticSink(previous_);
    // Emptied after the old sink is back, so no report from this test is left for the next
    // recorder.
    recorded.clear();
}

const std::vector<Report>& ReportRecorder::reports() const {
    return recorded;
}

bool ReportRecorder::has(int code, int severity) const {
    for (const Report& r : recorded) {
        if (r.code == code && r.severity == severity) {
            return true;
        }
    }
    return false;
}

void ReportRecorder::clear() {
    recorded.clear();
}

}  // namespace pavo::raytrace::testing
