/*
 * Tests the reading of compiled shader text. ShaderTokenizer splits the text into words, numbers,
 * strings and single characters. readShaderText parses an optional version header, a shader kind,
 * declarations, optional init code and code, handing each piece to a ShaderFileCallbacks object in
 * file order and sending errors through its report method. Recorder turns those calls into
 * strings, so a test can compare the whole sequence. The cases cover the version rule, refused
 * structures, the values filled in for short declarations, line numbering, and the scrambled form
 * made by scrambleShaderText.
 */
#include "shading/shader_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shading/shader_key.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

// Maps each TokenKind to the short word used in the expected strings; "?" comes back only for a
// value outside the enum.
std::string kindName(TokenKind k) {
    switch (k) {
        case TokenKind::END:
            return "end";
        case TokenKind::WORD:
            return "word";
        case TokenKind::NUMBER:
            return "number";
        case TokenKind::STRING:
            return "string";
        case TokenKind::CHAR:
            return "char";
        case TokenKind::TOO_LONG:
            return "toolong";
    }
    return "?";
}

// Tokens as "kind:text" joined by blanks.
std::string tokenize(const std::string& text) {
    // Plain text tokenizes as written even though a key is passed.
    ShaderTokenizer t(text, shaderKey());
    std::string out, tok;
    for (;;) {
        TokenKind k = t.next(tok);
        if (k == TokenKind::END)
            break;
        if (!out.empty())
            out += ' ';
        out += kindName(k) + ":" + tok;
        // Stops at TOO_LONG so each case ends at the refusal.
        if (k == TokenKind::TOO_LONG)
            break;
    }
    return out;
}

TEST(ShaderTokenizer, Tokens) {
    const struct {
        const char* name;
        const char* text;
        const char* tokens;
    } CASES[] = {
        {"versionText", "2.4.0h", "number:2.4 number:.0 word:h"},
        {"exponent", "-.5e-3", "number:-.5e-3"},
        {"wordThenNegative", "x-1", "word:x number:-1"},
        {"loneMinusAndDot", "- .", "number:- number:."},
        {"wordChars", "_a$1 $_str_0", "word:_a$1 word:$_str_0"},
        {"string", "\"a b\" c", "string:a b word:c"},
        {"stringEndsAtLine", "\"ab\ncd", "string:ab word:cd"},
        {"brackets", "f[3]", "word:f char:[ number:3 char:]"},
        {"comment", "a # b c\nd", "word:a word:d"},
        {"commentAtEnd", "a\n# last", "word:a"},
        {"exponentSign", "1E+5x", "number:1E+5 word:x"},
    };
    // In these cases a minus sign or a dot starts a number even when it stands alone. A number
    // stops at its second dot ("2.4" then ".0"). A minus right after a word starts a new number. A
    // string ends at its closing quote or at a line feed. '#' drops the rest of its line.
    for (const auto& c : CASES) EXPECT_EQ(tokenize(c.text), c.tokens) << c.name;
}

TEST(ShaderTokenizer, LongWordsAreRefusedLongStringsRead) {
    // 99 characters is the longest word accepted; 100 gives TOO_LONG.
    std::string ok(99, 'a'), tooLong(100, 'a');
    EXPECT_EQ(tokenize(ok), "word:" + ok);
    // Only the kind prefix is compared; the test does not pin the text that follows it.
    EXPECT_EQ(tokenize(tooLong).substr(0, 8), "toolong:");
    // Strings are written at any length, so they are read at any length.
    std::string longText(5000, 's');
    EXPECT_EQ(tokenize("\"" + longText + "\" x"), "string:" + longText + " word:x");
}

TEST(ShaderTokenizer, LinesCountEveryLineFeed) {
    // The lines are: 'a' on 1, two comment lines on 2 and 3, the string opening on 4 and ended by
    // its line feed, and 'b' on 5.
    ShaderTokenizer t("a\n# c1\n# c2\n\"s\n b", shaderKey());
    std::string tok;
    t.next(tok);
    // After the first token the line is still 1, because the comments are skipped only by the next
    // call.
    EXPECT_EQ(t.line(), 1);
    t.next(tok);
    EXPECT_EQ(tok, "s");
    t.next(tok);
    EXPECT_EQ(tok, "b");
    EXPECT_EQ(t.line(), 5);
}

