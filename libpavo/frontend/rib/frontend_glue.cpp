#include "frontend/rib/frontend_glue.h"

#include "frontend/errors.h"
#include "frontend/string_table.h"

namespace pavo::frontend {

RtToken ribIntern(const char* text) {
    return internString(text);
}

bool ribLookupDeclaration(const char* text, RibDeclaration* out) {
    TokenDeclaration* d = tokenDictionary().lookup(text);
    if (d == nullptr) {
        return false;
    }
    out->type = d->type;
    out->storageClass = d->storageClass;
    out->byteSize = d->byteSize();
    out->token = d->token;
    return true;
}

void ribSetLocation(const char* file, int line) {
    currentRibFile = file;
    currentRibLine = line;
}

void ribSetLine(int line) {
    currentRibLine = line;
}

void ribCurrentBasisSteps(int* uStep, int* vStep) {
    *uStep = 3;
    *vStep = 3;
}

const char* ribArchivePath() {
    return nullptr;
}
int ribVerbosity() {
    return 1;
}
int ribDebugLevel() {
    return 1;
}

void ribSetWindowOrigin(int, int) {}
void ribSetOutputName(RtToken) {}
void ribSetAsciiOutput() {}
void ribSetRayServer() {}

}  // namespace pavo::frontend
