#pragma once
// Helpers of the compiler tests: in-process compiles with captured diagnostics.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shadex/ast.h"
#include "shadex/compiler.h"
#include "support/run_program.h"

namespace pavo::shadex::testing {

struct CompileRun {
    StringSink sink;
    std::unique_ptr<Compiler> compiler;
    int status = 0;  // exit status the driver would return
    const std::string& errors() const { return sink.errors; }
};

// Compiles already preprocessed text (no cpp); the compiler stays alive for inspection.
std::unique_ptr<CompileRun> compileText(std::string_view source);

// Parses the text with the predefined variables and built-ins registered; no type check of the
// shader (function definitions are checked as they complete).
std::unique_ptr<CompileRun> parseText(std::string_view source);

// Parses the text and type-checks its shader (no code generation); errorFlag and the messages
// tell the outcome.
std::unique_ptr<CompileRun> checkText(std::string_view source);

// Wraps statements into a surface shader body.
std::string surfaceWith(std::string_view body);

// The first statement of the shader body of a run (null when there is none).
SyntaxNode* firstStatement(const CompileRun& run);

// A compact prefix form of an expression tree: names, numbers, (op left right), (neg x),
// (cast T x), (? c a b), (call f args...), (= x e) ... for checking how the parser grouped.
std::string prefixForm(const SyntaxNode* node);

using testsupport::ProgramResult;
using testsupport::readFile;
using testsupport::runProgram;

// Runs the real shadex program in `dir` with the arguments (an argument vector, no shell);
// `path` replaces PATH when given.
ProgramResult runShadexProgram(const std::filesystem::path& dir,
                               const std::vector<std::string>& args, const char* path = nullptr);

}  // namespace pavo::shadex::testing
