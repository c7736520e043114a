// Reader of the start of a ".mvm" model file: the start text, the chunks up to the first layer,
// the settings text, the file summary (CRC-16 checked) and the preview image, which goes to a
// call-back. Reading only; one caller at a time (warnings are shown in message boxes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace pavo::dialogs {

struct ModelFileSummary {
    char firstText[256];
    char secondText[256];
    int32_t firstGroup[9];  // eight read, the ninth 0
    int32_t secondGroup[9];
    int32_t last;
};
static_assert(sizeof(ModelFileSummary) == 588);

struct ChunkHeader {
    int32_t type = 0;
    int32_t length = 0;  // or the value, when bit 31 of the type is set
    long position = 0;   // not used when reading
    std::FILE* file = nullptr;
    int crcOn = 0;
    uint16_t crc = 0;
    int64_t fileSize = -1;  // bytes in the file, for checking lengths against what is left
};

// Chunk routine results.
enum : int {
    kChunkShort = -32101,
    kIllegalInput = -32102,
    kOutOfMemory = -32103,
    kCrcMismatch = -32110,
    kReadError = -32133,
    kSeekError = -32134,
    kEndOfFile = -32136,
    kBadValue = -32137,
};

enum : int32_t {
    kCommentChunk = 1,
    kSettingsChunk = 0x0200000F,
    kSummaryChunk = 0x02000013,
    kPreviewChunk = 0x02000014,
    kFirstLayerChunk = 0x00400010,
};

// Largest preview body handed to the call-back; a bigger one is skipped.
constexpr int32_t kMaxPreviewBytes = 64 << 20;

class CMoravException {
public:
    explicit CMoravException(int code) : code_(code) {}
    int code() const { return code_; }
    const char* name() const;

private:
    int code_;
};

// Called with the file positioned at the preview body and the body length; non-zero when it
// consumed the body.
using PreviewCallback = std::function<int(std::FILE* file, int32_t length)>;

// -1 cannot open, -3 not a model file, -2 read failure (text gets the exception's name), else
// bits: 1 settings text read (into text), 2 summary read, 4 preview met.
int readModelFileSummary(const std::string& path, std::string* text, ModelFileSummary* summary,
                         const PreviewCallback& preview);

uint16_t crc16Update(uint16_t crc, uint8_t byte);
int readBytes(int count, void* buffer, ChunkHeader* header);
int readChunkHeader(ChunkHeader* header, std::FILE* file);
int skipChunk(ChunkHeader* header);
int readFileStart(int* version, ChunkHeader* header);
int readSummaryChunk(ChunkHeader* header, ModelFileSummary* summary);

// Illegal-input and out-of-memory reports are only counted.
long modelFileReportCount();
// Where the two warnings go; by default a warning message box. Only the first warning in the
// life of the library is passed on.
using ModelFileWarningSink = void (*)(const std::string& text);
void setModelFileWarningSink(ModelFileWarningSink sink);
// Lets the next warning through again (tests).
void resetModelFileWarnings();

}  // namespace pavo::dialogs
