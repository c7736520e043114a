/*
 * Type-checks calls to the language's built-in functions. Each built-in pairs a nominal result
 * type with a check rule that receives the call node, the expected type and the argument types in
 * source order. The rule reports bad argument lists through the compiler, returns the call's
 * result type, and may rename the call to a more specific operation built from the argument or
 * expected types. registerBuiltinFunctions walks the BUILTINS table once and enters a FuncSymbol
 * for every entry into the compiler's function table.
 */
#include "shadex/builtins.h"

#include <cstdio>
#include <string>

#include "shadex/ast.h"
#include "shadex/compiler.h"

namespace pavo::shadex {

namespace {

using Types = std::span<const int>;

// Groups the point-like types, so rules accept any of them wherever a "point" argument is wanted.
bool isTriple(int t) {
    return isPointLike(t);
}

// The argument at a source position is a plain variable reference; its declared type, or 0.
IdentNode* variableArgument(const FuncCallNode& call, int position) {
    // Only a node of kind NODE_IDENT counts; an expression or constant in that position yields
    // null, and so does a call without arguments.
    SyntaxNode* arg = call.args ? call.args->argument(position) : nullptr;
    return arg && arg->kind == NODE_IDENT ? static_cast<IdentNode*>(arg) : nullptr;
}

int variableType(const FuncCallNode& call, int position) {
    IdentNode* ident = variableArgument(call, position);
    return ident && ident->symbol ? ident->symbol->type : 0;
}

// "Bad arguments to function: " with the call's name, or with a text of the rule's own.
int badArguments(Compiler& c, FuncCallNode& call, const char* text = nullptr) {
    // Always yields 0, so a rule can report and return in a single statement.
    c.reportDeclError("Bad arguments to function: ", call, text ? text : call.name);
    return 0;
}

// `position` is counted from 1 in the message; callers pass index + 1, so bad argument 0 is
// reported as "#1".
int badArgument(Compiler& c, FuncCallNode& call, int position) {
    std::string message = "Bad argument #" + std::to_string(position) + " to function: ";
    c.reportDeclError(message.c_str(), call, call.name);
    return 0;
}

// Interns the new name, so the call node keeps a string that outlives the temporary std::string.
void rename(Compiler& c, FuncCallNode& call, const std::string& name) {
    call.name = c.intern(name.c_str());
}

// Builds a one-character string from the type's letter; rules append it to a base name such as
// "Deriv" or "Dtime".
std::string letter(int type) {
    return std::string(1, operationLetter(type));
}

// Is true for an empty list, so callers check the argument count before relying on it.
bool all(Types t, bool (*test)(int)) {
    for (int x : t) {
        if (!test(x)) {
            return false;
        }
    }
    return true;
}

bool isFloat(int t) {
    return t == TYPE_FLOAT;
}
bool isString(int t) {
    return t == TYPE_STRING;
}

// Accepts two or three point-like arguments; only the three-argument form is renamed
// "faceforward3", and the result takes the first argument's type.
int faceforward(Compiler& c, FuncCallNode& call, int, Types t) {
    if ((t.size() == 2 || t.size() == 3) && all(t, isTriple)) {
        if (t.size() == 3) {
            rename(c, call, "faceforward3");
        }
        return t[0];
    }
    badArguments(c, call);
    return t.empty() ? 0 : t[0];
}

// Always yields TYPE_VECTOR, even after the report, so the surrounding expression can still be
// checked.
int normalize(Compiler& c, FuncCallNode& call, int, Types t) {
    if (!(t.size() == 1 && isTriple(t[0]))) {
        badArguments(c, call, "1 point needed for normalize");
    }
    return TYPE_VECTOR;
}

// Fixed argument classes, fixed result; `afterError` is still returned after a report.
template <int RESULT, int AFTER_ERROR, bool (*... TESTS)(int)>
int fixed(Compiler& c, FuncCallNode& call, int, Types t) {
    // The trailing nullptr keeps the array non-empty when TESTS is empty (ambient, raylevel,
    // isshadowray), since a zero-length array would not compile.
    constexpr bool (*tests[])(int) = {TESTS..., nullptr};
    // Catches a wrong count before the loop indexes tests[i]; e.g. fixed<F, F, isFloat, isFloat>
    // given three floats reports at once.
    if (t.size() != sizeof...(TESTS)) {
        badArguments(c, call);
        return AFTER_ERROR;
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (!tests[i](t[i])) {
            badArguments(c, call);
            return AFTER_ERROR;
        }
    }
    return RESULT;
}

bool any(int) {
    return true;
}
bool isTripleOrColor(int t) {
    return isTriple(t) || t == TYPE_COLOR;
}
bool isMatrix(int t) {
    return t == TYPE_MATRIX;
}

// The two-argument form is renamed "logb" before the types are checked, so it keeps that name even
// when it is reported; a bad one- or two-argument call still yields TYPE_FLOAT.
int log(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() == 2) {
        rename(c, call, "logb");
    }
    if ((t.size() == 1 || t.size() == 2) && all(t, isFloat)) {
        return TYPE_FLOAT;
    }
    badArguments(c, call);
    return t.size() == 1 || t.size() == 2 ? TYPE_FLOAT : 0;
}

// Unlike log, the rename to "atan2" happens only once both arguments are found to be floats.
int atan(Compiler& c, FuncCallNode& call, int, Types t) {
    if ((t.size() == 1 || t.size() == 2) && all(t, isFloat)) {
        if (t.size() == 2) {
            rename(c, call, "atan2");
        }
        return TYPE_FLOAT;
    }
    return badArguments(c, call);
}

// noise, cellnoise and pnoise: the expected type picks the result and a prefix; the argument
// forms give the suffix.
int noiseFamily(Compiler& c, FuncCallNode& call, int expected, Types t, const char* base,
                bool periodic) {
    const char* suffix = nullptr;
    // Periodic forms take twice the arguments, the period following each value; e.g. pnoise(point,
    // float, point, float) gets suffix "vf", while noise(point, float) gets the same suffix with
    // half the arguments.
    if (!periodic) {
        if (t.size() == 1 && isFloat(t[0])) {
            suffix = "f";
        } else if (t.size() == 1 && isTriple(t[0])) {
            suffix = "v";
        } else if (t.size() == 2 && isFloat(t[0]) && isFloat(t[1])) {
            suffix = "ff";
        } else if (t.size() == 2 && isTriple(t[0]) && isFloat(t[1])) {
            suffix = "vf";
        }
    } else {
        if (t.size() == 2 && isFloat(t[0]) && isFloat(t[1])) {
            suffix = "f";
        } else if (t.size() == 2 && isTriple(t[0]) && isTriple(t[1])) {
            suffix = "v";
        } else if (t.size() == 4 && all(t, isFloat)) {
            suffix = "ff";
        } else if (t.size() == 4 && isTriple(t[0]) && isFloat(t[1]) && isTriple(t[2]) &&
                   isFloat(t[3])) {
            suffix = "vf";
        }
    }
    if (!suffix) {
        return badArguments(c, call);
    }
    const char* prefix = "";
    int result = TYPE_FLOAT;
    // The expected type, not the arguments, chooses the prefix: noise(P) expected as a color
    // becomes "colornoisev" with result TYPE_COLOR, and pnoise(x, px) expected as a float becomes
    // "pnoisef".
    if (isTriple(expected)) {
        prefix = "point";
        result = expected;
    } else if (expected == TYPE_COLOR) {
        prefix = "color";
        result = TYPE_COLOR;
    }
    rename(c, call, std::string(prefix) + base + suffix);
    return result;
}

int noise(Compiler& c, FuncCallNode& call, int expected, Types t) {
    return noiseFamily(c, call, expected, t, "noise", false);
}

int cellnoise(Compiler& c, FuncCallNode& call, int expected, Types t) {
    return noiseFamily(c, call, expected, t, "cellnoise", false);
}

int pnoise(Compiler& c, FuncCallNode& call, int expected, Types t) {
    return noiseFamily(c, call, expected, t, "pnoise", true);
}

int spline(Compiler& c, FuncCallNode& call, int, Types t) {
    // A leading string argument is skipped, so the float parameter is t[first] and the values
    // start at t[first + 1].
    size_t first = !t.empty() && isString(t[0]) ? 1 : 0;
    // The parameter, then at least one value.
    if (t.size() < first + 2 || !isFloat(t[first])) {
        return badArguments(c, call);
    }
    int valueType = t[first + 1];
    for (size_t i = first + 1; i < t.size(); ++i) {
        // Point-like values may mix freely; any other value type must match the first value
        // exactly, e.g. (float, color, color) passes and (float, color, float) is reported.
        bool same = isTriple(valueType) ? isTriple(t[i]) : t[i] == valueType;
        if (!same) {
            return badArguments(c, call);
        }
    }
    // The first value's type selects the operation: colors give "colorspline", point-like values
    // "pointspline", floats "spline"; string or matrix values are reported.
    if (valueType == TYPE_COLOR) {
        rename(c, call, "colorspline");
    } else if (isTriple(valueType)) {
        rename(c, call, "pointspline");
    } else if (valueType == TYPE_FLOAT) {
        rename(c, call, "spline");
    } else {
        return badArguments(c, call);
    }
    return valueType;
}

int random(Compiler& c, FuncCallNode& call, int expected, Types t) {
    if (!t.empty()) {
        badArguments(c, call);
    }
    // Arguments are reported but the result still follows the expected type: a color or point-like
    // context gets that type, anything else gets float.
    return isTriple(expected) || expected == TYPE_COLOR ? expected : TYPE_FLOAT;
}

// (X, same, ...): count arguments of the first one's type; renamed letter + name.
int sameTyped(Compiler& c, FuncCallNode& call, Types t, size_t count, bool lastFloat,
              const char* renamedBase) {
    // A first argument of type 0, or one without an operation letter, is rejected before its
    // letter is used for the rename.
    if (t.size() != count || t[0] == 0 || operationLetter(t[0]) == 0) {
        return badArguments(c, call);
    }
    for (size_t i = 1; i < count; ++i) {
        // With lastFloat, only the final argument must be a float; e.g. mix(color, color, float)
        // passes, while clamp needs all three of the first type.
        int want = lastFloat && i == count - 1 ? TYPE_FLOAT : t[0];
        if (t[i] != want) {
            return badArguments(c, call);
        }
    }
    if (renamedBase) {
        rename(c, call, letter(t[0]) + renamedBase);
    }
    return t[0];
}

int mix(Compiler& c, FuncCallNode& call, int, Types t) {
    return sameTyped(c, call, t, 3, true, "mix");
}

int clamp(Compiler& c, FuncCallNode& call, int, Types t) {
    return sameTyped(c, call, t, 3, false, "clamp");
}

// Any type is accepted as long as at least two arguments all share it; the result is that type,
// with no rename.
int minMax(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() < 2 || t[0] == 0) {
        return badArguments(c, call);
    }
    for (int x : t) {
        if (x != t[0]) {
            return badArguments(c, call);
        }
    }
    return t[0];
}

