#pragma once
// The command line of prevu: options become Ri calls and previewer settings.

#include <cstdio>

namespace pavo::prevu {

enum class PreviewStop { NONE, HELP, USAGE_ERROR };

// Applies the options from argv[1] on (a renderer must be current) and returns the index of the
// first argument that is no option (argc when every argument was one). *stop is HELP for "-",
// "-h" and "-help", and USAGE_ERROR when an option lacks its arguments (its index is then
// returned); the options before it have taken effect.
int parsePreviewOptions(int argc, const char* const* argv, PreviewStop* stop);

// The usage text.
void writePreviewUsage(std::FILE* out);

// The whole program; returns its exit status.
int prevuMain(int argc, const char* const* argv);

// Settings back to their defaults (tests).
void resetPreviewSettings();

}  // namespace pavo::prevu
