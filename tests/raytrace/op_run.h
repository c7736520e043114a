#pragma once
// Runs one Shading Language operation on a fresh stack for a shading record at the origin
// facing +z, the way the machine would, so lighting and ray operations can be tested alone.

#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/gstate.h"
#include "geometry/shadervars.h"
#include "raytrace/light_ops.h"
#include "shading/optable.h"
#include "shading/vm.h"

namespace pavo::raytrace::testing {

struct OpRun {
    // gs is borrowed: the record's attributes for the operations that read light sets.
    explicit OpRun(frontend::GState* gs = nullptr) {
        // The handler table is the process's: a test run alone must fill it itself.
        shading::registerOps();
        registerLightOps();
        std::memset(&sv, 0, sizeof sv);
        sv.gstate = gs;
        sv.N[2] = sv.Ng[2] = 1;
        sv.rayWeight = 1;
        shading::evalStack.floatTop = shading::evalStack.floatBase =
            shading::EvalStack::FLOAT_SLOTS;
        c.sv = &sv;
        code[1] = 12;  // label operand: byte offset of code[3]
        c.codeBase = code;
        c.codeEnd = code + 4;
        c.pc = code;
    }
    // Pushes the operands, first argument last so that it ends on top.
    void push(std::vector<float> values) {
        float* at = shading::pushFloats(c, int(values.size()));
        std::memcpy(at, values.data(), values.size() * 4);
    }
    void run(shading::Op op) { shading::opHandler(op)(c); }
    const float* top() const { return shading::evalStack.floats + shading::evalStack.floatTop; }
    int depth() const { return shading::EvalStack::FLOAT_SLOTS - shading::evalStack.floatTop; }
    // After a block operation: the block runs when pc moved onto the operand word; it is
    // skipped when pc stands one word before the label (the machine then steps onto it).
    bool ranBlock() const { return c.pc == code + 1; }
    bool skippedBlock() const { return c.pc == code + 2; }

    geometry::ShaderVars sv;
    shading::VmContext c;
    uint32_t code[4] = {};
};

}  // namespace pavo::raytrace::testing
