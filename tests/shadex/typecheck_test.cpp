// Type checking: result types and the type errors of the source, in the compiler's formats.

#include <gtest/gtest.h>

#include <string>

#include "shadex/shadex_util.h"

namespace pavo::shadex {
namespace {

using testing::checkText;
using testing::firstStatement;

// A shader in file "t.sl" whose body starts on line 2.
std::string shader(const std::string& body) {
    return "# 1 \"t.sl\"\nsurface t(float Kf = 1; string name = \"\"; point pp = 0;"
           " float arr[3] = {1,2,3};)\n{\n" +
           body + "\n}\n";
}

TEST(Typecheck, Diagnostics) {
    // Each case holds the full expected error text, in source order. Where a subexpression is
    // rejected, the declaration or assignment that contains it usually reports its own mismatch as
    // a second message, as in "tripleInString".
    const struct {
        const char* name;
        const char* body;
        const char* errors;  // empty: accepted
    } CASES[] = {
        {"floatFromColor", "float f = color(1, 2, 3);",
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n"},
        {"colorFromFloat", "color c; c = 1;", ""},
        {"pointFromVector", "vector v = 1; point p = v; normal n = p;", ""},
        {"colorFromPoint", "color c = pp;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to c\n"},
        {"pointFromColor", "pp = Cs;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to pp\n"},
        {"matrixFromFloat", "matrix m = 1;", ""},
        {"compoundAssignment", "Ci += 1; Ci *= Cs; pp -= N;", ""},
        {"tripleInString", "point p = (1, \"x\", 3);",
         "shadex type Error: \"t.sl\" line 3: type mismatch, expected float in triple \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to p\n"},
        {"stringEqualsNumber", "if (name == 1 && Kf > 0) Ci = 0;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on string comparison \n"},
        {"floatLessThanPoint", "if (Kf < pp) Ci = 0;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on comparison \n"},
        {"logicalOverFailedRelation", "if (Kf < pp && Kf > 0) Ci = 0;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on comparison \n"
         "shadex type Error: (line 3) logical ops allowed only on relations\n \n"},
        {"scalarIndexed", "float f; f = Kf[1];",
         "shadex Error: \"t.sl\", line 3: identifier is not an array: Kf\n"},
        {"indexNotFloat", "float f = arr[pp];",
         "shadex type Error: \"t.sl\" line 3: array index must be a float arr\n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n"},
        {"assignIndexNotFloat", "arr[\"a\"] = 1;",
         "shadex type Error: \"t.sl\" line 3: array index must be a float arr\n"},
        {"arrayElement", "arr[1] = arr[0] + 1;", ""},
        {"matrixFifthString", "matrix m = (1,2,3,4,\"x\",6,7,8,9,10,11,12,13,14,15,pp);",
         "shadex type Error: \"t.sl\" line 3: type mismatch, expected floats in sixteentuple \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to m\n"},
        {"negateString", "string s2 = -name;",
         "shadex type Error: \"t.sl\" line 3: can't negate this type \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to s2\n"},
        {"condMismatch", "Ci = Kf > 0 ? Cs : 1;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on ?: operator \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to Ci\n"},
        {"condSameTypes", "Ci = Kf > 0 ? Cs : Os;", ""},
        {"castFloatToColor", "Ci = color Kf;", ""},
        {"castColorToPoint", "pp = point Cs;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on cast \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to pp\n"},
        {"castVectorToNormal", "N = normal \"object\" I;", ""},
        {"dotOnColors", "float f = Cs . Os;",
         "shadex type Error: \"t.sl\" line 3: . used on non-vectors \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n"},
        {"dotOnVectors", "float f = N . I;", ""},
        {"pointTimesVector", "point p = pp * I;", ""},
        {"floatOverPoint", "pp = 1 / pp;",
         "shadex type Error: \"t.sl\" line 3: type mismatch for / \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to pp\n"},
        {"floatOverMatrix", "matrix m = 1; m = 2 / m;", ""},
        {"colorCrossColor", "Ci = Cs ^ Os;",
         "shadex type Error: \"t.sl\" line 3: type mismatch for ^ \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to Ci\n"},
        {"matrixTimesPoint", "matrix m = 1; pp = m * pp;",
         "shadex type Error: \"t.sl\" line 3: type mismatch for * \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to pp\n"},
        {"colorPlusPoint", "Ci = Cs + pp;",
         "shadex type Error: (line 3) type mismatch for + \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to Ci\n"},
        {"floatPlusColor", "Ci = 1 + Cs - 0.5;", ""},
        {"stringArithmetic", "float f = name + 1;",
         "shadex type Error: \"t.sl\" line 3: bad binary op between strings \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n"},
        {"typelessOperand", "float f = (Cs ^ Os) + 1;",
         "shadex type Error: \"t.sl\" line 3: type mismatch for ^ \n"
         "shadex type Error: \"t.sl\" line 3: bad binary op (typeless) \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n"},
        {"logicalOfRelations", "if (!(Kf > 0) || Kf < 1 && Kf != 2) Ci = 0;", ""},
        {"loopAndLightBlocks",
         "float i; for (i = 0; i < 2; i += 1) { Ci += Cs; }\n"
         "illuminance(P, N, 1) { Ci += Cl * (normalize(L) . N); }",
         ""},
        {"messagesInSourceOrder", "float a = Cs;\nfloat b = pp;",
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to a\n"
         "shadex type Error: \"t.sl\" line 4: type mismatch on assignment to b\n"},
    };
    for (const auto& tc : CASES) {
        auto run = checkText(shader(tc.body));
        // The run status is 0 even for the cases that expect errors: type errors show up in
        // errors() and errorFlag, not in the status.
        ASSERT_EQ(run->status, 0) << tc.name << "\n" << run->errors();
        EXPECT_EQ(run->errors(), tc.errors) << tc.name;
        // tc.errors[0] is nonzero only for a non-empty expectation, so the flag must be 1 exactly
        // when some error text is expected.
        EXPECT_EQ(run->compiler->errorFlag, tc.errors[0] ? 1 : 0) << tc.name;
    }
}

TEST(Typecheck, ResultTypes) {
    const struct {
        const char* name;
        const char* body;
        // The type inferred for the right side: a triple takes its target's type (colour for Ci,
        // vector for I), a float combined with a colour or vector takes the non-float type, and
        // point * vector stays a point.
        int type;  // type of the first statement's assigned expression
    } CASES[] = {
        {"tripleTakesColor", "Ci = (1, 0, 0);", TYPE_COLOR},
        {"tripleTakesVector", "I = (1, 0, 0);", TYPE_VECTOR},
        {"pointTimesVector", "P = P * I;", TYPE_POINT},
        {"vectorPlusFloat", "I = 1 + I;", TYPE_VECTOR},
        {"floatTimesColor", "Ci = 2 * Cs;", TYPE_COLOR},
        {"cross", "I = N ^ I;", TYPE_NORMAL},
        {"castKeepsTarget", "N = normal P;", TYPE_NORMAL},
    };
    for (const auto& tc : CASES) {
        auto run = checkText(shader(tc.body));
        ASSERT_EQ(run->compiler->errorFlag, 0) << tc.name << "\n" << run->errors();
        // The cast is unchecked; the kind assertion on the next line is what makes reading rhs
        // meaningful.
        auto* assign = static_cast<AssignNode*>(firstStatement(*run));
        ASSERT_EQ(assign->kind, NODE_ASSIGN) << tc.name;
        EXPECT_EQ(assign->rhs->type, tc.type) << tc.name;
    }
}

// With no assignment target to take a type from, a triple passed as a call argument is typed as a
// point.
TEST(Typecheck, TripleInArgumentListIsPoint) {
    auto run = checkText(shader("float d = length((1, 2, 3));"));
    ASSERT_EQ(run->compiler->errorFlag, 0) << run->errors();
    auto* decl = static_cast<VarDeclNode*>(firstStatement(*run));
    auto* call = static_cast<FuncCallNode*>(decl->init);
    EXPECT_EQ(call->args->argument(0)->type, TYPE_POINT);
}

// Indexing a scalar sets the error flag, yet the expression keeps the variable's float type
// instead of becoming typeless.
TEST(Typecheck, ScalarIndexedKeepsVariableType) {
    auto run2 = checkText(shader("float f = Kf[0];"));
    auto* decl = static_cast<VarDeclNode*>(firstStatement(*run2));
    EXPECT_EQ(decl->init->type, TYPE_FLOAT);
    EXPECT_EQ(run2->compiler->errorFlag, 1);
}

// Without a line directive there is no file name, and the message prints "(null)" in its place,
// counting lines from 1.
TEST(Typecheck, TypeErrorWithoutLineDirectivePrintsNullFile) {
    auto run = checkText("surface s() { float f = Cs; }");
    EXPECT_EQ(run->errors(),
              "shadex type Error: \"(null)\" line 1: type mismatch on assignment to f\n");
}

TEST(Typecheck, TextureCalls) {
    const struct {
        const char* name;
        const char* body;
        const char* errors;
        // The texKind values are checked as the checker sets them: 0 for float texture, 1 for
        // colour texture, 3 for environment and 5 for shadow. Options follow the coordinates as
        // name/value pairs, "width" takes two floats, and a name with no value fails the whole
        // argument list.
        int kind;  // texKind after the check, -1 to skip
    } CASES[] = {
        {"floatTexture", "float f = texture(name, s, t);", "", 0},
        {"colorTexture", "Ci = texture(name, s, t);", "", 1},
        {"blurOption", "float f = texture(name, s, t, \"blur\", 0.1);", "", 0},
        {"filterString", "float f = texture(name, s, t, \"filter\", \"gaussian\");", "", 0},
        {"filterFloat", "float f = texture(name, s, t, \"filter\", 1);",
         "shadex type Error: \"t.sl\" line 3: bad texture argument value: filter\n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"widthTwoFloats", "float f = texture(name, s, t, \"width\", 1, 2);", "", 0},
        {"unknownOption", "float f = texture(name, s, t, \"sharp\", 1);",
         "shadex type Error: \"t.sl\" line 3: unknown texture argument: sharp\n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"optionLast", "float f = texture(name, s, t, \"blur\");",
         "shadex type Error: \"t.sl\" line 3: bad argument list on texture command \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"pointCoordinate", "float f = texture(name, P);",
         "shadex type Error: \"t.sl\" line 3: texture does not take point arguments \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"oneFloat", "float f = texture(name, s);",
         "shadex type Error: \"t.sl\" line 3: bad number of arguments to texture \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"shadowPoint", "float f = shadow(name, P);", "", 5},
        {"shadowFloat", "float f = shadow(name, s);",
         "shadex type Error: \"t.sl\" line 3: shadow does not take float arguments \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"environmentFloat", "Ci = environment(name, s);",
         "shadex type Error: \"t.sl\" line 3: bad arguments to environment \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to Ci\n",
         -1},
        {"environmentColor", "Ci = environment(name, I);", "", 3},
        {"fileNotString", "float f = texture(Kf, s, t);",
         "shadex type Error: \"t.sl\" line 3: texture filename must be a string \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"channelNotString", "float f = texture(name[name], s, t);",
         "shadex type Error: \"t.sl\" line 3: texture channel must be a float \n"
         "shadex type Error: \"t.sl\" line 3: type mismatch on assignment to f\n",
         -1},
        {"sourceOption", "float f = shadow(name, P, \"source\", P, P, P, P);", "", 5},
    };
    for (const auto& tc : CASES) {
        auto run = checkText(shader(tc.body));
        EXPECT_EQ(run->errors(), tc.errors) << tc.name;
        // Cases whose call is rejected use -1, because their texture node is not examined.
        if (tc.kind >= 0) {
            SyntaxNode* stmt = firstStatement(*run);
            // The texture call is the declaration's initializer or the assignment's right side,
            // depending on the statement kind.
            SyntaxNode* value = stmt->kind == NODE_VAR_DECL ? static_cast<VarDeclNode*>(stmt)->init
                                                            : static_cast<AssignNode*>(stmt)->rhs;
            ASSERT_EQ(value->kind, NODE_TEXTURE_CALL) << tc.name;
            EXPECT_EQ(static_cast<TextureCallNode*>(value)->texKind, tc.kind) << tc.name;
        }
    }
}

// An index on the file-name variable is moved to the call's channel and cleared from the file
// expression. floatCount is 2 for s and t, and optionCount is 1 for "blur".
TEST(Typecheck, TextureNameIndexBecomesChannel) {
    auto run = checkText(shader("float f = texture(name[1], s, t, \"blur\", 0.1);"));
    ASSERT_EQ(run->compiler->errorFlag, 0) << run->errors();
    auto* call =
        static_cast<TextureCallNode*>(static_cast<VarDeclNode*>(firstStatement(*run))->init);
    ASSERT_NE(call->channel, nullptr);
    EXPECT_EQ(call->tripleCount, 0);
    EXPECT_EQ(call->floatCount, 2);
    EXPECT_EQ(call->optionCount, 1);
    EXPECT_EQ(static_cast<IdentNode*>(call->fileExpr)->index, nullptr);
    // A texture call counts as a derivative call, so it becomes the compiler's last one.
    EXPECT_EQ(run->compiler->lastDerivativeCall, call);
}

// Du and texture mark their enclosing function with usesDerivatives, and plain stays unmarked. The
// shader's call of slope then becomes lastDerivativeCall; the call of plain does not.
TEST(Typecheck, DerivativeCallsMarkTheirFunction) {
    auto run = checkText(
        "float slope(float x) { return Du(x); }\n"
        "float plain(float x) { return x; }\n"
        "float viaTexture(string m) { return texture(m, s, t); }\n"
        "surface s() { float a = plain(1); float b = slope(a); }\n");
    ASSERT_EQ(run->compiler->errorFlag, 0) << run->errors();
    // The cast assumes each name is in the function table as a function symbol.
    auto find = [&](const char* name) {
        return static_cast<FuncSymbol*>(run->compiler->functionTable.find(name))->definition;
    };
    EXPECT_EQ(find("slope")->usesDerivatives, 1);
    EXPECT_EQ(find("plain")->usesDerivatives, 0);
    EXPECT_EQ(find("viaTexture")->usesDerivatives, 1);
    // The shader's last derivative call is the call of the marked function.
    auto* b = static_cast<VarDeclNode*>(firstStatement(*run)->next);
    EXPECT_EQ(run->compiler->lastDerivativeCall, b->init);
    EXPECT_EQ(b->init->type, TYPE_FLOAT);
}

}  // namespace
}  // namespace pavo::shadex
