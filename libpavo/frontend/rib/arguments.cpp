// Request arguments: numbers, strings, arrays, parameter lists and primitive variables.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/errors.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

// One function-local static set of buffers serves every parameter-list read. formValuePointers
// points list values into it, and each read starts writing again at offset 0.
ParseBuffers& parseBuffers() {
    static ParseBuffers buffers;
    return buffers;
}

ParseBuffers& geometryBuffers() {
    // This set is separate from parseBuffers and is built with its own GrowArray arguments, so
    // values kept in it are not written over by parameter-list reads.
    static ParseBuffers buffers{GrowArray<RtFloat>(256), GrowArray<RtString>(4),
                                GrowArray<RtInt>(64)};
    return buffers;
}

namespace {

// Both kinds count as numbers everywhere here; tokenAsFloat and tokenAsInt turn either one into
// the type wanted.
bool isNumber(int kind) {
    return kind == TOKEN_NUMBER || kind == TOKEN_FLOAT;
}

// Records for each pair which buffer holds its value, for use by formValuePointers.
enum BufferKind { IN_FLOATS, IN_STRINGS, IN_INTS };

// Parameters whose value is a raw address or a native window handle: meaningful only through
// the C interface with real pointers, never as RIB text.
bool namesMemory(const char* token) {
    // Names are compared exactly, so only these spellings match.
    static const char* const NAMES[] = {"framebufferaddr", "scanlinecallback", "windowid",
                                        "windowdpy",       "windowrc",         "windowvi",
                                        "windowcmap"};
    for (const char* n : NAMES) {
        if (std::strcmp(token, n) == 0) {
            return true;
        }
    }
    return false;
}

// One number, bare or as a one-element array; `value` reads the current token as T.
template <typename T>
bool readNumber(RibReader& r, T (RibReader::*value)() const, T* out) {
    // Accepts "3" and "[3]". Tokens read before a failure are not pushed back, so "[3 4]" consumes
    // "[", "3" and "4" before the error.
    int kind = r.getToken();
    if (isNumber(kind)) {
        *out = (r.*value)();
        return true;
    }
    if (kind == TOKEN_OPEN) {
        if (isNumber(r.getToken())) {
            T v = (r.*value)();
            if (r.getToken() == TOKEN_CLOSE) {
                *out = v;
                return true;
            }
        }
    }
    reportError(RIE_SYNTAX, RIE_ERROR, "Number expected");
    return false;
}

// The end of a fixed-size array: its ']' when it opened with '['.
bool closeArray(RibReader& r, bool bracketed) {
    // An unbracketed array has no closing token, so nothing more is read.
    if (bracketed && r.getToken() != TOKEN_CLOSE) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Missing ']'");
        return false;
    }
    return true;
}

// A fixed-size array of no values: "[ ]", or nothing (the token read is pushed back).
bool readEmptyArray(RibReader& r, bool bracketed) {
    // Without '[' the token just read belongs to what follows, so it is pushed back; both "[ ]"
    // and nothing count as an empty array.
    if (!bracketed) {
        r.ungetToken();
        return true;
    }
    return closeArray(r, bracketed);
}

// The name of the next token/value pair; false at the end of the list (the token read is
// pushed back).
bool nextParameterName(RibReader& r, RtToken* token) {
    // Parameter names are quoted strings. Any other token ends the list and is left for the caller
    // to read.
    if (r.getToken() != TOKEN_STRING) {
        r.ungetToken();
        return false;
    }
    *token = ribIntern(r.tokenText().c_str());
    return true;
}

// Adds a pair's token to the list; false, after a warning, once the list is full.
bool addPair(ParameterList& list, RtToken token) {
    // The pair that reaches MAX_PARAMETER_PAIRS is still kept; returning false makes the caller
    // stop reading further pairs.
    list.tokens[list.count++] = token;
    if (list.count >= MAX_PARAMETER_PAIRS) {
        reportError(RIE_LIMIT, RIE_WARNING, "Parsed too many token/value pairs (limit 254)");
        return false;
    }
    return true;
}

}  // namespace

