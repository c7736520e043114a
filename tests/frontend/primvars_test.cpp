/*
 * Checks parseVertexVariables, which reads parallel token and value arrays and builds a VVDataList
 * of VVData records, each holding its own copy of the values sized by the token's storage class
 * and the vertex, varying and uniform counts. The position rule decides which of P, Pw and Pz are
 * accepted or required. Errors go through the reporting path that ErrorRecorder captures:
 * undeclared tokens are skipped with a warning, while bad counts or missing values refuse a
 * record. Records can then be found, taken out, cloned and counted in the global vvDataStats.
 */
#include "frontend/primvars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/string_table.h"
#include "support/error_recorder.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;

namespace {

class PrimvarsTest : public ::testing::Test {
  protected:
    // Standard tokens such as P, Cs and st are declared before each test, since undeclared tokens
    // are skipped.
    void SetUp() override { declareStandardTokens(); }
    void TearDown() override { list.clear(); }

    // The token count is taken from tokens, so tokens and values must have the same length.
    int parse(int vertices, int varying, int uniform, int rule, std::vector<RtToken> tokens,
              std::vector<RtPointer> values) {
        return parseVertexVariables(list, vertices, varying, uniform, rule,
                                    static_cast<RtInt>(tokens.size()), tokens.data(),
                                    values.data());
    }

