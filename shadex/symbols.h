#pragma once
// Symbols of the shading-language compiler: variables and functions, the scoped tables that hold
// them, and the shared vocabulary of type words and letters.

#include <cstdint>
#include <span>
#include <vector>

#include "frontend/named_hash.h"

namespace pavo::shadex {

class Compiler;
class FuncCallNode;
class FuncDefNode;
class SyntaxNode;

// Value types as the compiler numbers them (the system's shared numbering plus void).
enum : int {
    TYPE_NONE = 0,
    TYPE_FLOAT = 1,
    TYPE_POINT = 2,
    TYPE_COLOR = 3,
    TYPE_STRING = 4,
    TYPE_VECTOR = 6,
    TYPE_NORMAL = 7,
    TYPE_MATRIX = 9,
    TYPE_VOID = 10,
};

// Declaration kinds of a symbol; functions carry FUNCTION_KIND in the same word.
enum : int {
    DECL_GLOBAL = 0,
    DECL_PARAMETER = 1,
    DECL_LOCAL = 2,
    FUNCTION_KIND = 4,
};

// Storage words of a variable.
enum : int {
    STORAGE_NONE = 0,
    STORAGE_CONSTANT = 1,
    STORAGE_UNIFORM = 2,
    STORAGE_VARYING = 3,
};

bool isPointLike(int type);
// Whether a value of type `from` may be stored in a variable of type `to`.
bool isAssignable(int from, int to);

// "float", "point", ... ; empty text for a code outside the vocabulary.
const char* typeWord(int type);
// Operation letter ('f', 'v', 'c', 's', 'm', 'x'), 0 for an unknown code.
char operationLetter(int type);
// Temporary letter ('f', 'p', 'c', 's', 'v', 'n', 'm', 'x'), 0 for an unknown code.
char temporaryLetter(int type);
// Text of the zero value of a type in declaration lines.
const char* zeroValueText(int type);
// "set", "add", "sub", "mul", "div" for an assignment operator or its arithmetic character.
const char* assignmentOperationName(int op);

// Common part of variable and function symbols. Symbols are owned by the compiler's arena, never
// by the tables, so that unlinking a scope leaves every node's symbol pointer valid.
struct Symbol : frontend::NamedEntry {
    Symbol(const char* symbolName, int symbolKind, int symbolType);
    int kind;  // declaration kind of a variable, FUNCTION_KIND for a function
    int type;  // value type; the nominal result type of a function
};

struct VarSymbol : Symbol {
    VarSymbol(const char* symbolName, int declKind, int symbolType);
    int declKind() const { return kind; }
    int storage = STORAGE_NONE;
    int output = 0;
    int isExtern = 0;  // also set by user-function expansion once a declaration line is written
    int arrayLen = 0;  // 0 scalar, n elements, -1 for empty brackets
    VarSymbol* outer = nullptr;  // the symbol this one stands for (extern, alias, by-reference)
    int inUse = 0;
};

// Check rule of a built-in function: given the call, the expected type and the argument types in
// source order, returns the call's type or 0 after reporting an error.
using CheckRule = int (*)(Compiler& compiler, FuncCallNode& call, int expected,
                          std::span<const int> argTypes);

struct FuncSymbol : Symbol {
    FuncSymbol(const char* symbolName, int resultType);
    FuncDefNode* definition = nullptr;  // user functions only
    CheckRule checkRule = nullptr;      // built-ins only
};

// A NamedHashTable with the compiler's scope numbering: a current scope (the table's scope tag)
// and a counter of scope numbers never used before. Scopes nest: a scope is always closed back
// to the one that was current when it opened. The compiler's arena owns the entries, so the
// table's own deleting operations (removeScope, clear) must not be used on it.
class ScopedTable {
public:
    explicit ScopedTable(uint32_t bucketCount);
    ~ScopedTable();
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;

    int currentScope() const { return table_.currentScopeTag; }
    // Makes the next unused scope number current; returns the scope that was current.
    int openScope();
    // Unlinks every entry of the current scope (they stay alive) and makes newScope current.
    void endScope(int newScope);

    // Links the symbol under the current scope; see NamedHashTable::insert.
    int insert(Symbol* symbol, bool allowDuplicate);
    Symbol* find(const char* name) const { return static_cast<Symbol*>(table_.find(name)); }
    const frontend::NamedHashTable& table() const { return table_; }

private:
    frontend::NamedHashTable table_;
    int nextScope_ = 1;
    // Linked entries in insertion order; those of the current scope form the tail.
    std::vector<frontend::NamedEntry*> linked_;
};

// Declares a variable in the variable table by the declaration rules, reporting clashes and
// extern mismatches at the given position. Returns the symbol the declaration refers to (may be
// null after an error).
VarSymbol* declareVariable(Compiler& compiler, const char* name, int arrayLen, int declKind,
                           int type, int storage, int output, int isExtern, const char* file,
                           int line);

}  // namespace pavo::shadex
