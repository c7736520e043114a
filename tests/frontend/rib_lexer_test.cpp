// The RIB lexer: ASCII tokens, every binary code, line counting and limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/rib/rib_reader.h"
#include "support/error_recorder.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;

namespace {

// One token as the reader reports it: the kind plus its text and both numeric conversions, all
// captured right after each getToken so a case can check any of them.
struct Token {
    int kind;
    std::string text;
    float value;  // number value (tokenAsFloat) for numbers and binary floats
    // The reader's tokenAsInt for the same token; the binary cases compare it with the truncated
    // expected value.
    int intValue;
};

// Reads tokens from a fresh reader over bytes until TOKEN_END or -1 has been recorded, so that end
// token is the last element. max caps the loop, 64 by default, so a lexer that never reaches its
// end fails the case instead of hanging it.
std::vector<Token> lex(const std::string& bytes, size_t max = 64) {
    RibReader r(bytes, "test.rib");
    // Every case here calls start once on a new reader before its first getToken.
    r.start();
    std::vector<Token> out;
    for (size_t i = 0; i < max; ++i) {
        int kind = r.getToken();
        // Text and both conversions are taken for every kind, names and strings included, though
        // only number and float tokens have their values checked.
        out.push_back({kind, r.tokenText(), r.tokenAsFloat(), r.tokenAsInt()});
        // -1 also counts as an end, so a lexer that fails this way cannot spin through the
        // remaining iterations.
        if (kind == TOKEN_END || kind == -1) {
            break;
        }
    }
    return out;
}

// Each int is narrowed to one char, which lets cases write byte codes in octal: 0377 and 0xFF both
// become the byte 0xFF.
std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) {
        s.push_back(static_cast<char>(b));
    }
    return s;
}

std::string floatBytes(float f) {
    uint32_t u;
    // memcpy takes the bit pattern as it is; a cast to uint32_t would convert the value instead.
    std::memcpy(&u, &f, 4);
    return bytesOf({int(u >> 24), int((u >> 16) & 255), int((u >> 8) & 255), int(u & 255)});
}

}  // namespace

// Beyond plain names, strings and brackets, the cases fix less obvious choices. A leading plus is
// not kept in the text, and a lone minus is still a number token. A single # comment is skipped to
// its line end, while ## yields TOKEN_COMMENT with text "#". An unterminated string at end of
// input still yields its text, and an underscore comes back as its own character code rather than
// starting a name.
TEST(RibLexer, AsciiTokens) {
    const struct {
        const char* name;
        const char* src;
        std::vector<std::pair<int, std::string>> tokens;  // ends before TOKEN_END
    } CASES[] = {
        {"nameThenQuote",
         "Surface\"plastic\"",
         {{TOKEN_NAME, "Surface"}, {TOKEN_STRING, "plastic"}}},
        {"plusDropped", "+5", {{TOKEN_NUMBER, "5"}}},
        {"fullNumber", "-.5e-3", {{TOKEN_NUMBER, "-.5e-3"}}},
        {"exponentWithoutDigits", "1e", {{TOKEN_NUMBER, "1e"}}},
        {"minusAlone", "- 3", {{TOKEN_NUMBER, "-"}, {TOKEN_NUMBER, "3"}}},
        {"brackets",
         "[1 2]",
         {{TOKEN_OPEN, "["}, {TOKEN_NUMBER, "1"}, {TOKEN_NUMBER, "2"}, {TOKEN_CLOSE, "]"}}},
        {"commentSkipped", "# a comment\nWorldBegin", {{TOKEN_NAME, "WorldBegin"}}},
        {"structureComment", "##RenderMan RIB", {{TOKEN_COMMENT, "#"}}},
        {"stringSpansLines", "\"abc\nSphere\" Cone", {{TOKEN_STRING, "abc\nSphere"}, {TOKEN_NAME, "Cone"}}},
        {"stringOpenAtEnd", "\"abc", {{TOKEN_STRING, "abc"}}},
        {"underscoreIsOneChar", "_x", {{'_', "_"}, {TOKEN_NAME, "x"}}},
        {"nameWithDigits", "Name_2x", {{TOKEN_NAME, "Name_2x"}}},
        {"carriageReturnInside", "\"ab\rX\"", {{TOKEN_STRING, "ab\rX"}}},
    };
    for (const auto& c : CASES) {
        auto got = lex(c.src);
        // Exactly one token, the end, must follow the listed ones; checking the size first keeps
        // the loop below from indexing past a short result.
        ASSERT_EQ(got.size(), c.tokens.size() + 1) << c.name;
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.tokens[i].first) << c.name << " token " << i;
            EXPECT_EQ(got[i].text, c.tokens[i].second) << c.name << " token " << i;
        }
        EXPECT_EQ(got.back().kind, TOKEN_END) << c.name;
    }
}