bool RibReader::readFloat(float* out) {
    return readNumber(*this, &RibReader::tokenAsFloat, out);
}

bool RibReader::readInt(RtInt* out) {
    return readNumber(*this, &RibReader::tokenAsInt, out);
}

namespace {

// Values a failed fixed-count read left unread are zeroed, since a parameter list keeps the
// pair; counts that large come only from geometry requests, which drop the request.
template <typename T>
void zeroRest(GrowArray<T>& buf, size_t offset, int from, int n) {
    // Counts above 1 << 20 are left unzeroed, so no buffer is grown that far. For example, n = 3
    // failing at i = 1 zeroes the entries at offset + 1 and offset + 2, while offset keeps the
    // value already read.
    if (n <= (1 << 20)) {
        buf.reserve(offset + static_cast<size_t>(n));
        for (int i = from; i < n; ++i) {
            buf[offset + static_cast<size_t>(i)] = T{};
        }
    }
}

}  // namespace

// Accepts "[" followed by n numbers and "]", or n bare numbers, so n = 3 reads "[1 2 3]" or "1 2
// 3". In both forms the first value comes from the current token before the loop, and each write
// is preceded by a reserve of its index.
bool RibReader::readFloatsAt(int n, GrowArray<RtFloat>& buf, size_t offset) {
    if (n < 0) {
        return false;
    }
    bool bracketed = getToken() == TOKEN_OPEN;
    if (n == 0) {
        return readEmptyArray(*this, bracketed);
    }
    // A "[" not followed by a number leaves all n entries zeroed.
    if (bracketed && !isNumber(getToken())) {
        zeroRest(buf, offset, 0, n);
        return false;
    }
    buf.reserve(offset);
    buf[offset] = tokenAsFloat();
    for (int i = 1; i < n; ++i) {
        size_t at = offset + static_cast<size_t>(i);
        buf.reserve(at);
        if (!readFloat(&buf[at])) {
            zeroRest(buf, offset, i, n);
            return false;
        }
    }
    return closeArray(*this, bracketed);
}

// When 1 ≤ n ≤ 16, out always receives n values, even on failure; those not read stay zero from
// the scratch initializer. Outside that range out is left as it was.
bool RibReader::readFloats(int n, RtFloat* out) {
    RtFloat scratch[16] = {};
    if (n < 1 || n > 16) {
        return false;
    }
    bool bracketed = getToken() == TOKEN_OPEN;
    bool ok = true;
    if (bracketed && !isNumber(getToken())) {
        ok = false;
    } else {
        scratch[0] = tokenAsFloat();
        for (int i = 1; i < n && ok; ++i) {
            ok = readFloat(&scratch[i]);
        }
        ok = ok && closeArray(*this, bracketed);
    }
    std::memcpy(out, scratch, static_cast<size_t>(n) * sizeof(RtFloat));
    return ok;
}

bool RibReader::readIntsAt(int n, GrowArray<RtInt>& buf, size_t offset) {
    if (n < 0) {
        return false;
    }
    bool bracketed = getToken() == TOKEN_OPEN;
    if (n == 0) {
        return readEmptyArray(*this, bracketed);
    }
    buf.reserve(offset);
    // Inside brackets the first value comes through readInt from the next token; without brackets
    // it is the current token.
    if (bracketed) {
        if (!readInt(&buf[offset])) {
            zeroRest(buf, offset, 0, n);
            return false;
        }
    } else {
        buf[offset] = tokenAsInt();
    }
    for (int i = 1; i < n; ++i) {
        size_t at = offset + static_cast<size_t>(i);
        buf.reserve(at);
        if (!readInt(&buf[at])) {
            zeroRest(buf, offset, i, n);
            return false;
        }
    }
    return closeArray(*this, bracketed);
}

