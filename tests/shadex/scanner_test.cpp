// Scanner: token codes and values, line directives and line counting.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shadex/compiler.h"
#include "shadex/parser.h"
#include "shadex/tokens.h"

namespace pavo::shadex {
namespace {

// A fresh Compiler writing into a StringSink scans the text, and the codes are returned in order.
// Every expected list ends with 0, the end-of-input code that scanTokens also returns.
std::vector<int> codes(std::string_view text) {
    StringSink sink;
    Compiler c(sink);
    std::vector<int> out;
    for (const ScannedToken& t : scanTokens(c, text)) {
        out.push_back(t.code);
    }
    return out;
}

TEST(Scanner, TokenCodes) {
    // The cases mark the boundaries. A keyword prefix stays part of an identifier ("floatx").
    // "0x1F" is the number 0 followed by the name x1F. "1.2.3" gives 1.2 and then .3. An unclosed
    // quote comes back as the plain '"' code. The 32 keywords take the consecutive codes 261 to
    // 292 in the listed order.
    const struct {
        const char* name;
        const char* text;
        std::vector<int> expected;
    } CASES[] = {
        {"identifierNotKeyword", "floatx", {TOK_IDENTIFIER, 0}},
        {"keywordThenIdentifier", "float x", {TOK_FLOAT, TOK_IDENTIFIER, 0}},
        {"dotBetweenNames", "a.b", {TOK_IDENTIFIER, '.', TOK_IDENTIFIER, 0}},
        {"leadingDotNumber", ".5", {TOK_NUMBER, 0}},
        {"hexIsNumberThenName", "0x1F", {TOK_NUMBER, TOK_IDENTIFIER, 0}},
        {"exponentWithoutDigits", "1e", {TOK_NUMBER, TOK_IDENTIFIER, 0}},
        {"secondDotNewNumber", "1.2.3", {TOK_NUMBER, TOK_NUMBER, 0}},
        {"dollarNotInName", "a$b", {TOK_IDENTIFIER, '$', TOK_IDENTIFIER, 0}},
        {"twoCharOperators",
         "+= -= *= /= || && == != >= <=",
         {TOK_ADD_ASSIGN, TOK_SUB_ASSIGN, TOK_MUL_ASSIGN, TOK_DIV_ASSIGN, TOK_OR, TOK_AND, TOK_EQ,
          TOK_NE, TOK_GE, TOK_LE, 0}},
        {"hashInsideLine", "a #", {TOK_IDENTIFIER, '#', 0}},
        {"unterminatedString", "\"abc", {'"', TOK_IDENTIFIER, 0}},
        {"allKeywords",
         "float string point vector normal color matrix void varying uniform output extern solar "
         "illuminate illuminance light surface volume displacement transformation imager bump "
         "environment shadow texture if else while for continue break return",
         {261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277,
          278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 0}},
        {"whitespaceSkipped", " \t\r\f\v x", {TOK_IDENTIFIER, 0}},
        // Bytes above 127 and NUL are invalid tokens, never the end of the input.
        {"highByte", "a \xe9 b", {TOK_IDENTIFIER, 0xe9, TOK_IDENTIFIER, 0}},
    };
    // The case name in the failure message identifies which row differs.
    for (const auto& tc : CASES) {
        EXPECT_EQ(codes(tc.text), tc.expected) << tc.name;
    }
}

TEST(Scanner, NulByteIsAnInvalidToken) {
    // The explicit length 5 keeps the NUL inside the view; a plain const char* would end the text
    // at that byte.
    std::vector<int> got = codes(std::string_view("a \0 b", 5));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], TOK_IDENTIFIER);
    // Checking "greater than TOK_LE" accepts any code beyond the last operator token instead of
    // one fixed value.
    EXPECT_GT(got[1], TOK_LE);  // the parser's "invalid token", not the end of input
    EXPECT_EQ(got[2], TOK_IDENTIFIER);
}