// Records what the reader hands over.
struct Recorder : ShaderFileCallbacks {
    // Holds header, kind, label and instruction calls as strings in call order; init-code items
    // carry an "i:" or "ilabel" prefix. Declarations and reports are kept apart.
    std::vector<std::string> events;
    std::vector<ShaderDeclaration> decls;
    std::vector<std::string> reports;
    void header(int a, int b, int c) override {
        events.push_back("header " + std::to_string(a) + "." + std::to_string(b) + "." +
                         std::to_string(c));
    }
    void kind(int k, const std::string& n) override {
        events.push_back("kind " + std::to_string(k) + " " + n);
    }
    void declaration(const ShaderDeclaration& d) override { decls.push_back(d); }
    void label(bool init, int n) override {
        events.push_back(std::string(init ? "ilabel " : "label ") + std::to_string(n));
    }
    void instruction(bool init, const ShaderInstruction& i) override {
        std::string e = std::string(init ? "i:" : "") + i.name;
        for (const auto& o : i.operands) e += " " + o;
        // A negative label means the instruction has no label operand; otherwise it is appended as
        // "L<n>".
        if (i.label >= 0)
            e += " L" + std::to_string(i.label);
        events.push_back(e + " @" + std::to_string(i.line));
    }
    // The middle argument is ignored; the code and message are joined as "code message".
    void report(int code, int, const std::string& m) override {
        reports.push_back(std::to_string(code) + " " + m);
    }
};

TEST(ShaderFileReader, VersionRule) {
    const struct {
        const char* header;
        bool accepted;
    } CASES[] = {
        {"version PAVO 2.4.0h\n", true},
        {"version PAVO 2.5.0h\n", false},
        {"version PAVO 3.0.0h\n", false},
        {"version PAVO 2.3.9z\n", true},
        {"version PAVO 2.4.1h\n", false},
        {"version PAVO 1.9.9 x\n", true},
        {"", true},
    };
    // The cases show a file is accepted when its version is not above 2.4.0, compared part by
    // part: 2.3.9 passes and 2.4.1 fails. The letter suffix plays no part, and a missing header
    // passes.
    for (const auto& c : CASES) {
        Recorder r;
        bool ok =
            readShaderText(std::string(c.header) + "surface s\ncode\nreturn\n", "s.shadex", r);
        EXPECT_EQ(ok, c.accepted) << c.header;
        // A refused version gives exactly one report.
        if (!c.accepted) {
            ASSERT_EQ(r.reports.size(), 1u);
            EXPECT_NE(r.reports[0].find("was compiled by a more recent PAVO\n\tYou can only render "
                                        "this shader with PAVO"),
                      std::string::npos);
            // The first two characters hold the code, so RIE_BADFILE has two digits here.
            EXPECT_EQ(r.reports[0].substr(0, 2), std::to_string(RIE_BADFILE) + " ");
        }
    }
}

TEST(ShaderFileReader, ForeignTagIsReportedThenTheKindIsRefused) {
    Recorder r;
    EXPECT_FALSE(readShaderText("version OTHER 2.4.0h\nsurface s\ncode\n", "s.shadex", r));
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[0], "4 Unrecognized compiled shader version \"OTHER\"");
    EXPECT_EQ(r.reports[1],
              "45 Error reading shader file s.shadex\n (1) Unknown shader type 2.4\n");
}

TEST(ShaderFileReader, RefusedStructures) {
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } CASES[] = {
        {"const", "surface s\nconst float x 1\ncode\nreturn\n", "Invalid structure const"},
        {"kind", "lightsource s\ncode\nreturn\n", "Unknown shader type lightsource"},
        {"badType", "surface s\nparam integer i 1\ncode\nreturn\n", "Invalid structure integer"},
        {"arraySize", "surface s\nparam float a[0] 1\ncode\nreturn\n", "Bad array size: 0"},
        {"arrayHuge", "surface s\nparam float a[99999999] 1\ncode\n", "Bad array size: 99999999"},
        {"arrayClose", "surface s\nparam float a[2 1\ncode\n", "Bad array size: 1"},
        {"valueNotNumber", "surface s\nparam float a code\nreturn\n", "Bad value for a: code"},
        {"tooLong", std::string("surface ") + std::string(120, 'n') + "\ncode\n", "Token too long"},
        {"labelOperand", "surface s\ncode\njump x\n", "Bad label"},
        {"dsoCount", "surface s\ncode\ndsoop 1000 a\n", "Bad argument count: 1000"},
        {"missingOperand", "surface s\ncode\npushf", "Missing argument of pushf"},
    };
    // Each case must fail, and some report must contain its message. For example, arrayClose reads
    // "1" where "]" belongs, giving "Bad array size: 1", and valueNotNumber takes "code" as a
    // value.
    for (const auto& c : CASES) {
        Recorder r;
        EXPECT_FALSE(readShaderText(c.text, "s.shadex", r)) << c.name;
        bool found = false;
        // The reports are searched rather than indexed, since a case may produce more than one.
        for (const auto& m : r.reports) found |= m.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.name << ": " << (r.reports.empty() ? "" : r.reports.back());
    }
}