// Each source is one quoted string and must lex to that string and the end with no report. Octal
// escapes take at most three digits: "\101\0601" gives 'A', then \060 which is '0', then a plain
// '1', so "A01". A backslash before LF or CR LF drops both, an unknown escape keeps its character,
// and a 0xFF byte inside quotes is text rather than the end of input.
TEST(RibLexer, StringEscapes) {
    const struct {
        const char* name;
        std::string src;  // one quoted string
        std::string text;
    } CASES[] = {
        {"quote", "\"a\\\"b\"", "a\"b"},
        {"backslash", "\"a\\\\b\"", "a\\b"},
        {"controls", "\"\\n\\t\\r\\b\\f\"", "\n\t\r\b\f"},
        {"octalOne", "\"\\7x\"", "\7x"},
        {"octalThree", "\"\\101\\0601\"", "A01"},
        {"joinedLines", "\"ab\\\ncd\"", "abcd"},
        {"joinedCrLf", "\"ab\\\r\ncd\"", "abcd"},
        {"otherStandsForItself", "\"\\q\\[\"", "q["},
        {"binaryLookingByte", std::string("\"a\xff") + "b\"", std::string("a\xff") + "b"},
    };
    for (const auto& c : CASES) {
        // The recorder exists before lexing starts, so it catches every report the reader makes.
        ErrorRecorder rec;
        auto got = lex(c.src);
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0].kind, TOKEN_STRING) << c.name;
        EXPECT_EQ(got[0].text, c.text) << c.name;
        EXPECT_EQ(rec.count(), 0u) << c.name << "\n" << rec.summary();
    }
}

TEST(RibLexer, UnterminatedStringIsReportedWithItsLines) {
    ErrorRecorder rec;
    const std::string src = "\"one\ntwo\nthree";
    RibReader r(src, "t");
    r.start();
    EXPECT_EQ(r.getToken(), TOKEN_STRING);
    EXPECT_EQ(r.tokenText(), "one\ntwo\nthree");
    EXPECT_EQ(r.lineNumber(), 3);
    ASSERT_TRUE(rec.has(RIE_SYNTAX, "String not terminated at end of input")) << rec.summary();
    EXPECT_EQ(r.getToken(), TOKEN_END);
}

// "1e" converts as 1, and 7.9 truncates to 7 as an integer.
TEST(RibLexer, NumberValues) {
    auto t = lex("1e 2.5 -3 7.9 1000000");
    EXPECT_FLOAT_EQ(t[0].value, 1.0f);
    EXPECT_FLOAT_EQ(t[1].value, 2.5f);
    EXPECT_EQ(t[2].intValue, -3);
    EXPECT_EQ(t[3].intValue, 7);  // the integer part of a text with a fraction
    EXPECT_EQ(t[4].intValue, 1000000);
    // Short forms and long forms convert exactly like strtof.
    for (const char* s : {"0.1", "123.456", "-0.000123", "3.4028234e38", "1.17549435e-38",
                          "16777217", "0.30000001", "9999999", "1234567.5"}) {
        // Bit-exact equality rather than EXPECT_FLOAT_EQ, so the two must round alike, including
        // at FLT_MAX, at the smallest normal float and at 16777217, which a float cannot hold
        // exactly.
        EXPECT_EQ(lenientFloat(s), std::strtof(s, nullptr)) << s;
    }
    // Unlike strtof, "inf" gives 0, and an integer too large for int is clamped to 2147483647.
    EXPECT_EQ(lenientFloat("inf"), 0.0f);
    EXPECT_EQ(lenientInt("99999999999"), 2147483647);
}

TEST(RibLexer, LineNumbers) {
    const std::string src = "# first line comment\n\nSphere\n  \"x\"";
    RibReader r(src, "t");
    r.start();
    EXPECT_EQ(r.getToken(), TOKEN_NAME);
    EXPECT_EQ(r.lookaheadLine(), 3);  // the newline after Sphere belongs to line 3
    EXPECT_EQ(r.getToken(), TOKEN_STRING);
    EXPECT_EQ(r.lookaheadLine(), 4);
}

