// Code generation of expressions: the stack-machine instructions that leave a value on the stack.

#include "shadex/codegen.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <string_view>
#include <unordered_set>

#include "shading/opcodes.h"
#include "shadex/predefined.h"
#include "shadex/tokens.h"

namespace pavo::shadex {

namespace {

// The same type, or two point-like types, which the generator treats as interchangeable.
bool compatible(int a, int b) {
    return a == b || (isPointLike(a) && isPointLike(b));
}
// Float, point-like or color: the operand types that the variable-operand arithmetic forms accept.
bool threeOrOne(int t) {
    return t == TYPE_FLOAT || isPointLike(t) || t == TYPE_COLOR;
}
bool tripleOrColor(int t) {
    return isPointLike(t) || t == TYPE_COLOR;
}
std::string letter(int t) {
    char l = operationLetter(t);
    return l ? std::string(1, l) : std::string("?");
}
// The upper-case operation letter, used in the names of operations that take variables as
// operands.
std::string capital(int t) {
    return std::string(1, char(std::toupper((unsigned char)letter(t)[0])));
}
// An unsubscripted identifier of a resolved, non-array variable, which is the only kind that can
// be named as an operand instead of being pushed.
bool plainVariable(const SyntaxNode* n) {
    if (!n || n->kind != NODE_IDENT) {
        return false;
    }
    const auto* id = static_cast<const IdentNode*>(n);
    return !id->index && id->symbol && id->symbol->arrayLen == 0;
}

// Every operation name of the shading engine, from its one operation list.
bool engineHasOperation(const std::string& name) {
    // Built once from the engine's operation list and its aliases, so a name is accepted only when
    // the engine's own tables contain it.
    static const std::unordered_set<std::string_view> NAMES = {
#define PAVO_OP_NAME(e, n, text, sig) text,
        PAVO_OPS(PAVO_OP_NAME)
#undef PAVO_OP_NAME
#define PAVO_ALIAS_NAME(text, e) text,
            PAVO_OP_ALIASES(PAVO_ALIAS_NAME)
#undef PAVO_ALIAS_NAME
    };
    return NAMES.count(name) > 0;
}

}  // namespace

CodeGen::CodeGen(Compiler& compiler) : c_(compiler), code_(compiler) {}

// Only the text before the first tab is checked as the operation name. The first use of a missing
// name is reported; later uses only set the error flag, so every use still fails generation. The
// operation is emitted either way, and empty operands are passed as null.
void CodeGen::emit(const SyntaxNode* at, const std::string& op, const std::string& a,
                   const std::string& b, const std::string& c) {
    std::string name = op.substr(0, op.find('\t'));
    if (!engineHasOperation(name)) {
        // The engine has no such operation: refuse the shader rather than write one it cannot
        // load.
        if (rejectedOps_.insert(name).second) {
            c_.reportDeclError("operation not available in the shading engine:", *at, name.c_str());
        } else {
            c_.errorFlag = 1;
        }
    }
    code_.emit(at, op, a.empty() ? nullptr : a.c_str(), b.empty() ? nullptr : b.c_str(),
               c.empty() ? nullptr : c.c_str());
}

void CodeGen::emitJump(const SyntaxNode* at, const char* op, int label) {
    code_.emitJump(at, op, label);
}

std::string CodeGen::number(float value, const SyntaxNode* at) {
    if (!std::isfinite(value)) {
        // The file's reader takes only finite numbers.
        c_.reportDeclError("constant is not a finite number:", *at,
                           std::isnan(value) ? "nan" : "inf");
        return "0";
    }
    // %g writes at most six significant digits, so 0.1234567 is written as 0.123457.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", double(value));
    return buffer;
}

// Scans the bucket for this name in the variable table, looking for another symbol at scope tag 0
// that is a global or a parameter. An uninitialized table finds nothing.
bool CodeGen::shadowsOuter(VarSymbol* symbol) const {
    const auto& table = c_.variableTable.table();
    if (!table.initialized()) {
        return false;
    }
    uint32_t bucket = symbol->hash % table.bucketCount;
    for (frontend::NamedEntry* e = table.buckets[bucket]; e; e = e->next) {
        auto* other = static_cast<Symbol*>(e);
        if (other != symbol && std::strcmp(e->name, symbol->name) == 0 && e->scopeTag == 0 &&
            (other->kind == DECL_GLOBAL || other->kind == DECL_PARAMETER)) {
            return true;
        }
    }
    return false;
}

// Follows outer links to the variable a reference-bound formal stands for, stopping at a self-link
// or after 10000 steps, and names that variable. A scope tag of 1 or more gives _tag$name, so x at
// tag 2 is written as _2$x.
std::string CodeGen::scopedName(VarSymbol* symbol) {
    VarSymbol* s = symbol;
    for (int guard = 0; s->outer && s->outer != s && guard < 10000; ++guard) {
        s = s->outer;
    }
    if (s->scopeTag >= 1) {
        return "_" + std::to_string(s->scopeTag) + "$" + s->name;
    }
    if (s->kind == DECL_LOCAL && (shadowsOuter(s) || isEngineGlobalName(s->name))) {
        // A body local that hides a global or parameter (or takes a name the engine keeps for
        // a global the source cannot name) must not be read back as that one.
        return "_0$" + std::string(s->name);
    }
    return s->name;
}

// Returns the type of the value pushed, or 0 when nothing is pushed (for null, argument lists and
// statements). Operands are generally pushed right to left, so the leftmost ends on top.
int CodeGen::gen(SyntaxNode* node, int expected) {
    if (!node) {
        return 0;
    }
    switch (node->kind) {
        case NODE_NUM_CONST:
            emit(node, "pushif", number(static_cast<NumConstNode*>(node)->value, node));
            return TYPE_FLOAT;
        case NODE_STRING_CONST:
            return genString(*static_cast<StringConstNode*>(node));
        case NODE_IDENT:
            return genIdent(*static_cast<IdentNode*>(node));
        case NODE_TRIPLE: {
            auto& n = *static_cast<TripleNode*>(node);
            // Three literal components become one immediate push; otherwise the components are
            // pushed z, y, x. The type is the expected one when given, or point otherwise.
            if (n.x && n.y && n.z && n.x->kind == NODE_NUM_CONST && n.y->kind == NODE_NUM_CONST &&
                n.z->kind == NODE_NUM_CONST) {
                emit(node, "pushiv", number(static_cast<NumConstNode*>(n.x)->value, node),
                     number(static_cast<NumConstNode*>(n.y)->value, node),
                     number(static_cast<NumConstNode*>(n.z)->value, node));
            } else {
                gen(n.z, 0);
                gen(n.y, 0);
                gen(n.x, 0);
            }
            return expected ? expected : TYPE_POINT;
        }
        case NODE_MATRIX: {
            auto& n = *static_cast<MatrixNode*>(node);
            // The elements are pushed from the last to the first, so element 0 ends on top.
            for (int i = 15; i >= 0; --i) {
                gen(n.elements[size_t(i)], 0);
            }
            return TYPE_MATRIX;
        }
        case NODE_NEGATE: {
            auto& n = *static_cast<NegateNode*>(node);
            // A negated literal is folded into a single push of the negative value.
            if (n.operand && n.operand->kind == NODE_NUM_CONST) {
                emit(node, "pushif", number(-static_cast<NumConstNode*>(n.operand)->value, node));
                return TYPE_FLOAT;
            }
            int t = gen(n.operand, 0);
            emit(node, "neg" + letter(t));
            return t;
        }
        case NODE_COND_EXPR: {
            auto& n = *static_cast<CondExprNode*>(node);
            // Label l starts the else branch and l + 1 follows it. The result type is taken from
            // the then branch only.
            int l = code_.allocateLabels(2);
            gen(n.cond, 0);
            emitJump(node, "ifz", l);
            int t = gen(n.thenExpr, 0);
            emitJump(node, "jump", l + 1);
            code_.placeLabel(l);
            gen(n.elseExpr, 0);
            code_.placeLabel(l + 1);
            return t;
        }
        case NODE_BINARY_OP:
            return genBinary(*static_cast<BinaryOpNode*>(node));
        case NODE_RELATION:
            return genRelation(*static_cast<RelationNode*>(node));
        case NODE_LOGICAL:
            return genLogical(*static_cast<LogicalNode*>(node));
        case NODE_CAST:
            return genCast(*static_cast<CastNode*>(node));
        case NODE_FUNC_CALL:
            return genCall(*static_cast<FuncCallNode*>(node), expected);
        case NODE_TEXTURE_CALL:
            return genTexture(*static_cast<TextureCallNode*>(node));
        case NODE_ASSIGN:
            return genAssign(*static_cast<AssignNode*>(node));
        case NODE_ARG_LIST: {
            auto& n = *static_cast<ArgListNode*>(node);
            gen(n.expr, 0);
            gen(n.rest, 0);
            return 0;
        }
        default:
            genStatement(node);
            return 0;
    }
}

int CodeGen::genIdent(IdentNode& n) {
    if (!n.symbol) {
        c_.reportDeclError("unregistered identifier", n, n.name);
        return 0;
    }
    int t = n.symbol->type;
    // An indexed read pushes the index as a float, then the array push form names the array.
    if (n.index) {
        gen(n.index, TYPE_FLOAT);
        emit(&n, "apush" + letter(t), scopedName(n.symbol));
    } else {
        emit(&n, "push" + letter(t), scopedName(n.symbol));
    }
    return t;
}

bool CodeGen::writableString(const std::string& text, const SyntaxNode* at) {
    if (text.find_first_of("\"\n\r") != std::string::npos) {
        // The file has no escapes: such a text would not read back as one token.
        c_.reportDeclError("string cannot be written into a compiled shader:", *at, text.c_str());
        return false;
    }
    return true;
}

// Registers the text in the instruction list's string table; an equal text reuses its index. A new
// string is declared at once only when declareNow is set, otherwise genString declares it on its
// first push. An unwritable text is reported but still registered.
int CodeGen::stringIndex(const std::string& text, const SyntaxNode* at, bool declareNow) {
    writableString(text, at);
    bool isNew = false;
    int index = code_.registerString(text, &isNew);
    if (isNew && declareNow) {
        declare("local\tstring\t" + InstructionList::stringName(index) + " \t\"" + text + "\"\n");
        code_.strings()[size_t(index)].written = true;
    }
    return index;
}

int CodeGen::genString(StringConstNode& n) {
    int index = stringIndex(n.text, &n, false);
    StringConstant& s = code_.strings()[size_t(index)];
    if (!s.written) {
        declare("local \tstring " + InstructionList::stringName(index) + " \"" + s.text + "\"\n");
        s.written = true;
    }
    emit(&n, "pushs", InstructionList::stringName(index));
    return TYPE_STRING;
}

// Three forms are tried in order. When both operands are plain variables, one operation names both
// and nothing is pushed; mixed, incompatible types are allowed there only for '*'. When only the
// left is a plain variable, the right is pushed and the operation names the left. Otherwise both
// operands are pushed, right first.
int CodeGen::genBinary(BinaryOpNode& n) {
    const char* stem = nullptr;
    switch (n.op) {
        case '+':
            stem = "add";
            break;
        case '-':
            stem = "sub";
            break;
        case '*':
            stem = "mul";
            break;
        case '/':
            stem = "div";
            break;
        default:
            break;
    }
    if (stem && plainVariable(n.left) && plainVariable(n.right)) {
        VarSymbol* a = static_cast<IdentNode*>(n.left)->symbol;
        VarSymbol* b = static_cast<IdentNode*>(n.right)->symbol;
        if (threeOrOne(a->type) && threeOrOne(b->type) &&
            (compatible(a->type, b->type) || n.op == '*')) {
            emit(&n, stem + capital(a->type) + capital(b->type), scopedName(a), scopedName(b));
            return n.type;
        }
    }
    int r = gen(n.right, 0);
    if (stem && plainVariable(n.left) && threeOrOne(r)) {
        VarSymbol* a = static_cast<IdentNode*>(n.left)->symbol;
        if (compatible(a->type, r)) {
            emit(&n, stem + capital(a->type), scopedName(a));
            return a->type;
        }
        // A float variable times a triple or a color uses the form with F for the float and the
        // right operand's letter.
        if (n.op == '*' && a->type == TYPE_FLOAT && tripleOrColor(r)) {
            emit(&n, "mulF" + letter(r), scopedName(a));
            return r;
        }
    }
    int l = gen(n.left, 0);
    // For + and -, a float left operand is widened to the right operand's type first; * and / take
    // the mixed types directly.
    if ((n.op == '+' || n.op == '-') && l == TYPE_FLOAT && tripleOrColor(r)) {
        emit(&n, "fto" + letter(r));
        l = r;
    }
    // '.' and '^' are the dot and cross products, which use their own operations in place of a
    // stem. The result is the type set by checking.
    if (n.op == '.') {
        emit(&n, "vdot");
    } else if (n.op == '^') {
        emit(&n, "cross");
    } else if (stem) {
        emit(&n, stem + letter(l) + letter(r));
    }
    return n.type;
}

// Pushes right, then left; the result is always float. String equality has its own operations,
// other equality names both operand letters, and the ordering comparisons are untyped.
int CodeGen::genRelation(RelationNode& n) {
    int r = gen(n.right, 0);
    int l = gen(n.left, 0);
    switch (n.op) {
        case '<':
            emit(&n, "lt");
            break;
        case '>':
            emit(&n, "gt");
            break;
        case TOK_LE:
            emit(&n, "le");
            break;
        case TOK_GE:
            emit(&n, "ge");
            break;
        case TOK_EQ:
        case TOK_NE: {
            bool eq = n.op == TOK_EQ;
            if (l == TYPE_STRING) {
                emit(&n, eq ? "seq" : "sne");
            } else {
                emit(&n, letter(l) + (eq ? "eq" : "ne") + letter(r));
            }
            break;
        }
        default:
            c_.reportLineError("unrecognized relation op", n.line, "");
            break;
    }
    return TYPE_FLOAT;
}

// Either side may be null and is skipped, which lets '!' work with a single operand.
int CodeGen::genLogical(LogicalNode& n) {
    if (n.right) {
        gen(n.right, 0);
    }
    if (n.left) {
        gen(n.left, 0);
    }
    switch (n.op) {
        case TOK_OR:
            emit(&n, "or");
            break;
        case TOK_AND:
            emit(&n, "and");
            break;
        case '!':
            emit(&n, "not");
            break;
        default:
            c_.reportLineError("unrecognized logical op", n.line, "");
            break;
    }
    return TYPE_FLOAT;
}

// The operand is generated with the cast type as its expected type, so a triple or random fills
// that type. A float cast to a triple, color or matrix is widened, with normal using the vector
// letter. Without a space name the result is T only when widened, otherwise the operand's type.
int CodeGen::genCast(CastNode& n) {
    int T = n.type;
    int t = T;
    bool promoted = false;
    if (n.operand) {
        t = gen(n.operand, T);
        if (t == TYPE_FLOAT && (tripleOrColor(T) || T == TYPE_MATRIX)) {
            char l = T == TYPE_NORMAL ? 'v' : temporaryLetter(T);
            emit(&n, std::string("fto") + l);
            promoted = true;
        }
    }
    if (!n.space) {
        return promoted ? T : t;
    }
    std::string space = n.space;
    // xyz, hsv and yiq convert to rgb, while rgb, world and current emit nothing. Any other name
    // is taken as a coordinate space: "current" and the name are declared, pushed in that order,
    // and a transform typed by T follows.
    if (space == "xyz") {
        emit(&n, "xyz_to_rgb");
    } else if (space == "hsv") {
        emit(&n, "hsv_to_rgb");
    } else if (space == "yiq") {
        emit(&n, "yiq_to_rgb");
    } else if (space != "rgb" && space != "world" && space != "current") {
        int from = stringIndex("current", &n, true);
        int to = stringIndex(space, &n, true);
        emit(&n, "pushs", InstructionList::stringName(from));
        emit(&n, "pushs", InstructionList::stringName(to));
        emit(&n, std::string(1, temporaryLetter(T)) + "transformss");
    }
    return T;
}

}  // namespace pavo::shadex
