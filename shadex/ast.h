#pragma once
// Syntax tree of the shading-language compiler: one class per construct. Nodes are made by the
// parser through Compiler::make, owned by the compiler, and linked into statement, parameter and
// declaration lists through `next`. Every pass is a virtual operation: `typecheck` (typecheck.cpp,
// calls.cpp) and `simplify`.

#include <array>
#include <vector>

#include "shadex/symbols.h"

namespace pavo::shadex {

class Compiler;

// The class of a node, tested where a pass must recognise one (an identifier, a number...).
// Shader and function definitions share 1, as they always have: both stand only at the top of
// a tree (the shader as the root, functions in the function table), so no pass asks a node
// whether it is either; tell the two apart by their class where it ever matters.
enum NodeKind : int {
    NODE_SHADER_DEF = 1,
    NODE_FUNC_DEF = 1,
    NODE_VAR_DECL = 2,
    // 3 and 17 are not used.
    NODE_ASSIGN = 4,
    NODE_BINARY_OP = 5,
    NODE_NEGATE = 6,
    NODE_COND_EXPR = 7,
    NODE_CAST = 8,
    NODE_IDENT = 9,
    NODE_NUM_CONST = 10,
    NODE_TRIPLE = 11,
    NODE_MATRIX = 12,
    NODE_STRING_CONST = 13,
    NODE_FUNC_CALL = 14,
    NODE_ARG_LIST = 15,
    NODE_IF = 16,
    NODE_LOOP = 18,
    NODE_BREAK = 19,
    NODE_RELATION = 20,
    NODE_LOGICAL = 21,
    NODE_TEXTURE_CALL = 22,
    NODE_ILLUMINATE = 23,
    NODE_ILLUMINANCE = 24,
    NODE_RETURN = 25,
};

class SyntaxNode {
  public:
    // Records the compiler's current file, line and variable scope.
    SyntaxNode(Compiler& compiler, NodeKind nodeKind);
    virtual ~SyntaxNode() = default;
    SyntaxNode(const SyntaxNode&) = delete;
    SyntaxNode& operator=(const SyntaxNode&) = delete;

    // The node that replaces this one; the caller stores it in place of its child pointer.
    virtual SyntaxNode* simplify(Compiler& compiler);
    // Stores and returns the node's result type; 0 for statements and after errors.
    virtual int typecheck(Compiler& compiler, int hint) = 0;
    // Direct children (list heads included, `next` excluded), for passes that walk the tree.
    virtual void children(std::vector<SyntaxNode*>& out) const;

