// Request arguments: fixed and variable arrays, parameter lists, primitive variables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/rib/rib_reader.h"
#include "frontend/string_table.h"
#include "support/error_recorder.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;

namespace {

// Drives a RibReader over in-memory RIB text and checks what its argument readers return and which
// errors they report. SetUp declares the standard tokens before each test, which gives names such
// as Cs, Kd and texturename their types. reader() swaps in a new source and a new started reader
// on each call, so a reference it returned is stale after the next call. rec_ collects every
// report raised while the fixture lives; cases that count reports clear it first. The tests cover
// fixed-count floats, growable int and string arrays, parameter lists, the pair limit, and
// primitive-variable vertex counts and checks.
class RibArguments : public ::testing::Test {
  protected:
    void SetUp() override { declareStandardTokens(); }

    // src_ holds the text for the reader built on it. The old reader_ is replaced, so any
    // reference from an earlier call must not be used afterwards. start() runs before the
    // reference is handed out, so callers can read arguments right away.
    RibReader& reader(const std::string& src) {
        src_ = src;
        reader_ = std::make_unique<RibReader>(src_, "args.rib");
        reader_->start();
        return *reader_;
    }

    std::string src_;
    std::unique_ptr<RibReader> reader_;
    ErrorRecorder rec_;
};

// Copies the first n floats behind an untyped parameter value so they can be compared as a vector.
// The caller must know that at least n floats are stored there.
std::vector<float> floats(RtPointer p, int n) {
    const float* f = static_cast<const float*>(p);
    return std::vector<float>(f, f + n);
}

}  // namespace

// Each case asks for exactly three floats. Bare numbers, one bracketed group and one-element
// brackets mixed with bare numbers ("1 [2] 3") all give {1, 2, 3}. "[1 2 3 4]" fails with Missing
// ']' because the group must close after the third value.
TEST_F(RibArguments, FixedCountFloats) {
    const struct {
        const char* name;
        const char* src;
        bool ok;
        std::vector<float> values;
        const char* message;  // report expected, or null for none
    } CASES[] = {
        {"bare", "1 2 3", true, {1, 2, 3}, nullptr},
        {"bracketed", "[1 2 3]", true, {1, 2, 3}, nullptr},
        {"oneElementArrays", "1 [2] 3", true, {1, 2, 3}, nullptr},
        {"tooFewBare", "1 2 \"x\"", false, {}, "Number expected"},
        {"missingBracket", "[1 2 3 4]", false, {}, "Missing ']'"},
        {"firstBracketedNotNumber", "[\"a\" 2 3]", false, {}, nullptr},
    };
    for (const auto& c : CASES) {
        rec_.clear();
        // Sized to match the count of 3 passed to readFloats. Its contents are only compared when
        // the read succeeds.
        RtFloat v[3];
        bool ok = reader(c.src).readFloats(3, v);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(std::vector<float>(v, v + 3), c.values) << c.name;
        }
        // A successful case with no expected message must leave no reports at all. A failing case
        // with a null message checks only the return value.
        if (c.message != nullptr) {
            EXPECT_TRUE(rec_.has(RIE_SYNTAX, c.message)) << c.name << rec_.summary();
        } else if (c.ok) {
            EXPECT_EQ(rec_.count(), 0u) << c.name << rec_.summary();
        }
    }
}

