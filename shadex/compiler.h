#pragma once
// The state of one compile: options, error status, symbol tables, node and symbol arenas, scanner
// position and parser declaration context. Nothing of a compile lives in globals, so tests can
// run many compiles in one process.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shadex/symbols.h"

namespace pavo::shadex {

class ShaderDefNode;
class FuncDefNode;
class SyntaxNode;

// Where the compiler's texts go: diagnostics (standard error) and the few messages written to
// standard output ("Compiling ...", the usage text).
class DiagnosticSink {
  public:
    virtual ~DiagnosticSink() = default;
    virtual void error(std::string_view text) = 0;
    virtual void output(std::string_view text) = 0;
};

// Writes to the process's standard streams and flushes each text.
class StdioSink : public DiagnosticSink {
  public:
    void error(std::string_view text) override;
    void output(std::string_view text) override;
};

// Collects both streams in strings (tests).
class StringSink : public DiagnosticSink {
  public:
    void error(std::string_view text) override { errors.append(text); }
    void output(std::string_view text) override { outputs.append(text); }
    std::string errors;
    std::string outputs;
};

struct CompilerOptions {
    std::string inputFileName;                  // empty when none was given
    std::optional<std::string> outputFileName;  // set by "-o"
    bool scrambleOutput = false;                // "-encrypt" / "-crypt"
    bool sourceComments = false;                // "-d"
    std::vector<std::string> preprocessorOptions;
};

// Expressions and statements may nest at most this deep, so every recursive pass stays well
// inside the stack whatever the source.
constexpr int MAX_NODE_DEPTH = 1000;

class Compiler {
  public:
    explicit Compiler(DiagnosticSink& sink);
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    DiagnosticSink& sink() { return *sink_; }

    // The unique stored copy of a text; null for null.
    const char* intern(const char* text);
    const char* intern(std::string_view text);

    // Builds a syntax node owned by the compiler; it records the current file, line and scope.
    template <class T, class... Args>
    T* make(Args&&... args) {
        auto node = std::make_unique<T>(*this, std::forward<Args>(args)...);
        T* raw = node.get();
        nodes_.push_back(std::move(node));
        noteDepth(raw);
        return raw;
    }

    // Makes a symbol owned by the compiler; tables only link it.
    template <class T, class... Args>
    T* newSymbol(Args&&... args) {
        auto symbol = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = symbol.get();
        symbols_.push_back(std::move(symbol));
        return raw;
    }

    // Diagnostics in the compiler's own formats; every form but the syntax error sets errorFlag.
    void reportDeclError(const char* message, const char* file, int line, const char* extra);
    void reportLineError(const char* message, int line, const char* extra);
    void reportTypeError(const char* message, const char* file, int line, const char* extra);
    void reportTypeErrorAtLine(const char* message, int line, const char* extra);
    void reportSyntaxError(const char* message);
    void reportDeclError(const char* message, const SyntaxNode& at, const char* extra);
    void reportTypeError(const char* message, const SyntaxNode& at, const char* extra);

    CompilerOptions options;
    int errorFlag = 0;
    // Set when the run must end at once with this exit status (a second shader definition, a
    // failure inside the scanner); parsing stops.
    std::optional<int> fatalExit;
    // Set when the nesting limit was exceeded; the parser stops at the next token.
    bool nestingExceeded = false;
    ShaderDefNode* rootShader = nullptr;

    ScopedTable variableTable{5003};
    ScopedTable functionTable{5003};

    // Scanner position: the line being read and the file of the last line directive.
    int currentLine = 1;
    const char* currentFile = nullptr;

    // Parser declaration context.
    int currentType = 0;
    int currentStorage = 0;
    int currentOutput = 0;
    int currentExtern = 0;
    std::vector<int> scopeStack;
    std::vector<int> typeStack;

    // Call checking state shared with the later passes: user functions whose bodies are being
    // checked or expanded (top is current), and the last call outside them needing derivatives.
    std::vector<FuncDefNode*> userFunctionStack;
    SyntaxNode* lastDerivativeCall = nullptr;
    bool markerReached = false;

    // Recomputes a node's depth from its children (after the parser completes a node) and flags
    // the compile when the nesting limit is passed.
    void noteDepth(SyntaxNode* node);

  private:
    DiagnosticSink* sink_;
    frontend::NamedHashTable internTable_;
    std::deque<std::string> internedTexts_;
    std::vector<std::unique_ptr<SyntaxNode>> nodes_;
    std::vector<std::unique_ptr<frontend::NamedEntry>> symbols_;
};

}  // namespace pavo::shadex
