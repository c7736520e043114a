// Code generation of calls: built-in functions, inline expansion of user functions and the
// texture-family calls.

#include <cstring>

#include "shadex/codegen.h"

namespace pavo::shadex {

namespace {

// True for the point-like types and color, the types that a float is widened to in user calls and
// returns.
bool tripleOrColor(int t) {
    return isPointLike(t) || t == TYPE_COLOR;
}
// The operation letter of a type, or "?" for a type that has none.
std::string letter(int t) {
    char l = operationLetter(t);
    return l ? std::string(1, l) : std::string("?");
}
bool is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}
// Expansions of user functions may nest this deep.
constexpr size_t MAX_EXPANSION_DEPTH = 200;

}  // namespace

// k is 1-based. Returns null when the argument is missing or is not an identifier with a resolved
// symbol, so constants and expressions never qualify; an indexed identifier still returns its
// symbol.
VarSymbol* CodeGen::argSymbol(FuncCallNode& n, int k) {
    SyntaxNode* a = n.args ? n.args->argument(k - 1) : nullptr;
    if (!a || a->kind != NODE_IDENT || !static_cast<IdentNode*>(a)->symbol) {
        return nullptr;
    }
    return static_cast<IdentNode*>(a)->symbol;
}

// Names an output operand that the engine stores a result into. A non-variable argument is
// reported and "?" is written in its place, so generation can go on and find further errors.
std::string CodeGen::arg(FuncCallNode& n, int k) {
    VarSymbol* s = argSymbol(n, k);
    if (!s) {
        c_.reportDeclError("argument must be a variable:", n, n.name);
        return "?";
    }
    return scopedName(s);
}

// markerReached is set when the node recorded as the shader's last derivative call is reached,
// before any of the call's own code is emitted.
int CodeGen::genCall(FuncCallNode& n, int expected) {
    if (c_.lastDerivativeCall == &n) {
        c_.markerReached = true;
    }
    if (n.funcSymbol && n.funcSymbol->definition) {
        return genUserCall(n);
    }
    return genBuiltinCall(n, expected);
}