// The third argument of readIntArray is an offset into the destination. With offset 2, the ten
// values land in ints[2] to ints[11], while n counts only the ten values read.
TEST_F(RibArguments, VariableArrays) {
    GrowArray<RtInt> ints(4);
    size_t n = 0;
    ASSERT_TRUE(reader("[1 2 3 4 5 6 7 8 9 10]").readIntArray(&n, ints, 2));
    ASSERT_EQ(n, 10u);
    EXPECT_EQ(ints[2], 1);
    EXPECT_EQ(ints[11], 10);

    // A bare value absorbs the numbers that follow it and stops at the next token.
    RibReader& r = reader("4 5 6 Sphere");
    // Without brackets the reader takes 4, 5 and 6 (n = 3) and stops before Sphere, which stays in
    // the stream as the next token.
    ASSERT_TRUE(r.readIntArray(&n, ints, 0));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(r.getToken(), TOKEN_NAME);

    // A stray ']' after bare values fails as "Extra ']'". A string inside an int group fails as
    // Missing ']', because the group cannot close at a non-number.
    EXPECT_FALSE(reader("4 5 ]").readIntArray(&n, ints, 0));
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "Extra ']'"));
    EXPECT_FALSE(reader("[4 5 \"x\"]").readIntArray(&n, ints, 0));
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "Missing ']'"));

    GrowArray<RtString> strings(1);
    ASSERT_TRUE(reader("[\"a\" \"b\" \"c\"]").readStringArray(&n, strings, 0));
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(strings[2], "c");
    // Strings read into the array are interned, so the stored pointer equals the one internString
    // gives for the same text.
    EXPECT_EQ(strings[0], internString("a"));
    // An empty group succeeds and sets n to 0.
    ASSERT_TRUE(reader("[]").readStringArray(&n, strings, 0));
    EXPECT_EQ(n, 0u);
}

// Six pairs, each typed by its declaration or by an inline type in the token. Cs takes a bracketed
// triple. The bare "1 1 1" after lightcolor is taken as three floats. "integer gridsize" yields an
// RtInt, and "float[2] pair" yields two floats. Sphere ends the list.
TEST_F(RibArguments, ParameterListValues) {
    RibReader& r = reader(
        "\"Cs\" [1 0 0] \"Kd\" 0.5 \"lightcolor\" 1 1 1 \"texturename\" \"wood.tx\" "
        "\"integer gridsize\" [16] \"float[2] pair\" [3 4] Sphere");
    ParameterList list;
    // readParameterList returns the number of pairs stored. The summary is printed only to explain
    // a failure.
    ASSERT_EQ(r.readParameterList(list), 6) << rec_.summary();
    EXPECT_EQ(rec_.count(), 0u) << rec_.summary();
    EXPECT_EQ(list.tokens[0], internString("Cs"));
    EXPECT_EQ(floats(list.values[0], 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(floats(list.values[1], 1), (std::vector<float>{0.5f}));
    EXPECT_EQ(floats(list.values[2], 3), (std::vector<float>{1, 1, 1}));
    EXPECT_STREQ(*static_cast<RtString*>(list.values[3]), "wood.tx");
    EXPECT_STREQ(list.tokens[4], "integer gridsize");  // passed on as written
    EXPECT_EQ(*static_cast<RtInt*>(list.values[4]), 16);
    EXPECT_EQ(floats(list.values[5], 2), (std::vector<float>{3, 4}));
    // The arrays are ended by a null token and a null value at index count.
    EXPECT_EQ(list.tokens[6], nullptr);
    EXPECT_EQ(list.values[6], nullptr);
    EXPECT_EQ(r.getToken(), TOKEN_NAME);  // the list ends at the next request
}

TEST_F(RibArguments, ParameterListErrors) {
    ParameterList list;
    // A float given two values: the pair keeps the first.
    ASSERT_EQ(reader("\"Kd\" [0.25 2]").readParameterList(list), 1);
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "Missing ']'"));
    EXPECT_EQ(floats(list.values[0], 1), (std::vector<float>{0.25f}));

    // A color cut short keeps defined values.
    rec_.clear();
    // Cs given one value still yields three floats. The missing components come out as 0, giving
    // {1, 0, 0}.
    ASSERT_EQ(reader("\"Cs\" [1] ").readParameterList(list), 1);
    EXPECT_EQ(floats(list.values[0], 3), (std::vector<float>{1, 0, 0}));

    // A string parameter given a number takes the number's text.
    rec_.clear();
    ASSERT_EQ(reader("\"texturename\" 12").readParameterList(list), 1);
    EXPECT_STREQ(*static_cast<RtString*>(list.values[0]), "12");

    // Undeclared: warned, a single value kept, an array dropped.
    rec_.clear();
    // Three undeclared tokens go in and two pairs come out. foo's bare 3 is kept as one float,
    // bar's bracketed array is dropped, and baz's string is kept. Undeclared names are reported as
    // RIE_BADTOKEN.
    ASSERT_EQ(reader("\"foo\" 3 \"bar\" [1 2] \"baz\" \"s\"").readParameterList(list), 2);
    EXPECT_TRUE(rec_.has(RIE_BADTOKEN, "Undeclared token \"foo\""));
    EXPECT_TRUE(rec_.has(RIE_BADTOKEN, "Undeclared token \"bar\""));
    EXPECT_STREQ(list.tokens[0], "foo");
    EXPECT_EQ(floats(list.values[0], 1), (std::vector<float>{3}));
    EXPECT_STREQ(list.tokens[1], "baz");
    EXPECT_STREQ(*static_cast<RtString*>(list.values[1]), "s");

    rec_.clear();
    // An undeclared token whose group holds a string stores no pair at all, and the string is
    // reported as an unexpected token.
    ASSERT_EQ(reader("\"foo\" [1 \"x\"]").readParameterList(list), 0);
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "Unexpected token: \"x\""));
}

