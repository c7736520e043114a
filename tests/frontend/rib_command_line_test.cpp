// The lumtrace command line: each option's Ri calls and run settings, and where options end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/renderer.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

using namespace pavo::frontend;
using pavo::testsupport::RecordingSession;

namespace {

// Runs parseCommandLine on argument vectors that start with the program name. Each test checks the
// index of the first file argument, the stop state, and the run settings it writes to global
// variables and to the recording session's render options. SetUp and TearDown both reset the run
// settings, because those globals outlive each test. parse() supplies a stop slot when the caller
// passes none. The usage text from writeUsage is also checked piece by piece.
class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override { resetRunSettings(); }
    void TearDown() override { resetRunSettings(); }

    // Parses "lumtrace" followed by args; returns the index of the first file name.
    int parse(std::vector<const char*> args, CommandLineStop* stop = nullptr) {
        // Adding the program name makes the returned index count from 1, so an empty vector gives
        // 1, the index just past the program name.
        args.insert(args.begin(), "lumtrace");
        CommandLineStop s;
        int k = parseCommandLine(static_cast<int>(args.size()), args.data(), stop ? stop : &s);
        return k;
    }

    RecordingSession session_;
    // The options written by the parser belong to the renderer of the session the fixture owns.
    RenderOptions& options() { return session_.renderer().options; }
};

}  // namespace

// An unknown dash option ends option parsing without an error, at its own index. -h stops with
// HELP at index 2, after -v. An option missing its arguments stops with USAGE_ERROR at the index
// of that option, for example -crop at 2.
TEST_F(CommandLineTest, WhereOptionsEnd) {
    const struct {
        const char* name;
        std::vector<const char*> args;
        int first;
        CommandLineStop stop;
    } CASES[] = {
        {"none", {}, 1, COMMAND_LINE_OK},
        {"onlyOptions", {"-v"}, 2, COMMAND_LINE_OK},
        {"fileAfterOptions", {"-v", "a.rib", "b.rib"}, 2, COMMAND_LINE_OK},
        {"unknownDashEndsOptions", {"-nosuch", "a.rib"}, 1, COMMAND_LINE_OK},
        {"syncAndMaxloadTakeOne", {"-sync", "1", "-maxload", "2", "a.rib"}, 5, COMMAND_LINE_OK},
        {"help", {"-v", "-h", "a.rib"}, 2, COMMAND_LINE_HELP},
        {"dash", {"-"}, 1, COMMAND_LINE_HELP},
        {"missingArgument", {"-res", "640"}, 1, COMMAND_LINE_USAGE_ERROR},
        {"missingCrop", {"-v", "-crop", "0", "1", "0"}, 2, COMMAND_LINE_USAGE_ERROR},
        {"missingOutputName", {"-of"}, 1, COMMAND_LINE_USAGE_ERROR},
    };
    for (const auto& c : CASES) {
        CommandLineStop stop;
        EXPECT_EQ(parse(c.args, &stop), c.first) << c.name;
        EXPECT_EQ(stop, c.stop) << c.name;
    }
}

// The number after -d is consumed only when it is positive (first is 3). 0, -5 and a file name are
// left in place (first is 2), and the override stays 1. The expected overrides are 4 for 4, 32 for
// 100, 2 for 3 and 1 for 1.
TEST_F(CommandLineTest, DisplayOverride) {
    const struct {
        std::vector<const char*> args;
        int first;
        int override;
    } CASES[] = {
        {{"-d", "4", "a.rib"}, 3, 4},
        {{"-d", "a.rib"}, 2, 1},
        {{"-d", "100", "a"}, 3, 32},
        {{"-d", "3", "a"}, 3, 2},
        {{"-d", "1", "a"}, 3, 1},
        {{"-d", "0", "a.rib"}, 2, 1},
        {{"-d"}, 2, 1},
        {{"-d", "-5", "a"}, 2, 1},
    };
    for (const auto& c : CASES) {
        resetRunSettings();
        // Labels a failure with the second argument, or with the first when there is only one: for
        // {"-d"}, 1 % 1 gives index 0.
        EXPECT_EQ(parse(c.args), c.first) << c.args[1 % c.args.size()];
        EXPECT_EQ(displayOverride, c.override) << c.args[1 % c.args.size()];
    }
}

TEST_F(CommandLineTest, RunSettings) {
    // 8 is the program name plus seven arguments, all consumed. -frames takes two numbers, and
    // -zoom 0 leaves the zoom factor at 1.
    EXPECT_EQ(parse({"-frames", "2", "3", "-zoom", "0", "-progress", "-radout"}), 8);
    EXPECT_EQ(firstFrame, 2);
    EXPECT_EQ(lastFrame, 3);
    EXPECT_EQ(zoomFactor, 1);
    EXPECT_EQ(progressMode, 1);
    EXPECT_TRUE(dumpRadiosity);
    // No reset happens between these parse calls, so each call shows only the settings it changes.
    // -Progress gives mode 2, where -progress gave 1.
    parse({"-zoom", "3", "-Progress"});
    EXPECT_EQ(zoomFactor, 3);
    EXPECT_EQ(progressMode, 2);
    // A negative zoom also leaves 1.
    parse({"-zoom", "-2", "-frames", "x", "7"});
    EXPECT_EQ(zoomFactor, 1);
    EXPECT_EQ(firstFrame, 0);  // a non-number gives 0
    EXPECT_EQ(lastFrame, 7);
}

TEST_F(CommandLineTest, OptionRecordFields) {
    options().windowX = 5;
    parse({});
    EXPECT_EQ(options().windowX, 100);  // set before any option, every time
    EXPECT_EQ(options().windowY, 100);
    // -of takes its next argument as the output name, even though that argument starts with a sign
    // character.
    parse({"-pos", "20", "30", "-of", "+_b", "-ascii", "-rayserver"});
    EXPECT_EQ(options().windowX, 20);
    EXPECT_EQ(options().windowY, 30);
    EXPECT_STREQ(options().outputName, "+_b");
    EXPECT_EQ(options().asciiOutput, 1);
    EXPECT_EQ(options().rayServer, 1);
}

TEST_F(CommandLineTest, UsageText) {
    testing::internal::CaptureStdout();
    writeUsage(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can only match at the start, so comparing the result with 0 tests that
    // the output begins with the header.
    EXPECT_EQ(out.rfind("\nlumtrace - Ray tracing / radiosity renderer for RIB files\n"
                        "Pavonis 2.4.0.8 (Adheres to the RenderMan Standard)\n",
                        0),
              0u);
    EXPECT_NE(out.find("\nUsage: lumtrace [options] file1 ... fileN\n"
                       "  options:  -res x y          Specify image resolution (if not in RIB)\n"
                       "\t    -samples x y      Specify pixel sampling rate (if not in RIB)\n"),
              std::string::npos);
    EXPECT_NE(out.find("\t    -rayserver        Act as a ray server\n\n\n"), std::string::npos);
    // The text must end with three newlines.
    EXPECT_EQ(out.substr(out.size() - 3), "\n\n\n");
}
