// Tokens of a RIB stream: ASCII text and the binary encoding, which may be mixed freely.
#include "frontend/rib/rib_reader.h"

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/reader.h"

namespace pavo::frontend {

namespace {

// Size of the heap buffer that one gzread fills in refill; 64 KiB.
constexpr size_t STREAM_BUFFER_BYTES = 1 << 16;

// ASCII letters only, with no locale. The int argument lets the 255 end marker pass through and
// count as no letter.
bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Float from decimal text with the common short forms done exactly in float arithmetic (at most
// 7 significant digits and a power of ten within 10: both exact, so one rounding), the rest by
// strtof; the prefix that forms a number is used, 0 when there is none.
float parseFloatText(const char* s) {
    // Leading white space is skipped, as strtof would skip it.
    const char* p = s;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    // start keeps the sign, so every strtof fallback parses exactly the text seen here.
    const char* start = p;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // mantissa holds the significant digits without the point; scale counts digits after the
    // point. "-12.5" gives mantissa 125, scale 1 and negative set.
    uint32_t mantissa = 0;
    int digits = 0;
    int scale = 0;
    bool any = false;
    while (isDigit(*p)) {
        any = true;
        // Leading zeros are not significant. "0.000123" counts 3 digits with scale 6, so it stays
        // on the exact path.
        if (mantissa != 0 || *p != '0') {
            // Seven digits keep mantissa below 10^7, under 2^24, so it converts to float without
            // rounding. An eighth significant digit hands the whole text to strtof.
            if (++digits > 7) {
                return std::strtof(start, nullptr);
            }
        }
        mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) {
            any = true;
            if (mantissa != 0 || *p != '0') {
                if (++digits > 7) {
                    return std::strtof(start, nullptr);
                }
            }
            mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
            ++scale;
            ++p;
        }
    }
    // No digit at all, as in "-", "+" or ".", gives 0.
    if (!any) {
        return 0.0f;
    }
    // Any exponent goes to strtof. The short path handles only plain decimals.
    if (*p == 'e' || *p == 'E') {
        return std::strtof(start, nullptr);
    }
    static const float POWERS[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    // POWERS has entries for scales 0 to 10. "0.00000000001" has scale 11 and falls back.
    if (scale > 10) {
        return std::strtof(start, nullptr);
    }
    // "-12.5": 125 / 10 = 12.5, then negated. "-0" gives negative zero.
    float value = static_cast<float>(mantissa) / POWERS[scale];
    return negative ? -value : value;
}

// NaN becomes 0, anything at or beyond the int limits saturates, and the rest truncates toward
// zero: -3.7 gives -3.
RtInt clampToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return INT_MAX;
    }
    if (v <= -2147483648.0) {
        return INT_MIN;
    }
    return static_cast<RtInt>(v);
}

}  // namespace

float lenientFloat(const char* text) {
    return parseFloatText(text);
}

// Goes through the wide integer, so "3000000000" saturates to INT_MAX instead of wrapping. "12.9"
// gives 12, because digit reading stops at the point.
RtInt lenientInt(const char* text) {
    return clampToInt(static_cast<double>(lenientWideInt(text)));
}

// Accepts white space, one sign and decimal digits, and stops at the first other character. No
// digits gives 0.
int64_t lenientWideInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (isDigit(*p)) {
        // Once v reaches 2^40, further digits are consumed but ignored. The magnitude stays far
        // inside int64 yet above the int range, so clampToInt still saturates.
        if (v < (int64_t{1} << 40)) {
            v = v * 10 + (*p - '0');
        }
        ++p;
    }
    return negative ? -v : v;
}

// The reader owns the gzip stream and the malloc'd buffer; the destructor releases both.
RibReader::RibReader(void* gzStream, std::string name) : gz_(gzStream), name_(std::move(name)) {
    buffer_ = static_cast<unsigned char*>(std::malloc(STREAM_BUFFER_BYTES));
    text_.reserve(256);
}

// Points the cursor at the caller's bytes without copying them, so those bytes must outlive the
// reader.
RibReader::RibReader(std::string_view bytes, std::string name) : name_(std::move(name)) {
    cur_ = reinterpret_cast<const unsigned char*>(bytes.data());
    end_ = cur_ + bytes.size();
    text_.reserve(256);
}

