// prevu: the OpenGL previewer for RIB files.
#include "prevu/command_line.h"

int main(int argc, char** argv) {
    return pavo::prevu::prevuMain(argc, argv);
}