// Most cases push their input arguments last to first, so the first one ends on top. Output
// arguments are not pushed; they are named as pop targets after the operation.
int CodeGen::genBuiltinCall(FuncCallNode& n, int expected) {
    const char* name = n.name;
    auto a = [&](int k) { return n.args ? n.args->argument(k - 1) : nullptr; };
    auto genArg = [&](int k) { return gen(a(k), 0); };
    auto genAll = [&](std::vector<int>& types) {
        types.assign(size_t(n.argCount), 0);
        for (int k = n.argCount; k >= 1; --k) {
            types[size_t(k - 1)] = genArg(k);
        }
    };
    auto argType = [&](int k) { return a(k) ? a(k)->type : 0; };

    // Only the three inputs are pushed. Arguments 4 and 5 receive the two float results, and the
    // seven-argument form also pops two vectors into arguments 6 and 7.
    if (is(name, "fresnel")) {
        genArg(3);
        genArg(2);
        genArg(1);
        emit(&n, n.argCount == 7 ? "fresnel4" : "fresnel2");
        emit(&n, "popf", arg(n, 4));
        emit(&n, "popf", arg(n, 5));
        if (n.argCount == 7) {
            emit(&n, "popv", arg(n, 6));
            emit(&n, "popv", arg(n, 7));
        }
        return TYPE_VOID;
    }
    // Du or Dv of plain s or t pushes an engine value instead of running an operation: Du(s)
    // pushes dsdu and Dv(t) pushes dtdv. Otherwise the argument's type letter is appended to the
    // name, and any non-float result is a vector.
    if (is(name, "Du") || is(name, "Dv")) {
        VarSymbol* s = argSymbol(n, 1);
        std::string written = s ? scopedName(s) : "";
        if (s && (written == "s" || written == "t")) {
            emit(&n, "pushf", std::string("d") + written + (is(name, "Du") ? "du" : "dv"));
            return TYPE_FLOAT;
        }
        int t = genArg(1);
        emit(&n, name + letter(t));
        return t == TYPE_FLOAT ? TYPE_FLOAT : TYPE_VECTOR;
    }
    if (is(name, "setxcomp") || is(name, "setycomp") || is(name, "setzcomp")) {
        genArg(1);
        genArg(2);
        // The component number comes from the fourth letter of the name: setxcomp gives 0,
        // setycomp 1 and setzcomp 2.
        emit(&n, "pushif", integer(name[3] - 'x'));
        emit(&n, "setcomp");
        emit(&n, "popv", arg(n, 1));
        return TYPE_VOID;
    }
    if (is(name, "setcomp")) {
        // Pushes the vector, then the value (argument 3), then the index (argument 2). This is the
        // same stack order the setxcomp family builds, and the result is popped back into argument
        // 1.
        genArg(1);
        genArg(3);
        genArg(2);
        emit(&n, "setcomp");
        emit(&n, "popv", arg(n, 1));
        return TYPE_VOID;
    }
    // These calls push argument 1, then the type code of the output variable (0 when it is not a
    // variable). The operation is the name with "M" appended, and it writes into argument 2.
    static const char* MESSAGES[] = {"lightsource", "surface",   "displacement",
                                     "atmosphere",  "incident",  "opposite",
                                     "option",      "attribute", "rendererinfo"};
    for (const char* m : MESSAGES) {
        if (is(name, m)) {
            VarSymbol* s = argSymbol(n, 2);
            genArg(1);
            emit(&n, "pushif", integer(s ? s->type : 0));
            emit(&n, std::string(name) + "M", arg(n, 2));
            return TYPE_FLOAT;
        }
    }
    // The same scheme as the message calls, but with two inputs pushed and argument 3 as the
    // output.
    if (is(name, "textureinfo")) {
        VarSymbol* s = argSymbol(n, 3);
        genArg(2);
        genArg(1);
        emit(&n, "pushif", integer(s ? s->type : 0));
        emit(&n, "textureinfoM", arg(n, 3));
        return TYPE_FLOAT;
    }
    // Pushes arguments 2 and 1, then pops two vectors into arguments 3 and 4. The float result
    // stays on the stack.
    if (is(name, "rayhittest")) {
        genArg(2);
        genArg(1);
        emit(&n, "rayhittest");
        emit(&n, "popv", arg(n, 3));
        emit(&n, "popv", arg(n, 4));
        return TYPE_FLOAT;
    }
    if (is(name, "fulltrace")) {
        genArg(2);
        genArg(1);
        emit(&n, "fulltrace");
        emit(&n, "popc", arg(n, 3));
        emit(&n, "popf", arg(n, 4));
        for (int k = 5; k <= 8; ++k) {
            emit(&n, "popv", arg(n, k));
        }
        return TYPE_FLOAT;
    }
    // A string first argument is the basis name, which shifts the knots one place. For an
    // unsubscripted array of knots only the parameter (and basis) are pushed, with the array
    // length: spline(x, arr) with arr float[5] pushes 5, then faspline names arr. Otherwise every
    // knot is pushed and the count excludes the parameter and basis, so spline("bezier", x, a, b,
    // c, d) pushes 4.
    if (is(name, "spline") || is(name, "colorspline") || is(name, "pointspline")) {
        bool basis = argType(1) == TYPE_STRING;
        int arrayArg = basis ? 3 : 2;
        VarSymbol* s = argSymbol(n, arrayArg);
        SyntaxNode* arrayNode = a(arrayArg);
        bool isArray =
            s && s->arrayLen >= 1 && arrayNode && !static_cast<IdentNode*>(arrayNode)->index;
        if (isArray) {
            if (basis) {
                genArg(2);
                genArg(1);
            } else {
                genArg(1);
            }
            emit(&n, "pushif", integer(s->arrayLen));
            // The engine names its array splines by the value kind: f, p (any triple) or c.
            std::string kind = s->type == TYPE_FLOAT ? "f" : s->type == TYPE_COLOR ? "c" : "p";
            emit(&n, kind + (basis ? "asplineb" : "aspline"), scopedName(s));
        } else {
            std::vector<int> types;
            genAll(types);
            emit(&n, "pushif", integer(n.argCount - (basis ? 2 : 1)));
            emit(&n, std::string(name) + (basis ? "b" : ""));
        }
        return n.type;
    }

    // The remaining built-ins push all their arguments, last first, and keep each argument's type
    // by position.
    std::vector<int> types;
    genAll(types);
    // An n-argument call becomes n-1 binary operations typed by the first argument, so max of
    // three floats emits the float max twice. With no arguments the type is float and nothing is
    // emitted.
    if (is(name, "min") || is(name, "max")) {
        int t = types.empty() ? TYPE_FLOAT : types[0];
        for (int k = 1; k < n.argCount; ++k) {
            emit(&n, letter(t) + name);
        }
        return t;
    }
    // One value is generated. Where the context expects a triple or a color, two more are pushed
    // to fill it and the expected type is returned.
    if (is(name, "random")) {
        emit(&n, "random");
        if (tripleOrColor(expected)) {
            emit(&n, "random");
            emit(&n, "random");
            return expected;
        }
        return TYPE_FLOAT;
    }
    // A float third argument selects the three-value form. The pushed count is the number of
    // arguments past the fixed ones: filterstep(e, x, "width", 2) pushes 2 and uses filterstep2.
    if (is(name, "filterstep")) {
        if (n.argCount > 2 && types[2] == TYPE_FLOAT) {
            emit(&n, "pushif", integer(n.argCount - 3));
            emit(&n, "filterstep3");
        } else {
            emit(&n, "pushif", integer(n.argCount - 2));
            emit(&n, "filterstep2");
        }
        return TYPE_FLOAT;
    }
    if (is(name, "concat")) {
        emit(&n, "pushif", integer(n.argCount));
        emit(&n, "concat");
        return TYPE_STRING;
    }
    // Any other built-in is emitted under its own name, with emit rejecting names the engine
    // lacks. The result type is the one type checking set.
    emit(&n, name);
    return n.type;
}

