/*
 * Routes every report to the current Ri error handler and implements the three standard handlers.
 * reportError formats the message into a bounded buffer, notes the current object's name from the
 * installed source, then calls the handler. RiErrorPrint and RiErrorAbort print through
 * printReport. printReport drops a report that repeats the last printed one at the same file and
 * line, and exits on severe reports. The handler and the repeat memory live in one function-local
 * ErrorState; the current RIB file and line are globals kept up to date by the reader.
 */
#include "frontend/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pavo::frontend {

const char* currentRibFile = nullptr;
int currentRibLine = 0;

namespace {

struct ErrorState {
    RtErrorHandler handler = RiErrorPrint;
    int lastCode = 0;
    // Starts at -1, a line the reader never reports, so the first report after startup, reset or
    // forgetLastReport is never a repeat.
    int lastLine = -1;
    // The file of the last printed report; a repeat needs the same file as well as the same line.
    std::string lastFile;
    bool lastHadFile = false;
    const char* objectName = nullptr;
    ObjectNameSource objectNameSource = nullptr;
};

// A function-local static, so the state exists before any report, whatever the order of static
// initialisation.
ErrorState& state() {
    static ErrorState s;
    return s;
}

// Refreshed on every report, so the name is the one current at that moment. Without a source, any
// earlier name is cleared.
void noteObjectName() {
    ErrorState& s = state();
    s.objectName = s.objectNameSource ? s.objectNameSource() : nullptr;
}

// Two reports outside any file count as the same file; one inside a file and one outside never do.
bool sameFileAsLast() {
    const ErrorState& s = state();
    if (currentRibFile == nullptr)
        return !s.lastHadFile;
    return s.lastHadFile && s.lastFile == currentRibFile;
}

// Called only after a report is printed, so a dropped repeat does not move the memory.
void recordPrinted(int code) {
    ErrorState& s = state();
    s.lastCode = code;
    s.lastLine = currentRibLine;
    s.lastHadFile = currentRibFile != nullptr;
    s.lastFile = currentRibFile ? currentRibFile : "";
}

// Prints one report; false when the repeat rule dropped it.
bool printReport(int code, int severity, const char* message) {
    ErrorState& s = state();
    bool repeat = currentRibLine == s.lastLine && sameFileAsLast() && code == s.lastCode &&
                  code != 0 && !(code == RIE_BADTOKEN && message != nullptr);
    if (repeat)
        return false;

    std::fprintf(stderr, "%s: ", severityName(severity));
    if (currentRibLine > 0) {
        std::fprintf(stderr, "%s (%d): ", currentRibFile ? currentRibFile : "", currentRibLine);
    }
    if (code != 0) {
        const char* text = errorCodeText(code);
        if (text != nullptr) {
            std::fprintf(stderr, "%s", text);
        } else {
            std::fprintf(stderr, "code %d", code);
        }
    }
    if (message != nullptr)
        std::fprintf(stderr, "\n    --> %s", message);
    std::fputc('\n', stderr);
    if (s.objectName != nullptr) {
        std::fprintf(stderr, "\t(error encountered in object \"%s\")\n", s.objectName);
    }
    std::fflush(stderr);
    // Severe reports exit before recordPrinted, with status -1.
    if (severity >= RIE_SEVERE)
        std::exit(-1);
    recordPrinted(code);
    return true;
}

}  // namespace

void reportError(int code, int severity, const char* format, ...) {
    // One extra byte for the terminator; vsnprintf cuts longer text at MAX_ERROR_MESSAGE
    // characters.
    char message[MAX_ERROR_MESSAGE + 1];
    const char* text = nullptr;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        text = message;
    }
    // The object name is noted before the handler runs, so printReport can name the object.
    noteObjectName();
    state().handler(code, severity, text);
}

void reportError(int code, int severity) {
    noteObjectName();
    state().handler(code, severity, nullptr);
}

