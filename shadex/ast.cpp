/*
 * Builds and tidies the shader compiler's syntax tree. Each node takes its source file, line and
 * variable scope from the Compiler at construction, and some constructors also resolve or declare
 * symbols then, so nodes must be built in parse order while the compiler's position and scope are
 * current. Statements are chained through next. simplify returns the node that should stand in a
 * parent's place, folding numeric constant arithmetic and radians of a literal. children reports
 * direct children for walkers, and simplifyList rebuilds a chain from the replacements.
 */
#include "shadex/ast.h"

#include <cstring>

#include "shadex/compiler.h"

namespace pavo::shadex {

namespace {

// Null children are left out, so walkers never see empty slots.
void add(std::vector<SyntaxNode*>& out, SyntaxNode* node) {
    if (node) {
        out.push_back(node);
    }
}

// Null-safe wrapper used for optional operands.
SyntaxNode* simplified(Compiler& c, SyntaxNode* node) {
    return node ? node->simplify(c) : nullptr;
}

}  // namespace

SyntaxNode::SyntaxNode(Compiler& compiler, NodeKind nodeKind)
    : kind(nodeKind),
      file(compiler.currentFile),
      line(compiler.currentLine),
      scope(compiler.variableTable.currentScope()) {}

SyntaxNode* SyntaxNode::simplify(Compiler&) {
    return this;
}

// Leaf nodes report no children.
void SyntaxNode::children(std::vector<SyntaxNode*>&) const {}

// Walks to the end of a, so appending costs the length of a; an empty a yields b unchanged.
SyntaxNode* appendList(SyntaxNode* a, SyntaxNode* b) {
    if (!a) {
        return b;
    }
    SyntaxNode* last = a;
    while (last->next) {
        last = last->next;
    }
    last->next = b;
    return a;
}

void typecheckList(Compiler& compiler, SyntaxNode* list) {
    for (SyntaxNode* node = list; node; node = node->next) {
        // Every list member gets 0 as the second argument; the list is followed through next only.
        node->typecheck(compiler, 0);
    }
}

SyntaxNode* simplifyList(Compiler& compiler, SyntaxNode* list) {
    SyntaxNode* head = nullptr;
    SyntaxNode** link = &head;
    for (SyntaxNode* node = list; node;) {
        // next is saved first because the replacement may be a different node, whose own next is
        // overwritten to keep the chain.
        SyntaxNode* following = node->next;
        SyntaxNode* replacement = node->simplify(compiler);
        // A null replacement removes the node: link stays on the previous next pointer and the
        // following node is attached there.
        if (replacement) {
            replacement->next = following;
            *link = replacement;
            link = &replacement->next;
        }
        node = following;
    }
    *link = nullptr;
    return head;
}

ShaderDefNode::ShaderDefNode(Compiler& c, SyntaxNode* params_, SyntaxNode* body_, int shaderType_,
                             const char* name_)
    : SyntaxNode(c, NODE_SHADER_DEF),
      params(params_),
      body(body_),
      shaderType(shaderType_),
      name(name_) {}

SyntaxNode* ShaderDefNode::simplify(Compiler& c) {
    params = simplifyList(c, params);
    body = simplifyList(c, body);
    return this;
}

void ShaderDefNode::children(std::vector<SyntaxNode*>& out) const {
    // A list contributes only its head; its other members are reached through next.
    add(out, params);
    add(out, body);
}

FuncDefNode::FuncDefNode(Compiler& c, int returnType_, const char* name_, SyntaxNode* formals_,
                         SyntaxNode* body_)
    : SyntaxNode(c, NODE_FUNC_DEF),
      name(name_),
      returnType(returnType_),
      formals(formals_),
      body(body_) {
    // The function is registered as soon as the node exists; FuncCallNode resolves names at its
    // own construction, so only calls built after this point find it.
    symbol = c.newSymbol<FuncSymbol>(name, returnType);
    symbol->definition = this;
    c.functionTable.insert(symbol, true);
}

void FuncDefNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, formals);
    add(out, body);
}

VarDeclNode::VarDeclNode(Compiler& c, const char* name_, int arrayLen_, int declKind, int declType,
                         int storage, int output, int isExtern, SyntaxNode* init_)
    : SyntaxNode(c, NODE_VAR_DECL), name(name_), arrayLen(arrayLen_), init(init_) {
    // The variable is declared at construction with this node's file and line.
    symbol = declareVariable(c, name, arrayLen, declKind, declType, storage, output, isExtern, file,
                             line);
}

