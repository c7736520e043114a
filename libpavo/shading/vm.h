#pragma once

// The shading virtual machine: the run context, the two evaluation stacks, operand
// addressing and the run entry points. Handlers of every family (this module's, the
// colour/derivative/spline/noise/message families and the renderer's lighting operations)
// follow the conventions stated here.
//
// Conventions for a handler `void h(VmContext& c)`:
// - On entry c.pc points at the instruction's opcode word; operand words follow it. The
//   handler leaves c.pc on the last word of its instruction; the run loop steps one word.
// - Values are popped and pushed only through the stack helpers below. They check the
//   stack bounds; on overflow or underflow they report, end the run (c.done) and hand out a
//   harmless scratch area, so a handler never needs to test their results.
// - A jump sets c.pc = jumpTarget(c, labelWord) (see below).
// - A triple is three float slots with its first component on top (lowest index); a matrix
//   sixteen slots in row order with the first element on top.
// The core operations the run loop runs in place are written as templates over their context
// (ops_core.cpp); they keep to the same conventions through the same helpers.

#include <cstdint>

#include "frontend/errors.h"
#include "shading/opcodes.h"

namespace pavo::geometry {
struct ShaderVars;
}

namespace pavo::shading {

struct ShaderPrototype;

// An interned string as the machine stores it: a 32-bit id (see string_ids.h).
using StringId = uint32_t;

// Operand word: segment in the top 8 bits, byte offset in the low 24.
using OperandWord = uint32_t;
constexpr int SEGMENT_GLOBALS = 0;  // the ShaderVars record
constexpr int SEGMENT_PARAMS = 1;   // the instance's parameter block
constexpr int SEGMENT_LOCALS = 2;   // the run's local area
constexpr int SEGMENT_SINK = 3;     // a harmless scratch area for operands that failed to load
constexpr int SEGMENT_COUNT = 4;
constexpr uint32_t OFFSET_LIMIT = 1u << 24;

inline OperandWord makeOperand(int segment, uint32_t offset) {
    return (uint32_t(segment) << 24) | offset;
}

// Execution record of one shader run. The run set-up writes the fields up to scratchCapacity
// and leaves the rest to their initialisers: kept together at the end, they are cleared with a
// few stores rather than a block clear of the whole record.
struct VmContext {
    const uint32_t* pc = nullptr;
    geometry::ShaderVars* sv = nullptr;
    uint8_t* paramBlock = nullptr;
    uint8_t* locals = nullptr;
    const uint32_t* codeBase = nullptr;
    const uint32_t* codeEnd = nullptr;
    uint8_t* segments[SEGMENT_COUNT] = {};
    const ShaderPrototype* prototype = nullptr;
    // Derivative scratch area (floats), its running index and its capacity in floats.
    float* scratch = nullptr;
    int32_t scratchIndex = 0;
    int32_t scratchCapacity = 0;
    // Light-loop state of the illuminance operations (renderer's).
    uint32_t lightLoop[6] = {};
    int32_t done = 0;
    // Backward jumps taken so far: a run that loops past backwardJumpLimit is ended.
    uint32_t backwardJumps = 0;
    // Loop word of the illuminance operations: the light of the current iteration.
    void* loopLight = nullptr;
};

// Backward jumps one run may take before it is ended as a runaway loop (2^28; tests lower it).
extern uint32_t backwardJumpLimit;

// The two process-wide evaluation stacks. Tops count down as values are pushed.
struct EvalStack {
    static constexpr int FLOAT_SLOTS = 8000;
    static constexpr int STRING_SLOTS = 800;
    alignas(16) float floats[FLOAT_SLOTS];
    StringId strings[STRING_SLOTS];
    int floatTop = FLOAT_SLOTS;
    int stringTop = STRING_SLOTS;
    // Where the running shader's stacks begin: a pop past them is an underflow, so a run
    // never pops its own locals or the values of the run it is nested in.
    int floatBase = FLOAT_SLOTS;
    int stringBase = STRING_SLOTS;

