// Shading Language source (as the preprocessor hands it over) through the whole compiler:
// scanner, parser, type check, code generation and the writer, in memory.
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "shading/shader_key.h"
#include "shadex/codegen.h"
#include "shadex/compiler.h"
#include "shadex/driver.h"

namespace {

int generateInMemory(pavo::shadex::Compiler& c) {
    pavo::shadex::CodeGen gen(c);
    if (gen.generate(*c.rootShader) && !c.errorFlag) {
        (void)gen.fileBytes(false, pavo::shading::shaderKey());
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pavo::shadex;
    StringSink sink;
    Compiler compiler(sink);
    compileSource(compiler, std::string_view(reinterpret_cast<const char*>(data), size),
                  generateInMemory);
    return 0;
}
