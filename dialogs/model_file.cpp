/*
 * Reads the opening of a model file: a start text with a version, a comment chunk, then
 * type-length chunks until the first layer chunk or end of file, collecting the settings text, a
 * CRC-checked summary and the preview body. readBytes is the single read path, so the running CRC
 * in ChunkHeader covers every byte read while crcOn is set. readChunkHeader resets the header for
 * each chunk but keeps fileSize. The low-level routines return negative codes;
 * readModelFileSummary turns failures into CMoravException and maps them to its own results.
 */
#include "model_file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "app.h"
#include "dialog_support.h"

namespace pavo::dialogs {
namespace {

// Counts null or illegal arguments; read back by modelFileReportCount.
long g_reports = 0;
bool g_warningShown = false;
ModelFileWarningSink g_warningSink = nullptr;

int report() {
    ++g_reports;
    return kIllegalInput;
}

void showWarning(const std::string& text) {
    // All warnings share one slot: only the first in the life of the library is shown.
    if (g_warningShown)
        return;
    g_warningShown = true;
    if (g_warningSink) {
        g_warningSink(text);
        return;
    }
    // Without an application no box is shown, but the warning still counts as shown.
    if (!ensureApplication())
        return;
    // Captioned by the dialog whose preview read the file; without a parent the box is
    // application modal.
    messageBox(nullptr, QString::fromStdString(text), QString(), QMessageBox::Warning);
}

const char* const kCorrupted =
    "This model file has a damaged section. Some objects may be missing from the model.\n\n"
    "Please send the file, with a note on how it was made, to the Pavonis maintainers.";
const char* const kMinor =
    "This model file has a small irregularity, which is usually nothing to worry about.\n\n"
    "Please send the file, with a note on how it was made, to the Pavonis maintainers.";

// Built at compile time, MSB first with polynomial 0x1021: entry i is i in the high byte run
// through eight shift-and-xor steps.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1);
        t[i] = r;
    }
    return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

// An unknown size means no limit; if ftell fails nothing counts as left, so length checks against
// it fail.
int64_t bytesLeft(const ChunkHeader* h) {
    if (h->fileSize < 0)
        return INT64_MAX;
    long at = std::ftell(h->file);
    return at < 0 ? 0 : h->fileSize - at;
}

// Little-endian 32-bit read; a failed read throws code 4, named unexpected_value.
int32_t readInt(ChunkHeader* h) {
    uint8_t b[4];
    if (readBytes(4, b, h) != 0)
        throw CMoravException(4);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 |
                                static_cast<uint32_t>(b[3]) << 24);
}

// Same decoding as readInt, but returns readBytes' code instead of throwing.
int readIntChecked(ChunkHeader* h, int32_t* out) {
    uint8_t b[4];
    int rc = readBytes(4, b, h);
    if (rc != 0)
        return rc;
    *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 |
                                static_cast<uint32_t>(b[3]) << 24);
    return 0;
}

}  // namespace

// Codes 0..7 index the name table; any other code gets the fixed fallback text.
const char* CMoravException::name() const {
    static const char* const names[] = {"unable_to_write",         "unable_to_read",
                                        "unable_to_seek",          "unexpected_end_of_file",
                                        "unexpected_value",        "not_supported",
                                        "illegal_input",           "out_of_memory"};
    return code_ >= 0 && code_ < 8 ? names[code_] : "unknow exception";
}

// The high byte picks the table entry and the new byte enters unshifted at the low end, so feeding
// the two stored check bytes through as well leaves 0 when the data matches.
uint16_t crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(kCrcTable[crc >> 8] ^ ((crc << 8) & 0xFFFF) ^ byte);
}

// Bad arguments are counted by report; a count of zero or less reads nothing and succeeds. A short
// 4-byte read at end of file gives kEndOfFile, which is how a missing next chunk header ends the
// chunk loop; other short reads give kReadError.
int readBytes(int count, void* buffer, ChunkHeader* header) {
    if (!header)
        return report();
    if (!header->file)
        return report();
    if (count <= 0)
        return 0;
    if (!buffer)
        return report();
    size_t got = std::fread(buffer, 1, static_cast<size_t>(count), header->file);
    if (got != static_cast<size_t>(count))
        return (count == 4 && std::feof(header->file)) ? kEndOfFile : kReadError;
    if (header->crcOn) {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        for (int i = 0; i < count; ++i)
            header->crc = crc16Update(header->crc, p[i]);
    }
    return 0;
}

