/*
 * Gives the RIB reader narrow access to the rest of the front end: interning, token declarations,
 * the error-report location, and the current renderer's options and attributes. Every accessor
 * that touches the renderer checks currentRenderer first. With no renderer current, reads fall
 * back to fixed defaults and setters do nothing.
 */
#include "frontend/rib/frontend_glue.h"

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/string_table.h"

namespace pavo::frontend {

// Set by the renderer options ("runtime" "debug"); weak so that the reader links without them.
extern int debugLevel __attribute__((weak));

RtToken ribIntern(const char* text) {
    return internString(text);
}

// Copies the found declaration's fields into out and returns true; when the text has no
// declaration, out is left untouched and the result is false.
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

// Both steps become 3 when no renderer is current or the renderer has no current graphics state.
void ribCurrentBasisSteps(int* uStep, int* vStep) {
    const GState* g = currentRenderer != nullptr ? currentRenderer->currentGState() : nullptr;
    *uStep = g != nullptr ? g->uStep : 3;
    *vStep = g != nullptr ? g->vStep : 3;
}

const char* ribArchivePath() {
    return currentRenderer != nullptr ? currentRenderer->options.archivePath : nullptr;
}

int ribVerbosity() {
    return currentRenderer != nullptr ? currentRenderer->options.verbosity : 1;
}

// debugLevel is a weak declaration, so its address is null when no definition is linked in, and 1
// is returned then.
int ribDebugLevel() { return &debugLevel != nullptr ? debugLevel : 1; }

void ribSetWindowOrigin(int x, int y) {
    if (currentRenderer != nullptr) {
        currentRenderer->options.windowX = x;
        currentRenderer->options.windowY = y;
    }
}

void ribSetOutputName(RtToken name) {
    if (currentRenderer != nullptr) {
        currentRenderer->options.outputName = name;
    }
}

void ribSetAsciiOutput() {
    if (currentRenderer != nullptr) {
        currentRenderer->options.asciiOutput = 1;
    }
}

void ribSetRayServer() {
    if (currentRenderer != nullptr) {
        currentRenderer->options.rayServer = 1;
    }
}

bool ribRayServer() {
    return currentRenderer != nullptr && currentRenderer->options.rayServer != 0;
}

}  // namespace pavo::frontend