    // Reserve bytes of float-stack space below the top (starting at an even index), copy
    // the initial values in when given; null after reporting an overflow.
    float* reserve(uint32_t bytes, const void* initial);
    // Report an overflow or underflow through the error handler.
    static void overflow();
    static void underflow();
};

extern EvalStack evalStack;

// Slow paths of the stack helpers: report, end the run, return a zeroed scratch area.
float* stackFault(VmContext& c, bool overflow);
StringId stringStackFault(VmContext& c, bool overflow);

// The float stack as a handler sees it. For a VmContext these are evalStack's top and base;
// the run loop hands the operations it compiles in its own state instead (runCode in
// ops_core.cpp), which keeps them in registers, so the helpers below are written once for both.
inline int& floatTopOf(VmContext&) {
    return evalStack.floatTop;
}
inline int floatBaseOf(const VmContext&) {
    return evalStack.floatBase;
}
inline float* floatFault(VmContext& c, bool overflow) {
    return stackFault(c, overflow);
}

// Push n float slots: returns the new top slots for the caller to fill.
template <class M>
inline float* pushFloats(M& c, int n) {
    auto top = floatTopOf(c) - n;
    if (top < 0) [[unlikely]]
        return floatFault(c, true);
    floatTopOf(c) = top;
    return evalStack.floats + top;
}

// Pop n float slots: returns them (valid until the next push).
template <class M>
inline float* popFloats(M& c, int n) {
    auto top = floatTopOf(c);
    if (top + n > floatBaseOf(c)) [[unlikely]]
        return floatFault(c, false);
    floatTopOf(c) = top + n;
    return evalStack.floats + top;
}

// The top n slots in place (for operations that replace their arguments).
template <class M>
inline float* topFloats(M& c, int n) {
    auto top = floatTopOf(c);
    if (top + n > floatBaseOf(c)) [[unlikely]]
        return floatFault(c, false);
    return evalStack.floats + top;
}

// Replace the top `in` slots by `out` slots in one step: returns the old top slots (the
// arguments); the results go to the returned pointer + (in - out). When out > in the result
// area begins above the arguments, so read them before writing.
template <class M>
inline float* reshapeTop(M& c, int in, int out) {
    auto top = floatTopOf(c);
    auto newTop = top + in - out;
    if (top + in > floatBaseOf(c)) [[unlikely]]
        return floatFault(c, false);
    if (newTop < 0) [[unlikely]]
        return floatFault(c, true);
    floatTopOf(c) = newTop;
    return evalStack.floats + top;
}

template <class M>
inline void pushFloat(M& c, float v) {
    *pushFloats(c, 1) = v;
}
template <class M>
inline float popFloat(M& c) {
    return *popFloats(c, 1);
}

inline void pushString(VmContext& c, StringId s) {
    int top = evalStack.stringTop - 1;
    if (top < 0) [[unlikely]] {
        stringStackFault(c, true);
        return;
    }
    evalStack.stringTop = top;
    evalStack.strings[top] = s;
}

inline StringId popString(VmContext& c) {
    int top = evalStack.stringTop;
    if (top >= evalStack.stringBase) [[unlikely]]
        return stringStackFault(c, false);
    evalStack.stringTop = top + 1;
    return evalStack.strings[top];
}

// Address of the variable an operand word names. The loader makes every operand word (a name
// it cannot resolve addresses the sink), so the segment is always one of the four.
inline uint8_t* operandAddress(const VmContext& c, OperandWord w) {
    PAVO_ASSERT((w >> 24) < uint32_t(SEGMENT_COUNT));
    return c.segments[w >> 24] + (w & 0xFFFFFFu);
}
inline float* operandFloats(const VmContext& c, OperandWord w) {
    return reinterpret_cast<float*>(operandAddress(c, w));
}
inline StringId* operandString(const VmContext& c, OperandWord w) {
    return reinterpret_cast<StringId*>(operandAddress(c, w));
}

// Reports a run that keeps looping and ends it.
void runawayLoop(VmContext& c);

// The instruction word to continue from after a jump to a label operand (the loop then
// steps onto the target). Label operands are checked when the code is loaded; a run that
// jumps backward too often is ended, so no shader hangs the renderer.
inline const uint32_t* jumpTarget(VmContext& c, uint32_t labelWord) {
    // A loaded label names an instruction of this code block (the final RETURN at the latest).
    PAVO_ASSERT((labelWord >> 2) < uint64_t(c.codeEnd - c.codeBase));
    const uint32_t* target = c.codeBase + (labelWord >> 2) - 1;
    if (target < c.pc && ++c.backwardJumps > backwardJumpLimit) [[unlikely]]
        runawayLoop(c);
    return target;
}

// n derivative scratch floats at the running index; the index advances. A request past the
// area reports once per run and hands out a zeroed area instead.
float* takeScratch(VmContext& c, int n);

// Report a failure of an operation and end the run.
void failRun(VmContext& c);

// The largest derivative scratch word count (running index at the end) of the runs since it
// was last set. Runs write their scratch only below that index, so the owner of an area need
// zero no more than this before handing it out again.
inline uint32_t scratchHighWaterWords = 0;
inline uint32_t& scratchHighWater() {
    return scratchHighWaterWords;
}

// Run callbacks of compiled prototypes: (record, parameter block, derivative scratch). They and
// the run loop are defined beside the core operations (ops_core.cpp), which the loop compiles in.
// The record's prototype, shaderSlot and pass must be set. runShader returns 1;
// runLightShader returns 1 when the light contributes. scratchBytes is the size of the
// scratch area (the option record's derivMemory).
int runShader(geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes);
int runLightShader(geometry::ShaderVars* sv, void* params, void* scratch, uint32_t scratchBytes);

// Run the prototype's init code once on a temporary record, writing into the block.
void runInitCode(const ShaderPrototype* proto, geometry::ShaderVars* sv, void* params,
                 void* scratch, uint32_t scratchBytes);

// Runs the shader as runShader does and returns the number of instructions executed
// (benchmarks and tests).
uint64_t countInstructions(geometry::ShaderVars* sv, void* params, void* scratch,
                           uint32_t scratchBytes);

// Operands that failed to resolve at load time address this area (segment 3): big enough for
// the largest variable an operation touches through one operand (a matrix, an array element
// count of 1, or an 'x' operand whose size is recorded as this size).
alignas(16) inline uint8_t operandSink[256];
inline uint8_t* sinkSegment() {
    return operandSink;
}

}  // namespace pavo::shading
