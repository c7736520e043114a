/*
 * Reads the text form of a compiled shader. ShaderTokenizer splits the bytes into words, numbers,
 * quoted strings and single characters, skipping whitespace and # comments. Once it meets the word
 * "encrypted", it deciphers the rest of the text in fixed-size RC4 blocks. ShaderFileReader drives
 * the tokenizer through an optional version header, the shader kind and name, and then any number
 * of param, local, code and initcode sections, handing each declaration, label and instruction to
 * ShaderFileCallbacks. A one-token pushback lets a section stop at the next section keyword
 * without using it up, and a refusing error sets failed_, which ends the read.
 */
#include "shading/shader_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frontend/errors.h"
#include "shading/optable.h"
#include "shading/rc4.h"
#include "shading/shader_key.h"

namespace pavo::shading {

namespace {

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isWordStart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isWordChar(int c) {
    return isWordStart(c) || isDigit(c);
}

// Largest array length a declaration may give (the parameter table keeps it in 16 bits).
constexpr long MAX_ARRAY_LENGTH = 32767;
// Largest label number; the label table is sized by it.
constexpr long MAX_LABEL = 1 << 20;
// Largest operand count of an external call.
constexpr long MAX_DSO_OPERANDS = 64;

// Codes 1 to 9 with 5 and 8 unused; any other word gives 0, which readDeclarations takes as the
// end of its section.
int typeFromWord(const std::string& w) {
    static const struct {
        const char* word;
        int type;
    } TYPES[] = {{"float", 1},  {"point", 2},  {"color", 3}, {"string", 4},
                 {"vector", 6}, {"normal", 7}, {"matrix", 9}};
    for (const auto& t : TYPES)
        if (w == t.word)
            return t.type;
    return 0;
}

// The index follows the ShaderType order, 0 surface to 5 imager; -1 when the word is none of
// these.
int kindFromWord(const std::string& w) {
    static const char* KINDS[] = {"surface",      "light",          "volume",
                                  "displacement", "transformation", "imager"};
    for (int i = 0; i < 6; ++i)
        if (w == KINDS[i])
            return i;
    return -1;
}

// A decimal integer token, whole; false for anything else.
bool parseInteger(const std::string& s, long& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    // Rejects overflow (errno) and trailing characters, so "12x" and "1.5" both fail.
    if (errno || *end)
        return false;
    out = v;
    return true;
}

}  // namespace

// ---- Tokenizer ------------------------------------------------------------------------------

ShaderTokenizer::ShaderTokenizer(std::string data, std::string keyText)
    : data_(std::move(data)), key_(std::move(keyText)) {}

// A negative peek marks the end of data and is returned without advancing; lines are counted as
// newlines are consumed.
int ShaderTokenizer::take() {
    int c = peek();
    if (c < 0)
        return c;
    ++pos_;
    if (c == '\n')
        ++line_;
    return c;
}

void ShaderTokenizer::descramble() {
    // The character after the word is the last plain one; blocks start after it.
    take();
    // Set before deciphering, so any later "encrypted" word is returned as an ordinary word.
    scrambled_ = true;
    // Each block gets a fresh keystream because rc4Crypt restarts per call. The blocks must
    // therefore line up with those scrambleShaderText wrote; the last block may be shorter.
    for (size_t p = pos_; p < data_.size(); p += SCRAMBLE_BLOCK) {
        size_t n = std::min(SCRAMBLE_BLOCK, data_.size() - p);
        rc4Crypt(reinterpret_cast<unsigned char*>(&data_[p]), int(n), key_.c_str());
    }
}

void ShaderTokenizer::pushBack(TokenKind kind, const std::string& text) {
    hasPushback_ = true;
    pushKind_ = kind;
    pushText_ = text;
}

TokenKind ShaderTokenizer::next(std::string& out) {
    // The single pushback slot is served before any new reading.
    if (hasPushback_) {
        hasPushback_ = false;
        out = pushText_;
        return pushKind_;
    }
    for (;;) {
        out.clear();
        int c;
        for (;;) {
            while (isSpace(peek())) take();
            if (peek() != '#')
                break;
            // A comment runs to its newline or to the end of the data.
            while (peek() >= 0 && take() != '\n') {
            }
        }
        c = peek();
        if (c < 0)
            return TokenKind::END;
        auto add = [&](int ch) {
            // Keeps at most MAX_TOKEN_LENGTH + 1 characters. That bounds memory and still shows an
            // overlong token: if the limit were 10, a 15-character word would keep 11 and come
            // back as TOO_LONG.
            if (out.size() < MAX_TOKEN_LENGTH + 1)
                out.push_back(char(ch));
        };
        // String constants are written at any length, so they are read at any length (the
        // file's own size bounds them).
        auto addText = [&](int ch) { out.push_back(char(ch)); };
        TokenKind kind;
        if (isWordStart(c)) {
            while (isWordChar(peek())) add(take());
            kind = TokenKind::WORD;
        } else if (isDigit(c) || c == '-' || c == '.') {
            if (peek() == '-')
                add(take());
            while (isDigit(peek())) add(take());
            if (peek() == '.') {
                add(take());
                while (isDigit(peek())) add(take());
            }
            if (peek() == 'e' || peek() == 'E') {
                add(take());
                if (peek() == '-' || peek() == '+')
                    add(take());
                while (isDigit(peek())) add(take());
            }
            kind = TokenKind::NUMBER;
        } else if (c == '"') {
            take();
            for (;;) {
                int ch = take();
                if (ch < 0 || ch == '"' || ch == '\n' || ch == '\r')
                    break;
                addText(ch);
            }
            kind = TokenKind::STRING;
        } else {
            // Any other character is a token of its own, such as "[" or "]".
            add(take());
            kind = TokenKind::CHAR;
        }
        if (kind != TokenKind::STRING && out.size() > MAX_TOKEN_LENGTH)
            return TokenKind::TOO_LONG;
        if (kind == TokenKind::WORD && !scrambled_ && out == "encrypted") {
            descramble();
            // Reading goes on in the deciphered text; the word itself never reaches the reader.
            continue;
        }
        return kind;
    }
}

// ---- Reader ---------------------------------------------------------------------------------

void ShaderFileCallbacks::report(int code, int severity, const std::string& message) {
    frontend::reportError(code, severity, "%s", message.c_str());
}

ShaderFileReader::ShaderFileReader(std::string data, std::string fileName, ShaderFileCallbacks& cb)
    : tokens_(std::move(data), shaderKey()), fileName_(std::move(fileName)), cb_(cb) {}

void ShaderFileReader::sectionError(const std::string& text, bool refuse) {
    char head[64];
    // Messages give the file name, then the current line in parentheses, then the text. When
    // refuse is false the error is only reported and reading continues.
    std::snprintf(head, sizeof head, " (%d) ", tokens_.line());
    cb_.report(RIE_NOSHADER, RIE_ERROR,
               "Error reading shader file " + fileName_ + "\n" + head + text + "\n");
    if (refuse)
        failed_ = true;
}

bool ShaderFileReader::isSectionKeyword(const std::string& s) {
    return s == "param" || s == "const" || s == "local" || s == "code" || s == "initcode";
}

bool ShaderFileReader::readNumber(float& out, const char* what) {
    std::string tok;
    TokenKind k = tokens_.next(tok);
    if (k != TokenKind::NUMBER) {
        sectionError(std::string("Bad value for ") + what + ": " + tok, true);
        return false;
    }
    out = std::strtof(tok.c_str(), nullptr);
    return true;
}

bool ShaderFileReader::read() {
    // begin gets the reader before any token is read.
    cb_.begin(*this);
    if (!readHeaderAndKind())
        return false;
    std::string tok;
    for (;;) {
        TokenKind k = tokens_.next(tok);
        if (k == TokenKind::END)
            break;
        if (k == TokenKind::TOO_LONG) {
            sectionError("Token too long", true);
            return false;
        }
        bool ok;
        // Only these four words open a section at top level; any other token, including one a
        // section pushed back, refuses the file.
        if (k == TokenKind::WORD && tok == "param") {
            ok = readDeclarations(true);
        } else if (k == TokenKind::WORD && tok == "local") {
            ok = readDeclarations(false);
        } else if (k == TokenKind::WORD && tok == "code") {
            cb_.codeSection(false);
            ok = readCode(false);
        } else if (k == TokenKind::WORD && tok == "initcode") {
            std::string group;
            // initcode may carry a group number; any other token is pushed back to start the code.
            TokenKind gk = tokens_.next(group);
            if (gk == TokenKind::NUMBER)
                cb_.initGroup(std::atoi(group.c_str()));
            else
                tokens_.pushBack(gk, group);
            cb_.codeSection(true);
            ok = readCode(true);
        } else {
            sectionError("Invalid structure " + tok, true);
            return false;
        }
        // Both are checked because a section can record a refusing error yet still return true.
        if (!ok || failed_)
            return false;
    }
    return !failed_;
}

bool ShaderFileReader::readHeaderAndKind() {
    std::string tok;
    TokenKind k = tokens_.next(tok);
    // The header is optional; without it the first token is taken as the kind.
    if (k == TokenKind::WORD && tok == "version") {
        std::string tag;
        k = tokens_.next(tag);
        // An unknown tag is reported without refusing, and the token after the tag is then read as
        // the kind.
        if (tag != "PAVO") {
            cb_.report(RIE_BADFILE, RIE_ERROR,
                       "Unrecognized compiled shader version \"" + tag + "\"");
            k = tokens_.next(tok);
        } else {
            std::string majorMinor, patch, suffix;
            tokens_.next(majorMinor);
            tokens_.next(patch);
            tokens_.next(suffix);
            int major = 0, minor = 0, pat = 0;
            // With "version PAVO 3.4.1 x" the tokenizer yields "3.4" and ".1", giving major 3,
            // minor 4 and patch 1; parts that fail to parse stay 0.
            std::sscanf(majorMinor.c_str(), "%d.%d", &major, &minor);
            std::sscanf(patch.c_str(), ".%d", &pat);
            cb_.header(major, minor, pat);
            // Compares major, then minor, then patch: against a 3.4.1 reader, 3.5.0 is newer and
            // 3.4.1 is not.
            bool newer = major > READER_MAJOR || (major == READER_MAJOR && minor > READER_MINOR) ||
                         (major == READER_MAJOR && minor == READER_MINOR && pat > READER_PATCH);
            if (newer) {
                char msg[400];
                std::snprintf(msg, sizeof msg,
                              "Shader \"%s\" was compiled by a more recent PAVO\n\tYou can only "
                              "render this shader with PAVO %d.%d.%d or newer",
                              fileName_.c_str(), major, minor, pat);
                cb_.report(RIE_BADFILE, RIE_ERROR, msg);
                failed_ = true;
                return false;
            }
            k = tokens_.next(tok);
        }
    }
    if (k == TokenKind::TOO_LONG) {
        sectionError("Token too long", true);
        return false;
    }
    int kind = k == TokenKind::WORD ? kindFromWord(tok) : -1;
    if (kind < 0) {
        sectionError("Unknown shader type " + tok, true);
        return false;
    }
    std::string name;
    // The name may be any kind of token; end of data leaves it empty.
    if (tokens_.next(name) == TokenKind::TOO_LONG) {
        sectionError("Token too long", true);
        return false;
    }
    cb_.kind(kind, name);
    return true;
}

// Reads declarations until a section keyword, end of data, a refusing error or a non-type token
// ends the section.
bool ShaderFileReader::readDeclarations(bool isParam) {
    std::string tok;
    for (;;) {
        ShaderDeclaration d;
        d.isParam = isParam;
        TokenKind k;
        for (;;) {
            k = tokens_.next(tok);
            // Storage words may repeat and the last one wins: "uniform varying float" gives 3.
            if (k == TokenKind::WORD && tok == "varying")
                d.storage = 3;
            else if (k == TokenKind::WORD && tok == "uniform")
                d.storage = 2;
            else
                break;
        }
        // A section keyword is pushed back for read(); end of data ends the section without error.
        if (bool ok; sectionOver(k, tok, &ok))
            return ok;
        d.type = k == TokenKind::WORD ? typeFromWord(tok) : 0;
        if (!d.type) {
            // The section ends here; the section loop then refuses the token.
            sectionError("Bad data type: " + tok, false);
            tokens_.pushBack(k, tok);
            return true;
        }
        k = tokens_.next(d.name);
        if (k == TokenKind::END || k == TokenKind::TOO_LONG || d.name.empty()) {
            sectionError("Bad declaration", true);
            return false;
        }
        std::string val;
        TokenKind vk = tokens_.next(val);
        // An optional "[n]" follows the name, with n from 1 to 32767.
        if (vk == TokenKind::CHAR && val == "[") {
            std::string count, close;
            long n = 0;
            tokens_.next(count);
            if (!parseInteger(count, n) || n < 1 || n > MAX_ARRAY_LENGTH) {
                sectionError("Bad array size: " + count, true);
                return false;
            }
            if (tokens_.next(close) != TokenKind::CHAR || close != "]") {
                sectionError("Bad array size: " + close, true);
                return false;
            }
            d.count = int(n);
            vk = tokens_.next(val);
        }
        if (vk == TokenKind::END || vk == TokenKind::TOO_LONG) {
            sectionError("Missing value for " + d.name, true);
            return false;
        }
        auto numberOf = [&](const std::string& s, TokenKind kind, float& out) {
            if (kind != TokenKind::NUMBER) {
                sectionError("Bad value for " + d.name + ": " + s, true);
                return false;
            }
            out = std::strtof(s.c_str(), nullptr);
            return true;
        };
        switch (d.type) {
            case 1: {
                float f;
                if (!numberOf(val, vk, f))
                    return false;
                d.values = {f};
                break;
            }
            case 2:
            case 3:
            case 6:
            case 7: {
                float a;
                if (!numberOf(val, vk, a))
                    return false;
                d.values = {a, a, a};
                std::string more;
                TokenKind mk = tokens_.next(more);
                // One number fills all three parts for a param: "param point P 1" gives (1, 1, 1),
                // and "1 2 3" gives each part. A local always takes three numbers.
                if (mk == TokenKind::NUMBER || !isParam) {
                    if (!numberOf(more, mk, d.values[1]) ||
                        !readNumber(d.values[2], d.name.c_str()))
                        return false;
                } else {
                    tokens_.pushBack(mk, more);
                }
                break;
            }
            case 9: {
                float a;
                if (!numberOf(val, vk, a))
                    return false;
                d.values.assign(16, 0.0f);
                std::string more;
                TokenKind mk = tokens_.next(more);
                // A second number means all 16 are given in row order. A lone value a gives a
                // times the identity.
                if (mk == TokenKind::NUMBER) {
                    d.values[0] = a;
                    if (!numberOf(more, mk, d.values[1]))
                        return false;
                    for (int i = 2; i < 16; ++i)
                        if (!readNumber(d.values[i], d.name.c_str()))
                            return false;
                } else {
                    tokens_.pushBack(mk, more);
                    d.values[0] = d.values[5] = d.values[10] = d.values[15] = a;
                }
                break;
            }
            case 4:
                // The default string may be a token of any kind.
                d.text = val;
                break;
        }
        cb_.declaration(d);
        if (failed_)
            return false;
    }
}

// True when the section is over; ok turns false only for an overlong token.
bool ShaderFileReader::sectionOver(TokenKind k, const std::string& tok, bool* ok) {
    *ok = true;
    if (k == TokenKind::TOO_LONG) {
        sectionError("Token too long", true);
        *ok = false;
        return true;
    }
    if (k == TokenKind::WORD && isSectionKeyword(tok)) {
        tokens_.pushBack(k, tok);
        return true;
    }
    return k == TokenKind::END;
}

bool ShaderFileReader::readCode(bool init) {
    std::string tok;
    for (;;) {
        TokenKind k = tokens_.next(tok);
        if (bool ok; sectionOver(k, tok, &ok))
            return ok;
        if (k == TokenKind::WORD && tok == "label") {
            std::string num;
            long n = -1;
            TokenKind nk = tokens_.next(num);
            // Labels run from 0 to MAX_LABEL. A bad label is reported without refusing, and a
            // token that is not a number is pushed back to be read again as an instruction.
            if (nk != TokenKind::NUMBER || !parseInteger(num, n) || n < 0 || n > MAX_LABEL) {
                sectionError("Bad label", false);
                if (nk != TokenKind::NUMBER)
                    tokens_.pushBack(nk, num);
                continue;
            }
            cb_.label(init, int(n));
            continue;
        }
        const OpDescriptor* desc = k == TokenKind::WORD ? findOp(tok.c_str()) : nullptr;
        if (!desc) {
            // Reported and skipped without refusing; the next token is then read as the next
            // instruction.
            sectionError("Bad instruction: " + tok, false);
            continue;
        }
        ShaderInstruction ins;
        ins.op = desc->opcode;
        ins.name = tok;
        ins.line = tokens_.line();
        int literal = 0;
        // Each signature letter reads operands. L reads a label, i reads the next literal number,
        // D reads nothing, and n reads a count and then that many operand tokens ("2 a b" adds a
        // and b). Any other letter reads one operand token.
        for (const char* s = opSignature(desc->opcode); *s; ++s) {
            std::string arg;
            switch (*s) {
                case 'L': {
                    long n = -1;
                    TokenKind ak = tokens_.next(arg);
                    if (ak != TokenKind::NUMBER || !parseInteger(arg, n) || n < 0 ||
                        n > MAX_LABEL) {
                        sectionError("Bad label", true);
                        return false;
                    }
                    ins.label = int(n);
                    break;
                }
                case 'i':
                    if (!readNumber(ins.literals[literal++], tok.c_str()))
                        return false;
                    break;
                case 'D':
                    break;
                case 'n': {
                    long n = -1;
                    tokens_.next(arg);
                    if (!parseInteger(arg, n) || n < 0 || n > MAX_DSO_OPERANDS) {
                        sectionError("Bad argument count: " + arg, true);
                        return false;
                    }
                    for (long i = 0; i < n; ++i) {
                        TokenKind ak = tokens_.next(arg);
                        if (ak == TokenKind::END || ak == TokenKind::TOO_LONG) {
                            sectionError("Bad argument: " + arg, true);
                            return false;
                        }
                        ins.operands.push_back(arg);
                    }
                    break;
                }
                default: {
                    TokenKind ak = tokens_.next(arg);
                    if (ak == TokenKind::END || ak == TokenKind::TOO_LONG) {
                        sectionError("Missing argument of " + tok, true);
                        return false;
                    }
                    ins.operands.push_back(arg);
                    break;
                }
            }
        }
        cb_.instruction(init, ins);
        if (failed_)
            return false;
    }
}

bool readShaderText(std::string text, const std::string& fileName, ShaderFileCallbacks& cb) {
    ShaderFileReader reader(std::move(text), fileName, cb);
    return reader.read();
}

bool readShaderFileBytes(const std::string& path, const std::string& fileName, std::string& out,
                         ShaderFileCallbacks& cb) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened returns false without a report.
    if (!in)
        return false;
    out.clear();
    char buf[65536];
    // The last, short read fails but still sets gcount, so its bytes are appended before the loop
    // ends.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        out.append(buf, size_t(in.gcount()));
        // The check runs after each 64 KiB chunk, so up to one chunk beyond the limit may be held
        // before stopping.
        if (out.size() > MAX_SHADER_FILE_BYTES) {
            cb.report(RIE_BADFILE, RIE_ERROR, "Compiled shader file " + fileName + " is too large");
            return false;
        }
    }
    return true;
}

bool readShaderFile(const std::string& path, const std::string& fileName, ShaderFileCallbacks& cb) {
    std::string data;
    if (!readShaderFileBytes(path, fileName, data, cb))
        return false;
    return readShaderText(std::move(data), fileName, cb);
}

std::string scrambleShaderText(const std::string& plainHead, const std::string& body,
                               const char* keyText) {
    // The newline after the word is the character descramble consumes. plainHead must end in
    // whitespace or a non-word character so that "encrypted" is read as a word of its own.
    std::string out = plainHead + "encrypted\n";
    std::string b = body;
    // Blocks are the same size as the tokenizer's and each starts a fresh keystream, so
    // deciphering block by block restores the body.
    for (size_t p = 0; p < b.size(); p += SCRAMBLE_BLOCK) {
        size_t n = std::min(SCRAMBLE_BLOCK, b.size() - p);
        rc4Crypt(reinterpret_cast<unsigned char*>(&b[p]), int(n), keyText);
    }
    return out + b;
}

}  // namespace pavo::shading
