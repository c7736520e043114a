#pragma once
// Helpers of the Procedural request and the RunProgram routine.

#include "frontend/ri.h"

#include <sys/types.h>

namespace pavo::frontend {

// Number of strings the data block of a standard subdivide routine must hold (0 for any
// other routine).
int proceduralDataNeeded(RtProcSubdivFunc subdivide);

// A started program with a pipe to its input and one from its output.
struct ProgramPipes {
    pid_t pid = -1;
    int input = -1;   // write end: the program's standard input
    int output = -1;  // read end: the program's standard output
};

// Starts the program named by the first word of `commandText` with the other words as its
// arguments, found on PATH; no shell is involved. pid is -1 when it could not be started.
ProgramPipes startProgram(const char* commandText);
// Closes both pipes and waits for the program; returns its wait status.
int finishProgram(ProgramPipes& pipes);

}  // namespace pavo::frontend
