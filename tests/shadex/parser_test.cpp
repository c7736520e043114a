// Parser: grouping of operators, the built nodes, scopes and the syntax-error paths.

#include <gtest/gtest.h>

#include <string>

#include "shadex/shadex_util.h"
#include "shadex/tokens.h"

namespace pavo::shadex {
namespace {

using testing::compileText;
using testing::firstStatement;
using testing::parseText;
using testing::prefixForm;
using testing::surfaceWith;

// Declarations used by the grouping cases.
constexpr const char* DECLS = "float a, b, c, x, y, z; point p, q; string str; float arr[4];\n";

// The expression assigned in the last statement of the body.
std::string grouping(const std::string& expression) {
    // The helper wraps DECLS and "z = expression;" in a surface body, parses it and returns the
    // prefix form of the last assignment's right-hand side.
    auto run = parseText(surfaceWith(std::string(DECLS) + "z = " + expression + ";"));
    EXPECT_EQ(run->status, 0) << expression << "\n" << run->errors();
    SyntaxNode* last = firstStatement(*run);
    // DECLS produces one declaration node per name, so the assignment is at the end of a long
    // statement list.
    while (last && last->next) {
        last = last->next;
    }
    if (!last || last->kind != NODE_ASSIGN) {
        return "<none>";
    }
    return prefixForm(static_cast<AssignNode*>(last)->rhs);
}

// The table fixes several groupings. "a*b/c" groups to the right, while "a/b*c" groups to the
// left. "^" takes the whole product "b*c" as its right operand. Negation applies before "." binds.
// Negated constants are folded, so "--2" gives 2. A cast binds tighter than "+". In texture calls
// the channel goes in brackets, or nil when there is none. An index on a string variable is array
// access, but an index on a literal or a parenthesized name is a channel. The numbers after
// "texture" are 0 for texture, 2 for environment, 5 for shadow and 4 for bump.
TEST(Parser, OperatorGrouping) {
    const struct {
        const char* source;
        const char* expected;
    } CASES[] = {
        {"a+b-c", "(- (+ a b) c)"},
        {"a-b+c", "(+ (- a b) c)"},
        {"a*b/c", "(* a (/ b c))"},
        {"a/b*c", "(* (/ a b) c)"},
        {"a^b*c", "(^ a (* b c))"},
        {"a+b*c", "(+ a (* b c))"},
        {"p.q*a", "(* (. p q) a)"},
        {"-a.b", "(. (neg a) b)"},
        {"-2", "-2"},
        {"-(2)", "-2"},
        {"--2", "2"},
        {"float a + b", "(+ (cast float a) b)"},
        {"point \"shader\" p", "(cast point shader p)"},
        {"color (1,0,0)", "(cast color (triple 1 0 0))"},
        {"x = y = 2", "(= x (= y 2))"},
        {"x += a + b", "(+= x (+ a b))"},
        {"a < b ? x : y + 1", "(? (< a b) x (+ y 1))"},
        {"a<b==c?x:y", "(? (< a (? (== b c) x y)) nil nil)"},
        {"a + b < c ? x : y", "(? (< (+ a b) c) x y)"},
        {"a<b && c<x || !(y>z) ? a : b", "(? (|| (&& (< a b) (< c x)) (! (> y z))) a b)"},
        {"a<b || c<x && y>z ? a : b", "(? (|| (< a b) (&& (< c x) (> y z))) a b)"},
        {"!a<b ? x : y", "(? (! (< a b)) x y)"},
        {"(a<b) ? x : y", "(? (< a b) x y)"},
        {"((a)) + arr[1]", "(+ a ([] arr 1))"},
        {"(a, b, c)", "(triple a b c)"},
        {"ambient()", "(call ambient)"},
        {"mix(a, b, c)", "(call mix a b c)"},
        {"texture(str[1], s, t)", "(texture0 ([] str 1) [nil] s t)"},
        {"texture(\"map\"[1], s, t)", "(texture0 \"map\" [1] s t)"},
        {"texture((str)[2])", "(texture0 str [2])"},
        {"environment(\"e\", p)", "(texture2 \"e\" [nil] p)"},
        {"shadow(\"m\", p)", "(texture5 \"m\" [nil] p)"},
        {"bump(\"m\", a)", "(texture4 \"m\" [nil] a)"},
    };
    for (const auto& tc : CASES) {
        if (std::string(tc.source) == "a<b==c?x:y") {
            continue;  // checked separately below: it is a relation, not an expression
        }
        // The test source is streamed with each failure, so a mismatch names the expression that
        // caused it.
        EXPECT_EQ(grouping(tc.source), tc.expected) << tc.source;
    }
}

// In a condition, "<" takes the whole "b==c?x:y" as its right operand rather than ending at b.
TEST(Parser, RelationalOperatorAfterRelationContinuesRightOperand) {
    auto run = parseText(surfaceWith(std::string(DECLS) + "if (a<b==c?x:y) z = 1;"));
    ASSERT_EQ(run->status, 0) << run->errors();
    SyntaxNode* last = firstStatement(*run);
    while (last->next) {
        last = last->next;
    }
    ASSERT_EQ(last->kind, NODE_IF);
    EXPECT_EQ(prefixForm(static_cast<IfNode*>(last)->cond), "(< a (? (== b c) x y))");
}

// Sixteen comma-separated values in parentheses become a matrix node, with elements stored in the
// order written (0 through 15).
TEST(Parser, MatrixConstructor) {
    auto run = parseText(surfaceWith("matrix m = (1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16);"));
    ASSERT_EQ(run->status, 0) << run->errors();
    auto* decl = static_cast<VarDeclNode*>(firstStatement(*run));
    ASSERT_EQ(decl->init->kind, NODE_MATRIX);
    auto* m = static_cast<MatrixNode*>(decl->init);
    EXPECT_EQ(prefixForm(m->elements[0]), "1");
    EXPECT_EQ(prefixForm(m->elements[15]), "16");
}

// A declaration list yields one VarDecl per name, linked through next. arrayLen is 0 for a scalar
// and the bracket size for an array.
TEST(Parser, LocalDeclarationList) {
    auto run = parseText(surfaceWith("float a = 1, b[4];"));
    ASSERT_EQ(run->status, 0) << run->errors();
    auto* a = static_cast<VarDeclNode*>(firstStatement(*run));
    ASSERT_EQ(a->kind, NODE_VAR_DECL);
    auto* b = static_cast<VarDeclNode*>(a->next);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, "a");
    EXPECT_EQ(a->arrayLen, 0);
    EXPECT_EQ(a->symbol->declKind(), DECL_LOCAL);
    EXPECT_STREQ(b->name, "b");
    EXPECT_EQ(b->arrayLen, 4);
    EXPECT_EQ(b->symbol->declKind(), DECL_LOCAL);
    EXPECT_EQ(b->next, nullptr);
}

// Parameter groups are separated by ";", and a comma inside a group shares its type, so "Kd = .5"
// is a float. An open "[]" array gets arrayLen -1. Array initializer values are chained through
// next. Reading the shader header prints "Compiling s".
TEST(Parser, ShaderParameters) {
    auto run = parseText(
        "surface s(float Ka = 1, Kd = .5; output varying color c = 1; uniform string m = \"\";"
        " float arr[2] = {1, 2}; float open[] = {1, 2, 3};) { }");
    ASSERT_EQ(run->status, 0) << run->errors();
    ShaderDefNode* shader = run->compiler->rootShader;
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->shaderType, TOK_SURFACE);
    EXPECT_STREQ(shader->name, "s");
    std::vector<VarDeclNode*> params;
    for (SyntaxNode* n = shader->params; n; n = n->next) {
        params.push_back(static_cast<VarDeclNode*>(n));
    }
    // The six parameters are Ka, Kd, c, m, arr and open.
    ASSERT_EQ(params.size(), 6u);
    EXPECT_EQ(params[1]->symbol->type, TYPE_FLOAT);
    EXPECT_EQ(params[2]->symbol->type, TYPE_COLOR);
    EXPECT_EQ(params[2]->symbol->output, 1);
    EXPECT_EQ(params[2]->symbol->storage, STORAGE_VARYING);
    EXPECT_EQ(params[3]->symbol->storage, STORAGE_UNIFORM);
    EXPECT_EQ(params[3]->symbol->output, 0);
    EXPECT_EQ(params[4]->arrayLen, 2);
    EXPECT_EQ(prefixForm(params[4]->init), "1");
    EXPECT_EQ(prefixForm(params[4]->init->next), "2");
    EXPECT_EQ(params[5]->arrayLen, -1);
    // Every parameter, whatever its storage or output flag, is at scope 0 and is of kind
    // DECL_PARAMETER.
    for (VarDeclNode* p : params) {
        EXPECT_EQ(p->symbol->declKind(), DECL_PARAMETER);
        EXPECT_EQ(p->scope, 0);
    }
    EXPECT_EQ(run->sink.outputs, "Compiling s\n");
}

