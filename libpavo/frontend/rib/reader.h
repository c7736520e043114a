#pragma once

#include <string>
#include <string_view>

#include "frontend/ri.h"

// Reading RIB streams: files (plain or gzip), standard input, descriptors and archives.
namespace pavo::frontend {

// Verbosity given to the latest parseRibFile; above 1 it echoes file names and prints progress.
extern int parseVerbosity;
// Frame selection flag of the read loop.
extern bool inSelectedFrame;

// Reads a RIB file, or standard input when name is null. Returns 0 when the stream was opened
// and read to its end, -1 when it could not be opened (reported when complain is set and the
// verbosity is not 0, or at debug level 2 and above). The search path is accepted, not used.
int parseRibFile(const char* name, const char* archivePath, int verbosity, bool complain);
// Reads RIB from a descriptor the caller opened (the output of a procedural's program).
int parseRibDescriptor(int fd);
// Reads RIB held in memory under the given stream name.
int parseRibBytes(std::string_view bytes, const char* name);

// Resolves a file name against the working directory and then a ":"- or ";"-separated search
// path; directories do not count. Returns true with the path in *out.
bool findOnSearchPath(const char* name, const char* path, std::string* out);

// Archives read per frame at most (0 or less: the default, a million); tests lower it.
void setArchiveReadLimit(long limit);

// Back to the state of a fresh run (frame selection on, no RIB handles); for tests.
void resetRibReaderState();

}  // namespace pavo::frontend