// std::free of a null buffer, as in a memory-backed reader, does nothing.
RibReader::~RibReader() {
    if (gz_ != nullptr) {
        gzclose(static_cast<gzFile>(gz_));
    }
    std::free(buffer_);
}

// Returns true with cur_ and end_ spanning freshly read bytes. With no stream, no buffer, or the
// end already seen, it only marks the end.
bool RibReader::refill() {
    if (gz_ != nullptr && buffer_ != nullptr && !atEnd_) {
        int n = gzread(static_cast<gzFile>(gz_), buffer_, STREAM_BUFFER_BYTES);
        if (n > 0) {
            cur_ = buffer_;
            end_ = buffer_ + n;
            return true;
        }
        // A compressed stream that is cut short or damaged ends the input; say so rather than
        // render whatever came before as if it were the whole scene.
        int code = Z_OK;
        const char* message = gzerror(static_cast<gzFile>(gz_), &code);
        // Z_STREAM_END is the normal finish of a gzip member, so only other codes are reported.
        if (code != Z_OK && code != Z_STREAM_END) {
            reportError(RIE_BADFILE, RIE_ERROR, "RIB input cut short or damaged: %s",
                        message != nullptr ? message : "read error");
        }
    }
    // Every failed refill sets atEnd_, which stops later refills from reading again. Callers tell
    // the real end from a 255 byte by this flag.
    atEnd_ = true;
    return false;
}

// Primes the one-byte lookahead. runStream calls it before readStream, and every token depends on
// the lookahead being loaded. A newline as the very first byte is counted here.
void RibReader::start() {
    lookahead_ = nextByte();
    if (lookahead_ == '\n') {
        ++lineNumber_;
    }
}

// Publishes the line of the lookahead byte as the error location used by reportError.
void RibReader::syncLine() const {
    ribSetLine(lookaheadLine());
}

// Text beyond MAX_TOKEN_LENGTH is dropped, but the caller still consumes the byte. The warning is
// given once per token, since nextToken clears cutReported_.
void RibReader::appendText(int c) {
    if (text_.size() < MAX_TOKEN_LENGTH) {
        text_.push_back(static_cast<char>(c));
    } else if (!cutReported_) {
        cutReported_ = true;
        syncLine();
        reportError(RIE_LIMIT, RIE_WARNING, "Token longer than %d characters cut",
                    static_cast<int>(MAX_TOKEN_LENGTH));
    }
}

// Returns 0 with the lookahead on the first non-blank byte. Returns -1 when skipping brings the
// lookahead to 255, which nextToken takes as the end.
int RibReader::skipWhitespace() {
    for (;;) {
        int c = lookahead_;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return 0;
        }
        if (c == '\n' && parseVerbosity > 1) {
            long n = lineNumber_;
            if ((n % 2000 == 0 && n < 10000) || (n % 10000 == 0 && n < 30000) || n % 50000 == 0) {
                std::fprintf(stderr, "\rRead line [%ld] ", n);
                std::fflush(stderr);
            }
        }
        advance();
        if (lookahead_ == 255) {
            return -1;
        }
    }
}

// Consumes up to and including the newline, stopping at the real end, then syncs so reports name
// the following line.
void RibReader::skipRestOfLine() {
    while (lookahead_ != '\n' && !(lookahead_ == 255 && atEnd_)) {
        advance();
    }
    if (lookahead_ == '\n') {
        advance();
    }
    syncLine();
}

// A pushed-back token comes back without rereading. kind_ and text_ are still those of that token,
// because nextToken did not run.
int RibReader::getToken() {
    if (pushed_) {
        pushed_ = false;
        syncLine();
        return kind_;
    }
    kind_ = nextToken();
    syncLine();
    return kind_;
}

// One token of pushback only: a second ungetToken before getToken still yields the token once.
void RibReader::ungetToken() {
    pushed_ = true;
    // A request name or the end pushed back closes the arguments of the request before it:
    // what that request reports from now on belongs to the line where it started.
    if (kind_ == TOKEN_NAME || kind_ == TOKEN_END) {
        ribSetLine(requestLine_);
    }
}