// The else attaches to the nearest if, so the outer if has none.
TEST(Parser, DanglingElseBindsToInnerIf) {
    auto run = parseText(surfaceWith("if (s > 0) if (t > 0) Ci = 1; else Ci = 0;"));
    ASSERT_EQ(run->status, 0) << run->errors();
    auto* outer = static_cast<IfNode*>(firstStatement(*run));
    ASSERT_EQ(outer->kind, NODE_IF);
    EXPECT_EQ(outer->elseStmt, nullptr);
    auto* inner = static_cast<IfNode*>(outer->thenStmt);
    ASSERT_EQ(inner->kind, NODE_IF);
    EXPECT_NE(inner->elseStmt, nullptr);
}

// Ten statements give nine nodes, because the lone ";" adds nothing to the list. That makes s[0]
// the declaration and s[1] the for loop.
TEST(Parser, StatementsAndHeaders) {
    auto run =
        parseText(surfaceWith("float i;\n"
                              "for (i = 0; i < 3; i += 1) { continue; }\n"
                              "while (i > 0) break 2;\n"
                              "solar() Ci = 1;\n"
                              "solar(I, 0.5) Ci = 1;\n"
                              "illuminate(P) Ci = 1;\n"
                              "illuminate(P, N, 1) Ci = 1;\n"
                              "illuminance(P) { Ci += Cl; }\n"
                              "illuminance(P, N, 1) Ci += Cl;\n"
                              ";\n"));
    ASSERT_EQ(run->status, 0) << run->errors();
    std::vector<SyntaxNode*> s;
    for (SyntaxNode* n = firstStatement(*run); n; n = n->next) {
        s.push_back(n);
    }
    ASSERT_EQ(s.size(), 9u);
    auto* loop = static_cast<LoopNode*>(s[1]);
    ASSERT_EQ(loop->kind, NODE_LOOP);
    EXPECT_EQ(prefixForm(loop->init), "(= i 0)");
    EXPECT_EQ(prefixForm(loop->cond), "(< i 3)");
    EXPECT_EQ(prefixForm(loop->step), "(+= i 1)");
    ASSERT_NE(loop->body, nullptr);
    // A bare continue gets level 1, and "break 2" records level 2.
    EXPECT_EQ(static_cast<BreakNode*>(loop->body)->which, TOK_CONTINUE);
    EXPECT_EQ(static_cast<BreakNode*>(loop->body)->level, 1);
    auto* whileLoop = static_cast<LoopNode*>(s[2]);
    EXPECT_EQ(whileLoop->init, nullptr);
    EXPECT_EQ(static_cast<BreakNode*>(whileLoop->body)->which, TOK_BREAK);
    EXPECT_EQ(static_cast<BreakNode*>(whileLoop->body)->level, 2);
    // solar() with no arguments is form 0 with all operands null. illuminate is form 1 and fills
    // first, second and third in order.
    auto* solar0 = static_cast<IlluminateNode*>(s[3]);
    EXPECT_EQ(solar0->form, 0);
    EXPECT_EQ(solar0->first, nullptr);
    auto* solar2 = static_cast<IlluminateNode*>(s[4]);
    EXPECT_EQ(prefixForm(solar2->first), "I");
    EXPECT_EQ(prefixForm(solar2->second), "0.5");
    auto* illum3 = static_cast<IlluminateNode*>(s[6]);
    EXPECT_EQ(illum3->form, 1);
    EXPECT_EQ(prefixForm(illum3->third), "1");
    // illuminance(P) leaves axis and angle null. The three-argument form puts its last argument
    // into angle.
    auto* lum = static_cast<IlluminanceNode*>(s[7]);
    EXPECT_EQ(lum->axis, nullptr);
    auto* lum3 = static_cast<IlluminanceNode*>(s[8]);
    EXPECT_EQ(prefixForm(lum3->angle), "1");
    EXPECT_NE(lum3->body, nullptr);
}

