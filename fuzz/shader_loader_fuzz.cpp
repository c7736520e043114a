// Compiled shaders (plain or scrambled) read by the renderer's loader, and then run: the run
// loop must stop a hostile program with an error, never follow it out of bounds.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/errors.h"
#include "frontend/ri.h"
#include "fuzz_target.h"
#include "geometry/shadervars.h"
#include "shading/loader.h"
#include "shading/registry.h"
#include "shading/vm.h"

namespace {

// A fresh record as the tests make it: every byte zero, then what a run needs.
void prepare(pavo::geometry::ShaderVars& sv, pavo::shading::ShaderPrototype* proto, int pass) {
    std::memset(&sv, 0, sizeof sv);
    sv.prototype = proto;
    sv.pass = pass;
    sv.ncomps = 3;
    sv.rayWeight = 1.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo;
    RiErrorHandler(RiErrorIgnore);
    // Loops the loader cannot rule out end after this many backward jumps, so that a fuzzed
    // program that spins costs milliseconds rather than the run limit's seconds.
    shading::backwardJumpLimit = 1u << 14;
    std::string text(reinterpret_cast<const char*>(data), size);
    shading::ShaderPrototype* proto = shading::loadShaderFromText("fuzzed", text, "fuzzed.shadex");
    if (proto && proto->run) {
        shading::ShaderInstance* inst =
            shading::retainShaderInstance(shading::makeShaderInstance(proto));
        std::vector<float> scratch(4096);
        const uint32_t scratchBytes = uint32_t(scratch.size() * sizeof(float));
        geometry::ShaderVars sv;
        if (proto->initCode) {
            prepare(sv, proto, 0);
            shading::runInitCode(proto, &sv, inst->block, scratch.data(), scratchBytes);
        }
        for (int pass = 0; pass < 2; ++pass) {
            prepare(sv, proto, pass);
            proto->run(&sv, inst->block, scratch.data(), scratchBytes);
        }
        shading::releaseShaderInstance(inst);
    }
    frontend::resetErrorState();
    return 0;
}
