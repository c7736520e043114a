#include "shading/vm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/optable.h"
#include "shading/registry.h"

namespace pavo::shading {

EvalStack evalStack;
uint32_t backwardJumpLimit = 1u << 28;

namespace {

// Handed out, zeroed, by the stack and scratch helpers after a fault so that the failing
// handler can finish. It has one size for the whole program, so a pointer handed out earlier
// in the same handler stays valid. A handler that gives more values than it takes writes below
// the pointer it was handed (down to 15 slots: a float becomes a matrix), so the pointer lies
// FAULT_HEADROOM slots inside the area; above it there is room for any count a handler may ask
// for after clamping to the stack size.
constexpr size_t FAULT_HEADROOM = 32;
constexpr size_t FAULT_SLOTS = EvalStack::FLOAT_SLOTS + 64;

float* faultArea() {
    static std::vector<float> area(FAULT_HEADROOM + FAULT_SLOTS);
    std::fill(area.begin(), area.end(), 0.0f);
    return area.data() + FAULT_HEADROOM;
}

}  // namespace

void EvalStack::overflow() {
    frontend::reportError(RIE_LIMIT, RIE_SEVERE, "SL interpreter stack overflow");
}

void EvalStack::underflow() {
    frontend::reportError(RIE_LIMIT, RIE_SEVERE, "SL interpreter stack underflow");
}

float* stackFault(VmContext& c, bool overflow) {
    // Report once per run: later faults of the same run are consequences of the first.
    if (!c.done) {
        if (overflow)
            EvalStack::overflow();
        else
            EvalStack::underflow();
    }
    c.done = 1;
    return faultArea();
}

StringId stringStackFault(VmContext& c, bool overflow) {
    stackFault(c, overflow);
    return 0;
}

float* takeScratch(VmContext& c, int n) {
    int32_t i = c.scratchIndex;
    if (n < 0 || i < 0 || int64_t(i) + n > c.scratchCapacity) {
        if (!c.done)
            frontend::reportError(RIE_LIMIT, RIE_ERROR,
                                  "derivative scratch area too small for shader \"%s\"",
                                  c.prototype && c.prototype->name ? c.prototype->name : "");
        c.done = 1;
        // Handlers ask for a few words (at most 8).
        PAVO_CHECK(n <= int(FAULT_SLOTS));
        return faultArea();
    }
    c.scratchIndex = i + n;
    return c.scratch + i;
}

void runawayLoop(VmContext& c) {
    frontend::reportError(RIE_LIMIT, RIE_ERROR, "shader \"%s\" ended after %u backward jumps",
                          c.prototype && c.prototype->name ? c.prototype->name : "",
                          backwardJumpLimit);
    c.done = 1;
}

void failRun(VmContext& c) {
    c.done = 1;
}

}  // namespace pavo::shading
