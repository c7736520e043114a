#pragma once
// Records the ray tracer's reports for the duration of a test.

#include <string>
#include <vector>

#include "raytrace/diagnostics.h"

namespace pavo::raytrace::testing {

struct Report {
    int code;
    int severity;
    std::string message;
};

class ReportRecorder {
  public:
    ReportRecorder();
    ~ReportRecorder();
    const std::vector<Report>& reports() const;
    bool has(int code, int severity) const;
    void clear();

  private:
    DiagnosticSink previous_;
};

}  // namespace pavo::raytrace::testing