// Clears the per-token state: the text, the binary value flag and the cut warning.
int RibReader::nextToken() {
    text_.clear();
    hasValue_ = false;
    cutReported_ = false;
    for (;;) {
        // Inside a binary float array, each element is read with no header byte until the count
        // runs out.
        if (arrayRemaining_ != 0) {
            return readBinaryToken();
        }
        if (skipWhitespace() < 0) {
            return TOKEN_END;
        }
        int c = lookahead_;
        if (c == 255) {
            return TOKEN_END;
        }
        if (c == '#') {
            advance();
            // "##" leaves the second '#' as the lookahead; readStream consumes it. A single '#'
            // starts a comment skipped to the line end.
            if (lookahead_ == '#') {
                text_ = "#";
                return TOKEN_COMMENT;
            }
            while (lookahead_ != '\n' && !(lookahead_ == 255 && atEnd_)) {
                advance();
            }
            if (lookahead_ == '\n') {
                advance();
            }
            continue;
        }
        if (isLetter(c)) {
            readNameText();
            return TOKEN_NAME;
        }
        // A sign or a point starts a number, so a lone "-" becomes a number token whose text
        // parses to 0.
        if (isDigit(c) || c == '-' || c == '+' || c == '.') {
            readNumberText();
            return TOKEN_NUMBER;
        }
        if (c == '"') {
            readStringText();
            return TOKEN_STRING;
        }
        // A byte 128 or above that is not the end marker is a binary encoding. A definition
        // returns -1 and the loop reads the token after it.
        if (c >= 128) {
            int kind = readBinaryToken();
            if (kind >= 0) {
                return kind;
            }
            text_.clear();
            continue;
        }
        // Any other character is a token by itself, and its kind is its character code.
        text_.push_back(static_cast<char>(c));
        advance();
        return c;
    }
}

void RibReader::readNameText() {
    while (isLetter(lookahead_) || isDigit(lookahead_) || lookahead_ == '_') {
        appendText(advance());
    }
}

// A '+' is consumed but not kept; a '-' is kept. The exponent stays in the text for strtof.
void RibReader::readNumberText() {
    if (lookahead_ == '-') {
        appendText(advance());
    } else if (lookahead_ == '+') {
        advance();
    }
    while (isDigit(lookahead_)) {
        appendText(advance());
    }
    if (lookahead_ == '.') {
        appendText(advance());
        while (isDigit(lookahead_)) {
            appendText(advance());
        }
    }
    if (lookahead_ == 'e' || lookahead_ == 'E') {
        appendText(advance());
        if (lookahead_ == '-' || lookahead_ == '+') {
            appendText(advance());
        }
        while (isDigit(lookahead_)) {
            appendText(advance());
        }
    }
}

// A quoted string: it may span lines (the line count goes on inside it) and takes the usual
// backslash escapes; a backslash before a line end joins the lines.
void RibReader::readStringText() {
    advance();  // the opening quote
    for (;;) {
        int c = lookahead_;
        if (c == 255 && atEnd_) {
            syncLine();
            reportError(RIE_SYNTAX, RIE_ERROR, "String not terminated at end of input");
            return;
        }
        if (c == '"') {
            advance();
            return;
        }
        if (c != '\\') {
            appendText(advance());
            continue;
        }
        advance();  // the backslash
        int e = lookahead_;
        if (e == 255 && atEnd_) {
            continue;  // reported as unterminated above
        }
        // Up to three octal digits: "\101" gives 65; "\777" gives 511, masked to 255.
        if (e >= '0' && e <= '7') {
            int value = 0;
            for (int i = 0; i < 3 && lookahead_ >= '0' && lookahead_ <= '7'; ++i) {
                value = value * 8 + (advance() - '0');
            }
            appendText(value & 0xFF);
            continue;
        }
        advance();
        switch (e) {
            case 'n': appendText('\n'); break;
            case 't': appendText('\t'); break;
            case 'r': appendText('\r'); break;
            case 'b': appendText('\b'); break;
            case 'f': appendText('\f'); break;
            // A backslash before a newline, or before CR LF, adds nothing and joins the lines.
            case '\n': break;
            case '\r':
                if (lookahead_ == '\n') {
                    advance();
                }
                break;
            default: appendText(e); break;
        }
    }
}