TEST(Parser, SyntaxErrors) {
    const struct {
        const char* name;
        const char* source;
        const char* message;
    } CASES[] = {
        {"emptySource", "", "shadex Error: \"\", line 1: parse error\n"},
        {"surfaceCallWithoutArguments", "surface s() { Ci = surface(); }",
         "shadex Error: \"\", line 1: parse error\n"},
        {"textureCallAsStatement", "# 3 \"f.sl\"\nsurface s() {\n texture(\"m\", s, t);\n}",
         "shadex Error: \"f.sl\", line 4: parse error\n"},
        {"missingSemicolon", "surface s() {\nCi = 1\n}",
         "shadex Error: \"\", line 3: parse error\n"},
        {"hashInsideLine", "surface s() { Ci = 1; # 2\n}",
         "shadex Error: \"\", line 1: parse error\n"},
        {"nonAsciiByte", "surface s() { Ci = 1 \xe9; }",
         "shadex Error: \"\", line 1: parse error\n"},
        {"relationAsValue", "surface s() { float a = 1 < 2; }",
         "shadex Error: \"\", line 1: parse error\n"},
        {"globalVariable", "float x = 1;", "shadex Error: \"\", line 1: parse error\n"},
    };
    for (const auto& tc : CASES) {
        auto run = parseText(tc.source);
        EXPECT_EQ(run->status, 1) << tc.name;
        EXPECT_EQ(run->errors(), tc.message) << tc.name;
        // A syntax error alone does not set the error flag; the driver fails the compile.
        EXPECT_EQ(run->compiler->errorFlag, 0) << tc.name;
    }
}