// n = 0 succeeds without reading a token, and a negative n fails. Without brackets the current
// token's text is the first string and the loop starts at the second. When a string is missing,
// the remaining entries are padded with the interned empty string, up to the same 1 << 20 limit as
// zeroRest.
bool RibReader::readStringsAt(int n, GrowArray<RtString>& buf, size_t offset) {
    if (n <= 0) {
        return n == 0;
    }
    RtString empty = ribIntern("");
    auto fill = [&](int from) {
        if (n <= (1 << 20)) {
            buf.reserve(offset + static_cast<size_t>(n));
            for (int i = from; i < n; ++i) {
                buf[offset + static_cast<size_t>(i)] = empty;
            }
        }
    };
    bool bracketed = getToken() == TOKEN_OPEN;
    int first = 0;
    if (!bracketed) {
        buf.reserve(offset);
        buf[offset] = ribIntern(text_.c_str());
        first = 1;
    }
    for (int i = first; i < n; ++i) {
        if (getToken() != TOKEN_STRING) {
            reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
            fill(i);
            return false;
        }
        size_t at = offset + static_cast<size_t>(i);
        buf.reserve(at);
        buf[at] = ribIntern(text_.c_str());
    }
    return closeArray(*this, bracketed);
}

// Ends a variable-length numeric or string array at the token that is not one of its values.
static bool endArray(RibReader& r, int kind, bool bracketed) {
    if (kind == TOKEN_CLOSE) {
        if (bracketed) {
            return true;
        }
        reportError(RIE_SYNTAX, RIE_ERROR, "Extra ']'");
        return false;
    }
    if (bracketed) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Missing ']'");
        return false;
    }
    r.ungetToken();
    return true;
}

// Without brackets the current token is the first value, and every number that follows is taken
// too, up to the first non-number. *count is set even when the array ends badly.
bool RibReader::readIntArray(size_t* count, GrowArray<RtInt>& buf, size_t offset) {
    *count = 0;
    buf.reserveAhead(offset);
    bool bracketed = getToken() == TOKEN_OPEN;
    size_t n = 0;
    if (!bracketed) {
        buf[offset] = tokenAsInt();
        n = 1;
    }
    int kind;
    while (isNumber(kind = getToken())) {
        buf.reserve(offset + n);
        buf[offset + n] = tokenAsInt();
        ++n;
    }
    *count = n;
    return endArray(*this, kind, bracketed);
}

bool RibReader::readFloatArray(size_t* count, GrowArray<RtFloat>& buf, size_t offset) {
    *count = 0;
    buf.reserveAhead(offset);
    bool bracketed = getToken() == TOKEN_OPEN;
    size_t n = 0;
    if (!bracketed) {
        buf[offset] = tokenAsFloat();
        n = 1;
    }
    int kind;
    // The storage pointer and capacity are cached and reloaded after each reserve, so the loop
    // follows any move of the storage; writes within capacity skip the reserve call.
    RtFloat* items = buf.items();
    size_t capacity = buf.capacity();
    while (isNumber(kind = getToken())) {
        if (offset + n >= capacity) {
            buf.reserve(offset + n);
            items = buf.items();
            capacity = buf.capacity();
        }
        items[offset + n] = tokenAsFloat();
        ++n;
    }
    *count = n;
    return endArray(*this, kind, bracketed);
}

bool RibReader::readStringArray(size_t* count, GrowArray<RtString>& buf, size_t offset) {
    *count = 0;
    buf.reserveAhead(offset);
    bool bracketed = getToken() == TOKEN_OPEN;
    // An unbracketed string array is exactly one string, unlike numeric arrays, which continue
    // through the numbers that follow.
    if (!bracketed) {
        buf[offset] = ribIntern(text_.c_str());
        *count = 1;
        return true;
    }
    size_t n = 0;
    int kind;
    while ((kind = getToken()) == TOKEN_STRING) {
        buf.reserve(offset + n);
        buf[offset + n] = ribIntern(text_.c_str());
        ++n;
    }
    *count = n;
    return endArray(*this, kind, bracketed);
}