// Reads n payload bytes of a binary string into the text; stops early at the end of input.
void RibReader::readPayload(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) {
        if (lookahead_ == 255 && atEnd_) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Binary RIB string cut short by the end of input");
            return;
        }
        appendText(advance());
    }
}

// Big-endian: bytes 0x01 0x80 give 384.
uint64_t RibReader::readUnsigned(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | static_cast<unsigned>(advance() & 0xFF);
    }
    return v;
}

// The token that a definition names. A definition whose token is itself a definition is refused,
// so that a run of definitions cannot nest the reader deeper and deeper.
bool RibReader::readDefinedText() {
    if (defining_) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Binary RIB definition inside a definition");
        return false;
    }
    // The flag is set only for the nested read, so the next definition after this one is accepted.
    // The defined token's text is left in text_.
    defining_ = true;
    nextToken();
    defining_ = false;
    return true;
}

int RibReader::readBinaryToken() {
    int code;
    // arrayRemaining_ is the length plus one. A header of length 3 yields three floats, then the
    // close on the fourth call. Length 0 closes at once.
    if (arrayRemaining_ != 0) {
        if (--arrayRemaining_ == 0) {
            text_ = "]";
            return TOKEN_CLOSE;
        }
        if (lookahead_ == 255 && atEnd_) {
            arrayRemaining_ = 0;
            reportError(RIE_SYNTAX, RIE_ERROR,
                        "Binary RIB float array cut short by the end of input");
            return TOKEN_END;
        }
        // Elements carry no code of their own; each is read as a four-byte float.
        code = 0244;
    } else {
        code = advance();
    }

    // The low two bits give 1 to 4 bytes; the next two give d, the number of fraction bytes. For
    // 0205: 2 bytes, d = 1; the bytes 0x01 0x80 give 384 / 256 = 1.5.
    if (code >= 0200 && code <= 0217) {
        int bytes = (code & 3) + 1;
        int d = (code - 0200) >> 2;
        uint64_t raw = readUnsigned(bytes);
        int shift = 64 - 8 * bytes;
        // Shifting the value to the top of 64 bits and back sign-extends it: the one byte 0xFF
        // gives -1.
        int64_t v = static_cast<int64_t>(raw << shift) >> shift;  // sign-extend
        value_ = std::ldexp(static_cast<double>(v), -8 * d);
        hasValue_ = true;
        char buf[64];
        // The text holds a %g rendering for messages; value_ keeps the full value for tokenAsFloat
        // and tokenAsInt.
        std::snprintf(buf, sizeof buf, "%g", value_);
        text_ = buf;
        return TOKEN_NUMBER;
    }
    // Codes 0220 to 0237 carry a length of 0 to 15 in the code itself.
    if (code >= 0220 && code <= 0237) {
        readPayload(static_cast<uint64_t>(code - 0220));
        return TOKEN_STRING;
    }
    if (code >= 0240 && code <= 0243) {
        // 0240 to 0243 give a length of 1 to 4 bytes.
        int bytes = code - 0237;
        uint64_t length = readUnsigned(bytes);
        if (bytes == 4 && (length & 0x80000000u) != 0) {
            length = 0;  // a negative length gives an empty string
        }
        readPayload(length);
        return TOKEN_STRING;
    }
    if (code == 0244) {
        // The four bytes are the big-endian bit pattern of an IEEE single.
        uint32_t bits = static_cast<uint32_t>(readUnsigned(4));
        std::memcpy(&float_, &bits, 4);
        text_.clear();
        return TOKEN_FLOAT;
    }
    if (code == 0245) {
        uint64_t bits = readUnsigned(8);
        double d;
        std::memcpy(&d, &bits, 8);
        // An eight-byte double is narrowed to float, as every float token is.
        float_ = static_cast<float>(d);
        text_.clear();
        return TOKEN_FLOAT;
    }
    // An undefined code still gives a name token, with empty text. The error is reported here, and
    // dispatchRequest will not find the empty name.
    if (code == 0246) {
        int requestCode = advance() & 0xFF;
        const char* name = definedRequests_[requestCode];
        if (name == nullptr) {
            text_.clear();
            reportError(RIE_SYNTAX, RIE_ERROR, "Binary RIB protocol botch: request not recognized");
        } else {
            text_ = name;
        }
        return TOKEN_NAME;
    }
    // An array header whose length takes 1 to 4 bytes (code minus 0307).
    if (code >= 0310 && code <= 0313) {
        uint64_t length = readUnsigned(code - 0307);
        arrayRemaining_ = length + 1;
        text_ = "[";
        return TOKEN_OPEN;
    }
    // Binds a request code to the text of the next token; ribIntern keeps that text alive after
    // text_ changes. Returning -1 makes nextToken go on to the next token.
    if (code == 0314) {
        int requestCode = advance() & 0xFF;
        if (readDefinedText()) {
            definedRequests_[requestCode] = ribIntern(text_.c_str());
        }
        return -1;
    }
    // Binds a 1-byte (0315) or 2-byte (0316) number to a string. A later definition of the same
    // number replaces it.
    if (code == 0315 || code == 0316) {
        uint32_t number = static_cast<uint32_t>(readUnsigned(code == 0315 ? 1 : 2));
        if (readDefinedText()) {
            definedStrings_[number] = ribIntern(text_.c_str());
        }
        return -1;
    }
    // Uses a string defined by 0315 or 0316. An unknown number gives an empty string token and a
    // report.
    if (code == 0317 || code == 0320) {
        uint32_t number = static_cast<uint32_t>(readUnsigned(code == 0317 ? 1 : 2));
        auto it = definedStrings_.find(number);
        if (it == definedStrings_.end()) {
            text_.clear();
            reportError(RIE_SYNTAX, RIE_ERROR, "Binary RIB protocol botch: request not recognized");
        } else {
            text_ = it->second;
        }
        return TOKEN_STRING;
    }
    // Every code not matched above is reported and returned as its own kind, with its byte as the
    // text.
    text_.assign(1, static_cast<char>(code));
    reportError(RIE_SYNTAX, RIE_ERROR, "RIB token, character %d (octal %o), not understood", code,
                static_cast<unsigned>(code));
    return code;
}