TEST(RibLexer, ByteFFEndsInput) {
    // The 0377 byte ends input outright: only Sphere and the end come back, and Cone after it is
    // never read.
    auto t = lex(std::string("Sphere ") + bytesOf({0377}) + " Cone");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].kind, TOKEN_END);
}

// The expected values agree with a signed big-endian integer divided by 256 per fraction step. For
// example, 0205 with 0x01 0x80 is 384/256 = 1.5, 0211 with 0x0100 is 256/65536 = 1/256, and 0204
// with 0x80 is -128/256 = -0.5. Text uses six significant digits, so 1000000 reads "1e+06".
TEST(RibLexer, BinaryFixedPoint) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
        double value;
    } CASES[] = {
        {"int8", bytesOf({0200, 0x80}), "-128", -128},
        {"int16", bytesOf({0201, 0xFF, 0xFE}), "-2", -2},
        {"int24", bytesOf({0202, 0xFF, 0xFF, 0xFF}), "-1", -1},
        {"int32", bytesOf({0203, 0x00, 0x0F, 0x42, 0x40}), "1e+06", 1000000},
        {"oneFraction", bytesOf({0205, 0x01, 0x80}), "1.5", 1.5},
        {"twoFractions", bytesOf({0211, 0x01, 0x00}), "0.00390625", 1.0 / 256},
        {"threeFractions32", bytesOf({0217, 0x01, 0x00, 0x00, 0x00}), "1", 1.0},
        {"negativeFraction", bytesOf({0204, 0x80}), "-0.5", -0.5},
    };
    for (const auto& c : CASES) {
        auto t = lex(c.bytes);
        ASSERT_EQ(t[0].kind, TOKEN_NUMBER) << c.name;
        EXPECT_EQ(t[0].text, c.text) << c.name;
        EXPECT_FLOAT_EQ(t[0].value, static_cast<float>(c.value)) << c.name;
        // static_cast truncates toward zero, so the -0.5 case expects an integer value of 0.
        EXPECT_EQ(t[0].intValue, static_cast<int>(c.value)) << c.name;
    }
}

// 0x000F4240 is 1000000 and 0x0012D687 is 1234567. The integer and float views must carry these
// exact values, not values read back from the short text.
TEST(RibLexer, BinaryIntegersKeepTheirValue) {
    // Six-digit text would turn these into 1e+06 and 1.23457e+06.
    auto t = lex(bytesOf({0203, 0x00, 0x0F, 0x42, 0x40}) + bytesOf({0203, 0x00, 0x12, 0xD6, 0x87}));
    EXPECT_EQ(t[0].intValue, 1000000);
    EXPECT_EQ(t[1].intValue, 1234567);
    EXPECT_FLOAT_EQ(t[1].value, 1234567.0f);
}

// Codes 0220 to 0237 carry the length, 0 to 15 bytes, in the code itself. Codes 0240 to 0243 read
// the length from the next one to four bytes, big-endian. A length with the high bit set gives an
// empty string, and the stream still ends cleanly.
TEST(RibLexer, BinaryStrings) {
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } CASES[] = {
        {"shortEmpty", bytesOf({0220}), ""},
        {"short", bytesOf({0223}) + "abc", "abc"},
        {"short15", bytesOf({0237}) + "abcdefghijklmno", "abcdefghijklmno"},
        {"long1", bytesOf({0240, 4}) + "abcd", "abcd"},
        {"long2", bytesOf({0241, 0, 3}) + "xyz", "xyz"},
        {"long3", bytesOf({0242, 0, 0, 2}) + "hi", "hi"},
        {"long4", bytesOf({0243, 0, 0, 0, 1}) + "q", "q"},
        {"negativeLength", bytesOf({0243, 0x80, 0, 0, 1}), ""},
    };
    for (const auto& c : CASES) {
        auto t = lex(c.bytes);
        ASSERT_EQ(t[0].kind, TOKEN_STRING) << c.name;
        EXPECT_EQ(t[0].text, c.text) << c.name;
        EXPECT_EQ(t[1].kind, TOKEN_END) << c.name;
    }
}

