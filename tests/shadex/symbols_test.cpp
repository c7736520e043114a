// Symbols and scopes: declaration rules, lookups, extern declarations, interning and the
// predefined variables.

#include <gtest/gtest.h>

#include <string>

#include "shadex/predefined.h"
#include "shadex/shadex_util.h"
#include "shadex/tokens.h"

namespace pavo::shadex {
namespace {

using testing::checkText;
using testing::firstStatement;
using testing::parseText;

// parseText returns status 0 even when semantic errors occur; the messages and errorFlag report
// them. Messages print an empty file name because the sources have no line directive. A missing
// extern yields both a parse error and a type error, since function definitions are checked as
// they complete.
TEST(Symbols, DeclarationDiagnostics) {
    const struct {
        const char* name;
        const char* source;
        const char* errors;
    } CASES[] = {
        {"duplicateLocal", "surface s() {\nfloat x;\nfloat x;\n}",
         "shadex Error: \"\", line 3: Duplicate symbol declaration x\n"},
        {"duplicateParameter", "surface s(float a = 1; color a = 0;) { }",
         "shadex Error: \"\", line 1: Duplicate symbol declaration a\n"},
        {"innerBlockShadows", "surface s() { float x; { float x; x = 1; } x = 2; }", ""},
        {"localHidesPredefined", "surface s() { point P = 0; P = 1; }", ""},
        {"localHidesParameter", "surface s(float Kd = 1) { color Kd = 1; }", ""},
        {"unknownIdentifier", "surface s() {\nCi = nothing;\n}",
         "shadex Error: \"\", line 2: unknown identifier nothing\n"},
        {"unknownFunction", "surface s() { Ci = nothing(1); }",
         "shadex Error: \"\", line 1: unknown function nothing\n"},
        {"dtduIsNotPredefined", "surface s() { float f = dtdu; }",
         "shadex Error: \"\", line 1: unknown identifier dtdu\n"},
        {"assignScalarIndexed", "surface s() { float f; f[1] = 2; }",
         "shadex Error: \"\", line 1: identifier is not an array: f\n"},
        {"externMatches",
         "surface s(float Ka = 1) { float f(float x) { extern float Ka; return x * Ka; } }", ""},
        {"externPointForVector",
         "surface s() { vector q = 1; float f() { extern point q; return 1; } }", ""},
        {"externMismatch", "surface s(float Ka = 1) { float f() { extern color Ka; return 1; } }",
         "shadex Error: \"\", line 1: Extern declaration does not match outer scope Ka\n"},
        {"externArrayMismatch",
         "surface s(float Ka[2] = {1, 2}) { float f() { extern float Ka; return 1; } }",
         "shadex Error: \"\", line 1: Extern declaration does not match outer scope Ka\n"},
        {"externMissing", "surface s() { float f() { extern float nowhere; return 1; } }",
         "shadex Error: \"\", line 1: Could not find extern symbol in outer scope nowhere\n"
         "shadex type Error: \"(null)\" line 1: unregistered identifier nowhere\n"},
        {"functionLocalsVanish",
         "float f(float a) { float b = a; return b; }\nsurface s() { Ci = a + b; }",
         "shadex Error: \"\", line 2: unknown identifier a\n"
         "shadex Error: \"\", line 2: unknown identifier b\n"},
        {"elseBranchSharesScope",
         "surface s() { if (s > 0) Ci = 0; else { float k = 1; } Ci = k; }",
         "shadex Error: \"\", line 1: unknown identifier k\n"},
        {"forBodyScope", "surface s() { float i; for (i = 0; i < 1; i += 1) { float j; } j = 1; }",
         "shadex Error: \"\", line 1: unknown identifier j\n"},
    };
    for (const auto& tc : CASES) {
        auto run = parseText(tc.source);
        EXPECT_EQ(run->status, 0) << tc.name << "\n" << run->errors();
        EXPECT_EQ(run->errors(), tc.errors) << tc.name;
        // errorFlag must be exactly 1 whenever any message is expected. functionLocalsVanish
        // reports two messages and still expects 1, so the flag is not a count.
        EXPECT_EQ(run->compiler->errorFlag, tc.errors[0] ? 1 : 0) << tc.name;
    }
}

TEST(Symbols, DuplicateRefersToFirstSymbol) {
    // The second declaration of x is reported and then refers to the symbol of the first.
    auto run = parseText("surface s() { float x; float x; }");
    auto* first = static_cast<VarDeclNode*>(firstStatement(*run));
    auto* second = static_cast<VarDeclNode*>(first->next);
    EXPECT_EQ(first->symbol, second->symbol);
}

TEST(Symbols, InnerDeclarationUsedInsideOuterAfter) {
    // The inner block's statements are spliced into the body, so the chain runs: outer
    // declaration, inner declaration, inner assignment, outer assignment. The outer x is on scope
    // tag 0, and the inner one is on a later tag.
    auto run = parseText("surface s() { float x; { color x; x = 1; } x = 2; }");
    ASSERT_EQ(run->compiler->errorFlag, 0) << run->errors();
    auto* outer = static_cast<VarDeclNode*>(firstStatement(*run));
    auto* inner = static_cast<VarDeclNode*>(outer->next);  // the block's statements are spliced
    auto* innerUse = static_cast<AssignNode*>(inner->next);
    auto* outerUse = static_cast<AssignNode*>(innerUse->next);
    EXPECT_EQ(innerUse->symbol, inner->symbol);
    EXPECT_EQ(outerUse->symbol, outer->symbol);
    EXPECT_EQ(outer->symbol->scopeTag, 0);
    EXPECT_GT(inner->symbol->scopeTag, 0);
    EXPECT_EQ(inner->symbol->type, TYPE_COLOR);
}

TEST(Symbols, LocalNamedLikePredefinedWins) {
    // Lookup finds the innermost declaration, so the local point P hides the predefined global P.
    auto run = parseText("surface s() { point P = 0; P = 1; }");
    auto* decl = static_cast<VarDeclNode*>(firstStatement(*run));
    auto* use = static_cast<AssignNode*>(decl->next);
    EXPECT_EQ(use->symbol, decl->symbol);
    EXPECT_EQ(use->symbol->declKind(), DECL_LOCAL);
}

TEST(Symbols, ExternLinksToOuterSymbol) {
    // In f the body starts with the extern declaration, followed by the return statement.
    auto run = parseText(
        "surface s(float Ka = 1) { float f() { extern float Ka; return Ka; } float y = f(); }");
    ASSERT_EQ(run->compiler->errorFlag, 0) << run->errors();
    auto* f = static_cast<FuncSymbol*>(run->compiler->functionTable.find("f"))->definition;
    auto* externDecl = static_cast<VarDeclNode*>(f->body);
    auto* ret = static_cast<ReturnNode*>(externDecl->next);
    auto* param = static_cast<VarDeclNode*>(run->compiler->rootShader->params);
    EXPECT_EQ(externDecl->symbol->isExtern, 1);
    // The extern symbol links to the shader parameter through outer, while the return statement's
    // identifier resolves to the extern symbol itself.
    EXPECT_EQ(externDecl->symbol->outer, param->symbol);
    EXPECT_EQ(static_cast<IdentNode*>(ret->value)->symbol, externDecl->symbol);
}

TEST(Symbols, ScopeNumbersAdvanceTogether) {
    StringSink sink;
    Compiler c(sink);
    // A fresh compiler starts at scope 0. openScope returns the previous number, and endScope
    // takes it to restore. Both tables are opened and closed together here, so their current
    // scopes stay equal (1 while open).
    EXPECT_EQ(c.variableTable.currentScope(), 0);
    int outer = c.variableTable.openScope();
    c.functionTable.openScope();
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(c.variableTable.currentScope(), 1);
    EXPECT_EQ(c.functionTable.currentScope(), 1);
    auto* x = c.newSymbol<VarSymbol>(c.intern("x"), DECL_LOCAL, TYPE_FLOAT);
    c.variableTable.insert(x, true);
    EXPECT_EQ(c.variableTable.find("x"), x);
    c.variableTable.endScope(outer);
    c.functionTable.endScope(outer);
    // After endScope a lookup misses x, but the symbol object it returned stays readable.
    EXPECT_EQ(c.variableTable.find("x"), nullptr);
    EXPECT_STREQ(x->name, "x");  // unlinked, still alive
    // Numbers are never reused.
    c.variableTable.openScope();
    EXPECT_EQ(c.variableTable.currentScope(), 2);
}

TEST(Symbols, InternGivesOnePointerPerText) {
    StringSink sink;
    Compiler c(sink);
    std::string a = "shader";
    std::string b = "shader";
    // Interning compares texts, not addresses: two separate std::string buffers with equal text
    // yield one pointer, and a null input yields null.
    EXPECT_EQ(c.intern(a.c_str()), c.intern(b.c_str()));
    EXPECT_NE(c.intern("shader"), c.intern("shaders"));
    EXPECT_EQ(c.intern(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(c.intern(""), "");
}

TEST(Symbols, PredefinedGlobals) {
    StringSink sink;
    Compiler c(sink);
    // Only 14 of the registered names are checked one by one; the total of 31 entries is checked
    // below. __sdu, __sdv and Pl are aliases whose outer points at du, dv and P, while the rest
    // have no outer.
    registerPredefinedGlobals(c);
    const struct {
        const char* name;
        int type;
        const char* aliasOf;
    } CASES[] = {
        {"Ci", TYPE_COLOR, nullptr},       {"P", TYPE_POINT, nullptr},
        {"dPdu", TYPE_VECTOR, nullptr},    {"N", TYPE_NORMAL, nullptr},
        {"s", TYPE_FLOAT, nullptr},        {"L", TYPE_VECTOR, nullptr},
        {"E", TYPE_POINT, nullptr},        {"I", TYPE_VECTOR, nullptr},
        {"ncomps", TYPE_FLOAT, nullptr},   {"alpha", TYPE_FLOAT, nullptr},
        {"dPdtime", TYPE_VECTOR, nullptr}, {"__sdu", TYPE_FLOAT, "du"},
        {"__sdv", TYPE_FLOAT, "dv"},       {"Pl", TYPE_POINT, "P"},
    };
    for (const auto& tc : CASES) {
        auto* sym = static_cast<VarSymbol*>(c.variableTable.find(tc.name));
        ASSERT_NE(sym, nullptr) << tc.name;
        EXPECT_EQ(sym->type, tc.type) << tc.name;
        EXPECT_EQ(sym->declKind(), DECL_GLOBAL) << tc.name;
        EXPECT_EQ(sym->scopeTag, 0) << tc.name;
        if (tc.aliasOf) {
            ASSERT_NE(sym->outer, nullptr) << tc.name;
            EXPECT_STREQ(sym->outer->name, tc.aliasOf) << tc.name;
        } else {
            EXPECT_EQ(sym->outer, nullptr) << tc.name;
        }
    }
    EXPECT_EQ(c.variableTable.find("dtdu"), nullptr);
    int count = 0;
    c.variableTable.table().forEach([&](frontend::NamedEntry*) { ++count; });
    EXPECT_EQ(count, 31);
}

TEST(Symbols, PredefinedAssignableInEveryShaderKind) {
    // Each of the six shader kinds must accept assignments to Ci, Oi, P, N and Pl with no
    // messages. The recorded shader type is also checked against TOK_LIGHT.
    for (const char* kind :
         {"surface", "light", "volume", "displacement", "transformation", "imager"}) {
        auto run = checkText(std::string(kind) +
                             " k() { Ci = 1; Oi = 1; P = P + 1; N = normalize(N); Pl = P; }");
        EXPECT_EQ(run->errors(), "") << kind;
        EXPECT_EQ(run->compiler->rootShader->shaderType - TOK_LIGHT >= 0, true) << kind;
    }
}

// Each type maps to a word, an operation letter, a temporary letter and a zero text. point, vector
// and normal share the operation letter 'v' but have different temporary letters. Type code 5
// yields empty texts and zero letters. The assignment names map '=' to "set", TOK_ADD_ASSIGN to
// "add", a plain '/' to "div", and '^' to null.
TEST(Symbols, TypeVocabulary) {
    const struct {
        int type;
        const char* word;
        char op;
        char temp;
        const char* zero;
    } CASES[] = {
        {TYPE_FLOAT, "float", 'f', 'f', "0"},
        {TYPE_POINT, "point", 'v', 'p', "0 0 0"},
        {TYPE_COLOR, "color", 'c', 'c', "0 0 0"},
        {TYPE_STRING, "string", 's', 's', "\"\""},
        {TYPE_VECTOR, "vector", 'v', 'v', "0 0 0"},
        {TYPE_NORMAL, "normal", 'v', 'n', "0 0 0"},
        {TYPE_MATRIX, "matrix", 'm', 'm', "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {TYPE_VOID, "void", 'x', 'x', ""},
        {5, "", 0, 0, ""},
    };
    for (const auto& tc : CASES) {
        EXPECT_STREQ(typeWord(tc.type), tc.word) << tc.type;
        EXPECT_EQ(operationLetter(tc.type), tc.op) << tc.type;
        EXPECT_EQ(temporaryLetter(tc.type), tc.temp) << tc.type;
        EXPECT_STREQ(zeroValueText(tc.type), tc.zero) << tc.type;
    }
    EXPECT_STREQ(assignmentOperationName('='), "set");
    EXPECT_STREQ(assignmentOperationName(TOK_ADD_ASSIGN), "add");
    EXPECT_STREQ(assignmentOperationName('/'), "div");
    EXPECT_EQ(assignmentOperationName('^'), nullptr);
}

}  // namespace
}  // namespace pavo::shadex
