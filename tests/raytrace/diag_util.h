#pragma once
// Records reports through the Ri error handler for the duration of a test, with the severity
// checks the ray tracer's tests make.

#include <string>
#include <vector>

#include "support/error_recorder.h"

namespace pavo::raytrace::testing {

class ReportRecorder {
  public:
    const std::vector<testsupport::RecordedError>& reports() const { return recorder_.errors(); }
    bool has(int code, int severity) const {
        for (const auto& r : recorder_.errors()) {
            if (r.code == code && r.severity == severity) {
                return true;
            }
        }
        return false;
    }
    void clear() { recorder_.clear(); }

  private:
    testsupport::ErrorRecorder recorder_;
};

}  // namespace pavo::raytrace::testing