// 0244 is followed by four float bytes and 0245 by the eight bytes of a double, which reaches the
// token as the nearest float; both are compared exactly.
TEST(RibLexer, BinaryFloats) {
    auto t = lex(bytesOf({0244}) + floatBytes(3.25f) +
                 bytesOf({0245, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}));
    ASSERT_EQ(t[0].kind, TOKEN_FLOAT);
    EXPECT_EQ(t[0].value, 3.25f);
    ASSERT_EQ(t[1].kind, TOKEN_FLOAT);
    EXPECT_EQ(t[1].value, 3.14159265358979f);
}

// An array code is followed by its count and that many four-byte floats, and it lexes as open, the
// floats, close. 0310 has a one-byte count. The loop gives 0311 to 0313 two to four count bytes,
// all zero except a final 1, and expects open, 7, close and the end.
TEST(RibLexer, BinaryFloatArrays) {
    auto empty = lex(bytesOf({0310, 0}));
    ASSERT_GE(empty.size(), 3u);
    EXPECT_EQ(empty[0].kind, TOKEN_OPEN);
    EXPECT_EQ(empty[1].kind, TOKEN_CLOSE);

    auto two = lex(bytesOf({0310, 2}) + floatBytes(1.0f) + floatBytes(-2.0f));
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(two[0].kind, TOKEN_OPEN);
    EXPECT_EQ(two[1].kind, TOKEN_FLOAT);
    EXPECT_EQ(two[1].value, 1.0f);
    EXPECT_EQ(two[2].value, -2.0f);
    EXPECT_EQ(two[3].kind, TOKEN_CLOSE);

    for (int code : {0311, 0312, 0313}) {
        std::string b = bytesOf({code});
        for (int i = 0; i < code - 0310; ++i) {
            b += bytesOf({0});
        }
        b += bytesOf({1}) + floatBytes(7.0f);
        auto t = lex(b);
        ASSERT_EQ(t.size(), 4u) << code;
        EXPECT_EQ(t[1].value, 7.0f) << code;
        EXPECT_EQ(t[2].kind, TOKEN_CLOSE) << code;
    }
}

// 0313 with FF FF FF FF promises 4294967295 floats. The max of 16 would stop the loop anyway, so
// the bound of four tokens is what shows the lexer gave up at the end of input.
TEST(RibLexer, TruncatedBinaryReportsAndEnds) {
    ErrorRecorder rec;
    // An array that promises 2^32 - 1 floats but holds one must not loop over the missing ones.
    auto t = lex(bytesOf({0313, 0xFF, 0xFF, 0xFF, 0xFF}) + floatBytes(1.0f), 16);
    EXPECT_EQ(t.back().kind, TOKEN_END);
    EXPECT_LE(t.size(), 4u);
    EXPECT_TRUE(rec.has(RIE_SYNTAX)) << rec.summary();

    rec.clear();
    // A length of 0x7FFFFFFF with only three bytes present keeps those three as the text and
    // reports the shortfall.
    auto s = lex(bytesOf({0243, 0x7F, 0xFF, 0xFF, 0xFF}) + "abc");
    EXPECT_EQ(s[0].kind, TOKEN_STRING);
    EXPECT_EQ(s[0].text, "abc");
    EXPECT_EQ(s[1].kind, TOKEN_END);
    EXPECT_TRUE(rec.has(RIE_SYNTAX)) << rec.summary();
}

// 0314 n defines request n from the following string, and 0246 n names it. 0315 n and 0317 n do
// the same for strings, while 0316 and 0320 take a two-byte index, here 0x0102 = 258. Definitions
// yield no tokens of their own, so only the three references and the end come back, with no
// report.
TEST(RibLexer, DefinedRequestsAndStrings) {
    ErrorRecorder rec;
    std::string b = bytesOf({0314, 7}) + "\"Sphere\"" + bytesOf({0246, 7}) +   // request 7
                    bytesOf({0315, 3}) + "\"plastic\"" + bytesOf({0317, 3}) +  // string 3
                    bytesOf({0316, 0x01, 0x02}) + bytesOf({0222}) + "Kd" +
                    bytesOf({0320, 0x01, 0x02});  // string 258
    auto t = lex(b);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].kind, TOKEN_NAME);
    EXPECT_EQ(t[0].text, "Sphere");
    EXPECT_EQ(t[1].kind, TOKEN_STRING);
    EXPECT_EQ(t[1].text, "plastic");
    EXPECT_EQ(t[2].kind, TOKEN_STRING);
    EXPECT_EQ(t[2].text, "Kd");
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
}

