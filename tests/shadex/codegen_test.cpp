// Opcode listings of small snippets: expressions, statements, calls and user functions.

#include <gtest/gtest.h>

#include "codegen_util.h"
#include "shading/optable.h"
#include "shadex/predefined.h"

namespace pavo::shadex {
namespace {

// Appends "; " after every item, the last included, so expected listings end in "; " and an empty
// listing joins to "".
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) {
        out += s + "; ";
    }
    return out;
}

// Each row compiles a surface body and compares its main-code instructions. Constants fold: 2 * 3
// + u pushes u, then the folded 6, then addff, so the right operand is pushed first. An if without
// else ends in "label 0; label 1". Both operands of || are evaluated before or. A plain float copy
// becomes the single cpFF a b. Block-local names gain a scope prefix such as _1$x.
TEST(Codegen, Listings) {
    const struct {
        const char* name;
        const char* body;
        const char* listing;
    } CASES[] = {
        {"foldedProduct", "float x = 2 * 3 + u;", "pushf u; pushif 6; addff; popf x; "},
        {"negativeNumber", "float x = -3;", "pushif -3; popf x; "},
        {"twoVariables", "float a = 1; point b = 1; point c = a * b;",
         "pushif 1; popf a; pushif 1; vset b; mulFV a b; popv c; "},
        {"tripleOfNumbers", "point p = (1, 0, 0);", "pushiv 1 0 0; popv p; "},
        {"stringCompare", "string x = \"a\"; if (x == \"b\") x = \"c\";",
         "pushs $_str_0; pops x; pushs $_str_1; pushs x; seq; ifz 0; pushs $_str_2; pops x; "
         "label 0; label 1; "},
        {"noSpaceTransformInWorld", "point p = point \"world\" (1, 2, 3);",
         "pushiv 1 2 3; popv p; "},
        {"spaceTransform", "point p = point \"object\" (1, 2, 3);",
         "pushiv 1 2 3; pushs $_str_0; pushs $_str_1; ptransformss; popv p; "},
        {"orEvaluatesBoth", "float a = 1, b = 0; if (a > 0 || b > 0) a = 2;",
         "pushif 1; popf a; pushif 0; popf b; pushif 0; pushf b; gt; pushif 0; pushf a; gt; or; "
         "ifz 0; pushif 2; popf a; label 0; label 1; "},
        {"normalPromotion", "normal n = normal(1);", "pushif 1; ftov; popv n; "},
        {"pointPlusOne", "point x = 0; x += 1;",
         "pushif 0; vset x; pushif 1; ftov; pushv x; addvv; popv x; "},
        {"matrixCopy", "matrix a = 1, b = 2; a = b;",
         "pushif 1; mset a; pushif 2; mset b; pushm b; popm a; "},
        {"floatCopy", "float a = 1, b; b = a;", "pushif 1; popf a; cpFF a b; "},
        {"ifElse", "float a = 0; if (a > 1) a = 2; else a = 3;",
         "pushif 0; popf a; pushif 1; pushf a; gt; ifz 0; pushif 2; popf a; jump 1; label 0; "
         "pushif 3; popf a; label 1; "},
        {"forWithoutCondition", "float i = 0; for (;;) { break; }",
         "pushif 0; popf i; label 0; jump 2; label 1; jump 0; label 2; "},
        {"nestedBreak", "float c = 1; while (c > 0) { while (c > 1) { } break; }",
         "pushif 1; popf c; label 0; pushif 0; pushf c; gt; ifz 2; label 3; pushif 1; pushf c; "
         "gt; ifz 5; label 4; jump 3; label 5; jump 2; label 1; jump 0; label 2; "},
        {"discardedCall", "sin(u);", "pushf u; sin; popf __float_dummy; "},
        {"noiseToColor", "color c = 0; c = noise(P);",
         "pushif 0; cset c; pushv P; colornoisev; popc c; "},
        {"duOfS", "float x = Du(s);", "pushf dsdu; popf x; "},
        {"setycomp", "point p = 0; setycomp(p, u);",
         "pushif 0; vset p; pushv p; pushf u; pushif 1; setcomp; popv p; "},
        {"maxOfThree", "color a = 1, b = 2; color c = max(a, b, a);",
         "pushif 1; cset a; pushif 2; cset b; pushc a; pushc b; pushc a; cmax; cmax; popc c; "},
        {"concat", "string x = concat(\"a\", \"b\", \"c\");",
         "pushs $_str_2; pushs $_str_1; pushs $_str_0; pushif 3; concat; pops x; "},
        {"texture", "float f = texture(\"t.tx\", s, t);",
         "pushf t; pushf s; pushif 0; pushs $_str_0; pushif 2; pushif 2; ftexture; popf f; "},
        {"radiansFolds", "float r = radians(180);", "pushif 3.14159; popf r; "},
        {"indexedCompoundOnce", "float a[2] = {1, 2}; a[u] += 1;",
         "pushif 1; pushif 0; apopf a; pushif 2; pushif 1; apopf a; pushif 1; pushf u; "
         "popf $_index; pushf $_index; apushf a; addff; pushf $_index; apopf a; "},
        {"innerScopeName", "{ float x = 1; }", "pushif 1; popf _1$x; "},
        {"shadowingLocal", "float s = 2; Ci = s;", "pushif 2; popf _0$s; pushf _0$s; cset Ci; "},
        // dtdu is not predefined in the language but the renderer resolves it as its global.
        {"engineOnlyGlobalLocal", "float dtdu = 2; Ci = dtdu;",
         "pushif 2; popf _0$dtdu; pushf _0$dtdu; cset Ci; "},
    };
    // listBody wraps the body in "surface t()". A compile error gives an empty listing, so the
    // captured errors are printed beside the row name.
    for (const auto& c : CASES) {
        std::string errors;
        EXPECT_EQ(joined(testing::listBody(c.body, &errors)), c.listing) << c.name << "\n"
                                                                         << errors;
    }
}