// The four tokens before Kd are skipped, and each one raises its own warning. Only Kd is stored,
// so the count is 1.
TEST_F(RibArguments, MemoryParametersIgnored) {
    ParameterList list;
    ASSERT_EQ(reader("\"framebufferaddr\" \"1234\" \"scanlinecallback\" \"99\" \"windowid\" 7 "
                     "\"windowdpy\" 8 \"Kd\" 1")
                  .readParameterList(list),
              1);
    EXPECT_STREQ(list.tokens[0], "Kd");
    int warnings = 0;
    for (const auto& e : rec_.errors()) {
        // Counts only reports that are both RIE_BADTOKEN and of warning severity. Other reports do
        // not affect the expected four.
        warnings += e.code == RIE_BADTOKEN && e.severity == RIE_WARNING;
    }
    EXPECT_EQ(warnings, 4) << rec_.summary();
}

// 300 Kd pairs are more than MAX_PARAMETER_PAIRS allows. Reading stops at the limit with a single
// RIE_LIMIT report, and the first pair past the limit is left unread.
TEST_F(RibArguments, ParameterListLimit) {
    std::string src;
    for (int i = 0; i < 300; ++i) {
        src += "\"Kd\" " + std::to_string(i) + " ";
    }
    ParameterList list;
    RibReader& r = reader(src);
    EXPECT_EQ(r.readParameterList(list), MAX_PARAMETER_PAIRS);
    EXPECT_EQ(list.tokens[MAX_PARAMETER_PAIRS], nullptr);
    // Pair i carries the value i, so index 253 holds 253. This also requires the limit to exceed
    // 253.
    EXPECT_EQ(floats(list.values[253], 1), (std::vector<float>{253}));
    int limits = 0;
    for (const auto& e : rec_.errors()) {
        limits += e.code == RIE_LIMIT;
    }
    EXPECT_EQ(limits, 1);
    ASSERT_EQ(r.getToken(), TOKEN_STRING);  // the rest stays in the stream
    EXPECT_EQ(r.tokenText(), "Kd");

    // Primitive variables stop at the same limit.
    std::string pv = "\"P\" [0 0 0] ";
    for (int i = 0; i < 300; ++i) {
        pv += "\"Cs\" [1 1 1] ";
    }
    // Never initialised here. readPrimitiveVariables must set it.
    bool hasPosition;
    reader(pv).readPrimitiveVariables(list, &hasPosition);
    EXPECT_EQ(list.count, MAX_PARAMETER_PAIRS);
    EXPECT_EQ(list.tokens[MAX_PARAMETER_PAIRS], nullptr);
}