    NodeKind kind;
    const char* file;
    int line;
    int type = TYPE_NONE;
    SyntaxNode* next = nullptr;
    int scope;
    int depth = 1;  // nesting depth below and including this node
};

// Appends list b after the last node of list a; returns the joined list.
SyntaxNode* appendList(SyntaxNode* a, SyntaxNode* b);
// Runs typecheck (hint 0) on every node of a list, in order.
void typecheckList(Compiler& compiler, SyntaxNode* list);
// Simplifies every node of a list in place and returns the new head.
SyntaxNode* simplifyList(Compiler& compiler, SyntaxNode* list);

class VarDeclNode;

class ShaderDefNode : public SyntaxNode {
  public:
    ShaderDefNode(Compiler& c, SyntaxNode* params, SyntaxNode* body, int shaderType,
                  const char* name);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* params;  // VarDeclNode list
    SyntaxNode* body;
    int shaderType;  // token code 276..281
    const char* name;
};

class FuncDefNode : public SyntaxNode {
  public:
    // Also makes the function's symbol and enters it into the function table.
    FuncDefNode(Compiler& c, int returnType, const char* name, SyntaxNode* formals,
                SyntaxNode* body);
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    const char* name;
    int returnType;
    SyntaxNode* formals;  // VarDeclNode list
    SyntaxNode* body;
    int usesDerivatives = 0;
    FuncSymbol* symbol;
};

class VarDeclNode : public SyntaxNode {
  public:
    // Declares the variable.
    VarDeclNode(Compiler& c, const char* name, int arrayLen, int declKind, int declType,
                int storage, int output, int isExtern, SyntaxNode* init);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    const char* name;
    VarSymbol* symbol;
    int arrayLen;
    SyntaxNode* init;  // expression, initializer list (next-linked) or null
};

class AssignNode : public SyntaxNode {
  public:
    // lhs must be an IdentNode; its name, symbol and index are taken over.
    AssignNode(Compiler& c, SyntaxNode* lhs, int op, SyntaxNode* rhs);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    const char* name = nullptr;
    int op;  // '=' or a compound-assignment token code
    SyntaxNode* rhs;
    VarSymbol* symbol = nullptr;
    SyntaxNode* index = nullptr;
};

class BinaryOpNode : public SyntaxNode {
  public:
    BinaryOpNode(Compiler& c, int op, SyntaxNode* left, SyntaxNode* right);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    int op;  // '+', '-', '*', '/', '^', '.'
    SyntaxNode* left;
    SyntaxNode* right;
};

class NegateNode : public SyntaxNode {
  public:
    NegateNode(Compiler& c, SyntaxNode* operand);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* operand;
};

class CondExprNode : public SyntaxNode {
  public:
    CondExprNode(Compiler& c, SyntaxNode* cond, SyntaxNode* thenExpr, SyntaxNode* elseExpr);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* cond;
    SyntaxNode* thenExpr;
    SyntaxNode* elseExpr;
};

class CastNode : public SyntaxNode {
  public:
    // The target type is kept in the type field; the operand is set by the parser afterwards.
    CastNode(Compiler& c, int targetType, const char* space);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* operand = nullptr;
    const char* space;
};

class IdentNode : public SyntaxNode {
  public:
    // Looks the name up; reports "unknown identifier" when it is not declared.
    IdentNode(Compiler& c, const char* name, SyntaxNode* index);
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    const char* name;
    VarSymbol* symbol;
    SyntaxNode* index;
};

class NumConstNode : public SyntaxNode {
  public:
    NumConstNode(Compiler& c, float value);
    int typecheck(Compiler& c, int hint) override;
    float value;
};

class TripleNode : public SyntaxNode {
  public:
    TripleNode(Compiler& c, SyntaxNode* x, SyntaxNode* y, SyntaxNode* z);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* x;
    SyntaxNode* y;
    SyntaxNode* z;
};

class MatrixNode : public SyntaxNode {
  public:
    MatrixNode(Compiler& c, const std::array<SyntaxNode*, 16>& elements);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    std::array<SyntaxNode*, 16> elements;
};

class StringConstNode : public SyntaxNode {
  public:
    StringConstNode(Compiler& c, const char* text);
    int typecheck(Compiler& c, int hint) override;
    const char* text;     // without the quotes, escapes as written
    int constIndex = -1;  // the string constant's number, given by code generation
};

class ArgListNode : public SyntaxNode {
  public:
    ArgListNode(Compiler& c, ArgListNode* rest, SyntaxNode* expr);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    // Number of arguments in the chain ending here.
    int count() const;
    // Argument i (0 = first in source order), or null.
    SyntaxNode* argument(int i) const;
    ArgListNode* rest;  // arguments before this one
    SyntaxNode* expr;
};

// Type-checks every argument of a chain (the last first, no expected type) and returns their
// types in source order.
std::vector<int> collectArgumentTypes(Compiler& c, ArgListNode* args);

class FuncCallNode : public SyntaxNode {
  public:
    // Counts the arguments and looks the function up; reports "unknown function".
    FuncCallNode(Compiler& c, const char* name, ArgListNode* args);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    const char* name;  // the check rule may replace it by an operation name
    ArgListNode* args;
    int argCount;
    FuncSymbol* funcSymbol;
};

class IfNode : public SyntaxNode {
  public:
    IfNode(Compiler& c, SyntaxNode* cond, SyntaxNode* thenStmt, SyntaxNode* elseStmt);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* cond;
    SyntaxNode* thenStmt;
    SyntaxNode* elseStmt;
};

class LoopNode : public SyntaxNode {
  public:
    LoopNode(Compiler& c, SyntaxNode* init, SyntaxNode* cond, SyntaxNode* step);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* body = nullptr;
    SyntaxNode* cond;
    SyntaxNode* init;
    SyntaxNode* step;
};

class BreakNode : public SyntaxNode {
  public:
    BreakNode(Compiler& c, int which, int level);
    int typecheck(Compiler& c, int hint) override;
    int which;  // break or continue token code
    int level;
};

class RelationNode : public SyntaxNode {
  public:
    RelationNode(Compiler& c, int op, SyntaxNode* left, SyntaxNode* right);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    int op;
    SyntaxNode* left;
    SyntaxNode* right;
};

class LogicalNode : public SyntaxNode {
  public:
    LogicalNode(Compiler& c, int op, SyntaxNode* left, SyntaxNode* right);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    int op;  // or-operator, "&&" or '!'
    SyntaxNode* left;
    SyntaxNode* right;  // null for '!'
};

class TextureCallNode : public SyntaxNode {
  public:
    TextureCallNode(Compiler& c, int texKind, SyntaxNode* fileExpr, SyntaxNode* channel,
                    ArgListNode* args);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    int texKind;  // 0 texture, 1 color texture, 2 environment, 3 color environment, 4 bump, 5
                  // shadow
    SyntaxNode* channel;
    SyntaxNode* fileExpr;
    ArgListNode* args;
    int argCount;
    int tripleCount = 0;
    int floatCount = 0;
    int optionCount = 0;
};

class IlluminateNode : public SyntaxNode {
  public:
    IlluminateNode(Compiler& c, int form, SyntaxNode* first, SyntaxNode* second, SyntaxNode* third);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* body = nullptr;
    int form;  // 0 solar, 1 illuminate
    SyntaxNode* first;
    SyntaxNode* second;
    SyntaxNode* third;
};

class IlluminanceNode : public SyntaxNode {
  public:
    IlluminanceNode(Compiler& c, SyntaxNode* position, SyntaxNode* axis, SyntaxNode* angle);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* body = nullptr;
    SyntaxNode* position;
    SyntaxNode* axis;
    SyntaxNode* angle;
};

class ReturnNode : public SyntaxNode {
  public:
    ReturnNode(Compiler& c, SyntaxNode* value);
    SyntaxNode* simplify(Compiler& c) override;
    int typecheck(Compiler& c, int hint) override;
    void children(std::vector<SyntaxNode*>& out) const override;
    SyntaxNode* value;
};

}  // namespace pavo::shadex
