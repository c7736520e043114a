#pragma once
// The built-in functions of the Shading Language in the function table.

namespace pavo::shadex {

class Compiler;

// Enters the built-in functions into the function table (scope 0), each with its nominal result
// type and its check rule.
void registerBuiltinFunctions(Compiler& compiler);

}  // namespace pavo::shadex