// The first value fixes the kind, numbers or strings, and values are appended at *floatCount or
// *stringCount, which advance. An unbracketed value is a single number or string. A bracketed
// value that mixes kinds, such as [1 "a"], stops at the string, is reported as an unexpected
// token, and returns -1.
int RibReader::readUntypedValue(size_t* floatCount, size_t* stringCount) {
    ParseBuffers& pb = parseBuffers();
    pb.floats.reserveAhead(*floatCount);
    pb.strings.reserveAhead(*stringCount);
    int kind = getToken();
    bool bracketed = kind == TOKEN_OPEN;
    if (bracketed) {
        kind = getToken();
    }
    int arrayKind = isNumber(kind) ? TOKEN_NUMBER : kind == TOKEN_STRING ? TOKEN_STRING : 0;
    if (arrayKind != 0) {
        for (;;) {
            if (arrayKind == TOKEN_NUMBER) {
                pb.floats.reserve(*floatCount);
                pb.floats[(*floatCount)++] = tokenAsFloat();
            } else {
                pb.strings.reserve(*stringCount);
                pb.strings[(*stringCount)++] = ribIntern(text_.c_str());
            }
            if (!bracketed) {
                return arrayKind;
            }
            kind = getToken();
            bool same = arrayKind == TOKEN_NUMBER ? isNumber(kind) : kind == TOKEN_STRING;
            if (!same) {
                break;
            }
        }
    }
    if (kind == TOKEN_CLOSE) {
        if (bracketed) {
            return TOKEN_CLOSE;
        }
        reportError(RIE_SYNTAX, RIE_ERROR, "Extra ']'");
        return -1;
    }
    reportError(RIE_SYNTAX, RIE_ERROR, "Unexpected token: \"%s\"", text_.c_str());
    return -1;
}

// Every offset is reserved before any pointer is taken, so a later reserve that moves the same
// buffer cannot leave an earlier pointer behind.
void RibReader::formValuePointers(ParameterList& list, const int* bufferOf,
                                  const size_t* offsetOf) {
    ParseBuffers& pb = parseBuffers();
    for (int i = 0; i < list.count; ++i) {
        size_t off = offsetOf[i];
        switch (bufferOf[i]) {
            case IN_STRINGS:
                pb.strings.reserve(off);
                break;
            case IN_INTS:
                pb.ints.reserve(off);
                break;
            default:
                pb.floats.reserve(off);
                break;
        }
    }
    for (int i = 0; i < list.count; ++i) {
        size_t off = offsetOf[i];
        switch (bufferOf[i]) {
            case IN_STRINGS:
                list.values[i] = pb.strings.items() + off;
                break;
            case IN_INTS:
                list.values[i] = pb.ints.items() + off;
                break;
            default:
                list.values[i] = pb.floats.items() + off;
                break;
        }
    }
    // The list ends with a null token and a null value, written at index count.
    list.tokens[list.count] = nullptr;
    list.values[list.count] = nullptr;
}

