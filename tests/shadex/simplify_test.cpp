// Tree simplification: folding of arithmetic on two literals and of radians of a literal.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "shadex/shadex_util.h"

namespace pavo::shadex {
namespace {

using testing::checkText;
using testing::prefixForm;

// Type-checks and simplifies a shader; returns the run.
std::unique_ptr<testing::CompileRun> simplified(const std::string& source) {
    // The run must carry no messages. The root is then replaced by whatever simplify returns,
    // because simplify hands back a node instead of editing in place.
    auto run = checkText(source);
    EXPECT_EQ(run->errors(), "") << source;
    Compiler& c = *run->compiler;
    c.rootShader = static_cast<ShaderDefNode*>(c.rootShader->simplify(c));
    return run;
}

std::string simplifiedValue(const std::string& expression) {
    auto run = simplified("surface s() { float x = 1; x = " + expression + "; }");
    // The declaration of x is the first body statement, so the assignment holding the expression
    // is the second.
    SyntaxNode* assign = run->compiler->rootShader->body->next;
    return prefixForm(static_cast<AssignNode*>(assign)->rhs);
}

TEST(Simplify, Folding) {
    // Folding joins only two literal operands. "1 + 2 + x" groups as (1 + 2) + x and folds, while
    // "x + 1 + 2" groups as (x + 1) + 2 and has no literal pair. Negation of a literal folds into
    // it (-6). radians(180) folds to pi, but degrees stays a call. The relation (1 < 2) is kept,
    // while literals inside conditional, cast and call arguments fold.
    const struct {
        const char* expression;
        const char* expected;
    } CASES[] = {
        {"2 * 3 + x", "(+ 6 x)"},
        {"x + 2 * 3", "(+ x 6)"},
        {"1 + 2 + x", "(+ 3 x)"},
        {"x + 1 + 2", "(+ (+ x 1) 2)"},
        {"8 / 2 / 2", "2"},
        {"10 - 4", "6"},
        {"-(2) * 3", "-6"},
        {"radians(180)", "3.14159"},
        {"degrees(180)", "(call degrees 180)"},
        {"(1 < 2) ? 1 + 1 : x", "(? (< 1 2) 2 x)"},
        {"float (1 + 1)", "(cast float 2)"},
        {"-(x * (2 + 2))", "(neg (* x 4))"},
        {"max(1 + 1, x)", "(call max 2 x)"},
    };
    for (const auto& tc : CASES) {
        EXPECT_EQ(simplifiedValue(tc.expression), tc.expected) << tc.expression;
    }
}

TEST(Simplify, DivisionByZeroGivesInfinity) {
    // Dividing the literals 1 by 0 folds as float division to infinity, and no message is
    // reported, since simplified expects an empty error text.
    auto run = simplified("surface s() { float x = 1 / 0; }");
    auto* decl = static_cast<VarDeclNode*>(run->compiler->rootShader->body);
    ASSERT_EQ(decl->init->kind, NODE_NUM_CONST);
    EXPECT_TRUE(std::isinf(static_cast<NumConstNode*>(decl->init)->value));
}

TEST(Simplify, ParametersAndInitializerLists) {
    auto run = simplified("surface s(float k = 0.5 * 2; float a[2] = {1 + 1, 2 + 2};) { }");
    // Parameters form a list through next: k first, then a.
    auto* k = static_cast<VarDeclNode*>(run->compiler->rootShader->params);
    auto* a = static_cast<VarDeclNode*>(k->next);
    // 0.5 * 2 folds to 1.
    EXPECT_EQ(prefixForm(k->init), "1");
    // Only the first element of an initializer list is simplified.
    EXPECT_EQ(prefixForm(a->init), "2");
    EXPECT_EQ(prefixForm(a->init->next), "(+ 2 2)");
}

TEST(Simplify, UserFunctionBodiesStayAsWritten) {
    // The definition of f is reached through the function table.
    auto run = simplified("float f() { return 2 * 3; }\nsurface s() { float y = f(); }");
    auto* f = static_cast<FuncSymbol*>(run->compiler->functionTable.find("f"))->definition;
    // simplify on a function definition returns the same node, and its body stays unfolded.
    EXPECT_EQ(f->simplify(*run->compiler), f);
    EXPECT_EQ(prefixForm(static_cast<ReturnNode*>(f->body)->value), "(* 2 3)");
}

TEST(Simplify, StatementListsKeepOrderAndLength) {
    // The if with its else counts as one statement, so the body has three: the declaration, the if
    // and the last assignment.
    auto run =
        simplified("surface s() { float x = 1 + 1; if (x > 0) x = 2 * 2; else x = 3; x = 4 - 1; }");
    int count = 0;
    for (SyntaxNode* n = run->compiler->rootShader->body; n; n = n->next) {
        ++count;
    }
    EXPECT_EQ(count, 3);
    auto* ifNode = static_cast<IfNode*>(run->compiler->rootShader->body->next);
    // The then branch is folded as well: 2 * 2 becomes 4.
    EXPECT_EQ(prefixForm(static_cast<AssignNode*>(ifNode->thenStmt)->rhs), "4");
}

}  // namespace
}  // namespace pavo::shadex