    VVDataList list;
    ErrorRecorder errors;
    // P holds four xyz points, Cs four colours and st four s,t pairs; Pw is 16 zeros, enough for
    // four homogeneous points and so for any value read here with four items.
    float P[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    float Pw[16] = {};
    float Cs[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    float st[8] = {0, 0, 1, 0, 1, 1, 0, 1};
};

TEST_F(PrimvarsTest, RecordsAreInReverseOrderWithWordCountsByClass) {
    // Each record is pushed on the head, so the list runs st, Cs, P.
    EXPECT_EQ(parse(4, 4, 1, POSITION_P, {"P", "Cs", "st"}, {P, Cs, st}), 0);
    ASSERT_EQ(list.size(), 3);
    const VVData* r = list.head;
    EXPECT_STREQ(r->name, "st");
    // st is varying with two floats each: 4 × 2 × 4 bytes = 32.
    EXPECT_EQ(r->byteCount, 32);
    EXPECT_EQ(r->arrayLength, 2);
    r = r->next;
    EXPECT_STREQ(r->name, "Cs");
    // Cs and P both take 4 × 3 × 4 bytes = 48.
    EXPECT_EQ(r->byteCount, 48);
    EXPECT_EQ(r->type, 3);
    EXPECT_EQ(r->storageClass, 3);
    r = r->next;
    EXPECT_STREQ(r->name, "P");
    EXPECT_EQ(r->byteCount, 48);
    EXPECT_EQ(r->storageClass, 4);
    // Index 3 is the x of the second point.
    EXPECT_EQ(static_cast<float*>(r->data)[3], 1.0f);
    EXPECT_NE(r->data, static_cast<void*>(P));  // a private copy
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(PrimvarsTest, ConstantAndUniformCounts) {
    float width = 0.5f;
    float Ka[3] = {0.1f, 0.2f, 0.3f};  // uniform float: one per uniform item
    // constantwidth takes one value whatever the counts, 4 bytes; Ka as uniform takes 3 uniform
    // items × 4 bytes = 12, so the vertex count 100 and varying count 50 play no part.
    EXPECT_EQ(parse(100, 50, 3, POSITION_NONE, {"constantwidth", "Ka"}, {&width, Ka}), 0);
    EXPECT_EQ(list.findRecord(internString("constantwidth"))->byteCount, 4);
    EXPECT_EQ(list.findRecord(internString("Ka"))->byteCount, 12);
}

TEST_F(PrimvarsTest, PositionRules) {
    const struct {
        const char* name;
        int rule;
        std::vector<RtToken> tokens;
        int result;
        std::vector<std::string> messages;
    } CASES[] = {
        {"PAccepted", POSITION_P, {"P"}, 0, {}},
        {"PRefusedByQuadric", POSITION_NONE, {"P"}, 1, {"\"P\" not accepted"}},
        {"PwRefusedThenMissing",
         POSITION_P,
         {"Pw"},
         1,
         {"\"Pw\" not accepted", "\"P\" parameter needed."}},
        {"PwAccepted", POSITION_ANY, {"Pw"}, 0, {}},
        {"NothingForPatch", POSITION_ANY, {"Cs"}, 1, {"P/Pw/Pz parameter needed."}},
        {"NothingForPolygon", POSITION_P, {"Cs"}, 1, {"\"P\" parameter needed."}},
        {"NothingNeeded", POSITION_NONE, {"Cs"}, 0, {}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        errors.clear();
        list.clear();
        // Every token gets the zero-filled Pw buffer, big enough for whichever token is read.
        std::vector<RtPointer> values(c.tokens.size(), Pw);
        // Any error gives result 1; a Pw refused under POSITION_P is reported first, then the
        // missing P.
        EXPECT_EQ(parse(4, 4, 1, c.rule, c.tokens, values), c.result);
        ASSERT_EQ(errors.count(), c.messages.size()) << errors.summary();
        for (size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(errors.errors()[i].message, c.messages[i]);
        }
    }
}

TEST_F(PrimvarsTest, UndeclaredTokenIsSkippedWithWarning) {
    // An undeclared token is only a warning: it is skipped, the call still returns 0 and P is
    // recorded.
    EXPECT_EQ(parse(4, 4, 1, POSITION_P, {"P", "nosuchtoken"}, {P, Cs}), 0);
    EXPECT_EQ(list.size(), 1);
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.errors()[0].code, RIE_BADTOKEN);
    EXPECT_EQ(errors.errors()[0].severity, RIE_WARNING);
    EXPECT_EQ(errors.errors()[0].message, "Token nosuchtoken not declared");
}

TEST_F(PrimvarsTest, InlineDeclarationNamesTheRecordByItsBareToken) {
    float kd = 0.7f;
    // The type prefix declares the token inline; the record is named by the interned bare name
    // "Kd2", so a pointer comparison finds it.
    EXPECT_EQ(parse(4, 4, 1, POSITION_NONE, {"float Kd2"}, {&kd}), 0);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.head->name, internString("Kd2"));
    EXPECT_EQ(*static_cast<float*>(list.find(internString("Kd2"))), 0.7f);
}

TEST_F(PrimvarsTest, TakeHandsOverTheDataOnce) {
    parse(4, 4, 1, POSITION_P, {"P", "Cs"}, {P, Cs});
    // take unlinks the record and hands its data to the caller, who frees it with freeVVDataBlock;
    // a second take finds nothing.
    void* data = list.take(internString("P"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<float*>(data)[6], 1.0f);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.take(internString("P")), nullptr);
    freeVVDataBlock(data);
}

TEST_F(PrimvarsTest, StringValuesAreInterned) {
    // "label" must be declared, as a uniform string, before it is used.
    RiDeclare("label", "uniform string");
    std::string text = "tag";
    RtString value[] = {text.c_str()};
    parse(4, 4, 1, POSITION_NONE, {"label"}, {value});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.head->wordCount(), 1);
    // The stored pointer equals internString("tag"), not text's buffer, so the record does not
    // point into text.
    EXPECT_EQ(static_cast<RtToken*>(list.head->data)[0], internString("tag"));
}

TEST_F(PrimvarsTest, CloneCopiesTheData) {
    parse(4, 4, 1, POSITION_P, {"P"}, {P});
    // The clone has its own data block holding the same bytes.
    VVData* copy = list.head->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, list.head->name);
    EXPECT_EQ(copy->byteCount, 48);
    EXPECT_NE(copy->data, list.head->data);
    EXPECT_EQ(static_cast<float*>(copy->data)[3], 1.0f);
    VVDataList other;
    other.push(copy);
}

TEST_F(PrimvarsTest, StatisticsFollowRecordsAndBytes) {
    const VVDataStats before = vvDataStats;
    parse(4, 4, 1, POSITION_P, {"P", "Cs"}, {P, Cs});
    // Two records of 48 bytes give 96 outstanding bytes; clearing the list returns both counts to
    // their earlier values.
    EXPECT_EQ(vvDataStats.recordsRequested - before.recordsRequested, 2);
    EXPECT_EQ(vvDataStats.recordsOutstanding - before.recordsOutstanding, 2);
    EXPECT_EQ(vvDataStats.bytesOutstanding - before.bytesOutstanding, 96);
    list.clear();
    EXPECT_EQ(vvDataStats.recordsOutstanding, before.recordsOutstanding);
    EXPECT_EQ(vvDataStats.bytesOutstanding, before.bytesOutstanding);
}

TEST_F(PrimvarsTest, PrintedStatistics) {
    char* text = nullptr;
    size_t size = 0;
    // open_memstream writes into a buffer it allocates; text and size are valid only after fclose,
    // and the buffer is released with free.
    FILE* stream = open_memstream(&text, &size);
    printVVDataStats(stream);
    std::fclose(stream);
    const std::string out(text, size);
    std::free(text);
    // rfind from position 0 checks that the output starts with the header.
    EXPECT_EQ(out.rfind("Vertex vector stats:\n    VVData entries: ", 0), 0u) << out;
    EXPECT_NE(out.find(" outstanding,  "), std::string::npos) << out;
}

// Bad counts from a caller never turn into a huge or negative copy.
TEST_F(PrimvarsTest, BadCountsAreReported) {
    // A negative vertex count reports RIE_RANGE, returns 1 and records nothing.
    EXPECT_EQ(parse(-4, 4, 1, POSITION_P, {"P"}, {P}), 1);
    EXPECT_TRUE(errors.has(RIE_RANGE, "Bad value count for \"P\"")) << errors.summary();
    EXPECT_EQ(list.size(), 0);

    errors.clear();
    // 1 << 30 points × 3 floats × 4 bytes is about 12.9 billion bytes, beyond a 32-bit size, and
    // is refused the same way.
    EXPECT_EQ(parse(1 << 30, 4, 1, POSITION_P, {"P"}, {P}), 1);
    EXPECT_TRUE(errors.has(RIE_RANGE, "Bad value count for \"P\"")) << errors.summary();

    errors.clear();
    // A null value skips only that token, with RIE_MISSINGDATA; the call still returns 0 and P is
    // kept.
    EXPECT_EQ(parse(4, 4, 1, POSITION_P, {"P", "Cs"}, {P, nullptr}), 0);
    EXPECT_TRUE(errors.has(RIE_MISSINGDATA, "Missing values for \"Cs\"")) << errors.summary();
    EXPECT_EQ(list.size(), 1);
}

// Lists of any length are taken whole.
TEST_F(PrimvarsTest, LongListsHaveNoFixedLimit) {
    // The 600 repeats of Cs each become their own record, with P making 601.
    std::vector<RtToken> tokens(600, "Cs");
    std::vector<RtPointer> values(600, Cs);
    tokens.push_back("P");
    values.push_back(P);
    EXPECT_EQ(parse(4, 4, 1, POSITION_P, tokens, values), 0);
    EXPECT_EQ(list.size(), 601);
}

}  // namespace