// User functions are expanded at each call site, each with its own return label. A point variable
// passed to a point formal is used in place (q in byReference). A vector passed to it is first
// copied into _1$p (byValueVector). The result of a discarded call is popped into __float_dummy.
TEST(Codegen, UserFunctions) {
    const struct {
        const char* name;
        const char* source;
        const char* listing;
    } CASES[] = {
        {"byReference",
         "float grow(point p) { p = p * 2; return 0; }\nsurface t() { point q = 1; grow(q); }",
         "pushif 1; vset q; pushif 2; pushv q; mulvf; popv q; pushif 0; label 0; "
         "popf __float_dummy; "},
        {"byValueVector",
         "float grow(point p) { p = p * 2; return 0; }\nsurface t() { vector q = 1; grow(q); }",
         "pushif 1; vset q; pushv q; popv _1$p; pushif 2; pushv _1$p; mulvf; popv _1$p; "
         "pushif 0; label 0; popf __float_dummy; "},
        {"floatForColor",
         "color twice(color c) { return c * 2; }\n"
         "surface t() { Ci = twice(0.5); }",
         "pushif 0.5; cset _1$c; pushif 2; pushc _1$c; mulcf; label 0; popc Ci; "},
        {"earlyReturnJumps",
         "float pick(float x) { if (x > 0) { return 1; } return 2; }\n"
         "surface t() { float y = pick(u); }",
         "pushif 0; pushf u; gt; ifz 1; pushif 1; jump 0; label 1; label 2; pushif 2; label 0; "
         "popf y; "},
        {"arrayElementByValue",
         "float zero(float x) { x = 0; return x; }\nsurface t() { float a[2] = {1, 2}; zero(a[0]); "
         "}",
         "pushif 1; pushif 0; apopf a; pushif 2; pushif 1; apopf a; pushif 0; apushf a; "
         "popf _1$x; pushif 0; popf _1$x; pushf _1$x; label 0; popf __float_dummy; "},
        {"callInReturnedValue",
         "float f0(float x) { return x; }\nfloat f1(float x) { return f0(x) + 1; }\n"
         "float f2(float x) { return f1(x) * 2; }\nsurface t() { float y = f2(u); }",
         "pushif 2; pushif 1; pushf u; label 2; addff; label 1; mulff; label 0; popf y; "},
        {"nestedSameFunction",
         "float add(float a, b) { return a + b; }\n"
         "surface t() { float x = 1; float y = add(x, add(x, 2)); }",
         "pushif 1; popf x; pushif 2; popf _1$b; addFF x _1$b; label 0; popf _1$b; "
         "addFF x _1$b; label 1; popf y; "},
    };
    // mainListing keeps only the last code section, the shader's main code, so the functions
    // appear only where they are expanded.
    for (const auto& c : CASES) {
        testing::CompiledText r = testing::compileToText(c.source);
        EXPECT_EQ(joined(testing::mainListing(r.text)), c.listing) << c.name << "\n" << r.errors;
    }
}

