#pragma once
// The compiler driver: command line, preprocessor run and the order of the phases.

#include <optional>
#include <string>
#include <vector>

#include "shadex/compiler.h"

namespace pavo::shadex {

// Reads the command line (without the program name) into options. Returns true when the usage
// text was asked for ("-", "-h", "-help"); arguments after that one are not read.
bool parseOptions(const std::vector<std::string>& args, CompilerOptions& options);

void printUsage(DiagnosticSink& sink);

// The argument vector the preprocessor is started with: "cpp", the fixed options, the user's
// preprocessor options in order, then the input file, each one argument.
std::vector<std::string> preprocessorArguments(const CompilerOptions& options);

// Full path of an executable file named `name` in the directories of PATH, if any.
std::optional<std::string> findOnPath(const std::string& name);

struct PreprocessResult {
    bool started = false;   // the process could be created
    int exitStatus = -1;    // its exit status; -1 when it did not exit normally
    std::string output;     // what it wrote on standard output
    bool tooLarge = false;  // output exceeded the limit and was cut off
};

// Runs the program at `path` with the argument vector (no shell) and collects its standard
// output; its standard error passes through.
PreprocessResult runProgram(const std::string& path, const std::vector<std::string>& argv);

// Code generation and writing of a type-checked shader; returns -1 when the output file could
// not be made. Null when this build has none.
using CodeGenerator = int (*)(Compiler& compiler);

// Compiles preprocessed source text: registers the predefined variables and built-ins, parses,
// type-checks, simplifies and hands the shader to the code generator. Returns the exit status.
int compileSource(Compiler& compiler, std::string_view preprocessed,
                  CodeGenerator generator = nullptr);

// The whole program: command line, input check, preprocessor, compile. Returns the exit status.
int runShadex(const std::vector<std::string>& args, DiagnosticSink& sink,
              CodeGenerator generator = nullptr);

}  // namespace pavo::shadex
