// Test helper: installs an error handler that records every report, and restores the previous
// handler when it goes out of scope.
#pragma once

#include <string>
#include <vector>

#include "frontend/ri.h"

namespace pavo::testsupport {

struct RecordedError {
    int code;
    int severity;
    bool hasMessage;
    std::string message;
    int line = 0;  // the RIB line the report named (0 outside a stream)
};

class ErrorRecorder {
  public:
    ErrorRecorder();
    ~ErrorRecorder();
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    const std::vector<RecordedError>& errors() const { return errors_; }
    size_t count() const { return errors_.size(); }
    void clear() { errors_.clear(); }
    // True when some report carries this code (and this message, when one is given).
    bool has(int code, const char* message = nullptr) const;
    // Every message joined by newlines, for failure output.
    std::string summary() const;

  private:
    static void handler(RtInt code, RtInt severity, const char* message);
    std::vector<RecordedError> errors_;
    RtErrorHandler previous_;
    ErrorRecorder* outer_;
};

}  // namespace pavo::testsupport
