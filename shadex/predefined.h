#pragma once
// The Shading Language's global variables, as the compiler knows them.

namespace pavo::shadex {

class Compiler;

// Enters the 31 predefined variables into the variable table (scope 0), with the aliases __sdu,
// __sdv and Pl linked to du, dv and P.
void registerPredefinedGlobals(Compiler& compiler);

}  // namespace pavo::shadex
