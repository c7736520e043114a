// lumtrace: the ray-tracing renderer for RIB files.
#include "frontend/command_line.h"

int main(int argc, char** argv) {
    return pavo::frontend::lumtraceMain(argc, argv);
}
