// Built-in function table: each call's accepted forms, result type, renamed operation and
// messages.

#include <gtest/gtest.h>

#include <string>

#include "shadex/shadex_util.h"

namespace pavo::shadex {
namespace {

using testing::checkText;
using testing::firstStatement;

// Declarations available to the calls; the call is the value of the last statement.
constexpr const char* DECLS =
    "float f, g; point p; vector v; normal n; color c; string str; matrix m; float arr[4];\n";

// Name, result type and diagnostics of the call found in one checked statement. type is compared
// against the TYPE_ constants, and the rejected-call table expects 0 there for several erroneous
// calls.
struct CallOutcome {
    std::string name;
    int type;
    std::string errors;
};

CallOutcome checkCall(const std::string& statement) {
    auto run =
        checkText("# 1 \"b.sl\"\nsurface b() {\n" + std::string(DECLS) + statement + "\n}\n");
    SyntaxNode* last = firstStatement(*run);
    // Statements form a list linked through next; the call sits in the last one because the DECLS
    // declarations come first.
    while (last && last->next) {
        last = last->next;
    }
    SyntaxNode* value = nullptr;
    // Three statement shapes hold a call: an assignment keeps it as its right side, a declaration
    // keeps it as its initializer, and a bare call statement is the call itself.
    if (last && last->kind == NODE_ASSIGN) {
        value = static_cast<AssignNode*>(last)->rhs;
    } else if (last && last->kind == NODE_VAR_DECL) {
        value = static_cast<VarDeclNode*>(last)->init;
    } else {
        value = last;
    }
    // Any other shape, such as an assignment whose right side is not a call, yields "<no call>"
    // with type 0. The name check then fails while the diagnostics are still reported.
    if (!value || value->kind != NODE_FUNC_CALL) {
        return {"<no call>", 0, run->errors()};
    }
    auto* call = static_cast<FuncCallNode*>(value);
    return {call->name, call->type, run->errors()};
}

// Each row gives a statement, the name the checker gives the call, and its result type. The name
// can depend on the target. For example, noise(p) assigned to a color becomes colornoisev, but
// assigned to a float it becomes noisev.
TEST(Builtins, AcceptedCalls) {
    // The table is const and local, so each row is a plain string triple with an int type.
    const struct {
        const char* statement;
        const char* name;
        int type;
    } CASES[] = {
        {"c = noise(p);", "colornoisev", TYPE_COLOR},
        {"f = noise(p);", "noisev", TYPE_FLOAT},
        // A declaration gives its initializer its type, as an assignment does.
        {"color k = noise(p);", "colornoisev", TYPE_COLOR},
        {"v = noise(f, g);", "pointnoiseff", TYPE_VECTOR},
        {"c = cellnoise(p, f);", "colorcellnoisevf", TYPE_COLOR},
        {"f = pnoise(f, g);", "pnoisef", TYPE_FLOAT},
        {"p = pnoise(p, v);", "pointpnoisev", TYPE_POINT},
        {"f = pnoise(f, g, f, g);", "pnoiseff", TYPE_FLOAT},
        {"f = pnoise(p, f, p, f);", "pnoisevf", TYPE_FLOAT},
        {"f = atan(f, g);", "atan2", TYPE_FLOAT},
        {"f = atan(f);", "atan", TYPE_FLOAT},
        {"f = log(f, g);", "logb", TYPE_FLOAT},
        {"m = rotate(m, f, v);", "mrotate", TYPE_MATRIX},
        {"p = rotate(p, f, p, v);", "rotate", TYPE_POINT},
        {"p = transform(\"object\", p);", "transforms", TYPE_POINT},
        {"v = vtransform(\"a\", \"b\", v);", "vtransformss", TYPE_VECTOR},
        {"n = transform(m, n);", "transformm", TYPE_NORMAL},
        {"c = ctransform(\"hsv\", \"rgb\", c);", "ctransformss", TYPE_COLOR},
        {"f = min(f, g, 1);", "min", TYPE_FLOAT},
        {"c = max(c, c);", "max", TYPE_COLOR},
        {"c = ambient();", "ambient", TYPE_COLOR},
        {"f = match(str, \"x\");", "match", TYPE_FLOAT},
        {"setxcomp(p, 1);", "setxcomp", TYPE_VOID},
        {"setcomp(c, 0, f);", "setcomp", TYPE_VOID},
        {"c = random();", "random", TYPE_COLOR},
        {"f = random();", "random", TYPE_FLOAT},
        {"c = spline(\"catmull-rom\", f, c, c, c, c);", "colorspline", TYPE_COLOR},
        {"p = spline(f, p, v, n, p);", "pointspline", TYPE_POINT},
        {"f = spline(f, arr);", "spline", TYPE_FLOAT},
        {"c = specularbrdf(1, \"x\", m);", "specularbrdf", TYPE_COLOR},
        {"c = mix(c, c, f);", "cmix", TYPE_COLOR},
        {"f = mix(f, g, 0.5);", "fmix", TYPE_FLOAT},
        {"v = clamp(v, v, v);", "vclamp", TYPE_VECTOR},
        {"v = Du(p);", "Du", TYPE_VECTOR},
        {"f = Dv(f);", "Dv", TYPE_FLOAT},
        {"c = Deriv(c, f);", "Derivc", TYPE_COLOR},
        {"v = Dtime(p);", "Dtimev", TYPE_VECTOR},
        {"v = faceforward(n, I, N);", "faceforward3", TYPE_NORMAL},
        {"v = reflect(v, n);", "reflect", TYPE_VECTOR},
        {"v = refract(v, n, f);", "refract", TYPE_VECTOR},
        {"fresnel(I, N, 1.5, f, g);", "fresnel", TYPE_VOID},
        {"fresnel(I, N, 1.5, f, g, v, p);", "fresnel", TYPE_VOID},
        {"printf(\"%f\\n\", f, c);", "printf", TYPE_VOID},
        {"str = concat(str, \"a\", \"b\");", "concat", TYPE_STRING},
        {"str = format(\"%f\", f);", "format", TYPE_STRING},
        {"f = surface(\"Kd\", g);", "surface", TYPE_FLOAT},
        {"f = textureinfo(str, \"resolution\", arr);", "textureinfo", TYPE_FLOAT},
        {"f = rayhittest(P, I, p, v);", "rayhittest", TYPE_FLOAT},
        {"f = fulltrace(P, I, c, f, p, v, n, p);", "fulltrace", TYPE_FLOAT},
        {"f = filterstep(0.5, s, t);", "filterstep", TYPE_FLOAT},
        {"f = determinant(m);", "determinant", TYPE_FLOAT},
        {"f = raylevel();", "raylevel", TYPE_FLOAT},
    };
    // Every row is checked in a fresh compile. The statement is streamed into each failing
    // expectation so the failing row can be identified.
    for (const auto& tc : CASES) {
        CallOutcome out = checkCall(tc.statement);
        EXPECT_EQ(out.errors, "") << tc.statement;
        EXPECT_EQ(out.name, tc.name) << tc.statement;
        EXPECT_EQ(out.type, tc.type) << tc.statement;
    }
}

// Rows hold the full expected diagnostic text, so a change in wording or in the number of messages
// fails here. Where the failed call's type is left 0, a follow-on assignment mismatch appears.
// Where a type survives, as TYPE_VECTOR for v = normalize(f), only the call's own message is
// expected.
TEST(Builtins, RejectedCalls) {
    // The errors string is compared whole, with newlines, against run->errors().
    const struct {
        const char* statement;
        const char* errors;
        int type;  // the call's type after the error
    } CASES[] = {
        {"f = min(f, p);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  min\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
        {"c = ambient(1);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  ambient\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to c\n",
         0},
        {"v = normalize(f);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  1 point needed for "
         "normalize\n",
         TYPE_VECTOR},
        {"f = match(f, str);",
         "shadex Error: \"b.sl\", line 3: Bad argument #1 to function:  match\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
        {"str = concat(str, f);",
         "shadex Error: \"b.sl\", line 3: Bad argument #2 to function:  concat\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to str\n",
         0},
        {"setxcomp(p + v, 1);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  argument to set*comp must "
         "be an lvalue\n",
         0},
        {"setycomp(p);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  wrong number of arguments "
         "to set*comp\n",
         0},
        {"setzcomp(c, 1);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  setzcomp\n", 0},
        {"setcomp(c + c, 1, 2);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  argument to setcomp must be "
         "an lvalue\n",
         0},
        {"c = random(1);", "shadex Error: \"b.sl\", line 3: Bad arguments to function:  random\n",
         TYPE_COLOR},
        {"f = abs(p);", "shadex Error: \"b.sl\", line 3: Bad arguments to function:  abs\n",
         TYPE_FLOAT},
        {"f = log(p, p);", "shadex Error: \"b.sl\", line 3: Bad arguments to function:  logb\n",
         TYPE_FLOAT},
        {"f = Du(f, g);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  Du and Dv must take a "
         "single argument\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
        {"f = Du(c);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  Du/Dv can only take float or "
         "point arguments\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
        {"fresnel(I, N, 1.5, f, 2);",
         "shadex Error: \"b.sl\", line 3: Bad argument #5 to function:  fresnel\n", 0},
        {"fresnel(I, N, 1.5, f);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  fresnel\n", 0},
        {"f = rayhittest(P, I, p + v, v);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  argument #3 to rayhittest "
         "must be an lvalue\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
        {"f = fulltrace(P, I, c, f, p, v, c, p);",
         "Ha!  arg 6 was type color\n"
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  fulltrace\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
        {"f = spline(f);",
         "shadex Error: \"b.sl\", line 3: Bad arguments to function:  spline\n"
         "shadex type Error: \"b.sl\" line 3: type mismatch on assignment to f\n",
         0},
    };
    // Only the diagnostics and the type are compared; the name a rejected call ends up with is not
    // checked.
    for (const auto& tc : CASES) {
        CallOutcome out = checkCall(tc.statement);
        EXPECT_EQ(out.errors, tc.errors) << tc.statement;
        EXPECT_EQ(out.type, tc.type) << tc.statement;
    }
}

// A user function named like a built-in. Defined after the shader, it leaves the earlier
// three-argument mix on the built-in: those arguments would not fit the one-float user mix, yet no
// error is expected. Defined before the shader, it takes the call over.
TEST(Builtins, UserFunctionHidesBuiltin) {
    auto run = checkText(
        "surface s() { color a = mix(Cs, Os, 0.5); }\n"
        "float mix(float x) { return x; }\n");
    EXPECT_EQ(run->errors(), "");
    auto run2 = checkText(
        "float mix(float x) { return x; }\n"
        "surface s() { float a = mix(1); }\n");
    EXPECT_EQ(run2->errors(), "");
    // The declaration is the shader's first statement, so its initializer is the call under test.
    auto* decl = static_cast<VarDeclNode*>(firstStatement(*run2));
    auto* call = static_cast<FuncCallNode*>(decl->init);
    // The call must carry a function symbol with a definition. ASSERT stops the test here before
    // the name is compared.
    ASSERT_NE(call->funcSymbol->definition, nullptr);
    // By contrast, the built-in float mix is renamed fmix in the accepted-call table.
    EXPECT_STREQ(call->name, "mix");  // user functions keep their name
}

}  // namespace
}  // namespace pavo::shadex