TEST(ShaderFileReader, DeclarationValues) {
    Recorder r;
    ASSERT_TRUE(readShaderText(R"(surface s
param	point	p1	1
param	point	p3	1 2 3
param	uniform varying color c	0.5
param	matrix	m1	1
param	matrix	m16	1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
param	string	w	plain
param	string	q	"quoted text"
param	float	arr[4]	7
local	vector	lv	1 2 3
local	string	$_str_0 	"text"
code
return
)",
                               "s.shadex", r));
    // The ten declarations arrive in file order, with short value lists widened to the full size
    // of their type.
    ASSERT_EQ(r.decls.size(), 10u);
    // One number given for a point fills all three components.
    EXPECT_EQ(r.decls[0].values, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(r.decls[1].values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(r.decls[2].storage, 3);
    EXPECT_EQ(r.decls[2].values, (std::vector<float>{0.5, 0.5, 0.5}));
    // A single matrix value goes on the diagonal only, so 1 gives the identity.
    EXPECT_EQ(r.decls[3].values,
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(r.decls[4].values[15], 16.0f);
    EXPECT_EQ(r.decls[5].text, "plain");
    EXPECT_EQ(r.decls[6].text, "quoted text");
    // arr[4] takes its count from the brackets, although only one value is given.
    EXPECT_EQ(r.decls[7].count, 4);
    // local lines give isParam false, and the "$_str_0" name keeps its '$' despite the blank
    // before the value.
    EXPECT_FALSE(r.decls[8].isParam);
    EXPECT_EQ(r.decls[8].values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(r.decls[9].name, "$_str_0");
}

TEST(ShaderFileReader, LocalTriplesNeedThreeNumbers) {
    Recorder r;
    // Unlike a param, a local point with one number is refused.
    EXPECT_FALSE(readShaderText("surface s\nlocal point p 1\ncode\nreturn\n", "s.shadex", r));
}

TEST(ShaderFileReader, InstructionsLabelsAndLines) {
    Recorder r;
    ASSERT_TRUE(readShaderText(R"(version PAVO 2.4.0h
surface s
initcode 3
	pushif	1
	return
code
	return_area
# "s.sl", line 4
#	x = 1;
# another comment
	ifz	2
label 2
	cpFF	a b 
	bogus
	return)",
                               "s.shadex", r));
    const std::vector<std::string> expect = {
        "header 2.4.0", "kind 0 s", "i:pushif @4",  "i:return @5", "return_area @7",
        "ifz L2 @11",   "label 2",  "cpFF a b @13", "return @15",
    };
    EXPECT_EQ(r.events, expect);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0],
              "45 Error reading shader file s.shadex\n (14) Bad instruction: bogus\n");
}

TEST(ShaderFileReader, ScrambledFormReadsBack) {
    // A body longer than one block, with a token straddling the block boundary.
    std::string body = "surface s\nparam float ";
    // Pads with blanks so that "straddling" starts three characters before SCRAMBLE_BLOCK and ends
    // seven characters after it.
    body += std::string(SCRAMBLE_BLOCK - body.size() - 3, ' ');
    body += "straddling 1\ncode\nreturn\n";
    ASSERT_LT(body.find("straddling"), SCRAMBLE_BLOCK);
    ASSERT_GT(body.find("straddling") + 10, SCRAMBLE_BLOCK);
    // The word's absence from the output shows the body was enciphered; reading it back with the
    // same key must recover the declaration.
    std::string file = scrambleShaderText("version PAVO 2.4.0h\n", body, shaderKey());
    EXPECT_EQ(file.find("straddling"), std::string::npos);
    Recorder r;
    ASSERT_TRUE(readShaderText(file, "s.shadex", r));
    ASSERT_EQ(r.decls.size(), 1u);
    EXPECT_EQ(r.decls[0].name, "straddling");
    // Lines count on through the deciphered text.
    EXPECT_EQ(r.events.back(), "return @6");
}

TEST(ShaderFileReader, ScrambledWithAnotherKeyIsGarbage) {
    // Text scrambled with a different key from shaderKey() does not parse once deciphered, so the
    // read fails.
    std::string file = scrambleShaderText("", "surface s\ncode\nreturn\n", "1234");
    Recorder r;
    EXPECT_FALSE(readShaderText(file, "s.shadex", r));
}

}  // namespace
}  // namespace pavo::shading