SyntaxNode* VarDeclNode::simplify(Compiler& c) {
    // Of an initializer list only the first element.
    if (init) {
        SyntaxNode* rest = init->next;
        init = init->simplify(c);
        // The remaining initializers, not simplified, are reattached after the first is replaced.
        init->next = rest;
    }
    return this;
}

void VarDeclNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, init);
}

AssignNode::AssignNode(Compiler& c, SyntaxNode* lhs, int op_, SyntaxNode* rhs_)
    : SyntaxNode(c, NODE_ASSIGN), op(op_), rhs(rhs_) {
    // The target must be an identifier; its name, symbol and index are copied into this node and
    // the identifier node itself is not kept.
    if (!lhs || lhs->kind != NODE_IDENT) {
        c.reportDeclError("unknown identifier", *this, nullptr);
        return;
    }
    auto* ident = static_cast<IdentNode*>(lhs);
    name = ident->name;
    symbol = ident->symbol;
    index = ident->index;
    // An index on a known symbol whose arrayLen is 0 is reported, but the node is still built.
    if (index && symbol && symbol->arrayLen == 0) {
        c.reportDeclError("identifier is not an array:", *this, name);
    }
}

SyntaxNode* AssignNode::simplify(Compiler& c) {
    rhs = simplified(c, rhs);
    return this;
}

void AssignNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, rhs);
    add(out, index);
}

BinaryOpNode::BinaryOpNode(Compiler& c, int op_, SyntaxNode* left_, SyntaxNode* right_)
    : SyntaxNode(c, NODE_BINARY_OP), op(op_), left(left_), right(right_) {}

SyntaxNode* BinaryOpNode::simplify(Compiler& c) {
    left = simplified(c, left);
    right = simplified(c, right);
    // Folding needs both operands to be numeric constants after their own simplification.
    if (!left || !right || left->kind != NODE_NUM_CONST || right->kind != NODE_NUM_CONST) {
        return this;
    }
    auto* l = static_cast<NumConstNode*>(left);
    const float r = static_cast<NumConstNode*>(right)->value;
    switch (op) {
        case '+':
            l->value = l->value + r;
            break;
        case '-':
            l->value = l->value - r;
            break;
        case '*':
            l->value = l->value * r;
            break;
        case '/':
            l->value = l->value / r;  // IEEE: an infinity or a NaN, never an error
            break;
        default:
            // Other operators are not folded, even with constant operands.
            return this;
    }
    // The left constant node, now holding the result, replaces this node and the right one is
    // dropped. Example: (2 * 3) + 1 folds the inner product to 6, then the sum to 7.
    return l;
}

void BinaryOpNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, left);
    add(out, right);
}

NegateNode::NegateNode(Compiler& c, SyntaxNode* operand_)
    : SyntaxNode(c, NODE_NEGATE), operand(operand_) {}

SyntaxNode* NegateNode::simplify(Compiler& c) {
    operand = simplified(c, operand);
    return this;
}

void NegateNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, operand);
}

CondExprNode::CondExprNode(Compiler& c, SyntaxNode* cond_, SyntaxNode* thenExpr_,
                           SyntaxNode* elseExpr_)
    : SyntaxNode(c, NODE_COND_EXPR), cond(cond_), thenExpr(thenExpr_), elseExpr(elseExpr_) {}

SyntaxNode* CondExprNode::simplify(Compiler& c) {
    cond = simplified(c, cond);
    thenExpr = simplified(c, thenExpr);
    elseExpr = simplified(c, elseExpr);
    return this;
}

void CondExprNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, cond);
    add(out, thenExpr);
    add(out, elseExpr);
}

CastNode::CastNode(Compiler& c, int targetType, const char* space_)
    : SyntaxNode(c, NODE_CAST), space(space_) {
    // The target type is set now; the operand is set outside the constructor, and simplify
    // tolerates it being null.
    type = targetType;
}

SyntaxNode* CastNode::simplify(Compiler& c) {
    operand = simplified(c, operand);
    return this;
}

void CastNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, operand);
}

IdentNode::IdentNode(Compiler& c, const char* name_, SyntaxNode* index_)
    : SyntaxNode(c, NODE_IDENT), name(name_), index(index_) {
    // Resolved against the scopes current at construction; for an unknown name the error is
    // reported and symbol stays null.
    symbol = static_cast<VarSymbol*>(c.variableTable.find(name));
    if (!symbol) {
        c.reportDeclError("unknown identifier", *this, name);
    }
}

void IdentNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, index);
}

NumConstNode::NumConstNode(Compiler& c, float value_)
    : SyntaxNode(c, NODE_NUM_CONST), value(value_) {}

TripleNode::TripleNode(Compiler& c, SyntaxNode* x_, SyntaxNode* y_, SyntaxNode* z_)
    : SyntaxNode(c, NODE_TRIPLE), x(x_), y(y_), z(z_) {}

SyntaxNode* TripleNode::simplify(Compiler& c) {
    x = simplified(c, x);
    y = simplified(c, y);
    z = simplified(c, z);
    return this;
}

void TripleNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, x);
    add(out, y);
    add(out, z);
}

MatrixNode::MatrixNode(Compiler& c, const std::array<SyntaxNode*, 16>& elements_)
    : SyntaxNode(c, NODE_MATRIX), elements(elements_) {}

SyntaxNode* MatrixNode::simplify(Compiler& c) {
    for (SyntaxNode*& element : elements) {
        element = simplified(c, element);
    }
    return this;
}

void MatrixNode::children(std::vector<SyntaxNode*>& out) const {
    for (SyntaxNode* element : elements) {
        add(out, element);
    }
}

StringConstNode::StringConstNode(Compiler& c, const char* text_)
    : SyntaxNode(c, NODE_STRING_CONST), text(text_) {}

ArgListNode::ArgListNode(Compiler& c, ArgListNode* rest_, SyntaxNode* expr_)
    : SyntaxNode(c, NODE_ARG_LIST), rest(rest_), expr(expr_) {}

SyntaxNode* ArgListNode::simplify(Compiler& c) {
    // Iterative over the chain: rest first, then expr, as the recursive definition would.
    std::vector<ArgListNode*> chain;
    // Collected first so the deepest node is simplified first without recursing once per argument.
    for (ArgListNode* node = this; node; node = node->rest) {
        chain.push_back(node);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->expr = simplified(c, (*it)->expr);
    }
    // Returns this; the callers here ignore the result, so a folded argument is swapped in place
    // inside the chain.
    return this;
}

void ArgListNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, rest);
    add(out, expr);
}

int ArgListNode::count() const {
    int n = 0;
    for (const ArgListNode* node = this; node; node = node->rest) {
        // Nodes with a null expr are not counted.
        if (node->expr) {
            ++n;
        }
    }
    return n;
}

// argument(i) is the node whose count from itself down is i+1, so argument(0) is the deepest node
// in the rest chain: with three arguments the head, counting 3, is argument(2).
SyntaxNode* ArgListNode::argument(int i) const {
    for (const ArgListNode* node = this; node; node = node->rest) {
        if (node->count() == i + 1) {
            return node->expr;
        }
    }
    return nullptr;
}

FuncCallNode::FuncCallNode(Compiler& c, const char* name_, ArgListNode* args_)
    : SyntaxNode(c, NODE_FUNC_CALL), name(name_), args(args_) {
    // argCount is fixed at construction and is not updated by simplify.
    argCount = args ? args->count() : 0;
    // Looked up by name at construction; an unknown name is reported and funcSymbol stays null.
    funcSymbol = static_cast<FuncSymbol*>(c.functionTable.find(name));
    if (!funcSymbol) {
        c.reportDeclError("unknown function", *this, name);
    }
}

SyntaxNode* FuncCallNode::simplify(Compiler& c) {
    if (args) {
        args->simplify(c);
    }
    // radians of a literal is folded (by name, so also a user function of that name).
    if (argCount == 1 && std::strcmp(name, "radians") == 0 && args->expr &&
        args->expr->kind == NODE_NUM_CONST) {
        // The literal node itself replaces the call: radians(180) yields a constant of about
        // 3.14159.
        auto* number = static_cast<NumConstNode*>(args->expr);
        number->value *= 0.0174532924f;
        return number;
    }
    return this;
}

void FuncCallNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, args);
}

IfNode::IfNode(Compiler& c, SyntaxNode* cond_, SyntaxNode* thenStmt_, SyntaxNode* elseStmt_)
    : SyntaxNode(c, NODE_IF), cond(cond_), thenStmt(thenStmt_), elseStmt(elseStmt_) {}