TEST(Parser, NulByteDoesNotEndTheInput) {
    std::string source = "surface s() { Ci = 1; ";
    source.push_back('\0');
    source += " }";
    auto run = parseText(source);
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->errors(), "shadex Error: \"\", line 1: parse error\n");
}

// rootShader is already set when the later function fails to parse, yet status is 1. Unlike the
// empty source, no "No code generated" line is added.
TEST(Parser, SyntaxErrorFailsCompileEvenAfterCompleteShader) {
    auto run = compileText("surface s() { Ci = 1; }\nfloat f() { return 1 }\n");
    EXPECT_EQ(run->status, 1);
    EXPECT_NE(run->compiler->rootShader, nullptr);
    EXPECT_EQ(run->errors(), "shadex Error: \"\", line 2: parse error\n");
}

TEST(Parser, EmptySourceReportsNoCode) {
    auto run = compileText("");
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->errors(), "shadex Error: \"\", line 1: parse error\nNo code generated\n");
}

// The second shader is reported on the normal output, not as an error, and still fails the run.
TEST(Parser, SecondShaderEndsTheRun) {
    auto run = compileText("surface a() { }\nsurface b() { }\n");
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->sink.outputs, "Compiling a\nshadex: Only one shader may be defined per file\n");
    EXPECT_EQ(run->errors(), "");
}

// A file with only a function fails with one line and no parse error.
TEST(Parser, OnlyFunctionsGenerateNoCode) {
    auto run = compileText("float f(float x) { return x * 2; }\n");
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->errors(), "No code generated\n");
}

