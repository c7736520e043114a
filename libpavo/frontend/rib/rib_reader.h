#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "frontend/ri.h"
#include "frontend/rib/grow_array.h"

namespace pavo::frontend {

// Token kinds returned by RibReader::getToken; any other value is the code of a one-character
// token.
enum : int {
    TOKEN_STRING = 34,
    TOKEN_COMMENT = 35,
    TOKEN_NUMBER = 49,
    TOKEN_NAME = 65,
    TOKEN_OPEN = 91,
    TOKEN_CLOSE = 93,
    TOKEN_FLOAT = 102,
    TOKEN_END = 255,
};

// Longest token text kept; longer tokens are cut with a warning (the rest is read and dropped).
constexpr size_t MAX_TOKEN_LENGTH = 1 << 20;
// Pairs of one parameter list or primitive-variable list; further pairs stay in the stream.
constexpr int MAX_PARAMETER_PAIRS = 254;
// Archives opened from archives (ReadArchive, DelayedReadArchive) nest at most this deep.
constexpr int MAX_ARCHIVE_DEPTH = 32;
// Archives read in one frame at most (archives reading each other several times multiply).
constexpr long MAX_ARCHIVE_READS_PER_FRAME = 1000000;
// Archives refused for their depth in one frame before the frame reads no more archives.
constexpr long MAX_ARCHIVE_DEPTH_REFUSALS_PER_FRAME = 1000;

// The process-wide parse buffers the argument readers fill; their contents are meaningful only
// while one request is read.
struct ParseBuffers {
    GrowArray<RtFloat> floats{16384};
    GrowArray<RtString> strings{64};
    GrowArray<RtInt> ints{128};
};
ParseBuffers& parseBuffers();
// The separate buffers of a geometry request's own arrays.
ParseBuffers& geometryBuffers();

// Token and value arrays of one parameter list (always terminated by a null entry).
struct ParameterList {
    int count = 0;
    bool failed = false;  // a value array was not read in full (cut short, unclosed)
    RtToken tokens[MAX_PARAMETER_PAIRS + 2] = {};
    RtPointer values[MAX_PARAMETER_PAIRS + 2] = {};
    RtInt counts[MAX_PARAMETER_PAIRS + 2] = {};
};

// The state of one open RIB stream: the lexer, the argument readers and the read loop.
// One reader per stream, so binary definitions of one stream are not seen by another.
class RibReader {
  public:
    // Reads a gzip (or plain) stream; the reader closes it.
    RibReader(void* gzStream, std::string name);
    // Reads bytes held in memory (tests, benchmarks); the bytes must outlive the reader.
    RibReader(std::string_view bytes, std::string name);
    ~RibReader();
    RibReader(const RibReader&) = delete;
    RibReader& operator=(const RibReader&) = delete;

    // Reads the first character; call once before the first token.
    void start();

    // ---- lexer ----
    // Next token: returns its kind; the text is in tokenText() (a binary float in tokenFloat()).
    int getToken();
    void ungetToken();  // pushes back the token just read
    const std::string& tokenText() const { return text_; }
    float tokenFloat() const { return float_; }
    // Float and integer value of the current number token (ASCII text, binary fixed point or
    // binary float); any other token converts its text leniently.
    float tokenAsFloat() const;
    // Beyond the 32-bit range it saturates; the request reader asks intsInRange before it
    // takes such a number as a count.
    RtInt tokenAsInt() const;
    // False, after a report naming the request and the number, when an integer read since the
    // last call was beyond the 32-bit range; forgets such numbers either way.
    bool intsInRange(const char* request);
    void forgetIntsBeyondRange() { intsBeyondRange_ = 0; }
    int expectString();
    void skipRestOfLine();
    int lineNumber() const { return lineNumber_; }
    int lookaheadLine() const { return lookahead_ == '\n' ? lineNumber_ - 1 : lineNumber_; }
    const std::string& name() const { return name_; }

    // ---- argument readers; true on success ----
    bool readFloat(float* out);
    bool readInt(RtInt* out);
    bool readFloats(int n, RtFloat* out);
    bool readFloatsAt(int n, GrowArray<RtFloat>& buf, size_t offset);
    bool readIntsAt(int n, GrowArray<RtInt>& buf, size_t offset);
    bool readStringsAt(int n, GrowArray<RtString>& buf, size_t offset);
    bool readIntArray(size_t* count, GrowArray<RtInt>& buf, size_t offset);
    bool readFloatArray(size_t* count, GrowArray<RtFloat>& buf, size_t offset);
    bool readStringArray(size_t* count, GrowArray<RtString>& buf, size_t offset);
    // A quoted string, interned; false after a report when the token is none.
    bool readStringArgument(RtToken* out);
    int readUntypedValue(size_t* floatCount, size_t* stringCount);
    int readParameterList(ParameterList& list);
    // Returns the vertex count implied by "P", "Pz" or "Pw" (4 when none); sets *hasPosition.
    int64_t readPrimitiveVariables(ParameterList& list, bool* hasPosition);
    static bool checkPrimitiveVariables(const ParameterList& list, int64_t vertexCount,
                                        int64_t varyingCount, int64_t uniformCount);

    // ---- read loop and requests ----
    int readStream();
    void dispatchRequest(const char* name);
    void parseStructureComment(const std::string& keyword);

  private:
    bool refill();
    int nextByte() {
        if (cur_ != end_) {
            return *cur_++;
        }
        return refill() ? *cur_++ : 255;
    }
    int advance() {
        int c = lookahead_;
        int b = nextByte();
        lookahead_ = b;
        if (b == '\n') {
            ++lineNumber_;
        }
        return c;
    }
    void syncLine() const;
    int nextToken();
    int skipWhitespace();
    void appendText(int c);
    int readBinaryToken();
    void readNameText();
    void readNumberText();
    void readStringText();
    void readPayload(uint64_t n);
    uint64_t readUnsigned(int bytes);
    bool readDefinedText();
    void formValuePointers(ParameterList& list, const int* bufferOf, const size_t* offsetOf);

    void* gz_ = nullptr;
    const unsigned char* cur_ = nullptr;
    const unsigned char* end_ = nullptr;
    unsigned char* buffer_ = nullptr;
    bool atEnd_ = false;
    int lookahead_ = 255;
    int lineNumber_ = 1;
    std::string name_;

    std::string text_;
    float float_ = 0.0f;
    bool hasValue_ = false;  // binary fixed-point number with its exact value in value_
    double value_ = 0.0;
    int kind_ = TOKEN_END;
    bool pushed_ = false;
    bool cutReported_ = false;
    mutable int intsBeyondRange_ = 0;  // integers saturated by tokenAsInt
    mutable std::string beyondRangeText_;
    bool defining_ = false;

    uint64_t arrayRemaining_ = 0;
    const char* definedRequests_[256] = {};
    std::unordered_map<uint32_t, const char*> definedStrings_;
    int frameIndex_ = -1;
    int requestLine_ = 0;  // where the request being read started
};

// Lenient decimal conversions (leading white space, sign, digits; 0 without digits).
float lenientFloat(const char* text);
RtInt lenientInt(const char* text);
// The same without the 32-bit clamp (digits beyond 2^40 are dropped).
int64_t lenientWideInt(const char* text);

}  // namespace pavo::frontend