int RibReader::readParameterList(ParameterList& list) {
    ParseBuffers& pb = parseBuffers();
    size_t floatTotal = 0, stringTotal = 0, intTotal = 0;
    int bufferOf[MAX_PARAMETER_PAIRS + 2];
    size_t offsetOf[MAX_PARAMETER_PAIRS + 2];
    list.count = 0;
    RtToken token;
    while (nextParameterName(*this, &token)) {
        int i = list.count;
        RibDeclaration decl;
        bool keep = true;
        if (ribLookupDeclaration(token, &decl)) {
            // Values come in four-byte words, so a 12-byte declaration reads 3 values and a
            // non-positive size reads none.
            int length = decl.byteSize > 0 ? decl.byteSize / 4 : 0;
            int arrayLength = 1;
            switch (decl.type) {
                case 1:
                case 2:
                case 3:
                case 6:
                case 7:
                case 8:
                case 9:
                    // The offset is recorded before the read, and the total advances by the
                    // declared length even when the read fails; a failing read zeroes the values
                    // it did not reach.
                    bufferOf[i] = IN_FLOATS;
                    offsetOf[i] = floatTotal;
                    readFloatsAt(length, pb.floats, floatTotal);
                    floatTotal += static_cast<size_t>(length);
                    break;
                case 5:
                    bufferOf[i] = IN_INTS;
                    offsetOf[i] = intTotal;
                    readIntsAt(length, pb.ints, intTotal);
                    intTotal += static_cast<size_t>(length);
                    break;
                case 4:
                    arrayLength = length;
                    bufferOf[i] = IN_STRINGS;
                    offsetOf[i] = stringTotal;
                    readStringsAt(arrayLength, pb.strings, stringTotal);
                    stringTotal += static_cast<size_t>(arrayLength);
                    break;
                default:
                    std::fprintf(stderr, "Error: no good decl on %s %d\n", token, 34);
                    keep = false;
                    break;
            }
            // The value has already been read, so parsing resumes at the next pair, and the buffer
            // space it took stays used.
            if (keep && decl.token != nullptr && namesMemory(decl.token)) {
                reportError(RIE_BADTOKEN, RIE_WARNING,
                            "\"%s\" holds a memory address and is ignored in RIB", decl.token);
                keep = false;
            }
        } else {
            reportError(RIE_BADTOKEN, RIE_WARNING, "Undeclared token \"%s\"", token);
            size_t floatsBefore = floatTotal, stringsBefore = stringTotal;
            // An undeclared value is kept only when it is read as a number or a string. Otherwise
            // the totals are rewound, so the next pair reuses that space.
            int kind = readUntypedValue(&floatTotal, &stringTotal);
            if (kind == TOKEN_NUMBER) {
                bufferOf[i] = IN_FLOATS;
                offsetOf[i] = floatsBefore;
            } else if (kind == TOKEN_STRING) {
                bufferOf[i] = IN_STRINGS;
                offsetOf[i] = stringsBefore;
            } else {
                floatTotal = floatsBefore;
                stringTotal = stringsBefore;
                keep = false;
            }
        }
        // A pair that is not kept leaves list.count unchanged, so the next pair overwrites its
        // bufferOf and offsetOf entries.
        if (keep && !addPair(list, token)) {
            break;
        }
    }
    // Runs even with no pairs, which leaves only the null terminators.
    formValuePointers(list, bufferOf, offsetOf);
    return list.count;
}

