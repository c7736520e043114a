// The model-file reader on small crafted files: the start text, the chunk walk and its result
// bits, the summary's CRC and lengths, and files cut or lying about their lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model_file.h"
#include "dialogs/mvm_bytes_util.h"
#include "support/pictures.h"
#include "support/text_files.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::mvmbytes;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

// Everything one read produces: the return code, the text the reader fills, the summary, and the
// lengths the preview callback received in call order.
struct Outcome {
    int result;
    std::string text;
    ModelFileSummary summary;
    std::vector<int32_t> previewLengths;
};

// Writes the bytes to a scratch file and reads it back. The callback logs each preview length and
// consumes the body only when `previewAnswer` is non-zero, then returns that answer to the reader.
Outcome readFile(const Bytes& bytes, int previewAnswer = 0) {
    ScratchDir dir;
    const std::string path = dir.file("m.mvm");
    writeTextFile(path, bytes);
    Outcome run{};
    // Zeroes the summary so that fields the reader never writes compare as 0 below.
    std::memset(&run.summary, 0, sizeof run.summary);
    run.result = readModelFileSummary(path, &run.text, &run.summary,
                                      [&](std::FILE* f, int32_t length) {
                                          run.previewLengths.push_back(length);
                                          // The buffer is sized from the length the reader passes
                                          // in, which the file-length test keeps from being huge.
                                          std::vector<char> body(static_cast<size_t>(length));
                                          if (previewAnswer) {
                                              EXPECT_EQ(std::fread(body.data(), 1, body.size(), f),
                                                        body.size());
                                          }
                                          return previewAnswer;
                                      });
    return run;
}

// The sink is registered as a plain function address, which can hold no captures, so the collected
// texts live in a global.
std::vector<std::string> g_warnings;
void collectWarning(const std::string& text) { g_warnings.push_back(text); }

class ModelFile : public ::testing::Test {
protected:
    // The warning state is reset after the sink is installed, so a warning already passed on by an
    // earlier test cannot suppress one here.
    void SetUp() override {
        g_warnings.clear();
        setModelFileWarningSink(&collectWarning);
        resetModelFileWarnings();
    }
    // Unregistering keeps later tests from writing into g_warnings.
    void TearDown() override { setModelFileWarningSink(nullptr); }
};

// The version field is an 8-character number: positive values pass, while 0, negatives and
// non-digits give -3. The magic text must match exactly, including case and the space before the
// version. The word after it must be 1, the comment length must be present and not negative, and
// short or empty files give -3.
TEST_F(ModelFile, StartText) {
    struct Case {
        Bytes bytes;
        int result;
    } cases[] = {
        {start("      12"), 0},
        {start("       1", ""), 0},
        {start("       0"), -3},
        {start("      -4"), -3},
        {start("    abcd"), -3},
        {"morav Model File Format        1" + le32(1) + le32(0), -3},
        {"Morav Model File Format_       1" + le32(1) + le32(0), -3},
        {Bytes("Morav Model File Format        1") + le32(2) + le32(0), -3},
        {Bytes("Morav Model File Format        1") + le32(1) + le32(-1), -3},
        {Bytes("Morav Model File Format        1") + le32(1), -3},
        {Bytes("Morav Model"), -3},
        {Bytes(), -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(readFile(c.bytes).result, c.result);
    }
    // A path that cannot be opened gives -1, distinct from the -3 of a bad start text.
    EXPECT_EQ(readModelFileSummary("/nonexistent/m.mvm", nullptr, nullptr, nullptr), -1);
}

// The results here read as bits: 1 for the settings chunk, 2 for the summary and 4 for a preview
// passed to the callback. So 6 means summary plus preview, and 7 all three.
TEST_F(ModelFile, ResultBitsOfTheChunkWalk) {
    const Bytes summary = chunk(kSummaryChunk, summaryBody("Hull", "Deck"));
    const Bytes preview = chunk(kPreviewChunk, Bytes(40, 'p'));
    const Bytes settings = chunk(kSettingsChunk, settingsBody("units=mm"));
    // A chunk of an unknown type is skipped by its length.
    const Bytes other = chunk(0x02000099, "zzzz");
    const Bytes layer = chunk(kFirstLayerChunk, "LLLL");

    Outcome r = readFile(start() + other + summary + preview + layer + settings);
    EXPECT_EQ(r.result, 6);  // the settings chunk lies past the first layer
    EXPECT_STREQ(r.summary.firstText, "Hull");
    EXPECT_STREQ(r.summary.secondText, "Deck");
    // The eight words 1..8 written after the first text fill firstGroup[0..7]. The 77 that follows
    // is not stored there, so index 8 keeps the memset's zero; the same holds for 11..18 and 88 in
    // the second group.
    EXPECT_EQ(r.summary.firstGroup[0], 1);
    EXPECT_EQ(r.summary.firstGroup[7], 8);
    EXPECT_EQ(r.summary.firstGroup[8], 0);
    EXPECT_EQ(r.summary.secondGroup[7], 18);
    EXPECT_EQ(r.summary.secondGroup[8], 0);
    EXPECT_EQ(r.summary.last, -5);
    EXPECT_EQ(r.previewLengths, std::vector<int32_t>{40});

    // All three: 7 as soon as the third is met, even with a broken chunk after it.
    r = readFile(start() + settings + summary + preview + chunk(kSummaryChunk, "junk"), 1);
    EXPECT_EQ(r.result, 7);
    // The settings text comes back through the text out-parameter.
    EXPECT_EQ(r.text, "units=mm");

    // Settings alone, then the end of the file.
    r = readFile(start() + settings);
    EXPECT_EQ(r.result, 1);
    // A value chunk (bit 31) has no body to skip.
    r = readFile(start() + le32(int32_t(0x80000005u)) + le32(1234) + preview);
    EXPECT_EQ(r.result, 4);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(ModelFile, SummaryFailures) {
    // The spoiled CRC turns into result -2, with the text set to the exception name
    // "unexpected_value".
    Outcome r = readFile(start() + chunk(kSummaryChunk, summaryBody("Hull", "Deck", true)));
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.text, "unexpected_value");

    // A first text of 256 bytes is rejected the same way.
    r = readFile(start() + chunk(kSummaryChunk, summaryBody(Bytes(256, 'a'), "")));
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.text, "unexpected_value");

    // A chunk length shorter than the contents it announces.
    Bytes body = summaryBody("Hull", "Deck");
    // The chunk claims 10 bytes fewer than the summary body it holds.
    r = readFile(start() + le32(kSummaryChunk) + le32(int32_t(body.size() - 10)) + body);
    EXPECT_EQ(r.result, -2);

    // Cut inside the summary.
    r = readFile(start() + chunk(kSummaryChunk, body).substr(0, 30));
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.text, "unexpected_value");
}