// The return value is the vertex count taken from the position variable. P has 3 floats per vertex
// (12 / 3 = 4), Pw has 4 (16 / 4 = 4) and Pz has 1 (5 values, 5 vertices). With only Cs, the
// expected result is 4 with hasPosition false.
TEST_F(RibArguments, VertexCounts) {
    const struct {
        const char* src;
        int64_t vertices;
        bool hasPosition;
    } CASES[] = {
        {"\"P\" [0 0 0 1 0 0 1 1 0 0 1 0]", 4, true},
        {"\"Pw\" [0 0 0 1 1 0 0 1 1 1 0 1 0 1 0 1]", 4, true},
        {"\"Pz\" [1 2 3 4 5]", 5, true},
        {"\"Cs\" [1 1 1]", 4, false},
    };
    for (const auto& c : CASES) {
        ParameterList list;
        bool hasPosition;
        EXPECT_EQ(reader(c.src).readPrimitiveVariables(list, &hasPosition), c.vertices) << c.src;
        EXPECT_EQ(hasPosition, c.hasPosition) << c.src;
    }
}

// The arguments after the list are the vertex, varying and uniform counts, here 4, 4 and 1. A Cs
// of 6 floats against 4 vertices of 3 floats each (expected 12) is reported, while the call itself
// is expected to return true.
TEST_F(RibArguments, CheckPrimitiveVariables) {
    ParameterList list;
    bool hasPosition;
    reader("\"P\" [0 0 0 1 0 0 1 1 0 0 1 0] \"Cs\" [1 0 0 0 1 0]")
        .readPrimitiveVariables(list, &hasPosition);
    EXPECT_TRUE(RibReader::checkPrimitiveVariables(list, 4, 4, 1));
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "vertex length mismatch: Cs (found 6, expected 12)"));

    rec_.clear();
    // A P of 15 floats means 5 vertices against the 4 given. The call returns false, and exactly
    // one report is raised, at warning severity.
    reader("\"P\" [0 0 0 1 0 0 1 1 0 0 1 0 5 5 5]").readPrimitiveVariables(list, &hasPosition);
    EXPECT_FALSE(RibReader::checkPrimitiveVariables(list, 4, 4, 1));
    ASSERT_EQ(rec_.count(), 1u);
    EXPECT_EQ(rec_.errors()[0].severity, RIE_WARNING);

    rec_.clear();
    // A variable with no declaration cannot be sized, so it is reported by name and the check
    // returns false.
    reader("\"P\" [0 0 0] \"mystery\" [1]").readPrimitiveVariables(list, &hasPosition);
    EXPECT_FALSE(RibReader::checkPrimitiveVariables(list, 1, 1, 1));
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "vertex variable unknown: mystery"));
}

// The inline "constant integer id" type keeps 42 as an RtInt instead of converting it to a float.
TEST_F(RibArguments, IntegerPrimitiveVariablesStayIntegers) {
    ParameterList list;
    bool hasPosition;
    reader("\"P\" [0 0 0] \"constant integer id\" [42]").readPrimitiveVariables(list, &hasPosition);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(*static_cast<RtInt*>(list.values[1]), 42);
}

// The return value is the kind of the value read: TOKEN_NUMBER for a bare number, TOKEN_CLOSE for
// a bracketed group, TOKEN_STRING for a string, and -1 for a stray ']'. nf is added to rather than
// reset: it is 1 after "5" and 3 after "[1 2]".
TEST_F(RibArguments, UntypedValueKinds) {
    size_t nf = 0, ns = 0;
    EXPECT_EQ(reader("5").readUntypedValue(&nf, &ns), TOKEN_NUMBER);
    EXPECT_EQ(nf, 1u);
    EXPECT_EQ(reader("[1 2]").readUntypedValue(&nf, &ns), TOKEN_CLOSE);
    EXPECT_EQ(nf, 3u);
    EXPECT_EQ(reader("\"s\"").readUntypedValue(&nf, &ns), TOKEN_STRING);
    EXPECT_EQ(ns, 1u);
    EXPECT_EQ(reader("]").readUntypedValue(&nf, &ns), -1);
    EXPECT_TRUE(rec_.has(RIE_SYNTAX, "Extra ']'"));
}