// Only the line is reset; since no report has line -1, that alone defeats the next repeat check.
void forgetLastReport() {
    state().lastLine = -1;
}

RtErrorHandler currentErrorHandler() {
    return state().handler;
}

const char* errorCodeText(int code) {
    switch (code) {
        case RIE_NOMEM:
            return "Memory allocation error";
        case RIE_SYSTEM:
            return "System error";
        case RIE_NOFILE:
            return "File not found";
        case RIE_BADFILE:
            return "Bad file";
        case RIE_INCAPABLE:
            return "Optional RI feature not implemented";
        case RIE_UNIMPLEMENT:
            return "Unimplemented feature";
        case RIE_LIMIT:
            return "Program limit";
        case RIE_BUG:
            return "Probable bug in renderer";
        case RIE_NOTSTARTED:
            return "RiBegin not called";
        case RIE_NESTING:
            return "Nesting error";
        case RIE_NOTOPTIONS:
            return "Invalid state for declaring options";
        case RIE_NOTATTRIBS:
            return "Invalid state for declaring attributes";
        case RIE_NOTPRIMS:
            return "Invalid state for declaring primitives";
        case RIE_ILLSTATE:
            return "Invalid state";
        case RIE_BADMOTION:
            return "Bad Motion block";
        case RIE_BADSOLID:
            return "Bad Solid block";
        case RIE_BADTOKEN:
            return "Invalid token";
        case RIE_RANGE:
            return "Parameter out of range";
        case RIE_CONSISTENCY:
            return "Parameters inconsistent";
        case RIE_BADHANDLE:
            return "Bad handle";
        case RIE_NOSHADER:
            return "Cannot load requested shader";
        case RIE_MISSINGDATA:
            return "Required parameters not provided";
        case RIE_SYNTAX:
            return "Syntax error";
        case RIE_MATH:
            return "Math error";
        default:
            return nullptr;
    }
}

const char* severityName(int severity) {
    switch (severity) {
        case RIE_INFO:
            return "INFO";
        case RIE_WARNING:
            return "WARNING";
        case RIE_ERROR:
            return "ERROR";
        default:
            return "SEVERE ERROR";
    }
}

void setObjectNameSource(ObjectNameSource source) {
    state().objectNameSource = source;
}

void resetErrorState() {
    ErrorState& s = state();
    s.handler = RiErrorPrint;
    s.lastCode = 0;
    s.lastLine = -1;
    s.lastFile.clear();
    s.lastHadFile = false;
    s.objectName = nullptr;
}

// For example, "libpavo/frontend/errors.cpp" is reported as "errors".
void assertionFailed(const char* file, int line) {
    // The source is named without directory or extension.
    const char* base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    std::string source(base);
    std::string::size_type dot = source.rfind('.');
    if (dot != std::string::npos)
        source.erase(dot);
    // Reported at RIE_INFO, so the printing handler does not exit first; the abort follows
    // whatever the handler does.
    reportError(RIE_BUG, RIE_INFO, "Assertion failed in %s, line %d", source.c_str(), line);
    std::abort();
}

}  // namespace pavo::frontend

using namespace pavo::frontend;

extern "C" {

RtVoid RiErrorHandler(RtErrorHandler handler) {
    // A null handler would crash the next report; keep the current one instead.
    if (handler != nullptr)
        state().handler = handler;
}

// Prints nothing and records only the code, leaving the last line and file as they were.
RtVoid RiErrorIgnore(RtInt code, RtInt, const char*) {
    state().lastCode = code;
}

RtVoid RiErrorPrint(RtInt code, RtInt severity, const char* message) {
    printReport(code, severity, message);
}

// Exits at RIE_ERROR or above even when printReport dropped the report as a repeat.
RtVoid RiErrorAbort(RtInt code, RtInt severity, const char* message) {
    printReport(code, severity, message);
    if (severity >= RIE_ERROR)
        std::exit(-1);
}
}