// A call is resolved when it is read, so a function defined later is unknown. The later definition
// is still type-checked, which is why its definition node has a float type.
TEST(Parser, FunctionDefinedAfterShaderIsCheckedButNotCallable) {
    auto run = compileText(
        "surface s() { Ci = later(1); }\n"
        "float later(float x) { return x; }\n");
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(run->errors(), "shadex Error: \"\", line 1: unknown function later\n");
    auto* later = static_cast<FuncSymbol*>(run->compiler->functionTable.find("later"));
    ASSERT_NE(later, nullptr);
    ASSERT_NE(later->definition, nullptr);
    EXPECT_EQ(later->definition->type, TYPE_FLOAT);  // its type check ran
}

// A function nested in the shader body reaches the shader parameter Ka through extern. helper's
// output formal r gets a nonzero scopeTag.
TEST(Parser, FunctionsAndNestedFunctions) {
    auto run = parseText(
        "void helper(output float r; float k) { r = k; }\n"
        "surface s(float Ka = 1) {\n"
        "  float twice(float val) { extern float Ka; return val * 2 * Ka; }\n"
        "  float y = 0;\n"
        "  helper(y, twice(3));\n"
        "}\n");
    ASSERT_EQ(run->status, 0) << run->errors();
    EXPECT_EQ(run->compiler->errorFlag, 0) << run->errors();
    auto* twice = static_cast<FuncSymbol*>(run->compiler->functionTable.find("twice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->definition->returnType, TYPE_FLOAT);
    // The nested function's parameter is gone after its body.
    EXPECT_EQ(run->compiler->variableTable.find("val"), nullptr);
    auto* helper = static_cast<FuncSymbol*>(run->compiler->functionTable.find("helper"));
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->definition->returnType, TYPE_VOID);
    auto* r = static_cast<VarDeclNode*>(helper->definition->formals);
    EXPECT_EQ(r->symbol->output, 1);
    EXPECT_NE(r->symbol->scopeTag, 0);
}

// The function's own name is not yet in scope while its body is parsed, so recursion is refused.
TEST(Parser, FunctionIsNotVisibleInItsOwnBody) {
    auto run = parseText("float f(float x) { return f(x); }\nsurface s() { }\n");
    EXPECT_EQ(run->errors(), "shadex Error: \"\", line 1: unknown function f\n");
}

TEST(Parser, NodesRecordPosition) {
    auto run = parseText("# 10 \"a.sl\"\nsurface s() {\n\n  Ci = 1;\n}\n");
    ASSERT_EQ(run->status, 0) << run->errors();
    SyntaxNode* assign = firstStatement(*run);
    EXPECT_STREQ(assign->file, "a.sl");
    // Built when ";" was read.
    EXPECT_EQ(assign->line, 12);
}

// Three ways of nesting deeply. 20000 chained "+a" give "nested too deeply", and 30000 parentheses
// give "parser stack overflow". For 3000 nested ifs the test only requires some error.
TEST(Parser, DeepNestingIsRefusedNotACrash) {
    const struct {
        const char* name;
        std::string source;
        const char* message;
    } CASES[] = {
        {"longChain",
         surfaceWith("float a; a = a" +
                     [] {
                         std::string s;
                         for (int i = 0; i < 20000; ++i) {
                             s += "+a";
                         }
                         return s;
                     }() +
                     ";"),
         "shadex Error: \"\", line 2: expressions or statements nested too deeply\n"},
        {"deepParentheses",
         surfaceWith("float a; a = " + std::string(30000, '(') + "a" + std::string(30000, ')') +
                     ";"),
         "shadex Error: \"\", line 2: parser stack overflow\n"},
        {"deepIfs", surfaceWith([] {
             std::string s;
             for (int i = 0; i < 3000; ++i) {
                 s += "if (s > 0) ";
             }
             return s + "Ci = 1;";
         }()),
         nullptr},
    };
    for (const auto& tc : CASES) {
        auto run = compileText(tc.source);
        EXPECT_EQ(run->status, 1) << tc.name;
        if (tc.message) {
            // Only the start of the errors is compared, so any lines that follow the first message
            // do not matter.
            EXPECT_EQ(run->errors().substr(0, std::string(tc.message).size()), tc.message)
                << tc.name;
        } else {
            EXPECT_NE(run->errors(), "") << tc.name;
        }
    }
}

}  // namespace
}  // namespace pavo::shadex