// Character constants such as 'a' scan as numbers with value 0, and leading zeros stay decimal
// (007 is 7). A dot may start or end a number. Each text must give exactly one number token plus
// the end token.
TEST(Scanner, NumberValues) {
    const struct {
        const char* text;
        float value;
    } CASES[] = {
        {"007", 7.0f},  {"42", 42.0f}, {"'a'", 0.0f},       {"'\\''", 0.0f}, {"1e3", 1000.0f},
        {"2E-1", 0.2f}, {".5", 0.5f},  {"1.5e-3", 1.5e-3f}, {"5.", 5.0f},    {"1.e2", 100.0f},
    };
    for (const auto& tc : CASES) {
        StringSink sink;
        Compiler c(sink);
        auto tokens = scanTokens(c, tc.text);
        ASSERT_EQ(tokens.size(), 2u) << tc.text;
        EXPECT_EQ(tokens[0].code, TOK_NUMBER) << tc.text;
        EXPECT_FLOAT_EQ(tokens[0].number, tc.value) << tc.text;
    }
}

TEST(Scanner, StringAndIdentifierTexts) {
    StringSink sink;
    Compiler c(sink);
    // The result is four tokens: name, the string, name again, and the end token.
    auto tokens = scanTokens(c, "name \"a\\\"b\\n\" name");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_STREQ(tokens[0].text, "name");
    EXPECT_EQ(tokens[1].code, TOK_STRINGCONST);
    EXPECT_STREQ(tokens[1].text, "a\\\"b\\n");  // escapes stay as written
    // This compares pointers, not texts, so both occurrences must come from the same interned
    // storage.
    EXPECT_EQ(tokens[0].text, tokens[2].text);  // identifiers are interned
}

TEST(Scanner, LineCounting) {
    StringSink sink;
    Compiler c(sink);
    auto tokens = scanTokens(c, "a\nb \\\nc\n\"x\ny\" d");
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].line, 1);
    EXPECT_EQ(tokens[1].line, 2);
    EXPECT_EQ(tokens[2].line, 3);  // the backslash-newline counts
    EXPECT_EQ(tokens[3].line, 4);
    // A newline inside a string literal is kept but not counted.
    EXPECT_STREQ(tokens[3].text, "x\ny");
    EXPECT_EQ(tokens[4].line, 4);
}

// The tokens are a, b, c and the end token. The directive's trailing flag 1 does not disturb the
// line number. Escaped quotes in a directive's file name are unescaped, whereas string constants
// keep their escapes as written.
TEST(Scanner, LineDirectives) {
    StringSink sink;
    Compiler c(sink);
    auto tokens = scanTokens(c,
                             "# 12 \"shader.sl\" 1\n"
                             "a\n"
                             "#pragma once\n"
                             "b\n"
                             "#  7 \"dir/with \\\"quote\\\" and space.sl\"\n"
                             "c\n");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].line, 12);
    // A pragma has no number: line 0, file unchanged.
    EXPECT_EQ(tokens[1].line, 0);
    EXPECT_EQ(tokens[2].line, 7);
    EXPECT_STREQ(c.currentFile, "dir/with \"quote\" and space.sl");
}

// A directive at the largest line number: later lines stay there instead of wrapping negative.
TEST(Scanner, LineNumbersSaturate) {
    StringSink sink;
    Compiler c(sink);
    // 2147483647 is INT_MAX. The newline after a, the backslash-newline after b, the oversized
    // directive "# 99999999999999" and the lines after it all leave the counter at that value.
    // Tokens a, b, c, d and e plus the end token make six.
    auto tokens = scanTokens(c, "# 2147483647\na\nb\\\nc\n# 99999999999999\nd\ne");
    ASSERT_EQ(tokens.size(), 6u);
    // The loop checks every token except the end token, including e after the clamped directive.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].line, 2147483647) << i;
    }
}

TEST(Scanner, DirectiveFileNamesAreInterned) {
    StringSink sink;
    Compiler c(sink);
    // Scanning the same directive twice must leave currentFile at the same pointer, and intern of
    // the text must return that pointer, so directive file names go through the intern table.
    scanTokens(c, "# 1 \"f.sl\"\n");
    const char* first = c.currentFile;
    scanTokens(c, "# 1 \"f.sl\"\n");
    EXPECT_EQ(first, c.currentFile);
    EXPECT_EQ(c.intern("f.sl"), first);
}

}  // namespace
}  // namespace pavo::shadex
