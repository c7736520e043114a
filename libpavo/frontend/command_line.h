#pragma once

#include <cstdio>

// The command line of lumtrace and the process-wide run settings it sets.
namespace pavo::frontend {

// Frame range by index in the stream (read loop) and by number (renderer frame begin).
extern int firstFrame;
extern int lastFrame;
// 0: the RIB's display; otherwise every frame goes to the framebuffer window with this
// interlace step (1, 2, 4, 8, 16 or 32).
extern int displayOverride;
// Pixel replication of the framebuffer window, at least 1.
extern int zoomFactor;
// 0 none, 1 progress lines for people, 2 machine-readable progress lines.
extern int progressMode;
// Write the solved radiosity mesh to "rad.out".
extern bool dumpRadiosity;

// Outcome of parsing the options when they do not simply end at a file name.
enum CommandLineStop { COMMAND_LINE_OK = 0, COMMAND_LINE_HELP = 1, COMMAND_LINE_USAGE_ERROR = 2 };

// Turns the options into Ri calls and run settings (a renderer must be current). Returns the
// index of the first RIB file name (argc when there is none). Sets *stop to COMMAND_LINE_HELP
// for "-", "-h", "-help" and to COMMAND_LINE_USAGE_ERROR when an option lacks its arguments
// (the option's name is then at the returned index); the options before it have taken effect.
int parseCommandLine(int argc, const char* const* argv, CommandLineStop* stop);

void writeUsage(std::FILE* out);
// The suite's legal notice in the programs' usage banners: one line, an empty line, three lines
// and an empty line.
void writeLegalNotice(std::FILE* out);

// The whole program: renderer, rc file, options, RIB files or standard input. Returns the exit
// status: 0, or 1 when a named RIB file could not be read or the command line was wrong (a ray
// server without a scene file among it).
int lumtraceMain(int argc, const char* const* argv);

// Puts the run settings back to their initial values (tests).
void resetRunSettings();

}  // namespace pavo::frontend