// Floats give a float derivative, point-like arguments a vector.
int derivative(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 1) {
        return badArguments(c, call, "Du and Dv must take a single argument");
    }
    if (isFloat(t[0])) {
        return TYPE_FLOAT;
    }
    if (isTriple(t[0])) {
        return TYPE_VECTOR;
    }
    return badArguments(c, call, "Du/Dv can only take float or point arguments");
}

// The value's type picks the name "Deriv" + its letter; the second argument must be a float, and
// the result keeps the first argument's type.
int deriv(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 2 || t[0] == 0 || operationLetter(t[0]) == 0 || !isFloat(t[1])) {
        return badArguments(c, call);
    }
    rename(c, call, "Deriv" + letter(t[0]));
    return t[0];
}

int reflect(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() == 2 && isTriple(t[0]) && isTriple(t[1])) {
        return t[0];
    }
    return badArguments(c, call);
}

// Arguments 4 and 5, and 6 and 7 when present, must be plain variables: the first pair declared
// float, the second pair declared point-like, and each failure names its 1-based position.
int fresnel(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 5 && t.size() != 7) {
        return badArguments(c, call);
    }
    if (!isTriple(t[0])) {
        return badArgument(c, call, 1);
    }
    if (!isTriple(t[1])) {
        return badArgument(c, call, 2);
    }
    if (!isFloat(t[2])) {
        return badArgument(c, call, 3);
    }
    for (int i = 3; i < 5; ++i) {
        if (variableType(call, i) != TYPE_FLOAT) {
            return badArgument(c, call, i + 1);
        }
    }
    // Runs only for the seven-argument form, since t.size() bounds it.
    for (int i = 5; i < static_cast<int>(t.size()); ++i) {
        if (!isTriple(variableType(call, i))) {
            return badArgument(c, call, i + 1);
        }
    }
    return TYPE_VOID;
}