SyntaxNode* IfNode::simplify(Compiler& c) {
    cond = simplified(c, cond);
    // The branches are statement lists, so statements inside them may be dropped, while cond is a
    // single expression.
    thenStmt = simplifyList(c, thenStmt);
    elseStmt = simplifyList(c, elseStmt);
    return this;
}

void IfNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, cond);
    add(out, thenStmt);
    add(out, elseStmt);
}

// The body is not a constructor argument and is set outside the constructor.
LoopNode::LoopNode(Compiler& c, SyntaxNode* init_, SyntaxNode* cond_, SyntaxNode* step_)
    : SyntaxNode(c, NODE_LOOP), cond(cond_), init(init_), step(step_) {}

SyntaxNode* LoopNode::simplify(Compiler& c) {
    init = simplified(c, init);
    cond = simplified(c, cond);
    step = simplified(c, step);
    body = simplifyList(c, body);
    return this;
}

void LoopNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, init);
    add(out, cond);
    add(out, step);
    add(out, body);
}

BreakNode::BreakNode(Compiler& c, int which_, int level_)
    : SyntaxNode(c, NODE_BREAK), which(which_), level(level_) {}

RelationNode::RelationNode(Compiler& c, int op_, SyntaxNode* left_, SyntaxNode* right_)
    : SyntaxNode(c, NODE_RELATION), op(op_), left(left_), right(right_) {}

// Comparisons are not folded, even between constants.
SyntaxNode* RelationNode::simplify(Compiler& c) {
    left = simplified(c, left);
    right = simplified(c, right);
    return this;
}

void RelationNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, left);
    add(out, right);
}

LogicalNode::LogicalNode(Compiler& c, int op_, SyntaxNode* left_, SyntaxNode* right_)
    : SyntaxNode(c, NODE_LOGICAL), op(op_), left(left_), right(right_) {}

SyntaxNode* LogicalNode::simplify(Compiler& c) {
    left = simplified(c, left);
    right = simplified(c, right);
    return this;
}

void LogicalNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, left);
    add(out, right);
}

TextureCallNode::TextureCallNode(Compiler& c, int texKind_, SyntaxNode* fileExpr_,
                                 SyntaxNode* channel_, ArgListNode* args_)
    : SyntaxNode(c, NODE_TEXTURE_CALL),
      texKind(texKind_),
      channel(channel_),
      fileExpr(fileExpr_),
      args(args_) {
    // argCount counts only the expressions in args, not the file expression or channel.
    argCount = args ? args->count() : 0;
}

SyntaxNode* TextureCallNode::simplify(Compiler& c) {
    fileExpr = simplified(c, fileExpr);
    channel = simplified(c, channel);
    if (args) {
        args->simplify(c);
    }
    return this;
}

void TextureCallNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, channel);
    add(out, fileExpr);
    add(out, args);
}

IlluminateNode::IlluminateNode(Compiler& c, int form_, SyntaxNode* first_, SyntaxNode* second_,
                               SyntaxNode* third_)
    : SyntaxNode(c, NODE_ILLUMINATE), form(form_), first(first_), second(second_), third(third_) {}

SyntaxNode* IlluminateNode::simplify(Compiler& c) {
    first = simplified(c, first);
    second = simplified(c, second);
    third = simplified(c, third);
    // body is simplified as a statement list, like the loop body.
    body = simplifyList(c, body);
    return this;
}

void IlluminateNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, first);
    add(out, second);
    add(out, third);
    add(out, body);
}

IlluminanceNode::IlluminanceNode(Compiler& c, SyntaxNode* position_, SyntaxNode* axis_,
                                 SyntaxNode* angle_)
    : SyntaxNode(c, NODE_ILLUMINANCE), position(position_), axis(axis_), angle(angle_) {}

SyntaxNode* IlluminanceNode::simplify(Compiler& c) {
    position = simplified(c, position);
    axis = simplified(c, axis);
    angle = simplified(c, angle);
    body = simplifyList(c, body);
    return this;
}

void IlluminanceNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, position);
    add(out, axis);
    add(out, angle);
    add(out, body);
}

ReturnNode::ReturnNode(Compiler& c, SyntaxNode* value_)
    : SyntaxNode(c, NODE_RETURN), value(value_) {}

// The returned value may be replaced by a folded constant.
SyntaxNode* ReturnNode::simplify(Compiler& c) {
    value = simplified(c, value);
    return this;
}

void ReturnNode::children(std::vector<SyntaxNode*>& out) const {
    add(out, value);
}

}  // namespace pavo::shadex
