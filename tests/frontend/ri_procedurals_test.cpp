#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "frontend/ri_procedurals.h"
#include "ri_fixture.h"

using namespace pavo::frontend;
using pavo::testsupport::RiFixture;

namespace {

class RiProceduralTest : public RiFixture {
  protected:
    RtBound bound = {-1, 1, -1, 1, -1, 1};
};

TEST_F(RiProceduralTest, PassedOnInsideTheWorld) {
    enterWorld();
    RtString data[] = {"scene.rib", nullptr};
    RiProcedural(data, bound, RiProcDelayedReadArchive, nullptr);
    ASSERT_NE(renderer().last("procedural"), nullptr);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiProceduralTest, OutsideTheWorldIsDropped) {
    RtString data[] = {"scene.rib"};
    RiProcedural(data, bound, RiProcDelayedReadArchive, nullptr);
    EXPECT_EQ(renderer().last("procedural"), nullptr);
    expectOnlyError(RIE_NOTPRIMS, RIE_WARNING, "");
}

// The standard routines read their strings from the data block, so it must hold them.
TEST_F(RiProceduralTest, DataCountsPerMethod) {
    enterWorld();
    RtString one[] = {"program", nullptr};
    RtString none[] = {nullptr};
    const struct {
        const char* name;
        RtPointer data;
        RtProcSubdivFunc routine;
        bool passed;
    } CASES[] = {
        {"archiveWithName", one, RiProcDelayedReadArchive, true},
        {"archiveWithoutName", none, RiProcDelayedReadArchive, false},
        {"archiveNullData", nullptr, RiProcDelayedReadArchive, false},
        {"programWithoutArgument", one, RiProcRunProgram, false},
        {"dynamicLoadWithoutArgument", one, RiProcDynamicLoad, false},
        {"ownRoutineAnyData", nullptr, nullptr, true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        renderer().clear();
        errors.clear();
        RiProcedural(c.data, bound, c.routine, nullptr);
        EXPECT_EQ(renderer().last("procedural") != nullptr, c.passed);
        if (!c.passed) {
            expectOnlyError(RIE_MISSINGDATA, RIE_ERROR, "Missing data for Procedural");
        }
    }
    EXPECT_EQ(proceduralDataNeeded(RiProcRunProgram), 2);
    EXPECT_EQ(proceduralDataNeeded(RiProcDelayedReadArchive), 1);
}

TEST_F(RiProceduralTest, MissingBound) {
    enterWorld();
    RtString data[] = {"a", "b"};
    RiProcedural(data, nullptr, RiProcRunProgram, nullptr);
    expectOnlyError(RIE_MISSINGDATA, RIE_ERROR, "Missing bound for Procedural");
}

int freedBlocks = 0;
void countFree(RtPointer) {
    ++freedBlocks;
}

// The data block passes to the renderer with the call: a refused procedural frees it, an
// accepted one leaves that to the renderer.
TEST_F(RiProceduralTest, RefusedProceduralFreesItsData) {
    RtString name[] = {"scene.rib", nullptr};
    RtString none[] = {nullptr};
    const struct {
        const char* name;
        bool inWorld;
        RtPointer data;
        bool hasBound;
        int freed;
    } CASES[] = {
        {"outsideTheWorld", false, name, true, 1},
        {"missingBound", true, name, false, 1},
        {"missingData", true, none, true, 1},
        {"accepted", true, name, true, 0},
    };
    bool inWorld = false;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        if (c.inWorld && !inWorld) {
            enterWorld();
            inWorld = true;
        }
        freedBlocks = 0;
        RiProcedural(c.data, c.hasBound ? bound : nullptr, RiProcDelayedReadArchive, countFree);
        EXPECT_EQ(freedBlocks, c.freed);
    }
}

TEST_F(RiProceduralTest, DynamicLoadIsNotImplemented) {
    RtString data[] = {"lib.so", "args"};
    RiProcDynamicLoad(data, 10);
    expectOnlyError(RIE_UNIMPLEMENT, RIE_ERROR, "RiProcDynamicLoad unimplemented");
}

TEST_F(RiProceduralTest, RunProgramThatCannotStart) {
    RtString data[] = {"/nonexistent/generator -x", "args"};
    RiProcRunProgram(data, 10);
    expectOnlyError(RIE_SYSTEM, RIE_ERROR,
                    "RiProcRunProgram could not run program \"/nonexistent/generator -x\"");
}

TEST_F(RiProceduralTest, RunProgramWithMissingStrings) {
    RtString data[] = {"echo", nullptr};
    RiProcRunProgram(data, 10);
    expectOnlyError(RIE_MISSINGDATA, RIE_ERROR, "Missing data for Procedural");
}

// The program's output is read as RIB at the point of expansion.
TEST_F(RiProceduralTest, RunProgramOutputIsReadAsRib) {
    enterWorld();
    RtString data[] = {"echo Sphere 2 -2 2 360", "ignored"};
    RiProcRunProgram(data, 100);
    ASSERT_NE(renderer().last("sphere"), nullptr) << errors.summary();
    EXPECT_EQ(renderer().last("sphere")->args, "2 -2 2 360");
}

// A program that reads its requests until the end of its input gets that end after the one
// request, so neither side waits for the other.
TEST_F(RiProceduralTest, RunProgramThatReadsItsInputEnds) {
    enterWorld();
    RtString data[] = {"cat", "Sphere 3 -3 3 360"};
    RiProcRunProgram(data, 1);
    ASSERT_NE(renderer().last("sphere"), nullptr) << errors.summary();
    EXPECT_EQ(renderer().last("sphere")->args, "3 -3 3 360");
}

// A program that fails or has nothing to say ends the expansion with a report; it never
// leaves the renderer waiting.
TEST_F(RiProceduralTest, RunProgramThatFailsOrWritesNothingIsReported) {
    enterWorld();
    const struct {
        const char* name;
        const char* program;
        int severity;
        const char* message;
    } CASES[] = {
        {"exitsWithAnError", "false", RIE_ERROR,
         "RiProcRunProgram: program \"false\" exited with status 1"},
        {"endsWithoutOutput", "true", RIE_WARNING,
         "RiProcRunProgram: program \"true\" wrote nothing"},
        {"killedBySignal", "sh -c kill${IFS}-9${IFS}$$", RIE_ERROR,
         "RiProcRunProgram: program \"sh -c kill${IFS}-9${IFS}$$\" was ended by signal 9"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        errors.clear();
        RtString data[] = {const_cast<char*>(c.program), "Sphere 1 -1 1 360"};
        RiProcRunProgram(data, 1);
        expectOnlyError(RIE_SYSTEM, c.severity, c.message);
    }
}

// A request larger than a pipe holds, to a program that answers before it reads: both pipes
// are served at once, so neither side blocks the other.
TEST_F(RiProceduralTest, RunProgramWithALongRequestAndAnEarlyAnswer) {
    enterWorld();
    std::string argument(1 << 20, ' ');
    argument += "x";
    RtString data[] = {"echo Sphere 5 -5 5 360", argument.data()};
    RiProcRunProgram(data, 1);
    ASSERT_NE(renderer().last("sphere"), nullptr) << errors.summary();
    EXPECT_EQ(renderer().last("sphere")->args, "5 -5 5 360");
}

TEST_F(RiProceduralTest, RunProgramOutputMayBeCompressed) {
    enterWorld();
    RtString data[] = {"gzip -c", "Sphere 6 -6 6 360"};
    RiProcRunProgram(data, 1);
    ASSERT_NE(renderer().last("sphere"), nullptr) << errors.summary();
    // gzip passes the request line through: the detail and the argument text.
    EXPECT_EQ(renderer().last("sphere")->args, "6 -6 6 360");
}

TEST_F(RiProceduralTest, DelayedReadArchiveReadsTheFile) {
    enterWorld();
    char path[] = "/tmp/pavo_procXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string rib = "Sphere 4 -4 4 360\n";
    ASSERT_EQ(write(fd, rib.data(), rib.size()), static_cast<ssize_t>(rib.size()));
    close(fd);
    RtString data[] = {path, nullptr};
    RiProcDelayedReadArchive(data, 5);
    unlink(path);
    ASSERT_NE(renderer().last("sphere"), nullptr) << errors.summary();
    EXPECT_EQ(renderer().last("sphere")->args, "4 -4 4 360");
}

TEST(RunProgram, StartAndFinishWithoutShell) {
    ProgramPipes pipes = startProgram("printf %s;echo");
    ASSERT_GT(pipes.pid, 0);
    close(pipes.input);
    pipes.input = -1;
    char buffer[64] = {};
    const ssize_t n = read(pipes.output, buffer, sizeof buffer - 1);
    // The text after printf is its argument, not a second command.
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), ";echo");
    EXPECT_EQ(finishProgram(pipes), 0);
    EXPECT_EQ(startProgram("").pid, -1);
    EXPECT_EQ(startProgram("   ").pid, -1);
}

}  // namespace