// Shared by setxcomp, setycomp and setzcomp: the target must be a variable whose declared type is
// point-like, and the call yields TYPE_VOID.
int setComponent(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 2) {
        return badArguments(c, call, "wrong number of arguments to set*comp");
    }
    if (isTriple(t[0]) && isFloat(t[1])) {
        if (!variableArgument(call, 0)) {
            return badArguments(c, call, "argument to set*comp must be an lvalue");
        }
        // Checks the declared type of the variable, not only the expression type already checked
        // in t[0].
        if (isTriple(variableType(call, 0))) {
            return TYPE_VOID;
        }
    }
    return badArguments(c, call);
}

int setcomp(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 3) {
        return badArguments(c, call, "bad arguments to setcomp");
    }
    // t[0] != 0 only skips an argument whose type failed to check; the declared-type test below
    // then requires a point-like or color variable.
    if (t[0] != 0 && isFloat(t[1]) && isFloat(t[2])) {
        if (!variableArgument(call, 0)) {
            return badArguments(c, call, "argument to setcomp must be an lvalue");
        }
        if (isTripleOrColor(variableType(call, 0))) {
            return TYPE_VOID;
        }
    }
    return badArguments(c, call);
}

int transformFamily(Compiler& c, FuncCallNode& call, Types t, bool color) {
    // Matrices are accepted as the source only for point-like values; ctransform takes a
    // source-space string and a color.
    auto fromOk = [&](int x) { return x == TYPE_STRING || (!color && x == TYPE_MATRIX); };
    auto valueOk = [&](int x) { return color ? x == TYPE_COLOR : isTriple(x); };
    // Two arguments (from, value) rename to the base name plus the source type's letter; three
    // arguments (from, to, value) append "s" as well. The result is the value's type.
    if (t.size() == 2 && fromOk(t[0]) && valueOk(t[1])) {
        rename(c, call, std::string(call.name) + letter(t[0]));
        return t[1];
    }
    if (t.size() == 3 && fromOk(t[0]) && isString(t[1]) && valueOk(t[2])) {
        rename(c, call, std::string(call.name) + letter(t[0]) + "s");
        return t[2];
    }
    return badArguments(c, call);
}

