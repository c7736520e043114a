/*
 * These tests check string interning and the token declaration parser. internString gives one
 * shared copy per text, and stringTable exposes where those copies live. RiDeclare parses a
 * declaration into a TokenDeclaration in tokenDictionary; a bad one is refused with a warning that
 * ErrorRecorder captures. lookup also builds entries from inline text such as "float name". The
 * table and dictionary are global and outlive each test, so every test uses its own name prefix,
 * and tests that rely on standard entries call declareStandardTokens first.
 */
#include "frontend/string_table.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error_recorder.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;

namespace {

// Equal text from two separate buffers must give one pointer, and that pointer must be the table's
// own copy rather than the caller's buffer.
TEST(InternString, SamePointerForEqualText) {
    std::string a = "interned-text", b = "interned-text";
    const char* p = internString(a.c_str());
    EXPECT_EQ(internString(b.c_str()), p);
    EXPECT_NE(p, a.c_str());
    EXPECT_STREQ(p, "interned-text");
}

// The two texts differ by one character, which pins the cutoff between block storage and separate
// storage at 15 versus 16 characters.
TEST(InternString, ShortTextsInBlocksLongOnesApart) {
    const char* fifteen = internString("abcdefghijklmn5");   // 15 characters
    const char* sixteen = internString("abcdefghijklmn16");  // 16 characters
    EXPECT_TRUE(stringTable().inBlock(fifteen));
    EXPECT_FALSE(stringTable().inBlock(sixteen));
}

TEST(InternString, NewBlockWhenFull) {
    int before = stringTable().blockCount();
    // 200 distinct 9-byte copies need more than one 1024-byte block.
    for (int i = 0; i < 200; ++i) internString(("blk" + std::to_string(10000 + i)).c_str());
    EXPECT_GT(stringTable().blockCount(), before);
}

// byteSize is element size times array length: float[2] gives 4 × 2 = 8, hpoint 16, constant
// matrix 64, string 4. An empty "float[]" gives length 0 and 0 bytes, and the table also expects
// an unclosed "float [3" and leading spaces to be accepted.
TEST(ParseDeclaration, Table) {
    declareStandardTokens();
    const struct {
        const char* name;
        const char* declaration;
        int type, cls, length, bytes;
    } CASES[] = {
        {"pd_float", "float", VT_FLOAT, SC_UNIFORM, 1, 4},
        {"pd_arr2", "float[2]", VT_FLOAT, SC_UNIFORM, 2, 8},
        {"pd_arr3", "float [3", VT_FLOAT, SC_UNIFORM, 3, 12},
        {"pd_empty", "float[]", VT_FLOAT, SC_UNIFORM, 0, 0},
        {"pd_integer", "integer", VT_INTEGER, SC_UNIFORM, 1, 4},
        {"pd_int", "int", VT_INTEGER, SC_UNIFORM, 1, 4},
        {"pd_hpoint", "hpoint", VT_HPOINT, SC_UNIFORM, 1, 16},
        {"pd_vcolor", "varying color", VT_COLOR, SC_VARYING, 1, 12},
        {"pd_vertex", "vertex point", VT_POINT, SC_VERTEX, 1, 12},
        {"pd_constant", "constant matrix", VT_MATRIX, SC_CONSTANT, 1, 64},
        {"pd_string", "  string", VT_STRING, SC_UNIFORM, 1, 4},
    };
    // The recorder collects errors raised while it exists, so a count of zero means no case in the
    // table produced a warning.
    ErrorRecorder rec;
    for (const auto& c : CASES) {
        RtToken token = RiDeclare(c.name, c.declaration);
        // RiDeclare returns the interned name, so tokens are compared as pointers.
        EXPECT_EQ(token, internString(c.name)) << c.name;
        TokenDeclaration* d = tokenDictionary().lookup(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->type, c.type) << c.name;
        EXPECT_EQ(d->storageClass, c.cls) << c.name;
        EXPECT_EQ(d->arrayLength, c.length) << c.name;
        EXPECT_EQ(d->byteSize(), c.bytes) << c.name;
    }
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
}

// A negative length, a length of 40000 and one that overflows each give exactly one RIE_RANGE
// warning. RiDeclare still returns the token, and the earlier float[2] entry stays unchanged.
TEST(ParseDeclaration, RefusesBadArrayLengths) {
    RiDeclare("pd_keep", "float[2]");
    const char* BAD[] = {"float[-1]", "float[40000]", "float[99999999999999999999]"};
    for (const char* decl : BAD) {
        // A new recorder in each pass makes the count reflect only this one declaration.
        ErrorRecorder rec;
        EXPECT_EQ(RiDeclare("pd_keep", decl), internString("pd_keep")) << decl;
        ASSERT_EQ(rec.count(), 1u) << decl;
        EXPECT_EQ(rec.errors()[0].code, RIE_RANGE);
        EXPECT_EQ(rec.errors()[0].severity, RIE_WARNING);
        EXPECT_EQ(tokenDictionary().lookup("pd_keep")->arrayLength, 2) << decl;
    }
}

// A word that is neither class nor type refuses the declaration; the previous one stays.
TEST(ParseDeclaration, RefusesUnknownWords) {
    // Each text has a word in the class or type slot that the parser rejects, a trailing word, or
    // a bare misspelled type.
    const char* BAD[] = {"facevarying normal", "bogus float", "uniform frobnicate",
                         "float x", "vertex point[3] extra", "floaty"};
    for (const char* decl : BAD) {
        // Restoring "varying normal" first means each refused case is checked against the same
        // earlier declaration.
        RiDeclare("pd_words", "varying normal");
        ErrorRecorder rec;
        EXPECT_EQ(RiDeclare("pd_words", decl), internString("pd_words")) << decl;
        ASSERT_EQ(rec.count(), 1u) << decl;
        EXPECT_EQ(rec.errors()[0].severity, RIE_WARNING) << decl;
        // The message quotes the name and the refused text in full, so the whole string is
        // compared.
        EXPECT_EQ(rec.errors()[0].message,
                  std::string("Declaration of \"pd_words\" refused: \"") + decl +
                      "\" not understood");
        TokenDeclaration* d = tokenDictionary().lookup("pd_words");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, VT_NORMAL) << decl;
        EXPECT_EQ(d->storageClass, SC_VARYING) << decl;
    }
}

