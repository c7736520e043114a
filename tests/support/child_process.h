// Running a piece of a test in a child process that can never hang the run.
#pragma once

#include <sys/types.h>

namespace pavo::testsupport {

// Runs fn in a forked child and waits at most timeoutSeconds for it; a child still running then
// is killed. Returns the child's exit status, or -1 when it was killed or crashed.
int runInChild(int (*fn)(void*), void* arg, double timeoutSeconds);

// Waits for a started child like runInChild does.
int waitWithWatchdog(pid_t pid, double timeoutSeconds);

}  // namespace pavo::testsupport