int transform(Compiler& c, FuncCallNode& call, int, Types t) {
    return transformFamily(c, call, t, false);
}

int ctransform(Compiler& c, FuncCallNode& call, int, Types t) {
    return transformFamily(c, call, t, true);
}

// Only the format string is checked; the remaining arguments may be of any type.
int printfRule(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.empty() || !isString(t[0])) {
        return badArguments(c, call);
    }
    return TYPE_VOID;
}

// The four-argument form keeps its name and yields a point; a matrix first argument selects
// "mrotate" with a matrix result.
int rotate(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() == 4 && isTriple(t[0]) && isFloat(t[1]) && isTriple(t[2]) && isTriple(t[3])) {
        return TYPE_POINT;
    }
    if (t.size() == 3 && isMatrix(t[0]) && isFloat(t[1]) && isTriple(t[2])) {
        rename(c, call, "mrotate");
        return TYPE_MATRIX;
    }
    return badArguments(c, call);
}

// Argument types are not examined, only that there are at least two.
int filterstep(Compiler& c, FuncCallNode& call, int, Types t) {
    return t.size() >= 2 ? TYPE_FLOAT : badArguments(c, call);
}

// Message passing: (string, variable of any type).
int message(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() == 2 && isString(t[0]) && variableArgument(call, 1)) {
        return TYPE_FLOAT;
    }
    return badArguments(c, call);
}

// The third argument must be a plain variable, of any declared type.
int textureinfo(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() == 3 && isString(t[0]) && isString(t[1]) && variableArgument(call, 2)) {
        return TYPE_FLOAT;
    }
    return badArguments(c, call);
}

// At least two arguments, each a string; the first non-string one is reported by its 1-based
// position.
int concat(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() < 2) {
        return badArguments(c, call);
    }
    for (size_t i = 0; i < t.size(); ++i) {
        if (!isString(t[i])) {
            return badArgument(c, call, static_cast<int>(i) + 1);
        }
    }
    return TYPE_STRING;
}

// Only the first argument is checked; it must be a string.
int format(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.empty()) {
        return badArguments(c, call);
    }
    return isString(t[0]) ? TYPE_STRING : badArgument(c, call, 1);
}

