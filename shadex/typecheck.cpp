// The type check of every node class except calls and function definitions (calls.cpp): gives
// each expression its value type and reports the type errors of the source.

#include <string>

#include "shadex/ast.h"
#include "shadex/compiler.h"
#include "shadex/tokens.h"

namespace pavo::shadex {

namespace {

// A missing child gives 0 with no message; the caller's own type test then reports it.
int check(Compiler& c, SyntaxNode* node, int hint) {
    return node ? node->typecheck(c, hint) : 0;
}

bool isShaderKind(int token) {
    // Accepts token codes TOK_LIGHT through TOK_IMAGER, that is light, surface, volume,
    // displacement, transformation and imager; bump, environment and the rest fail.
    return token >= TOK_LIGHT && token <= TOK_IMAGER;
}

}  // namespace

int ShaderDefNode::typecheck(Compiler& c, int) {
    if (!isShaderKind(shaderType)) {
        c.reportTypeError("bad shader type", *this, nullptr);
        // fatalExit makes compileSource return 1 straight after this check, with no simplify or
        // code generation.
        c.fatalExit = 1;
        return 0;
    }
    if (!name) {
        c.reportTypeError("bad shader name", *this, nullptr);
        c.fatalExit = 1;
        return 0;
    }
    typecheckList(c, params);
    typecheckList(c, body);
    return 0;
}

int VarDeclNode::typecheck(Compiler& c, int) {
    // The declared type is the initializer's expected type, as in an assignment: so
    // `color c = (1, 0, 0);` is a colour. Every element of an array initializer gets it.
    int expected = symbol ? symbol->type : 0;
    bool mismatch = false;
    for (SyntaxNode* e = init; e; e = e->next) {
        int initType = e->typecheck(c, expected);
        if (symbol && !isAssignable(initType, symbol->type)) {
            mismatch = true;
        }
        // For a scalar only the first initializer is checked. The loop also runs once with no
        // symbol, so errors inside the initializer are still reported.
        if (!symbol || symbol->arrayLen == 0) {
            break;
        }
    }
    if (!symbol) {
        c.reportTypeError("unregistered identifier", *this, name);
        return 0;
    }
    if (mismatch) {
        c.reportTypeError("type mismatch on assignment to", *this, name);
        return 0;
    }
    type = symbol->type;
    return type;
}

int AssignNode::typecheck(Compiler& c, int) {
    if (!symbol) {
        return 0;  // the unknown name was reported when the node was built
    }
    // The variable's type is the hint, so a triple assigned to a color variable is typed color,
    // not point.
    int rhsType = check(c, rhs, symbol->type);
    if (index && check(c, index, 0) != TYPE_FLOAT) {
        c.reportTypeError("array index must be a float", *this, name);
        return 0;
    }
    if (!isAssignable(rhsType, symbol->type)) {
        c.reportTypeError("type mismatch on assignment to", *this, name);
        return 0;
    }
    type = symbol->type;
    return type;
}

int IdentNode::typecheck(Compiler& c, int) {
    if (!symbol) {
        return 0;
    }
    if (index) {
        if (symbol->arrayLen == 0) {
            // Indexing a non-array is reported, but checking goes on, and the symbol's type is
            // still returned.
            c.reportDeclError("identifier is not an array:", *this, name);
        }
        if (index->typecheck(c, TYPE_FLOAT) != TYPE_FLOAT) {
            c.reportTypeError("array index must be a float", *this, name);
            return 0;
        }
    }
    type = symbol->type;
    return type;
}

int NumConstNode::typecheck(Compiler&, int) {
    type = TYPE_FLOAT;
    return type;
}

int StringConstNode::typecheck(Compiler&, int) {
    type = TYPE_STRING;
    return type;
}

int BinaryOpNode::typecheck(Compiler& c, int) {
    // Right is checked before left, so its errors are reported first. Neither side gets a hint, so
    // a triple operand is typed point.
    int r = check(c, right, 0);
    int l = check(c, left, 0);
    // Float widens to the other side for + and - only: `1 + Cs` becomes color + color and yields
    // color, but `1 / Cs` fails below.
    if ((op == '+' || op == '-') && l == TYPE_FLOAT && (isPointLike(r) || r == TYPE_COLOR)) {
        l = r;
    }
    if (l == TYPE_NONE || r == TYPE_NONE) {
        c.reportTypeError("bad binary op (typeless)", *this, nullptr);
        return 0;
    }
    if (l == TYPE_STRING || r == TYPE_STRING) {
        c.reportTypeError("bad binary op between strings", *this, nullptr);
        return 0;
    }
    int result = 0;
    switch (op) {
        case '.':
            if (isPointLike(l) && isPointLike(r)) {
                result = TYPE_FLOAT;
            } else {
                c.reportTypeError(". used on non-vectors", *this, nullptr);
            }
            break;
        case '+':
        case '-':
            if (l == r || (isPointLike(l) && isPointLike(r))) {
                result = l;
            } else if ((isPointLike(l) || l == TYPE_COLOR) && r == TYPE_FLOAT) {
                result = l;
            } else if ((isPointLike(r) || r == TYPE_COLOR) && l == TYPE_FLOAT) {
                result = r;
            } else {
                std::string message = std::string("type mismatch for ") + static_cast<char>(op);
                c.reportTypeErrorAtLine(message.c_str(), line, nullptr);
            }
            break;
        case '*':
            // A triple operand is typed point, so color times a triple falls through to the
            // mismatch.
            if (l == r || (isPointLike(l) && isPointLike(r))) {
                result = l;
            } else if (l == TYPE_FLOAT) {
                result = r;
            } else if (r == TYPE_FLOAT) {
                result = l;
            } else {
                c.reportTypeError("type mismatch for *", *this, nullptr);
            }
            break;
        case '/':
            if (l == r || (isPointLike(l) && isPointLike(r))) {
                result = l;
            } else if (r == TYPE_FLOAT) {
                result = l;
            } else if (l == TYPE_FLOAT && r == TYPE_MATRIX) {
                result = TYPE_MATRIX;
            } else {
                c.reportTypeError("type mismatch for /", *this, nullptr);
            }
            break;
        case '^':
            // The result takes the left type: vector ^ normal gives vector.
            if (isPointLike(l) && isPointLike(r)) {
                result = l;
            } else {
                c.reportTypeError("type mismatch for ^", *this, nullptr);
            }
            break;
        // Any other operator gives 0 with no message.
        default:
            break;
    }
    // On failure the node's type field is left unchanged.
    if (result) {
        type = result;
    }
    return result;
}

int NegateNode::typecheck(Compiler& c, int) {
    int t = check(c, operand, 0);
    // Strings and matrices cannot be negated.
    if (t == TYPE_FLOAT || t == TYPE_COLOR || isPointLike(t)) {
        type = t;
        return t;
    }
    c.reportTypeError("can't negate this type", *this, nullptr);
    return 0;
}

int CondExprNode::typecheck(Compiler& c, int) {
    // The condition is type-checked but its type is not tested. All three parts are checked before
    // the null test.
    check(c, cond, 0);
    int thenType = check(c, thenExpr, 0);
    int elseType = check(c, elseExpr, 0);
    if (!cond || !thenExpr || !elseExpr) {
        c.reportTypeError("invalid ?: arguments", *this, nullptr);
        return 0;
    }
    // The branches must have identical types: a point branch and a vector branch are a mismatch,
    // even though both are point-like.
    if (thenType != 0 && thenType == elseType) {
        type = thenType;
        return type;
    }
    c.reportTypeError("type mismatch on ?: operator", *this, nullptr);
    return 0;
}

int CastNode::typecheck(Compiler& c, int) {
    // The type field holds the target type from construction on.
    int target = type;
    int o = check(c, operand, target);
    // These are the same rules as isAssignable(o, target): float widens to point-likes, color and
    // matrix, and color to float is refused.
    if (o == target || (isPointLike(o) && isPointLike(target)) ||
        (o == TYPE_FLOAT &&
         (isPointLike(target) || target == TYPE_COLOR || target == TYPE_MATRIX))) {
        return target;
    }
    c.reportTypeError("type mismatch on cast", *this, nullptr);
    return 0;
}

int TripleNode::typecheck(Compiler& c, int hint) {
    int tx = check(c, x, 0);
    int ty = check(c, y, 0);
    int tz = check(c, z, 0);
    if (tx == TYPE_FLOAT && ty == TYPE_FLOAT && tz == TYPE_FLOAT) {
        // Without a hint the triple is a point; a hint, such as color from a declaration, chooses
        // its type instead.
        type = hint ? hint : TYPE_POINT;
        return type;
    }
    c.reportTypeError("type mismatch, expected float in triple", *this, nullptr);
    return 0;
}

int MatrixNode::typecheck(Compiler& c, int) {
    for (SyntaxNode* element : elements) {
        // Every element must be present and float; the first failure ends the check.
        if (!element || element->typecheck(c, 0) != TYPE_FLOAT) {
            c.reportTypeError("type mismatch, expected floats in sixteentuple", *this, nullptr);
            return 0;
        }
    }
    type = TYPE_MATRIX;
    return type;
}

int RelationNode::typecheck(Compiler& c, int) {
    int r = check(c, right, 0);
    int l = check(c, left, 0);
    if (op == TOK_EQ || op == TOK_NE) {
        // Equality accepts any two non-string types. Mismatched string operands are reported, but
        // the node is still typed float.
        if ((l == TYPE_STRING || r == TYPE_STRING) && l != r) {
            c.reportTypeError("type mismatch on string comparison", *this, nullptr);
        }
    } else if (l != TYPE_FLOAT || r != TYPE_FLOAT) {
        c.reportTypeError("type mismatch on comparison", *this, nullptr);
        return 0;
    }
    type = TYPE_FLOAT;
    return type;
}

int LogicalNode::typecheck(Compiler& c, int) {
    // A missing right operand counts as float, so such a node needs only a float left.
    int r = right ? right->typecheck(c, 0) : TYPE_FLOAT;
    int l = check(c, left, 0);
    if (l == TYPE_FLOAT && r == TYPE_FLOAT) {
        type = TYPE_FLOAT;
        return type;
    }
    c.reportTypeErrorAtLine("logical ops allowed only on relations\n", line, nullptr);
    return 0;
}

int IfNode::typecheck(Compiler& c, int) {
    // Conditions of if and of loops are type-checked but not required to be float.
    check(c, cond, 0);
    typecheckList(c, thenStmt);
    typecheckList(c, elseStmt);
    return 0;
}

int LoopNode::typecheck(Compiler& c, int) {
    typecheckList(c, init);
    typecheckList(c, cond);
    typecheckList(c, body);
    typecheckList(c, step);
    return 0;
}

int BreakNode::typecheck(Compiler&, int) {
    return 0;
}

int IlluminateNode::typecheck(Compiler& c, int) {
    // Form 1 always checks first, and checks second only when third is present. Other forms check
    // second and first only when first is present.
    if (form == 1) {
        if (third) {
            check(c, third, 0);
            check(c, second, 0);
        }
        check(c, first, 0);
    } else if (first) {
        check(c, second, 0);
        check(c, first, 0);
    }
    typecheckList(c, body);
    return 0;
}

int IlluminanceNode::typecheck(Compiler& c, int) {
    // The axis and angle are checked only when both are given.
    if (axis && angle) {
        check(c, angle, 0);
        check(c, axis, 0);
    }
    check(c, position, 0);
    typecheckList(c, body);
    return 0;
}

int ReturnNode::typecheck(Compiler& c, int) {
    check(c, value, 0);
    return 0;
}

int ArgListNode::typecheck(Compiler& c, int) {
    // Iterative: the argument held here (the last one) first, then those before it.
    for (ArgListNode* node = this; node; node = node->rest) {
        check(c, node->expr, 0);
    }
    return 0;
}

std::vector<int> collectArgumentTypes(Compiler& c, ArgListNode* args) {
    // The list holds the last argument first, so slots fill from the end. For f(a, b, c) the head
    // holds c in slot 2, then b goes in 1 and a in 0, giving source order; slots not reached stay
    // 0.
    int count = args ? args->count() : 0;
    std::vector<int> types(count, 0);
    int position = count;
    for (ArgListNode* node = args; node; node = node->rest) {
        if (node->expr) {
            --position;
            types[position] = node->expr->typecheck(c, 0);
        }
    }
    return types;
}

}  // namespace pavo::shadex
