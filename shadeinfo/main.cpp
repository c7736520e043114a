// shadeinfo: prints the kind, name and parameters of compiled shaders.

#include <iostream>
#include <string>
#include <vector>

#include "shadeinfo/shadeinfo.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return pavo::shadeinfo::runShadeinfo(args, std::cout, std::cerr);
}