TEST_F(ModelFile, LengthsAreCheckedAgainstTheFileAndTheChunk) {
    // A settings text longer than the chunk, and one longer than the file.
    Outcome r = readFile(start() + le32(kSettingsChunk) + le32(24) + le32(9) + Bytes(16, 'x') +
                     le32(1000) + "abc");
    EXPECT_EQ(r.result, -2);
    // Here both the chunk length and the text length are far beyond the file's few bytes.
    r = readFile(start() + le32(kSettingsChunk) + le32(0x7FFFFFF0) + le32(9) + Bytes(16, 'x') +
                 le32(0x7FFFFF00) + "abc");
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.text, "unexpected_value");
    // A preview announcing more bytes than the file holds is skipped, not handed over.
    r = readFile(start() + le32(kPreviewChunk) + le32(1 << 20) + "tiny");
    EXPECT_EQ(r.result, 4);
    EXPECT_TRUE(r.previewLengths.empty());
}

TEST_F(ModelFile, ThrowingCallbackAndWarnings) {
    ScratchDir dir;
    const std::string path = dir.file("m.mvm");
    writeTextFile(path, start() + chunk(kPreviewChunk, Bytes(8, 'p')));
    std::string text;
    // An exception of a non-library type thrown by the callback becomes -2, with the same text as
    // an out-of-range exception name.
    EXPECT_EQ(readModelFileSummary(path, &text, nullptr,
                                   [](std::FILE*, int32_t) -> int { throw 3; }),
              -2);
    EXPECT_EQ(text, "unknow exception");

    // A negative length and an empty chunk warn; only the first warning is passed on.
    Outcome r = readFile(start() + le32(0x02000077) + le32(-8) + chunk(0x02000078, ""));
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find("damaged"), std::string::npos);
    // After a reset, warnings are passed on again, so both warnings of the next read arrive; the
    // second one mentions "irregularity".
    resetModelFileWarnings();
    r = readFile(start() + chunk(0x02000078, "") + chunk(0x0002FFFF, "") + chunk(1, ""));
    ASSERT_EQ(g_warnings.size(), 2u);
    EXPECT_NE(g_warnings[1].find("irregularity"), std::string::npos);
}

TEST(ModelFileNames, ExceptionNames) {
    // Codes 8 and -1 lie outside the named range and share the fallback name.
    EXPECT_STREQ(CMoravException(0).name(), "unable_to_write");
    EXPECT_STREQ(CMoravException(4).name(), "unexpected_value");
    EXPECT_STREQ(CMoravException(7).name(), "out_of_memory");
    EXPECT_STREQ(CMoravException(8).name(), "unknow exception");
    EXPECT_STREQ(CMoravException(-1).name(), "unknow exception");
}

TEST(ModelFileNames, IllegalInputIsCounted) {
    const long before = modelFileReportCount();
    // Each null argument returns kIllegalInput and adds one to the report count, so two bad calls
    // raise it by exactly 2.
    EXPECT_EQ(readSummaryChunk(nullptr, nullptr), kIllegalInput);
    EXPECT_EQ(skipChunk(nullptr), kIllegalInput);
    EXPECT_EQ(modelFileReportCount(), before + 2);
    ChunkHeader h;
    h.type = kPreviewChunk;
    // A header with a null summary is illegal input too.
    EXPECT_EQ(readSummaryChunk(&h, nullptr), kIllegalInput);
    ModelFileSummary s{};
    // With valid pointers but a header of another type, the call returns 1 and reads nothing.
    EXPECT_EQ(readSummaryChunk(&h, &s), 1);  // another chunk type
}

}  // namespace