// Returns 0 for a string, or else the kind actually read, after reporting it.
int RibReader::expectString() {
    int kind = getToken();
    if (kind == TOKEN_STRING) {
        return 0;
    }
    reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
    return kind;
}

// A binary float wins, then a binary fixed-point value, then the text parsed with the exact short
// path.
float RibReader::tokenAsFloat() const {
    if (kind_ == TOKEN_FLOAT) {
        return float_;
    }
    if (hasValue_) {
        return static_cast<float>(value_);
    }
    return parseFloatText(text_.c_str());
}

// Works in double so that values beyond int can be seen before clamping.
RtInt RibReader::tokenAsInt() const {
    double wide;
    if (kind_ == TOKEN_FLOAT) {
        wide = static_cast<double>(float_);
    } else if (hasValue_) {
        wide = value_;
    } else {
        wide = static_cast<double>(lenientWideInt(text_.c_str()));
    }
    RtInt v = clampToInt(wide);
    // Saturation shows as the clamped value differing from the truncated one: 3e9 clamps to
    // INT_MAX. 2.5 gives 2, equal to trunc, and is not counted.
    if (!std::isnan(wide) && static_cast<double>(v) != std::trunc(wide)) {
        // Saturated: remember the first such number until the request reader looks.
        if (intsBeyondRange_++ == 0) {
            if (kind_ == TOKEN_FLOAT || hasValue_) {
                char text[64];
                std::snprintf(text, sizeof text, "%.10g", wide);
                beyondRangeText_ = text;
            } else {
                beyondRangeText_ = text_;
            }
        }
    }
    return v;
}

// Reports the first saturated number once per request, with the request's name, and resets the
// count for the next request.
bool RibReader::intsInRange(const char* request) {
    if (intsBeyondRange_ == 0) {
        return true;
    }
    reportError(RIE_RANGE, RIE_ERROR, "%s: %s is beyond the integer range", request,
                beyondRangeText_.c_str());
    intsBeyondRange_ = 0;
    return false;
}

}  // namespace pavo::frontend
