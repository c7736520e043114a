// Test harness for single shading-machine operations: a zeroed shading record, a code array
// holding one instruction, a derivative scratch area, and helpers to put arguments on the two
// evaluation stacks (first argument on top) and read results back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "geometry/shadervars.h"
#include "shading/optable.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

namespace pavo::shading::testing {

class OpHarness {
  public:
    explicit OpHarness(size_t scratchFloats = 64) : scratch(scratchFloats, 0.0f) {
        registerOps();
        std::memset(&sv, 0, sizeof sv);
        evalStack.floatTop = EvalStack::FLOAT_SLOTS;
        evalStack.stringTop = EvalStack::STRING_SLOTS;
        locals.assign(256, 0);
        params.assign(256, 0);
    }
    ~OpHarness() {
        evalStack.floatTop = EvalStack::FLOAT_SLOTS;
        evalStack.stringTop = EvalStack::STRING_SLOTS;
    }

    // Pushes the values so that the first one listed ends on top.
    void pushTopFirst(std::initializer_list<float> values) {
        std::vector<float> v(values);
        for (size_t k = v.size(); k-- > 0;) {
            evalStack.floats[--evalStack.floatTop] = v[k];
        }
    }
    void pushStringsTopFirst(std::initializer_list<const char*> texts) {
        std::vector<const char*> v(texts);
        for (size_t k = v.size(); k-- > 0;) {
            evalStack.strings[--evalStack.stringTop] = stringId(v[k]);
        }
    }

    int floatDepth() const { return EvalStack::FLOAT_SLOTS - evalStack.floatTop; }
    int stringDepth() const { return EvalStack::STRING_SLOTS - evalStack.stringTop; }
    float top(int k = 0) const { return evalStack.floats[evalStack.floatTop + k]; }
    const char* topString(int k = 0) const {
        return stringText(evalStack.strings[evalStack.stringTop + k]);
    }

    // Runs one instruction with its operand words; checks that the handler leaves pc on the
    // instruction's last word. The scratch index starts at `scratchStart` (the prototype's
    // scratch size in a real run).
    void run(Op op, std::initializer_list<uint32_t> operands = {}, int scratchStart = 0) {
        code.assign(1, static_cast<uint32_t>(op));
        code.insert(code.end(), operands.begin(), operands.end());
        code.push_back(static_cast<uint32_t>(Op::RETURN));
        ctx = VmContext{};
        ctx.pc = code.data();
        ctx.codeBase = code.data();
        ctx.codeEnd = code.data() + code.size();
        ctx.sv = &sv;
        ctx.paramBlock = params.data();
        ctx.locals = locals.data();
        ctx.scratch = scratch.data();
        ctx.scratchIndex = scratchStart;
        ctx.scratchCapacity = static_cast<int32_t>(scratch.size());
        ctx.segments[SEGMENT_GLOBALS] = reinterpret_cast<uint8_t*>(&sv);
        ctx.segments[SEGMENT_PARAMS] = params.data();
        ctx.segments[SEGMENT_LOCALS] = locals.data();
        ctx.loopLight = loopLight;
        opHandler(op)(ctx);
        EXPECT_EQ(ctx.pc, code.data() + code.size() - 2) << "pc after op " << int(op);
    }

    // Runs a derivative operation over the three passes of one shaded point: the stack holds
    // the arguments given for each pass; returns the float depth after the main pass.
    void runPasses(Op op, std::initializer_list<float> argsU, std::initializer_list<float> argsV,
                   std::initializer_list<float> argsMain, int scratchStart = 0) {
        const std::initializer_list<float>* args[3] = {&argsU, &argsV, &argsMain};
        const int passes[3] = {1, 2, 0};
        for (int k = 0; k < 3; ++k) {
            evalStack.floatTop = EvalStack::FLOAT_SLOTS;
            sv.pass = passes[k];
            pushTopFirst(*args[k]);
            run(op, {0u}, scratchStart);
        }
    }

    geometry::ShaderVars sv;
    void* loopLight = nullptr;  // the illuminance operations' current light
    std::vector<float> scratch;
    std::vector<uint8_t> locals;
    std::vector<uint8_t> params;
    std::vector<uint32_t> code;
    VmContext ctx;
};

// Runs one operation many times on hostile stacks: random depths (empty included), values
// that are NaN, infinite, huge or negative counts, and strings that are option names, space
// names or junk. Every run must leave both stack tops inside the stacks; the sanitizers catch
// any access outside them, the scratch area or the variable segments.
inline void fuzzOperation(Op op, std::initializer_list<uint32_t> operands, unsigned seed,
                          int pass = 0) {
    const float VALUES[] = {0.0f,
                            1.0f,
                            2.5f,
                            3.0f,
                            4.0f,
                            7.0f,
                            -1.0f,
                            -1e9f,
                            1e9f,
                            1e30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            0.5f};
    const char* STRINGS[] = {"",    "width",  "swidth", "filter", "box",    "hsv",     "YIQ",
                             "xyz", "linear", "bezier", "Kd",     "Format", "version", "junk"};
    std::mt19937 rng(seed);
    for (int iteration = 0; iteration < 200; ++iteration) {
        OpHarness h(std::uniform_int_distribution<int>(0, 12)(rng));
        h.sv.pass = pass;
        h.sv.du = h.sv.dv = 0.25f;
        const int floats = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int k = 0; k < floats; ++k) {
            h.pushTopFirst({VALUES[rng() % std::size(VALUES)]});
        }
        const int strings = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int k = 0; k < strings; ++k) {
            h.pushStringsTopFirst({STRINGS[rng() % std::size(STRINGS)]});
        }
        h.run(op, operands);
        ASSERT_GE(evalStack.floatTop, 0);
        ASSERT_LE(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
        ASSERT_GE(evalStack.stringTop, 0);
        ASSERT_LE(evalStack.stringTop, EvalStack::STRING_SLOTS);
    }
}

}  // namespace pavo::shading::testing
