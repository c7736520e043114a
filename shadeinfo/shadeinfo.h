#pragma once
// The compiled-shader inspector: finds compiled shaders by name and prints their kind, name and
// parameters with defaults. It reads files through the shading library's one reader.

#include <ostream>
#include <string>
#include <vector>

namespace pavo::shadeinfo {

// Prints one shader to out (or a diagnostic to err); false when it was not found or not read.
bool printShaderInfo(const std::string& name, std::ostream& out, std::ostream& err);

void printUsage(std::ostream& err);

// The program: returns the exit status (1 when some named shader was not found).
int runShadeinfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pavo::shadeinfo
