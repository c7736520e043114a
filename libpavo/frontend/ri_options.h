#pragma once
// Process-wide settings written by the renderer's own options, and the search-path helpers.

#include "frontend/ri.h"

namespace pavo::frontend {

// Debug level, initially 1; "render" "verbose"/"debug" and "runtime" "verbosity" "debug"
// set it. The RIB reader and the ray tracer print extra diagnostics at 2 or more.
extern int debugLevel;
// Set by the option "safetyfile": the ray tracer skips frames whose output file exists.
extern int safetyFileMode;

// The interned path with every "$ARCH" or "%ARCH" replaced by the platform name.
RtToken expandArchName(const char* path);
// Sets a search path from an option value: "&" stands for the path's previous text.
void setSearchPath(RtToken& path, const char* value);

}  // namespace pavo::frontend
