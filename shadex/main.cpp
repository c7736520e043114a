// shadex: compiles one Shading Language source file into a compiled shader.

#include <string>
#include <vector>

#include "shadex/codegen.h"
#include "shadex/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    pavo::shadex::StdioSink sink;
    return pavo::shadex::runShadex(args, sink, pavo::shadex::generateAndWrite);
}