// A null or empty declaration only interns the name; it neither changes an existing entry nor
// creates a new one.
TEST(RiDeclare, EmptyDeclarationOnlyInterns) {
    RiDeclare("pd_kept", "color");
    EXPECT_EQ(RiDeclare("pd_kept", ""), internString("pd_kept"));
    EXPECT_EQ(RiDeclare("pd_kept", nullptr), internString("pd_kept"));
    EXPECT_EQ(tokenDictionary().lookup("pd_kept")->type, VT_COLOR);
    EXPECT_EQ(RiDeclare("pd_never", nullptr), internString("pd_never"));
    EXPECT_EQ(tokenDictionary().lookup("pd_never"), nullptr);
}

// Redeclaring overrides the standard entry: varying color[3] gives 12 × 3 = 36 bytes. Calling
// declareStandardTokens again puts the float back.
TEST(RiDeclare, RedeclaringStandardToken) {
    declareStandardTokens();
    EXPECT_EQ(tokenDictionary().lookup("Kd")->type, VT_FLOAT);
    RiDeclare("Kd", "varying color[3]");
    TokenDeclaration* d = tokenDictionary().lookup("Kd");
    EXPECT_EQ(d->type, VT_COLOR);
    EXPECT_EQ(d->storageClass, SC_VARYING);
    EXPECT_EQ(d->arrayLength, 3);
    EXPECT_EQ(d->byteSize(), 36);
    declareStandardTokens();  // a new renderer restores the standard declaration
    EXPECT_EQ(tokenDictionary().lookup("Kd")->type, VT_FLOAT);
}

