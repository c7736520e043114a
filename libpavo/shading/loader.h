#pragma once

// Loading a compiled shader: find NAME.shadex (or NAME.so) on the shader search path and
// then on SHADERS, read it through the shared reader, resolve operation and variable names
// into loaded code, and register the prototype.
//
// Loaded code: one 32-bit word per instruction holding its opcode, followed by its operand
// words (see opcodes.h for the letters): an OperandWord per variable, plus an element count
// after an array operand and a byte size after an 'x' operand; a label operand holds the byte
// offset of its target in the same array; a literal holds the float's bits; a scratch operand
// the scratch offset; "dsoop" holds its operand count and then that many operand words.
// Every code array ends with "return", every jump lands on an instruction of its own array,
// and every operand addresses memory inside its segment with the type its operation wants.

#include <string>

#include "shading/registry.h"

namespace pavo::shading {

// Loads and registers the shader; null when no file was found (nothing reported) or the
// file was refused (reported).
ShaderPrototype* loadCompiledShader(const char* name);
// Where an installed tree keeps the standard shaders (searched after the "searchpath" option
// and SHADERS): beside the running program, then the configured install folder.
const std::string& installedShaderPath();

// Loads a prototype from compiled-shader text (tests and tools); fileName names it in
// messages. The prototype is registered under name.
ShaderPrototype* loadShaderFromText(const char* name, const std::string& text,
                                    const std::string& fileName);

// Resolves a file on the working directory and then a path list (entries separated by ":"
// or ";"; "&" stands for the default shader directory, "$ARCH" expands to "linux"). Returns
// the path or "" when not found.
std::string findShaderFile(const std::string& fileName, const char* searchPath);

}  // namespace pavo::shading