// User functions are expanded inline: the arguments are bound to the formal variables and the body
// is emitted in place, ending at a fresh label that returns jump to. Nesting is bounded by the
// number of active expansions, so a recursive function is reported once it reaches the limit.
int CodeGen::genUserCall(FuncCallNode& n) {
    FuncDefNode* def = n.funcSymbol->definition;
    if (functions_.size() >= MAX_EXPANSION_DEPTH) {
        c_.reportDeclError("function calls nested too deeply:", n, n.name);
        return 0;
    }
    std::vector<VarDeclNode*> formals;
    for (SyntaxNode* f = def->formals; f; f = f->next) {
        formals.push_back(static_cast<VarDeclNode*>(f));
    }
    if (size_t(n.argCount) != formals.size()) {
        c_.reportDeclError("Bad arguments to function: ", n, n.name);
        return 0;
    }
    // Every value argument is computed before any parameter is bound, so a call of the same
    // function inside an argument cannot overwrite bindings of this call.
    struct Binding {
        VarSymbol* formal;
        VarSymbol* reference;  // bound by reference, else by value
        int valueType;
    };
    std::vector<Binding> bindings;
    for (int k = 1; k <= n.argCount; ++k) {
        VarSymbol* formal = formals[size_t(k - 1)]->symbol;
        SyntaxNode* actual = n.args->argument(k - 1);
        if (!formal || !actual) {
            return 0;
        }
        auto* id = actual->kind == NODE_IDENT ? static_cast<IdentNode*>(actual) : nullptr;
        // A plain variable of exactly the formal's type and array length is bound by reference: no
        // code is emitted, and the formal is linked to that variable. Any other argument is pushed
        // now and must fit: the same type, both point-like, or a float widened to a triple or a
        // color. Arrays are never passed by value.
        if (id && id->symbol && !id->index && id->symbol->type == formal->type &&
            id->symbol->arrayLen == formal->arrayLen) {
            bindings.push_back({formal, id->symbol, 0});
            continue;
        }
        int t = gen(actual, 0);
        bool fits = t == formal->type || (isPointLike(t) && isPointLike(formal->type)) ||
                    (t == TYPE_FLOAT && tripleOrColor(formal->type));
        if (!fits || formal->arrayLen != 0) {
            c_.reportDeclError("Bad arguments to function: ", n, n.name);
            return 0;
        }
        bindings.push_back({formal, nullptr, t});
    }
    // The values were pushed first to last, so they are popped last to first. Each by-value formal
    // is unlinked, declared once as a local with a zero value (isExtern marks it as declared),
    // then filled by a pop, or by the typed set for a float going into a triple or a color.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->reference) {
            continue;
        }
        VarSymbol* formal = it->formal;
        formal->outer = nullptr;
        if (!formal->isExtern) {
            std::string z = zeroValueText(formal->type);
            declare(std::string("local\t") + typeWord(formal->type) + "\t" + scopedName(formal) +
                    "\t" + z + "\ncode\n");
            formal->isExtern = 1;
        }
        if (it->valueType == TYPE_FLOAT && tripleOrColor(formal->type)) {
            emit(&n, letter(formal->type) + "set", scopedName(formal));
        } else {
            emit(&n, "pop" + letter(formal->type), scopedName(formal));
        }
    }
    // Reference bindings keep the caller's links for the outer expansion: save and restore.
    std::vector<std::pair<VarSymbol*, VarSymbol*>> saved;
    // The links are recorded after the by-value formals were cleared and are restored after the
    // body. For reference formals this gives back whatever link an enclosing expansion of the same
    // function had set.
    for (const Binding& b : bindings) {
        saved.emplace_back(b.formal, b.formal->outer);
        if (b.reference) {
            b.formal->outer = b.reference;
        }
    }
    // The body's last statement goes into the frame so that genReturn can leave out the jump for a
    // return that already falls through to the end label.
    SyntaxNode* last = def->body;
    while (last && last->next) {
        last = last->next;
    }
    int label = code_.allocateLabels(1);
    functions_.push_back({def, label, last});
    c_.userFunctionStack.push_back(def);
    genStatements(def->body);
    c_.userFunctionStack.pop_back();
    functions_.pop_back();
    code_.placeLabel(label);
    for (auto& [formal, outer] : saved) {
        formal->outer = outer;
    }
    n.type = def->returnType;
    return def->returnType;
}

