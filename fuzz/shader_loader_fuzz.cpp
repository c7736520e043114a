// Compiled shaders (plain or scrambled) read by the renderer's loader.
#include <string>

#include "frontend/errors.h"
#include "frontend/ri.h"
#include "fuzz_target.h"
#include "shading/loader.h"
#include "shading/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo;
    RiErrorHandler(RiErrorIgnore);
    std::string text(reinterpret_cast<const char*>(data), size);
    shading::loadShaderFromText("fuzzed", text, "fuzzed.shadex");
    frontend::resetErrorState();
    return 0;
}
