// lumtrace: the ray-tracing renderer for RIB files.
#include <malloc.h>

#include "frontend/command_line.h"

int main(int argc, char** argv) {
    // Blocks of a megabyte and more (the arrays of a big mesh request, the lists the hierarchy
    // builds sort) are mapped on their own and unmapped when freed. By default the allocator
    // raises this limit after the first such block is freed, and the later ones then stay
    // resident in its heap while the hierarchies are built beside them.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    return pavo::frontend::lumtraceMain(argc, argv);
}
