#pragma once

#include "frontend/ri.h"

// The few services of the rest of the front end that the RIB reader uses, in one place.
namespace pavo::frontend {

// Interned copy of a text (tokens, names and string values are compared by pointer).
RtToken ribIntern(const char* text);

// What the token dictionary says of a parameter-list token (inline declarations included).
struct RibDeclaration {
    int type = 0;          // ValueType, 0 when the declaration named no type
    int storageClass = 0;  // StorageClass
    int byteSize = 0;      // bytes of one item
    RtToken token = nullptr;
};
bool ribLookupDeclaration(const char* text, RibDeclaration* out);

// The place that error reports print while a stream is read (file none, line 0 otherwise).
void ribSetLocation(const char* file, int line);
void ribSetLine(int line);

// Basis steps of the current attributes (3 and 3 when no renderer is current).
void ribCurrentBasisSteps(int* uStep, int* vStep);
// The current renderer's archive search path (none when unset) and verbosity.
const char* ribArchivePath();
int ribVerbosity();
int ribDebugLevel();

// Fields of the option record that the command line sets without an Ri call.
void ribSetWindowOrigin(int x, int y);
void ribSetOutputName(RtToken name);
void ribSetAsciiOutput();
void ribSetRayServer();
bool ribRayServer();

}  // namespace pavo::frontend
