/*
 * Implements the Compiler's interning, nesting-depth check and diagnostic formatting, plus the
 * stdio sink. intern stores each distinct text once: a table hit returns the stored pointer, a
 * miss copies the text into internedTexts_ and links a NamedEntry that symbols_ owns. Each report
 * function builds one message line and hands it to the sink's error stream.
 */
#include "shadex/compiler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "shadex/ast.h"

namespace pavo::shadex {

// Flushing after each text keeps diagnostics in order with anything else the process writes.
void StdioSink::error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void StdioSink::output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

namespace {

// Only the bucket heads are nulled; the entries themselves are left alone for their owner to free.
void unlinkAll(frontend::NamedHashTable& table) {
    for (uint32_t i = 0; i < table.bucketCount; ++i) {
        table.buckets[i] = nullptr;
    }
}

const char* orEmpty(const char* text) {
    return text ? text : "";
}

}  // namespace

Compiler::Compiler(DiagnosticSink& sink) : sink_(&sink) {
    internTable_.init(12289);
}

Compiler::~Compiler() {
    // Every entry belongs to symbols_; the intern table must not delete them (the scoped tables
    // unlink theirs themselves).
    unlinkAll(internTable_);
    internTable_.clear();
}

const char* Compiler::intern(const char* text) {
    if (!text) {
        return nullptr;
    }
    return intern(std::string_view(text));
}

const char* Compiler::intern(std::string_view text) {
    // The copy gives the table lookup a null-terminated key even when the view is not terminated.
    std::string key(text);
    if (frontend::NamedEntry* found = internTable_.find(key.c_str())) {
        return found->name;
    }
    // A deque never moves its elements when appending, so the c_str pointers returned earlier stay
    // valid.
    const char* stored = internedTexts_.emplace_back(std::move(key)).c_str();
    auto entry = std::make_unique<frontend::NamedEntry>(stored);
    internTable_.insert(entry.get(), false);
    symbols_.push_back(std::move(entry));
    return stored;
}

void Compiler::noteDepth(SyntaxNode* node) {
    // Each child is the head of a list, so every sibling reached through next counts. For example,
    // children of depths 3 and 7 give this node depth 8.
    std::vector<SyntaxNode*> kids;
    node->children(kids);
    int deepest = 0;
    for (SyntaxNode* child : kids) {
        for (SyntaxNode* n = child; n; n = n->next) {
            deepest = std::max(deepest, n->depth);
        }
    }
    node->depth = deepest + 1;
    // nestingExceeded makes the error appear once per compile; errorFlag is set here because
    // reportSyntaxError does not set it.
    if (node->depth > MAX_NODE_DEPTH && !nestingExceeded) {
        nestingExceeded = true;
        reportSyntaxError("expressions or statements nested too deeply");
        errorFlag = 1;
    }
}

void Compiler::reportDeclError(const char* message, const char* file, int line, const char* extra) {
    sink_->error("shadex Error: \"" + std::string(orEmpty(file)) + "\", line " +
                 std::to_string(line) + ": " + orEmpty(message) + " " + orEmpty(extra) + "\n");
    errorFlag = 1;
}

void Compiler::reportLineError(const char* message, int line, const char* extra) {
    sink_->error("shadex Error: (line " + std::to_string(line) + ") " + orEmpty(message) + " " +
                 orEmpty(extra) + "\n");
    errorFlag = 1;
}

void Compiler::reportTypeError(const char* message, const char* file, int line, const char* extra) {
    // A null file prints as "(null)", while reportDeclError prints nothing for it.
    sink_->error("shadex type Error: \"" + std::string(file ? file : "(null)") + "\" line " +
                 std::to_string(line) + ": " + orEmpty(message) + " " + orEmpty(extra) + "\n");
    errorFlag = 1;
}

void Compiler::reportTypeErrorAtLine(const char* message, int line, const char* extra) {
    sink_->error("shadex type Error: (line " + std::to_string(line) + ") " + orEmpty(message) +
                 " " + orEmpty(extra) + "\n");
    errorFlag = 1;
}

void Compiler::reportSyntaxError(const char* message) {
    // The position comes from the scanner, not from a node, and a null message becomes "syntax
    // error".
    sink_->error("shadex Error: \"" + std::string(orEmpty(currentFile)) + "\", line " +
                 std::to_string(currentLine) + ": " + (message ? message : "syntax error") + "\n");
}

void Compiler::reportDeclError(const char* message, const SyntaxNode& at, const char* extra) {
    reportDeclError(message, at.file, at.line, extra);
}

void Compiler::reportTypeError(const char* message, const SyntaxNode& at, const char* extra) {
    reportTypeError(message, at.file, at.line, extra);
}

}  // namespace pavo::shadex
