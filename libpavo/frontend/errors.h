// One path for every failure: a RenderMan error code, a severity and a message go to the
// current Ri error handler (RiErrorPrint, RiErrorAbort, RiErrorIgnore or the caller's own).
#pragma once

#include "frontend/ri.h"

namespace pavo::frontend {

// Name and line of the RIB stream being read; the RIB reader keeps them up to date. The line is
// 0 while no stream is read. Every printed report names them when the line is above 0.
extern const char* currentRibFile;
extern int currentRibLine;

// Longest message a report carries; longer text is cut.
constexpr int MAX_ERROR_MESSAGE = 1023;

// Expands the printf-style message and hands code, severity and message to the current handler.
void reportError(int code, int severity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Same, for a report without a message (the handler receives a null message).
void reportError(int code, int severity);

// Forgets the last printed report, so the next one is printed even when it repeats it (each
// missing file named on a command line deserves its own report).
void forgetLastReport();

// The handler that reports currently go to.
RtErrorHandler currentErrorHandler();

// Standard text of an error code, or null for a code without one.
const char* errorCodeText(int code);
// Printed name of a severity ("INFO", "WARNING", "ERROR", "SEVERE ERROR").
const char* severityName(int severity);

// The identifier of the object a report is made in, or null. The renderer installs the source
// (its current attributes' identifier while inside the world); without one no object is named.
using ObjectNameSource = const char* (*)();
void setObjectNameSource(ObjectNameSource source);

// Clears the repeat-rule memory and the noted object name, and installs RiErrorPrint. For tests
// and for programs that run several independent scenes.
void resetErrorState();

// Internal consistency failure: reports "Assertion failed in <source>, line <n>" (RIE_BUG at
// RIE_INFO) and aborts the program.
[[noreturn]] void assertionFailed(const char* file, int line);

}  // namespace pavo::frontend

// Always-on invariant check.
#define PAVO_CHECK(cond)                                           \
    do {                                                           \
        if (!(cond))                                               \
            ::pavo::frontend::assertionFailed(__FILE__, __LINE__); \
    } while (0)

// Invariant check of debug and test builds: live unless NDEBUG is set without PAVO_ASSERTS
// (release builds; the sanitizer build that `make test` runs keeps them on).
#if defined(NDEBUG) && !defined(PAVO_ASSERTS)
#define PAVO_ASSERT(cond) \
    do {                  \
    } while (0)
#else
#define PAVO_ASSERT(cond) PAVO_CHECK(cond)
#endif