// fileSize is saved so that clearing type, length and CRC state does not lose it.
int readChunkHeader(ChunkHeader* header, std::FILE* file) {
    if (!header)
        return report();
    if (!file)
        return report();
    const int64_t size = header->fileSize;
    *header = ChunkHeader{};
    header->file = file;
    header->fileSize = size;
    int rc = readIntChecked(header, &header->type);
    if (rc == 0)
        rc = readIntChecked(header, &header->length);
    if (rc != 0)
        return rc;
    // With bit 31 set the length field is a value and may be anything. Otherwise a negative length
    // warns of damage, and a zero length warns of an irregularity unless the type is 1 or
    // 0x0002FFFF.
    if (!(static_cast<uint32_t>(header->type) & 0x80000000u)) {
        if (header->length < 0)
            showWarning(kCorrupted);
        else if (header->length == 0 && header->type != 1 && header->type != 0x0002FFFF)
            showWarning(kMinor);
    }
    return 0;
}

// Value chunks have no body to skip. A body length below 1 returns kIllegalInput without being
// counted.
int skipChunk(ChunkHeader* header) {
    if (!header || !header->file)
        return report();
    if (static_cast<uint32_t>(header->type) & 0x80000000u)
        return 0;
    if (header->length < 1)
        return kIllegalInput;
    return std::fseek(header->file, header->length, SEEK_CUR) == 0 ? 0 : kSeekError;
}

// Expects a 24-character literal prefix and an 8-character version field that must parse to
// 1..INT32_MAX, then a comment chunk whose body is skipped.
int readFileStart(int* version, ChunkHeader* header) {
    if (!version || !header || !header->file)
        return report();
    // The 33rd zero byte ends the version field for strtol.
    char start[33] = {};
    int rc = readBytes(32, start, header);
    if (rc != 0)
        return rc;
    if (std::memcmp(start, "Morav Model File Format ", 24) != 0)
        return kBadValue;
    // "%d" on the 8-character field: blanks, an optional sign, digits.
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(start + 24, &end, 10);
    if (end == start + 24 || errno != 0 || v <= 0 || v > INT32_MAX)
        return kBadValue;
    *version = static_cast<int>(v);
    rc = readChunkHeader(header, header->file);
    if (rc != 0)
        return rc;
    if (header->type != kCommentChunk || header->length < 0)
        return kBadValue;
    if (header->length > 0 && std::fseek(header->file, header->length, SEEK_CUR) != 0)
        return kSeekError;
    return 0;
}

// Returns 1, not an error code, for another chunk type. Layout with running minimum lengths: int
// n, n text bytes, nine ints (n+40), int m (n+44), m text bytes, nine ints and one int (n+m+84),
// then two check bytes. Example: n=10, m=5 needs a length of at least 99.
int readSummaryChunk(ChunkHeader* header, ModelFileSummary* summary) {
    if (!header)
        return report();
    if (!summary)
        return report();
    if (header->type != kSummaryChunk)
        return 1;
    // Seed 1 covers the whole body; the guard below switches CRC off on every return path.
    header->crcOn = 1;
    header->crc = 1;
    struct CrcOff {
        ChunkHeader* h;
        ~CrcOff() { h->crcOn = 0; }
    } off{header};
    const int64_t len = header->length;
    int32_t n = 0, m = 0, dropped = 0;
    int rc = readIntChecked(header, &n);
    if (rc != 0)
        return rc;
    if (len < int64_t(n) + 4)
        return kChunkShort;
    if (n < 0 || n > 255)
        return kBadValue;
    if ((rc = readBytes(n, summary->firstText, header)) != 0)
        return rc;
    summary->firstText[n] = '\0';
    if (len < int64_t(n) + 40)
        return kChunkShort;
    for (int i = 0; i < 8; ++i)
        if ((rc = readIntChecked(header, &summary->firstGroup[i])) != 0)
            return rc;
    // The ninth int of each group is read so the CRC covers it, then dropped; its slot is set to
    // 0.
    if ((rc = readIntChecked(header, &dropped)) != 0)
        return rc;
    summary->firstGroup[8] = 0;
    if ((rc = readIntChecked(header, &m)) != 0)
        return rc;
    if (m < 0 || m > 255)
        return kBadValue;
    if (len < int64_t(n) + m + 44)
        return kChunkShort;
    if ((rc = readBytes(m, summary->secondText, header)) != 0)
        return rc;
    summary->secondText[m] = '\0';
    if (len < int64_t(n) + m + 84)
        return kChunkShort;
    for (int i = 0; i < 8; ++i)
        if ((rc = readIntChecked(header, &summary->secondGroup[i])) != 0)
            return rc;
    if ((rc = readIntChecked(header, &dropped)) != 0)
        return rc;
    summary->secondGroup[8] = 0;
    if ((rc = readIntChecked(header, &summary->last)) != 0)
        return rc;
    uint8_t check[2];
    if ((rc = readBytes(2, check, header)) != 0)
        return rc;
    return header->crc == 0 ? 0 : kCrcMismatch;
}