// Unlike readParameterList, array lengths come from the text rather than from the declaration.
// Strings and integers are read by their declared types, and every other variable, declared or
// not, is read as floats.
int64_t RibReader::readPrimitiveVariables(ParameterList& list, bool* hasPosition) {
    ParseBuffers& pb = parseBuffers();
    size_t floatTotal = 0, stringTotal = 0, intTotal = 0;
    int bufferOf[MAX_PARAMETER_PAIRS + 2];
    size_t offsetOf[MAX_PARAMETER_PAIRS + 2];
    // 4 is the vertex count returned when no position variable appears.
    int64_t vertexCount = 4;
    *hasPosition = false;
    list.count = 0;
    list.failed = false;
    RtToken token;
    while (nextParameterName(*this, &token)) {
        int i = list.count;
        RibDeclaration decl;
        bool declared = ribLookupDeclaration(token, &decl);
        size_t n = 0;
        bool read;
        if (declared && decl.type == 4) {
            bufferOf[i] = IN_STRINGS;
            offsetOf[i] = stringTotal;
            read = readStringArray(&n, pb.strings, stringTotal);
            stringTotal += n;
        } else if (declared && decl.type == 5) {
            // Integers stay integers: the values are copied byte for byte downstream.
            bufferOf[i] = IN_INTS;
            offsetOf[i] = intTotal;
            read = readIntArray(&n, pb.ints, intTotal);
            intTotal += n;
        } else {
            bufferOf[i] = IN_FLOATS;
            offsetOf[i] = floatTotal;
            read = readFloatArray(&n, pb.floats, floatTotal);
            floatTotal += n;
        }
        if (!read) {
            list.failed = true;
        }
        // Counts above the RtInt range are capped at 0x7fffffff.
        list.counts[i] = n > 0x7fffffff ? 0x7fffffff : static_cast<RtInt>(n);
        // Matched on the declaration's token when it has one, otherwise on the name as written.
        const char* bare = declared && decl.token != nullptr ? decl.token : token;
        // A position variable sets the vertex count from its value count: "P" with 12 floats gives
        // 4 vertices and with 10 gives 3, and "Pw" with 16 gives 4. A later position variable
        // replaces an earlier one's count.
        if (std::strcmp(bare, "P") == 0) {
            vertexCount = static_cast<int64_t>(n / 3);
            *hasPosition = true;
        } else if (std::strcmp(bare, "Pz") == 0) {
            vertexCount = static_cast<int64_t>(n);
            *hasPosition = true;
        } else if (std::strcmp(bare, "Pw") == 0) {
            vertexCount = static_cast<int64_t>(n / 4);
            *hasPosition = true;
        }
        if (!addPair(list, token)) {
            break;
        }
    }
    // Value pointers of empty arrays still point into a buffer.
    pb.floats.reserve(1);
    pb.strings.reserve(1);
    pb.ints.reserve(1);
    formValuePointers(list, bufferOf, offsetOf);
    return vertexCount;
}

namespace {

// Digits are produced least significant first and inserted at the front, so -205 becomes u = 205,
// then "5", "05", "205" and finally "-205". Negating through the unsigned type keeps the most
// negative value from overflowing.
std::string decimalText(__int128 v) {
    if (v == 0) {
        return "0";
    }
    const bool negative = v < 0;
    unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v;
    std::string digits;
    for (; u != 0; u /= 10) {
        digits.insert(digits.begin(), char('0' + int(u % 10)));
    }
    return negative ? "-" + digits : digits;
}

}  // namespace

// Returns true when the request must be dropped.
bool RibReader::checkPrimitiveVariables(const ParameterList& list, int64_t vertexCount,
                                        int64_t varyingCount, int64_t uniformCount) {
    // Values cut short would leave the request with the counts it claimed and fewer values
    // than they promise: the whole request goes.
    if (list.failed) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Primitive variables not read in full: request dropped");
        return true;
    }
    bool failed = false;
    for (int i = 0; i < list.count; ++i) {
        RibDeclaration decl;
        // An unknown token is reported but does not make the request fail.
        if (!ribLookupDeclaration(list.tokens[i], &decl)) {
            reportError(RIE_SYNTAX, RIE_ERROR, "vertex variable unknown: %s", list.tokens[i]);
            continue;
        }
        int64_t per;
        // The storage class picks which count multiplies the declaration's words per value; any
        // other class expects the words of a single value.
        switch (decl.storageClass) {
            case 2:
                per = uniformCount;
                break;
            case 3:
                per = varyingCount;
                break;
            case 4:
                per = vertexCount;
                break;
            default:
                per = 1;
                break;
        }
        // Up to 2^62 vertices times a declaration's words: exact in 128 bits.
        const __int128 expected = __int128{decl.byteSize / 4} * per;
        const int64_t found = list.counts[i];
        // A 12-byte declaration with a varying count of 4 expects 12 values, so 10 found fails the
        // request and 14 found does not.
        if (found != expected) {
            // Too few values is an error; extra values are only warned about. Expected counts
            // beyond the 32-bit range are said as they are.
            reportError(RIE_SYNTAX, found < expected ? RIE_ERROR : RIE_WARNING,
                        "vertex length mismatch: %s (found %d, expected %s)", list.tokens[i],
                        static_cast<int>(found), decimalText(expected).c_str());
            failed = failed || found < expected;
        }
    }
    return failed;
}

}  // namespace pavo::frontend