// Every source must fail to compile. The check uses a substring, so only the start of each message
// is fixed. For example, 1 / 0 must be refused as not finite instead of folded, and matrix
// addition reports the missing addmm.
TEST(Codegen, Rejections) {
    const struct {
        const char* name;
        const char* source;
        const char* message;
    } CASES[] = {
        {"breakTooDeep", "surface t() { while (u > 0) { break 2; } }",
         "bad break/continue statement"},
        {"returnOutside", "surface t() { return 1; }", "bad place for a return statement"},
        {"quoteInString", "surface t() { string s = \"a\\\"b\"; }",
         "string cannot be written into a compiled shader:"},
        {"infiniteConstant", "surface t() { float f = 1 / 0; }",
         "constant is not a finite number:"},
        {"argumentCount", "float f(float x) { return x; }\nsurface t() { float y = f(1, 2); }",
         "Bad arguments to function: "},
        {"argumentType", "float f(float x) { return x; }\nsurface t() { float y = f(\"a\"); }",
         "Bad arguments to function: "},
        {"returnType", "float f(float x) { return \"a\"; }\nsurface t() { float y = f(1); }",
         "return type does not match the function:"},
        {"missingOperation", "surface t() { matrix a = 1, b = 2; matrix c = a + b; }",
         "operation not available in the shading engine: addmm"},
    };
    for (const auto& c : CASES) {
        testing::CompiledText r = testing::compileToText(c.source);
        // Failure needs all three: a nonzero status, no compiled text, and the message somewhere
        // in the diagnostics.
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_EQ(r.text, "") << c.name;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.name << "\n" << r.errors;
    }
}

// Every global the renderer registers must be recognised as an engine global name, and near-misses
// must not be. These include the language alias Pl, a parameter-like Kd, and dtd, a prefix of dtdu
// and dtdv.
TEST(Codegen, EngineGlobalNamesMatchTheRenderer) {
    size_t count = shading::registerShaderGlobals();
    // registerShaderGlobals returns how many globals it registered, and the names table is indexed
    // from 0 up to that count.
    EXPECT_EQ(count, 30u);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(isEngineGlobalName(shading::globalVariableTable().name(i)))
            << shading::globalVariableTable().name(i);
    }
    for (const char* other : {"Pl", "__sdu", "Kd", "", "dtd"}) {
        EXPECT_FALSE(isEngineGlobalName(other)) << other;
    }
}

// The file names variables by their plain names and the renderer resolves its globals' names to
// the globals, so a shader parameter with such a name works only while the code never names it.
TEST(Codegen, ParametersNamedLikeGlobals) {
    const char* const MESSAGE =
        "Shader parameter is hidden by the global variable of the same name: ";
    const struct {
        const char* name;
        const char* source;
        const char* refused;  // the parameter named in the error, or null when accepted
        int line;
    } CASES[] = {
        {"read", "surface t(float v = 1) {\n Ci = v;\n}", "v", 2},
        {"assigned", "surface t(output float s = 1) {\n s = 2;\n}", "s", 2},
        {"byReference",
         "float grow(float p) { p = p * 2; return 0; }\nsurface t(float s = 1) {\n grow(s);\n}",
         "s", 3},
        {"externInFunction",
         "surface t(float alpha = 1) {\n"
         " float f() { extern float alpha; return alpha; }\n Ci = f();\n}",
         "alpha", 2},
        // Defined before the shader, the function's extern names the global itself.
        {"externBeforeShader",
         "float f() { extern float alpha; return alpha; }\n"
         "surface t(float alpha = 1) {\n Ci = f();\n}",
         nullptr, 0},
        {"engineOnlyName", "surface t(float dtdv = 1) {\n Ci = dtdv;\n}", "dtdv", 2},
        {"computedDefault", "surface t(color Cs = color(u, 0, 0)) {\n Ci = 1;\n}", "Cs", 1},
        {"arrayDefault", "surface t(float t[2] = {1, 2}) {\n Ci = 1;\n}", "t", 1},
        {"otherParameterDefault", "surface t(float u = 1; float k = u) {\n Ci = k;\n}", "u", 1},
        {"unused", "surface t(float s = 1; string t = \"x\"; point P = 0) {\n Ci = 1;\n}", nullptr,
         0},
        // Pl is only the language's alias of P; the renderer has no global of that name.
        {"aliasName", "surface t(point Pl = 0) {\n Ci = xcomp(Pl);\n}", nullptr, 0},
        {"functionFormal", "float f(float s) { return s; }\nsurface t() {\n Ci = f(1);\n}", nullptr,
         0},
    };
    // Accepted rows must compile to nonempty text; refused rows must fail with no text and name
    // the parameter at the expected line.
    for (const auto& c : CASES) {
        testing::CompiledText r = testing::compileToText(c.source);
        if (!c.refused) {
            EXPECT_EQ(r.status, 0) << c.name << "\n" << r.errors;
            EXPECT_NE(r.text, "") << c.name;
            continue;
        }
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_EQ(r.text, "") << c.name;
        std::string expected = ", line " + std::to_string(c.line) + ": " + MESSAGE + c.refused;
        EXPECT_NE(r.errors.find(expected), std::string::npos) << c.name << "\n" << r.errors;
        // One report per parameter, however often it is used.
        EXPECT_EQ(r.errors.find(MESSAGE), r.errors.rfind(MESSAGE)) << c.name << "\n" << r.errors;
    }
}

}  // namespace
}  // namespace pavo::shadex
