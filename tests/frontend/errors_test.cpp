/*
 * Tests the error reporter's output and control flow. A printed report is the severity, an
 * optional "file (line): " prefix, the code's text and an optional "    --> message" line. A
 * repeat of the same code at the same place is suppressed. The Ignore, Print and Abort handlers
 * interact with that rule, long messages are cut, and an object-name note can be added.
 * printReports sets the current file and line globals before each reportError call, because
 * reportError reads them; death tests cover the severe exit and the check and assert macros.
 */
#include "frontend/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error_recorder.h"

using namespace pavo::frontend;

namespace {

// Runs the reports under RiErrorPrint with fresh error state and returns what went to stderr.
struct Report {
    int code;
    int severity;
    // Null means reportError is called without a format, so no message line is printed.
    const char* message;  // null: no message
    // Null means no file and line prefix is printed.
    const char* file;
    int line;
};

std::string printReports(std::initializer_list<Report> reports) {
    // Resetting first keeps the repeat rule from matching the previous case's last report.
    resetErrorState();
    ::testing::internal::CaptureStderr();
    for (const Report& r : reports) {
        currentRibFile = r.file;
        currentRibLine = r.line;
        if (r.message) {
            reportError(r.code, r.severity, "%s", r.message);
        } else {
            reportError(r.code, r.severity);
        }
    }
    // Cleared so that later reports do not carry a stale location.
    currentRibFile = nullptr;
    currentRibLine = 0;
    return ::testing::internal::GetCapturedStderr();
}

// A message line is printed even for an empty message. An unknown code such as 5 prints "code 5",
// and code 0 prints an empty text.
TEST(ErrorReport, Format) {
    const struct {
        const char* name;
        Report report;
        const char* expected;
    } CASES[] = {
        {"noFileNoMessage",
         {RIE_NESTING, RIE_ERROR, nullptr, nullptr, 0},
         "ERROR: Nesting error\n"},
        {"withFileAndMessage",
         {RIE_BADTOKEN, RIE_WARNING, "bad", "a.rib", 12},
         "WARNING: a.rib (12): Invalid token\n    --> bad\n"},
        {"emptyMessage",
         {RIE_RANGE, RIE_INFO, "", nullptr, 0},
         "INFO: Parameter out of range\n    --> \n"},
        {"codeWithoutText", {5, RIE_ERROR, nullptr, nullptr, 0}, "ERROR: code 5\n"},
        {"codeZero", {0, RIE_WARNING, "hello", nullptr, 0}, "WARNING: \n    --> hello\n"},
    };
    for (const auto& c : CASES) {
        EXPECT_EQ(printReports({c.report}), c.expected) << c.name;
    }
}

// A second report is dropped only when it has the same code at the same file and line, where no
// file on both sides counts as the same place. A different line, code or file prints again. A
// bad-token report with a message, or any report with code 0, always prints.
TEST(ErrorReport, RepeatRule) {
    const struct {
        const char* name;
        Report first, second;
        bool secondPrinted;
    } CASES[] = {
        {"sameCodeNoFile",
         {RIE_NESTING, 1, nullptr, nullptr, 0},
         {RIE_NESTING, 1, nullptr, nullptr, 0},
         false},
        {"sameLine",
         {RIE_NESTING, 1, nullptr, "a.rib", 3},
         {RIE_NESTING, 1, nullptr, "a.rib", 3},
         false},
        {"nextLine",
         {RIE_NESTING, 1, nullptr, "a.rib", 3},
         {RIE_NESTING, 1, nullptr, "a.rib", 4},
         true},
        {"otherCode",
         {RIE_NESTING, 1, nullptr, "a.rib", 3},
         {RIE_RANGE, 1, nullptr, "a.rib", 3},
         true},
        {"otherFileSameLine",
         {RIE_NESTING, 1, nullptr, "a.rib", 3},
         {RIE_NESTING, 1, nullptr, "b.rib", 3},
         true},
        {"badTokenWithMessage",
         {RIE_BADTOKEN, 1, "x", "a.rib", 3},
         {RIE_BADTOKEN, 1, "x", "a.rib", 3},
         true},
        {"badTokenNoMessage",
         {RIE_BADTOKEN, 1, nullptr, "a.rib", 3},
         {RIE_BADTOKEN, 1, nullptr, "a.rib", 3},
         false},
        {"codeZero", {0, 1, "m", nullptr, 0}, {0, 1, "m", nullptr, 0}, true},
    };
    for (const auto& c : CASES) {
        std::string once = printReports({c.first});
        std::string both = printReports({c.first, c.second});
        // A printed second report can only make the output longer, so comparing lengths is enough.
        EXPECT_EQ(both.size() > once.size(), c.secondPrinted) << c.name << ":\n" << both;
    }
}

TEST(ErrorReport, IgnoreRecordsCodeForRepeatRule) {
    resetErrorState();
    RiErrorHandler(RiErrorIgnore);
    reportError(RIE_NESTING, RIE_ERROR);
    RiErrorHandler(RiErrorPrint);
    ::testing::internal::CaptureStderr();
    reportError(RIE_NESTING, RIE_ERROR);
    std::string out = ::testing::internal::GetCapturedStderr();
    // The last printed line is still -1, so the report is printed.
    EXPECT_EQ(out, "ERROR: Nesting error\n");
    ::testing::internal::CaptureStderr();
    RiErrorHandler(RiErrorIgnore);
    reportError(RIE_RANGE, RIE_ERROR);
    RiErrorHandler(RiErrorPrint);
    reportError(RIE_RANGE, RIE_ERROR);  // line 0 equals the last printed line now
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    resetErrorState();
}

TEST(ErrorReport, LongMessageIsCut) {
    pavo::testsupport::ErrorRecorder rec;
    std::string longText(3000, 'x');
    reportError(RIE_RANGE, RIE_ERROR, "%s", longText.c_str());
    ASSERT_EQ(rec.count(), 1u);
    // A 3000-character message is cut to MAX_ERROR_MESSAGE characters before it reaches the
    // recorder.
    EXPECT_EQ(rec.errors()[0].message.size(), size_t(MAX_ERROR_MESSAGE));
}

TEST(ErrorReport, ObjectNameFromSource) {
    // The name from the source is added on its own tab-indented line after the report.
    setObjectNameSource([]() -> const char* { return "ball"; });
    std::string out = printReports({{RIE_RANGE, RIE_WARNING, nullptr, nullptr, 0}});
    setObjectNameSource(nullptr);
    EXPECT_EQ(out, "WARNING: Parameter out of range\n\t(error encountered in object \"ball\")\n");
}

// A severe report prints with "SEVERE ERROR" and ends the process with status 255.
TEST(ErrorReportDeathTest, SevereEndsProgramWithStatus255) {
    EXPECT_EXIT(
        {
            resetErrorState();
            reportError(RIE_NESTING, RIE_SEVERE, "gone");
        },
        ::testing::ExitedWithCode(255), "SEVERE ERROR: Nesting error\n    --> gone");
}

// Under Abort, an error ends the process by its severity, even when the repeat rule keeps it from
// being printed.
TEST(ErrorReportDeathTest, AbortHandlerEndsOnErrorEvenWhenRepeated) {
    EXPECT_EXIT(
        {
            resetErrorState();
            RiErrorHandler(RiErrorIgnore);
            reportError(RIE_RANGE, RIE_ERROR);
            RiErrorHandler(RiErrorPrint);
            reportError(RIE_RANGE, RIE_WARNING);  // printed: last line was -1
            RiErrorHandler(RiErrorAbort);
            reportError(RIE_RANGE, RIE_ERROR);  // dropped as a repeat, still exits
        },
        ::testing::ExitedWithCode(255), "");
}

// Reaching exit(7) proves that a warning under Abort returns normally after printing.
TEST(ErrorReportDeathTest, AbortHandlerKeepsGoingOnWarnings) {
    EXPECT_EXIT(
        {
            resetErrorState();
            RiErrorHandler(RiErrorAbort);
            reportError(RIE_RANGE, RIE_WARNING);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "WARNING: Parameter out of range");
}

// A failed PAVO_CHECK is reported at INFO severity as a probable bug, naming the source base name
// and line, and then aborts.
TEST(ErrorReportDeathTest, CheckReportsSourceAndLineThenAborts) {
    EXPECT_DEATH(
        {
            resetErrorState();
            PAVO_CHECK(1 + 1 == 3);
        },
        "INFO: Probable bug in renderer\n    --> Assertion failed in errors_test, line [0-9]+");
}

#if !defined(NDEBUG) || defined(PAVO_ASSERTS)
// The test build runs its invariant checks even when optimised.
TEST(ErrorReportDeathTest, AssertIsLiveInTheTestBuild) {
    // The check still fires here, so the test build keeps these assertions.
    EXPECT_DEATH(
        {
            resetErrorState();
            PAVO_ASSERT(2 + 2 == 5);
        },
        "Assertion failed in errors_test, line [0-9]+");
}
#endif

}  // namespace