// A return outside any expansion is an error. A float returned from a function that returns a
// triple or a color is widened; otherwise the types must match or both be point-like.
void CodeGen::genReturn(ReturnNode& n) {
    if (functions_.empty()) {
        c_.reportLineError("bad place for a return statement", n.line, "");
        return;
    }
    // A copy: a call inside the returned expression grows functions_ and moves its frames.
    const FunctionFrame f = functions_.back();
    int want = f.def->returnType;
    if (n.value) {
        int t = gen(n.value, 0);
        if (want == TYPE_VOID) {
            c_.reportDeclError("return of a value from a void function:", n, f.def->name);
        } else if (t == TYPE_FLOAT && tripleOrColor(want)) {
            emit(&n, "fto" + letter(want));
        } else if (!(t == want || (isPointLike(t) && isPointLike(want)))) {
            c_.reportDeclError("return type does not match the function:", n, f.def->name);
        }
    } else if (want != TYPE_VOID) {
        c_.reportDeclError("return without a value in function:", n, f.def->name);
    }
    // Every return but the body's last jumps to the end of the expansion.
    if (&n != f.lastStatement) {
        emitJump(&n, "jump", f.returnLabel);
    }
}

// Pushes, in order: the arguments last to first, the channel (0 when there is none), the filename,
// the count of positional values and the argument count, so the argument count ends on top. The
// kind selects the operation, with ftexture for a kind outside 0 to 5; the marker is set only
// after the operation is emitted.
int CodeGen::genTexture(TextureCallNode& n) {
    for (int k = n.argCount; k >= 1; --k) {
        gen(n.args ? n.args->argument(k - 1) : nullptr, 0);
    }
    if (n.channel) {
        gen(n.channel, 0);
    } else {
        emit(&n, "pushif", "0");
    }
    gen(n.fileExpr, 0);
    emit(&n, "pushif", integer(n.tripleCount + n.floatCount));
    emit(&n, "pushif", integer(n.argCount));
    static const char* OPS[] = {"ftexture",     "ctexture", "fenvironment",
                                "cenvironment", "bump",     "shadow"};
    emit(&n, n.texKind >= 0 && n.texKind <= 5 ? OPS[n.texKind] : "ftexture");
    if (c_.lastDerivativeCall == &n) {
        c_.markerReached = true;
    }
    return n.type;
}

}  // namespace pavo::shadex