// Text that starts with a class or type and ends in a name makes lookup produce an entry. Its name
// is the full text and its token is the trailing name. Texts with no name, a bad bracket or a
// glued-on word give null.
TEST(TokenDictionary, InlineDeclarations) {
    const struct {
        const char* text;
        const char* token;  // null: not a declaration
        int type, cls, length;
    } CASES[] = {
        {"float Kd2", "Kd2", VT_FLOAT, SC_UNIFORM, 1},
        {"color il_c", "il_c", VT_COLOR, SC_UNIFORM, 1},
        {"varying float il_v", "il_v", VT_FLOAT, SC_VARYING, 1},
        {"vertex point il_p", "il_p", VT_POINT, SC_VERTEX, 1},
        {"uniform float[3] il_a", "il_a", VT_FLOAT, SC_UNIFORM, 3},
        {"float [2]  il_b ", "il_b", VT_FLOAT, SC_UNIFORM, 2},
        {"int il_i", "il_i", VT_INTEGER, SC_UNIFORM, 1},
        {"integer il_j", "il_j", VT_INTEGER, SC_UNIFORM, 1},
        {"colorless", nullptr, 0, 0, 0},
        {"floatx il_x", nullptr, 0, 0, 0},
        {"float ", nullptr, 0, 0, 0},
        {"float[2 il_n", nullptr, 0, 0, 0},
        {"il_undeclared", nullptr, 0, 0, 0},
    };
    for (const auto& c : CASES) {
        TokenDeclaration* d = tokenDictionary().lookup(c.text);
        if (c.token == nullptr) {
            EXPECT_EQ(d, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.text;
        EXPECT_EQ(d->token, internString(c.token)) << c.text;
        EXPECT_STREQ(d->name, c.text);
        EXPECT_EQ(d->type, c.type) << c.text;
        EXPECT_EQ(d->storageClass, c.cls) << c.text;
        EXPECT_EQ(d->arrayLength, c.length) << c.text;
        // A second lookup of the same text returns the same object, so inline entries are kept
        // rather than rebuilt.
        EXPECT_EQ(tokenDictionary().lookup(c.text), d) << "found again directly: " << c.text;
        // The inline form never registers the bare name, so find on it stays null.
        EXPECT_EQ(tokenDictionary().find(c.token), nullptr) << "bare name untouched: " << c.text;
    }
}

// A declared name that itself reads as an inline declaration is stored under its full text. Its
// token is the trailing name, and the explicit "varying color" wins over the inline "float".
TEST(RiDeclare, NameThatIsAnInlineDeclaration) {
    EXPECT_EQ(RiDeclare("float nd_k", "varying color"), internString("nd_k"));
    TokenDeclaration* d = tokenDictionary().find("float nd_k");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->token, internString("nd_k"));
    EXPECT_EQ(d->type, VT_COLOR);
    EXPECT_EQ(d->storageClass, SC_VARYING);
    EXPECT_EQ(tokenDictionary().find("nd_k"), nullptr);
}

// Standard entries can have spaced keys such as "enable gaussian". "gaussian" by itself is
// interned but not declared, and each RI_ constant equals the interned pointer of its text.
TEST(StandardTokens, DeclaredAndInterned) {
    declareStandardTokens();
    const struct {
        const char* name;
        int type, cls, length;
    } CASES[] = {
        {"P", VT_POINT, SC_VERTEX, 1},
        {"Pw", VT_HPOINT, SC_VERTEX, 1},
        {"N", VT_NORMAL, SC_VARYING, 1},
        {"st", VT_FLOAT, SC_VARYING, 2},
        {"enable gaussian", VT_INTEGER, SC_UNIFORM, 1},
        {"windowlocation", VT_INTEGER, SC_UNIFORM, 2},
        {"zblur", VT_FLOAT, SC_UNIFORM, 6},
        {"transform", VT_MATRIX, SC_UNIFORM, 1},
        {"constantwidth", VT_FLOAT, SC_CONSTANT, 1},
        {"texturename", VT_STRING, SC_UNIFORM, 1},
    };
    for (const auto& c : CASES) {
        TokenDeclaration* d = tokenDictionary().lookup(c.name);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->type, c.type) << c.name;
        EXPECT_EQ(d->storageClass, c.cls) << c.name;
        EXPECT_EQ(d->arrayLength, c.length) << c.name;
    }
    EXPECT_EQ(tokenDictionary().lookup("gaussian"), nullptr);  // interned only
    EXPECT_EQ(RI_P, internString("P"));
    EXPECT_EQ(RI_GAUSSIAN, internString("gaussian"));
    EXPECT_EQ(RI_PERSPECTIVE, internString("perspective"));
}

}  // namespace
