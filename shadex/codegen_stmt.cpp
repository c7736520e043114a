// Code generation of statements and declarations; declarations also write their "param" and
// "local" lines.

#include "shadex/codegen.h"

#include "shadex/predefined.h"
#include "shadex/tokens.h"

namespace pavo::shadex {

namespace {

// Equal types match, and any two point-like types also match, so no conversion is emitted between
// them.
bool compatible(int a, int b) {
    return a == b || (isPointLike(a) && isPointLike(b));
}
// These are the types that a float can be widened into by the "fto" or "<letter>set" instructions
// used below.
bool tripleColorOrMatrix(int t) {
    return isPointLike(t) || t == TYPE_COLOR || t == TYPE_MATRIX;
}
// The opcode suffix for a type; a type without a letter gives "?" instead of a zero character in
// the opcode name.
std::string letter(int t) {
    char l = operationLetter(t);
    return l ? std::string(1, l) : std::string("?");
}
// The upper-case form of the letter, used for copy opcodes ("cp" plus two capitals) and for
// compound operations on plain variables.
std::string capital(int t) {
    return std::string(1, char(letter(t)[0] - 'a' + 'A'));
}

}  // namespace

void CodeGen::genStatements(SyntaxNode* list) {
    SyntaxNode* first = list;
    for (SyntaxNode* s = list; s; s = s->next) {
        gen(s, 0);
        // A call used as a statement that returns a value leaves that value on the stack, so it is
        // popped into the discard variable of its type.
        if (s->kind == NODE_FUNC_CALL && s->type != TYPE_VOID && s->type != TYPE_NONE) {
            emit(first, "pop" + letter(s->type), discardVariable(s->type));
        }
    }
}

// Unlike genStatements, no call result is popped here; the loop condition relies on its value
// staying on the stack for "ifz".
void CodeGen::genList(SyntaxNode* list) {
    for (SyntaxNode* s = list; s; s = s->next) {
        gen(s, 0);
    }
}

std::string CodeGen::discardVariable(int type) {
    std::string name = std::string("__") + typeWord(type) + "_dummy";
    // Only type codes 0 to 10 are tracked; for those, the first request declares the local once
    // with its zero value, followed by a "code" line.
    if (type >= 0 && type <= 10 && !discardDeclared_[type]) {
        discardDeclared_[type] = true;
        declare(std::string("local\t") + typeWord(type) + "\t" + name + "\t" + zeroValueText(type) +
                "\ncode\n");
    }
    return name;
}

void CodeGen::store(const SyntaxNode* at, int T, int t, const std::string& v) {
    // A float stored into a triple, color or matrix uses the "<letter>set" form, which takes the
    // float as is; every other case pops with the declared type's letter.
    if (tripleColorOrMatrix(T) && t == TYPE_FLOAT) {
        emit(at, letter(T) + "set", v);
    } else {
        emit(at, "pop" + letter(T), v);
    }
}

void CodeGen::genStatement(SyntaxNode* node) {
    switch (node->kind) {
        case NODE_VAR_DECL:
            genDeclaration(*static_cast<VarDeclNode*>(node));
            break;
        case NODE_IF:
            genIf(*static_cast<IfNode*>(node));
            break;
        case NODE_LOOP:
            genLoop(*static_cast<LoopNode*>(node));
            break;
        case NODE_BREAK:
            genBreak(*static_cast<BreakNode*>(node));
            break;
        case NODE_ILLUMINATE:
            genIlluminate(*static_cast<IlluminateNode*>(node));
            break;
        case NODE_ILLUMINANCE:
            genIlluminance(*static_cast<IlluminanceNode*>(node));
            break;
        case NODE_RETURN:
            genReturn(*static_cast<ReturnNode*>(node));
            break;
        // Kinds not listed here produce no code from this function.
        default:
            break;
    }
}

void CodeGen::genDeclaration(VarDeclNode& n) {
    VarSymbol* s = n.symbol;
    if (!s) {
        c_.reportDeclError("unregistered identifier", n, n.name);
        return;
    }
    int T = s->type;
    std::string v = scopedName(s);
    SyntaxNode* init = n.init;
    // An extern symbol declares nothing; outside the parameter phase it still falls through to
    // generate its initializer code.
    if (s->isExtern) {
        if (parameterPhase_) {
            return;
        }
    } else {
        std::string line =
            std::string(s->kind == DECL_PARAMETER ? "param\t" : "local\t") + typeWord(T) + "\t" + v;
        if (s->arrayLen > 0) {
            line += "[" + std::to_string(s->arrayLen) + "]";
        }
        line += "\t";
        // Marking the symbol extern makes a later visit skip the declaration line and only
        // generate initializer code.
        s->isExtern = 1;
        if (!init) {
            declare(line + zeroValueText(T) + "\n");
            return;
        }
        // Outside the parameter phase the line gets the zero value, and the initializer runs as
        // code below.
        if (!parameterPhase_) {
            declare(line + zeroValueText(T) + "\n");
        } else {
            bool isArray = s->arrayLen > 0;
            // A constant default is written into the line and needs no code. The default goes
            // after a second tab, so these lines have two tabs before the value.
            if (!isArray && init->kind == NODE_NUM_CONST) {
                std::string x = number(static_cast<NumConstNode*>(init)->value, init);
                std::string value = x;
                if (isPointLike(T) || T == TYPE_COLOR) {
                    value = x + " " + x + " " + x;
                } else if (T == TYPE_MATRIX) {
                    // All sixteen elements, row by row: the number on the diagonal, as the
                    // inspector reads a matrix default.
                    value.clear();
                    // Indices 0, 5, 10 and 15 are the diagonal, so a default of 2 gives "2 0 0 0 0
                    // 2 0 0 0 0 2 0 0 0 0 2".
                    for (int i = 0; i < 16; ++i) {
                        value += (i ? " " : "") + (i % 5 == 0 ? x : std::string("0"));
                    }
                }
                declare(line + "\t" + value + "\n");
                return;
            }
            if (!isArray && init->kind == NODE_STRING_CONST) {
                std::string text = static_cast<StringConstNode*>(init)->text;
                // The text is passed through writableString before it is quoted into the line.
                writableString(text, init);
                declare(line + "\t\"" + text + "\"\n");
                return;
            }
            // `color (1, 0, 0)` and, with the declared type expected, a bare `(1, 0, 0)`.
            const bool bareTriple = init->kind == NODE_TRIPLE && (isPointLike(T) || T == TYPE_COLOR);
            if (!isArray && (init->kind == NODE_CAST || bareTriple)) {
                auto* cast = bareTriple ? nullptr : static_cast<CastNode*>(init);
                std::string space = cast && cast->space ? cast->space : "";
                SyntaxNode* operand = cast ? cast->operand : init;
                auto* t = operand && operand->kind == NODE_TRIPLE
                              ? static_cast<TripleNode*>(operand)
                              : nullptr;
                // Only an unnamed or "rgb" space with three numeric constants can be written as a
                // literal default; anything else falls through to the zero default.
                if ((space.empty() || space == "rgb") && t && t->x && t->y && t->z &&
                    t->x->kind == NODE_NUM_CONST && t->y->kind == NODE_NUM_CONST &&
                    t->z->kind == NODE_NUM_CONST) {
                    declare(line + "\t" + number(static_cast<NumConstNode*>(t->x)->value, t) + " " +
                            number(static_cast<NumConstNode*>(t->y)->value, t) + " " +
                            number(static_cast<NumConstNode*>(t->z)->value, t) + "\n");
                    return;
                }
            }
            // A default that is not constant gets the zero value here, and its initializer code is
            // still generated below.
            declare(line + "\t" + zeroValueText(T) + "\n");
            if (s->scopeTag == 0 && isEngineGlobalName(s->name)) {
                // Its init code would store into the global of that name.
                reportHiddenParameter(s, n);
            }
        }
    }
    // Initializer code is generated with the parameter phase off, and the flag is restored
    // afterwards.
    bool wasParam = parameterPhase_;
    parameterPhase_ = false;
    if (s->arrayLen > 0) {
        int i = 0;
        // Each element goes to index i. For example, the third element of a list emits "pushif\t2"
        // before its "apop".
        for (SyntaxNode* e = init; e; e = e->next, ++i) {
            int t = gen(e, T);
            if (t == TYPE_FLOAT && tripleColorOrMatrix(T)) {
                emit(e, "fto" + letter(T));
            }
            emit(e, "pushif\t" + std::to_string(i));
            emit(e, "apop" + letter(T), v);
        }
    } else if (init) {
        int t = gen(init, T);
        store(&n, T, t, v);
    }
    parameterPhase_ = wasParam;
}

int CodeGen::genAssign(AssignNode& n) {
    VarSymbol* s = n.symbol;
    if (!s) {
        c_.reportDeclError("unregistered identifier", n, n.name);
        return 0;
    }
    int T = s->type;
    std::string v = scopedName(s);
    std::string stem = assignmentOperationName(n.op);
    SyntaxNode* value = n.rhs;
    // Returns the declared type. If the marker was reached and the assignment is at scope 0, it
    // clears the marker and the last derivative call, and records the current code count as
    // returnAreaIndex_.
    auto finish = [&]() {
        if (c_.markerReached && n.scope == 0) {
            c_.markerReached = false;
            c_.lastDerivativeCall = nullptr;
            returnAreaIndex_ = code_.count();
        }
        return T;
    };
    // A plain `a = b` between unindexed, non-array, compatible, non-matrix variables becomes one
    // copy instruction, with no push and pop.
    if (n.op == '=' && value && value->kind == NODE_IDENT && !n.index) {
        auto* id = static_cast<IdentNode*>(value);
        if (!id->index && id->symbol && id->symbol->arrayLen == 0 &&
            compatible(id->symbol->type, T) && T != TYPE_MATRIX) {
            emit(&n, "cp" + capital(T) + capital(T), scopedName(id->symbol), v);
            return finish();
        }
    }
    int t = gen(value, T);
    // In `a = b = c` the inner assignment has already popped its value, so the inner variable is
    // pushed again (its index is generated again) to supply the outer value.
    if (value && value->kind == NODE_ASSIGN) {
        auto* inner = static_cast<AssignNode*>(value);
        if (inner->symbol) {
            if (inner->index) {
                gen(inner->index, TYPE_FLOAT);
                emit(value, "apush" + letter(t), scopedName(inner->symbol));
            } else {
                emit(value, "push" + letter(t), scopedName(inner->symbol));
            }
        }
    }
    // An indexed compound assignment keeps its index in a temporary, so the index expression
    // runs once.
    auto indexOnce = [&]() {
        gen(n.index, TYPE_FLOAT);
        if (!indexTempDeclared_) {
            indexTempDeclared_ = true;
            declare("local\tfloat\t$_index\t0\n");
        }
        emit(&n, "popf", "$_index");
        emit(&n, "pushf", "$_index");
    };
    // Pushes the current value, applies the operation named by the stem plus the target and
    // operand letters, then stores the result back. In the indexed form the saved $_index is used
    // for both the load and the store.
    auto compound = [&](int operandType) {
        if (n.index) {
            indexOnce();
            emit(&n, "apush" + letter(T), v);
            emit(&n, stem + letter(T) + letter(operandType));
            emit(&n, "pushf", "$_index");
            emit(&n, "apop" + letter(T), v);
        } else {
            emit(&n, "push" + letter(T), v);
            emit(&n, stem + letter(T) + letter(operandType));
            emit(&n, "pop" + letter(T), v);
        }
    };
    bool isSet = n.op == '=';
    if (isSet && compatible(t, T)) {
        if (n.index) {
            gen(n.index, TYPE_FLOAT);
            emit(&n, "apop" + letter(t), v);
        } else {
            emit(&n, "pop" + letter(t), v);
        }
        return finish();
    }
    if (!isSet && compatible(t, T)) {
        if (n.index) {
            compound(t);
        } else {
            // The unindexed compatible compound takes the variable as an operand of the
            // capitalized operation, then pops the result into it.
            emit(&n, stem + capital(T), v);
            emit(&n, "pop" + letter(T), v);
        }
        return finish();
    }
    if (t == TYPE_FLOAT && tripleColorOrMatrix(T)) {
        if (isSet) {
            if (n.index) {
                emit(&n, "fto" + letter(T));
                gen(n.index, TYPE_FLOAT);
                emit(&n, "apop" + letter(T), v);
            } else {
                emit(&n, letter(T) + "set", v);
            }
            return finish();
        }
        // For += and -= the float is widened first and the operation runs between equal types. A
        // matrix target is excluded here and reaches the mismatch error.
        if (n.op == TOK_ADD_ASSIGN || n.op == TOK_SUB_ASSIGN) {
            if (T != TYPE_MATRIX) {
                emit(&n, "fto" + letter(T));
                compound(T);
                return finish();
            }
        } else {
            // Other compound operators apply the float directly as the operand, matrices included.
            compound(t);
            return finish();
        }
    }
    c_.reportDeclError("type mismatch on assignment to", n, n.name);
    return 0;
}

void CodeGen::genIf(IfNode& n) {
    // l is the else branch and l+1 the end. Without an else, both labels land at the same point
    // and nothing jumps to l+1.
    int l = code_.allocateLabels(2);
    gen(n.cond, 0);
    emitJump(&n, "ifz", l);
    genStatements(n.thenStmt);
    if (n.elseStmt) {
        emitJump(&n, "jump", l + 1);
    }
    code_.placeLabel(l);
    genStatements(n.elseStmt);
    code_.placeLabel(l + 1);
}

void CodeGen::genLoop(LoopNode& n) {
    int l = code_.allocateLabels(3);
    // Each entry pairs the break target (exit, l+2) with the continue target (l+1, placed before
    // the step code).
    loops_.emplace_back(l + 2, l + 1);
    genList(n.init);
    code_.placeLabel(l);
    // Without a condition, the loop only ends through a break.
    if (n.cond) {
        genList(n.cond);
        emitJump(&n, "ifz", l + 2);
    }
    genStatements(n.body);
    code_.placeLabel(l + 1);
    genList(n.step);
    emitJump(&n, "jump", l);
    code_.placeLabel(l + 2);
    loops_.pop_back();
}

void CodeGen::genBreak(BreakNode& n) {
    int k = n.level;
    if (k < 1 || size_t(k) > loops_.size()) {
        c_.reportLineError("bad break/continue statement", n.line, "");
        return;
    }
    // Level 1 is the innermost loop. For example, with three loops open, level 2 selects entry 1.
    const auto& target = loops_[loops_.size() - size_t(k)];
    emitJump(&n, "jump", n.which == TOK_BREAK ? target.first : target.second);
}

void CodeGen::genIlluminate(IlluminateNode& n) {
    int l = code_.allocateLabels(1);
    // Arguments are pushed last to first, so the first ends on top. The jump label is placed after
    // the body.
    if (n.form == 1) {
        if (n.second && n.third) {
            gen(n.third, 0);
            gen(n.second, 0);
            gen(n.first, 0);
            emitJump(&n, "illuminate3", l);
        } else {
            gen(n.first, 0);
            emitJump(&n, "illuminate1", l);
        }
    } else if (n.first && n.second) {
        gen(n.second, 0);
        gen(n.first, 0);
        emitJump(&n, "solar2", l);
    } else {
        emitJump(&n, "solar0", l);
    }
    genStatements(n.body);
    code_.placeLabel(l);
}

void CodeGen::genIlluminance(IlluminanceNode& n) {
    int l = code_.allocateLabels(2);
    // The three-argument form needs both axis and angle; if only one is given, it is ignored.
    bool three = n.axis && n.angle;
    if (three) {
        gen(n.angle, 0);
        gen(n.axis, 0);
    }
    gen(n.position, 0);
    // Label l follows the start instruction, so each pass of the loop re-runs only the
    // "illuminance" test, which jumps to l+1 to leave.
    emit(&n, "illuminance_start");
    code_.placeLabel(l);
    emitJump(&n, three ? "illuminance3" : "illuminance1", l + 1);
    genStatements(n.body);
    emitJump(&n, "jump", l);
    code_.placeLabel(l + 1);
}

}  // namespace pavo::shadex