int match(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 2) {
        return badArguments(c, call);
    }
    for (int i = 0; i < 2; ++i) {
        if (!isString(t[i])) {
            return badArgument(c, call, i + 1);
        }
    }
    return TYPE_FLOAT;
}

// Float and point-like arguments get their own letter in "Dtime"; point-like ones yield a vector.
int dtime(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() == 1 && (isFloat(t[0]) || isTriple(t[0]))) {
        rename(c, call, "Dtime" + letter(t[0]));
        return isFloat(t[0]) ? TYPE_FLOAT : TYPE_VECTOR;
    }
    return badArguments(c, call);
}

// Accepts any arguments without a check and always yields a color.
int specularbrdf(Compiler&, FuncCallNode&, int, Types) {
    return TYPE_COLOR;
}

// The last two arguments must be variables declared point-like; an lvalue failure gets its own
// message before the type test runs.
int rayhittest(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 4) {
        return badArguments(c, call, "4 arguments required for rayhittest");
    }
    if (isTriple(t[0]) && isTriple(t[1])) {
        if (!variableArgument(call, 2)) {
            return badArguments(c, call, "argument #3 to rayhittest must be an lvalue");
        }
        if (!variableArgument(call, 3)) {
            return badArguments(c, call, "argument #4 to rayhittest must be an lvalue");
        }
        if (isTriple(variableType(call, 2)) && isTriple(variableType(call, 3))) {
            return TYPE_FLOAT;
        }
    }
    return badArguments(c, call);
}

int fulltrace(Compiler& c, FuncCallNode& call, int, Types t) {
    if (t.size() != 8) {
        return badArguments(c, call, "8 arguments required for fulltrace");
    }
    if (!isTriple(t[0]) || !isTriple(t[1])) {
        return badArguments(c, call);
    }
    for (int i = 2; i < 8; ++i) {
        if (!variableArgument(call, i)) {
            std::string text = "argument #" + std::to_string(i) + " to fulltrace must be an lvalue";
            return badArguments(c, call, text.c_str());
        }
        int type = variableType(call, i);
        // Index 2 must be a color variable, index 3 a float variable, and indexes 4 to 7
        // point-like variables.
        bool ok = i == 2 ? type == TYPE_COLOR : i == 3 ? type == TYPE_FLOAT : isTriple(type);
        if (!ok) {
            // Writes the offending index and the variable's declared type to the compiler's sink
            // before the general report.
            c.sink().error("Ha!  arg " + std::to_string(i) + " was type " + typeWord(type) + "\n");
            return badArguments(c, call);
        }
    }
    return TYPE_FLOAT;
}

// One built-in: `nominal` is the type stored in its symbol at registration, and `rule` computes
// the real result for each call.
struct Builtin {
    const char* name;
    int nominal;
    CheckRule rule;
};

// Short alias that keeps the table rows readable.
constexpr int F = TYPE_FLOAT;

