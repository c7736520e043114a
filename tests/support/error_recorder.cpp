/*
 * Keeps a stack of recorders. Each constructor makes itself the active one and installs the static
 * handler, which appends every report to whichever recorder is active. The destructor makes the
 * outer recorder active again and reinstalls the handler that was current before.
 */
#include "support/error_recorder.h"

#include "frontend/errors.h"

namespace pavo::testsupport {

namespace {
ErrorRecorder* active = nullptr;
}

ErrorRecorder::ErrorRecorder() : previous_(frontend::currentErrorHandler()), outer_(active) {
    active = this;
    RiErrorHandler(&ErrorRecorder::handler);
}

ErrorRecorder::~ErrorRecorder() {
    // Recorders must be destroyed in reverse order of construction, or active would point at a
    // destroyed one.
    active = outer_;
    RiErrorHandler(previous_);
}

void ErrorRecorder::handler(RtInt code, RtInt severity, const char* message) {
    if (active == nullptr)
        return;
    // A null message is stored as empty with hasMessage false; the line is the RIB line current
    // when the report arrives.
    active->errors_.push_back({code, severity, message != nullptr, message ? message : "",
                               frontend::currentRibLine});
}

bool ErrorRecorder::has(int code, const char* message) const {
    // A null message matches a report with any message.
    for (const RecordedError& e : errors_) {
        if (e.code == code && (message == nullptr || e.message == message))
            return true;
    }
    return false;
}

std::string ErrorRecorder::summary() const {
    std::string out;
    for (const RecordedError& e : errors_) {
        out += "code " + std::to_string(e.code) + " severity " + std::to_string(e.severity) + ": " +
               e.message + "\n";
    }
    return out;
}

}  // namespace pavo::testsupport
