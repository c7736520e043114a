#pragma once
// The Shading Language's global variables, as the compiler knows them.

#include <string_view>

namespace pavo::shadex {

class Compiler;

// Enters the 31 predefined variables into the variable table (scope 0), with the aliases __sdu,
// __sdv and Pl linked to du, dv and P.
void registerPredefinedGlobals(Compiler& compiler);

// True for the 30 names the shading engine resolves as its own globals when it loads a compiled
// shader (the predefined variables without the aliases, plus dtdu and dtdv). A parameter or
// local written under one of these names would be read back as the global.
bool isEngineGlobalName(std::string_view name);

}  // namespace pavo::shadex
