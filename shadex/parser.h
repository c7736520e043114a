#pragma once
// Entry points of the scanner and parser.

#include <stdexcept>
#include <string_view>
#include <vector>

namespace pavo::shadex {

class Compiler;

// Parses preprocessed source text into the compiler's syntax tree: every function definition is
// type-checked as it completes and the shader definition becomes rootShader. Returns 0 when the
// whole text was accepted, 1 after a syntax error, 2 after a parser stack overflow.
int parseSource(Compiler& compiler, std::string_view text);

// One token as the scanner hands it to the parser, with the line it was read on.
struct ScannedToken {
    int code;          // 0 at the end, a character code, or a token code
    float number;      // the value of a number
    const char* text;  // the text of an identifier or string literal
    int line;
};

// Scans the whole text (tests and diagnostics); the last token has code 0.
std::vector<ScannedToken> scanTokens(Compiler& compiler, std::string_view text);

// An internal failure of the scanner (the run ends with status 2).
class ScannerFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Owns one reentrant scanner reading the given text (which must outlive it).
class ScannerHandle {
  public:
    ScannerHandle(Compiler& compiler, std::string_view text);
    ~ScannerHandle();
    ScannerHandle(const ScannerHandle&) = delete;
    ScannerHandle& operator=(const ScannerHandle&) = delete;
    void* get() const { return scanner_; }

  private:
    void* scanner_ = nullptr;
};

}  // namespace pavo::shadex