// The unique_ptr closes the file on every return, including those after a caught exception.
int readModelFileSummary(const std::string& path, std::string* text, ModelFileSummary* summary,
                         const PreviewCallback& preview) {
    std::FILE* raw = std::fopen(path.c_str(), "rb");
    if (!raw)
        return -1;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(raw, &std::fclose);
    ChunkHeader header;
    header.file = raw;
    struct stat st{};
    // Pipes and devices keep fileSize -1, which lifts the limits bytesLeft applies.
    if (::fstat(fileno(raw), &st) == 0 && S_ISREG(st.st_mode))
        header.fileSize = st.st_size;
    int version = 0;
    if (readFileStart(&version, &header) != 0)
        return -3;

    int bits = 0;
    try {
        for (;;) {
            int rc = readChunkHeader(&header, raw);
            // End of file at a chunk boundary ends the scan normally; any other header failure
            // becomes an exception.
            if (rc == kEndOfFile)
                break;
            if (rc != 0)
                throw CMoravException(4);
            // Chunks after the first layer chunk are never read.
            if (header.type == kFirstLayerChunk) {
                skipChunk(&header);
                break;
            }
            if (header.type == kSettingsChunk) {
                // An int32, 16 bytes, the text length and the text: all within the chunk.
                if (header.length < 24)
                    throw CMoravException(4);
                readInt(&header);
                uint8_t skipped[16];
                if (readBytes(16, skipped, &header) != 0)
                    throw CMoravException(4);
                const int32_t t = readInt(&header);
                if (t < 0 || t > header.length - 24 || t > bytesLeft(&header))
                    throw CMoravException(4);
                std::string settings;
                try {
                    settings.resize(static_cast<size_t>(t));
                } catch (const std::bad_alloc&) {
                    throw CMoravException(7);
                }
                if (readBytes(t, settings.data(), &header) != 0)
                    throw CMoravException(4);
                if (text)
                    *text = std::move(settings);
                bits |= 1;
            } else if (header.type == kSummaryChunk) {
                if (!summary || readSummaryChunk(&header, summary) != 0)
                    throw CMoravException(4);
                bits |= 2;
            } else if (header.type == kPreviewChunk) {
                const bool fits = header.length > 0 && header.length <= kMaxPreviewBytes &&
                                  header.length <= bytesLeft(&header);
                const long body = std::ftell(raw);
                int used = 0;
                if (preview && fits)
                    used = preview(raw, header.length);
                // The callback may have read part of a body it did not claim, so the body start is
                // restored before the whole body is skipped.
                if (!used) {
                    if (body >= 0)
                        std::fseek(raw, body, SEEK_SET);
                    skipChunk(&header);
                }
                bits |= 4;
            } else {
                skipChunk(&header);  // a failed seek shows at the next read
            }
            // Stops as soon as settings, summary and preview have all been met.
            if ((bits & 1) && bits == 7)
                return 7;
        }
    } catch (const CMoravException& e) {
        if (text)
            *text = e.name();
        return -2;
    } catch (...) {
        if (text)
            *text = "unknow exception";
        return -2;
    }
    // Reached at end of file or after the first layer chunk; returns the bits collected, possibly
    // 0.
    return bits;
}

long modelFileReportCount() { return g_reports; }
void setModelFileWarningSink(ModelFileWarningSink sink) { g_warningSink = sink; }
void resetModelFileWarnings() { g_warningShown = false; }

}  // namespace pavo::dialogs
