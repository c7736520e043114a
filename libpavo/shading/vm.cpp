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

// Operands that failed to resolve at load time address this area (segment 3): big enough for
// the largest variable an operation touches through one operand (a matrix, an array element
// count of 1, or an 'x' operand whose size is recorded as this size).
alignas(16) uint8_t operandSink[256];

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

// memcpy with the sizes of most local areas (up to 32 bytes) done inline by two overlapping
// fixed-size copies: the library call was a fifth of a short run's set-up.
void copyBytes(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n >= 16 && n <= 32) {
        unsigned char head[16], tail[16];
        std::memcpy(head, s, 16);
        std::memcpy(tail, s + n - 16, 16);
        std::memcpy(d, head, 16);
        std::memcpy(d + n - 16, tail, 16);
    } else if (n >= 8 && n < 16) {
        unsigned char head[8], tail[8];
        std::memcpy(head, s, 8);
        std::memcpy(tail, s + n - 8, 8);
        std::memcpy(d, head, 8);
        std::memcpy(d + n - 8, tail, 8);
    } else {
        std::memcpy(d, s, n);
    }
}

// EvalStack::reserve, inlined into the run set-up, which takes it once a run.
[[gnu::always_inline]] inline float* reserveOn(EvalStack& stack, uint32_t bytes,
                                               const void* initial) {
    int slots = int((bytes + 3) / 4);
    int top = stack.floatTop - slots;
    if (top & 1)
        --top;
    if (top < 0) {
        EvalStack::overflow();
        return nullptr;
    }
    stack.floatTop = top;
    float* area = stack.floats + top;
    if (initial && bytes)
        copyBytes(area, initial, bytes);
    return area;
}

}  // namespace

uint8_t* sinkSegment() {
    return operandSink;
}

float* EvalStack::reserve(uint32_t bytes, const void* initial) {
    return reserveOn(*this, bytes, initial);
}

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

namespace {

// Runs code of a prototype; the tops of both stacks are restored afterwards. Returns the
// number of instructions run when counting.
template <bool COUNT>
uint64_t runCode(const ShaderPrototype* proto, const uint32_t* code, uint32_t codeBytes,
                 geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes) {
    if (!code || codeBytes < 4)
        return 0;
    const int floatTop = evalStack.floatTop;
    const int stringTop = evalStack.stringTop;
    float* locals = nullptr;
    if (proto->localBytes) {
        locals = reserveOn(evalStack, proto->localBytes, proto->localValues);
        if (!locals)
            return 0;
    }
    VmContext c;
    c.pc = c.codeBase = code;
    c.codeEnd = code + codeBytes / 4;
    c.sv = sv;
    c.paramBlock = static_cast<uint8_t*>(params);
    c.locals = reinterpret_cast<uint8_t*>(locals);
    c.scratch = static_cast<float*>(scratch);
    c.scratchIndex = int32_t(proto->scratchSize);
    c.scratchCapacity = scratch ? int32_t(scratchBytes / 4) : 0;
    c.prototype = proto;
    c.segments[SEGMENT_GLOBALS] = reinterpret_cast<uint8_t*>(sv);
    c.segments[SEGMENT_PARAMS] = c.paramBlock;
    c.segments[SEGMENT_LOCALS] = c.locals;
    c.segments[SEGMENT_SINK] = operandSink;
    const int floatBase = evalStack.floatBase;
    const int stringBase = evalStack.stringBase;
    evalStack.floatBase = evalStack.floatTop;
    evalStack.stringBase = evalStack.stringTop;
    uint64_t n = runOps<COUNT>(c);
    uint32_t& highWater = scratchHighWater();
    if (c.scratchIndex > 0 && uint32_t(c.scratchIndex) > highWater)
        highWater = uint32_t(c.scratchIndex);
    evalStack.floatTop = floatTop;
    evalStack.stringTop = stringTop;
    evalStack.floatBase = floatBase;
    evalStack.stringBase = stringBase;
    return n;
}

}  // namespace

int runShader(geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes) {
    const ShaderPrototype* proto = sv->prototype;
    runCode<false>(proto, proto->code, proto->codeBytes, sv, params, scratch, scratchBytes);
    return 1;
}

int runLightShader(geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes) {
    for (int k = 0; k < 3; ++k) {
        sv->Cl[k] = 0.0f;
        sv->Ol[k] = 1.0f;
        sv->transmission[k] = 1.0f;
    }
    runShader(sv, params, scratch, scratchBytes);
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        sv->Cl[k] *= sv->transmission[k];
        sum += sv->Cl[k];
    }
    return sum > 0.001f ? 1 : 0;
}

void runInitCode(const ShaderPrototype* proto, geometry::ShaderVars* sv, void* params,
                 void* scratch, uint32_t scratchBytes) {
    if (!proto || !proto->initCode || !proto->initBytes)
        return;
    sv->prototype = const_cast<ShaderPrototype*>(proto);
    runCode<false>(proto, proto->initCode, proto->initBytes, sv, params, scratch, scratchBytes);
}

uint64_t countInstructions(geometry::ShaderVars* sv, void* params, void* scratch,
                           uint32_t scratchBytes) {
    const ShaderPrototype* proto = sv->prototype;
    return runCode<true>(proto, proto->code, proto->codeBytes, sv, params, scratch, scratchBytes);
}

}  // namespace pavo::shading