// A reference to an index never defined keeps its token kind but has empty text, and is reported
// as not recognized.
TEST(RibLexer, UndefinedReferencesReport) {
    const struct {
        const char* name;
        std::string bytes;
        int kind;
    } CASES[] = {
        {"request", bytesOf({0246, 9}), TOKEN_NAME},
        {"string8", bytesOf({0317, 9}), TOKEN_STRING},
        {"string16", bytesOf({0320, 1, 9}), TOKEN_STRING},
    };
    for (const auto& c : CASES) {
        ErrorRecorder rec;
        auto t = lex(c.bytes);
        EXPECT_EQ(t[0].kind, c.kind) << c.name;
        EXPECT_EQ(t[0].text, "") << c.name;
        EXPECT_TRUE(rec.has(RIE_SYNTAX, "Binary RIB protocol botch: request not recognized"))
            << c.name << rec.summary();
    }
}

// Codes with no meaning come back as their own value as the kind and are reported in decimal and
// octal; for 0247 the message reads character 167 (octal 247).
TEST(RibLexer, UndefinedCodesReport) {
    for (int code : {0247, 0250, 0300, 0307, 0321, 0350, 0376}) {
        ErrorRecorder rec;
        auto t = lex(bytesOf({code}));
        EXPECT_EQ(t[0].kind, code);
        char msg[96];
        std::snprintf(msg, sizeof msg, "RIB token, character %d (octal %o), not understood", code,
                      static_cast<unsigned>(code));
        EXPECT_TRUE(rec.has(RIE_SYNTAX, msg)) << code << rec.summary();
    }
}

// Binary and ASCII tokens alternate freely: Sphere, the int8 1, the bracket, a binary float 0.5,
// the bracket and the end make six.
TEST(RibLexer, MixedAsciiAndBinary) {
    auto t = lex("Sphere " + bytesOf({0200, 1}) + " [" + bytesOf({0244}) + floatBytes(0.5f) + "]");
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].text, "Sphere");
    EXPECT_EQ(t[1].intValue, 1);
    EXPECT_EQ(t[2].kind, TOKEN_OPEN);
    EXPECT_EQ(t[3].value, 0.5f);
    EXPECT_EQ(t[4].kind, TOKEN_CLOSE);
}

// A string 100 characters longer than MAX_TOKEN_LENGTH is cut to that length with a limit report.
// Its remaining characters are still consumed, since the next token is Sphere and not leftover
// text.
TEST(RibLexer, OverlongTokenIsCut) {
    ErrorRecorder rec;
    std::string big = "\"" + std::string(MAX_TOKEN_LENGTH + 100, 'a') + "\" Sphere";
    auto t = lex(big);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text.size(), MAX_TOKEN_LENGTH);
    EXPECT_EQ(t[1].text, "Sphere");
    EXPECT_TRUE(rec.has(RIE_LIMIT)) << rec.summary();
}

// After ungetToken, the next getToken returns the same token and text again, and reading then
// moves on to B.
TEST(RibLexer, PushBack) {
    const std::string src = "A B";
    RibReader r(src, "t");
    r.start();
    EXPECT_EQ(r.getToken(), TOKEN_NAME);
    r.ungetToken();
    EXPECT_EQ(r.getToken(), TOKEN_NAME);
    EXPECT_EQ(r.tokenText(), "A");
    EXPECT_EQ(r.getToken(), TOKEN_NAME);
    EXPECT_EQ(r.tokenText(), "B");
}

// 200000 definition codes come in a row. The first waits for its string and each later one is
// refused with a report. Sphere then becomes request 0, so the 0246 0 reference yields it,
// followed by Cone.
TEST(RibLexer, ChainedDefinitionsDoNotNest) {
    ErrorRecorder rec;
    std::string b;
    for (int i = 0; i < 200000; ++i) {
        b += bytesOf({0314, i & 0xFF});
    }
    b += "\"Sphere\"" + bytesOf({0246, 0}) + "Cone";
    auto t = lex(b);
    // The first definition takes the string; the ones inside it were refused.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].kind, TOKEN_NAME);
    EXPECT_EQ(t[0].text, "Sphere");
    EXPECT_EQ(t[1].text, "Cone");
    EXPECT_TRUE(rec.has(RIE_SYNTAX, "Binary RIB definition inside a definition"));
}