// In registration order.
const Builtin BUILTINS[] = {
    {"faceforward", TYPE_POINT, faceforward},
    {"normalize", TYPE_POINT, normalize},
    {"ambient", TYPE_COLOR, fixed<TYPE_COLOR, 0>},
    {"diffuse", TYPE_COLOR, fixed<TYPE_COLOR, 0, isTriple>},
    {"specular", TYPE_COLOR, fixed<TYPE_COLOR, 0, isTriple, isTriple, isFloat>},
    {"phong", TYPE_COLOR, fixed<TYPE_COLOR, 0, isTriple, isTriple, isFloat>},
    {"step", F, fixed<F, 0, any, any>},
    {"smoothstep", F, fixed<F, 0, any, any, any>},
    {"xcomp", F, fixed<F, 0, isTriple>},
    {"ycomp", F, fixed<F, 0, isTriple>},
    {"zcomp", F, fixed<F, 0, isTriple>},
    {"comp", F, fixed<F, 0, isTripleOrColor, isFloat>},
    {"mix", TYPE_COLOR, mix},
    {"mod", F, fixed<F, F, isFloat, isFloat>},
    {"abs", F, fixed<F, F, isFloat>},
    {"sign", F, fixed<F, F, isFloat>},
    {"pow", F, fixed<F, F, isFloat, isFloat>},
    {"exp", F, fixed<F, F, isFloat>},
    {"log", F, log},
    {"sqrt", F, fixed<F, F, isFloat>},
    {"inversesqrt", F, fixed<F, F, isFloat>},
    {"floor", F, fixed<F, F, isFloat>},
    {"ceil", F, fixed<F, F, isFloat>},
    {"sin", F, fixed<F, F, isFloat>},
    {"cos", F, fixed<F, F, isFloat>},
    {"tan", F, fixed<F, F, isFloat>},
    {"asin", F, fixed<F, F, isFloat>},
    {"acos", F, fixed<F, F, isFloat>},
    {"atan", F, atan},
    {"round", F, fixed<F, F, isFloat>},
    {"noise", F, noise},
    {"pnoise", F, pnoise},
    {"cellnoise", F, cellnoise},
    {"spline", F, spline},
    {"random", F, random},
    {"clamp", F, clamp},
    {"min", F, minMax},
    {"max", F, minMax},
    {"area", F, fixed<F, 0, isTriple>},
    {"depth", F, fixed<F, 0, isTriple>},
    {"length", F, fixed<F, 0, isTriple>},
    {"distance", F, fixed<F, 0, isTriple, isTriple>},
    {"calculatenormal", TYPE_NORMAL, fixed<TYPE_NORMAL, 0, isTriple>},
    {"Du", F, derivative},
    {"Dv", F, derivative},
    {"Deriv", F, deriv},
    {"reflect", TYPE_POINT, reflect},
    {"refract", TYPE_POINT, fixed<TYPE_VECTOR, 0, isTriple, isTriple, isFloat>},
    {"trace", TYPE_COLOR, fixed<TYPE_COLOR, 0, isTriple, isTriple>},
    {"fresnel", TYPE_NONE, fresnel},
    {"setxcomp", TYPE_VOID, setComponent},
    {"setycomp", TYPE_VOID, setComponent},
    {"setzcomp", TYPE_VOID, setComponent},
    {"setcomp", TYPE_VOID, setcomp},
    {"transform", TYPE_POINT, transform},
    {"vtransform", TYPE_VECTOR, transform},
    {"ntransform", TYPE_NORMAL, transform},
    {"ctransform", TYPE_COLOR, ctransform},
    {"radians", F, fixed<F, F, isFloat>},
    {"degrees", F, fixed<F, F, isFloat>},
    {"printf", TYPE_VOID, printfRule},
    {"ptlined", F, fixed<F, 0, isTriple, isTriple, isTriple>},
    {"rotate", TYPE_POINT, rotate},
    {"filterstep", F, filterstep},
    {"lightsource", F, message},
    {"surface", F, message},
    {"displacement", F, message},
    {"atmosphere", F, message},
    {"incident", F, message},
    {"opposite", F, message},
    {"attribute", F, message},
    {"option", F, message},
    {"textureinfo", F, textureinfo},
    {"rendererinfo", F, message},
    {"concat", TYPE_STRING, concat},
    {"format", TYPE_STRING, format},
    {"match", F, match},
    {"Dtime", F, dtime},
    {"specularbrdf", TYPE_COLOR, specularbrdf},
    {"determinant", F, fixed<F, 0, isMatrix>},
    {"visibility", TYPE_COLOR, fixed<TYPE_COLOR, 0, isTriple, isTriple>},
    {"rayhittest", F, rayhittest},
    {"fulltrace", F, fulltrace},
    {"raylevel", F, fixed<F, 0>},
    {"isshadowray", F, fixed<F, 0>},
};

// Pins the table size at 85 entries; adding or removing a built-in means changing this count as
// well.
static_assert(sizeof(BUILTINS) / sizeof(BUILTINS[0]) == 85);

}  // namespace

// Must run before the parser meets calls, since FuncCallNode looks names up in the function table
// when it is constructed.
void registerBuiltinFunctions(Compiler& c) {
    for (const Builtin& b : BUILTINS) {
        // The name is interned, so the symbol keeps the compiler's copy of the string rather than
        // the table literal.
        auto* symbol = c.newSymbol<FuncSymbol>(c.intern(b.name), b.nominal);
        symbol->checkRule = b.rule;
        // Entries go in table order, one symbol per row, so min/max, Du/Dv and the set*comp rows
        // each get their own symbol sharing one rule.
        c.functionTable.insert(symbol, false);
    }
}

}  // namespace pavo::shadex
