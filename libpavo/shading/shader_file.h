#pragma once

// The compiled-shader file: tokenizer and one callback-based reader. The renderer's loader
// (loader.h) and the inspector both read files through readShaderFile and receive what the
// file holds through ShaderFileCallbacks; the reader itself knows the format, its version
// rule and the scrambled form, and nothing of what the callers build.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shading/opcodes.h"

namespace pavo::shading {

enum class TokenKind { END, WORD, NUMBER, STRING, CHAR, TOO_LONG };

// Longest word or number read whole; a longer one refuses the file. Strings have no limit.
constexpr size_t MAX_TOKEN_LENGTH = 99;
// Block size of the scrambled form.
constexpr size_t SCRAMBLE_BLOCK = 8192;

// Tokens of a compiled-shader text held in memory. The word "encrypted" is no token: it
// switches to the scrambled form, deciphering the rest of the text block by block.
class ShaderTokenizer {
  public:
    ShaderTokenizer(std::string data, std::string keyText);

    // Next token into out (pushed-back token first).
    TokenKind next(std::string& out);
    void pushBack(TokenKind kind, const std::string& text);
    // Line of the last character taken (1-based).
    int line() const { return line_; }
    bool scrambled() const { return scrambled_; }

  private:
    int peek() const { return pos_ < data_.size() ? (unsigned char)data_[pos_] : -1; }
    int take();
    void descramble();

    std::string data_;
    std::string key_;
    size_t pos_ = 0;
    int line_ = 1;
    bool scrambled_ = false;
    bool hasPushback_ = false;
    TokenKind pushKind_ = TokenKind::END;
    std::string pushText_;
};

// One declaration of a "param" or "local" section.
struct ShaderDeclaration {
    bool isParam = true;
    int storage = 0;  // 0 none given, 2 "uniform", 3 "varying" (the last word given)
    int type = 0;     // ValueType
    std::string name;
    int count = 1;              // array length
    std::vector<float> values;  // words of the first element (1, 3 or 16); empty for a string
    std::string text;           // the value of a string
};

// One instruction of an "initcode" or "code" section.
struct ShaderInstruction {
    Op op;
    std::string name;                   // as written
    int label = -1;                     // label operand
    float literals[3] = {};             // pushif / pushiv
    std::vector<std::string> operands;  // variable names in order
    int line = 0;
};

class ShaderFileReader;

// What a reader of the file wants to know. Every callback has a do-nothing default.
class ShaderFileCallbacks {
  public:
    virtual ~ShaderFileCallbacks() = default;
    virtual void begin(ShaderFileReader&) {}
    virtual void header(int /*major*/, int /*minor*/, int /*patch*/) {}
    virtual void kind(int /*shaderType*/, const std::string& /*name*/) {}
    virtual void declaration(const ShaderDeclaration&) {}
    virtual void codeSection(bool /*init*/) {}
    virtual void initGroup(int /*group*/) {}
    virtual void label(bool /*init*/, int /*number*/) {}
    virtual void instruction(bool /*init*/, const ShaderInstruction&) {}
    // Reports of the reader go here (default: the current Ri error handler).
    virtual void report(int code, int severity, const std::string& message);
};

// The version this build reads; newer files are refused.
constexpr int READER_MAJOR = 2, READER_MINOR = 4, READER_PATCH = 0;

class ShaderFileReader {
  public:
    ShaderFileReader(std::string data, std::string fileName, ShaderFileCallbacks& cb);
    // Reads the whole text; false when the file was refused (already reported).
    bool read();
    // Reports "Error reading shader file <name> (<line>) <text>" and notes the failure when
    // the text refuses the file.
    void sectionError(const std::string& text, bool refuse);
    const std::string& fileName() const { return fileName_; }
    int line() const { return tokens_.line(); }
    bool failed() const { return failed_; }

  private:
    enum Section { NONE, PARAM, LOCAL, INITCODE, CODE };
    bool readHeaderAndKind();
    bool readDeclarations(bool isParam);
    bool readCode(bool init);
    bool readNumber(float& out, const char* what);
    static bool isSectionKeyword(const std::string& s);
    // True where a section stops: at the end of the text, at the next section's keyword (pushed
    // back) or at an overlong token (reported); *ok is false for the last.
    bool sectionOver(TokenKind k, const std::string& tok, bool* ok);

    ShaderTokenizer tokens_;
    std::string fileName_;
    ShaderFileCallbacks& cb_;
    bool failed_ = false;
};

// Reads a compiled-shader file from disk (the whole file; refused when larger than the
// limit). fileName is the name used in messages. False when the file cannot be read or was
// refused.
bool readShaderFile(const std::string& path, const std::string& fileName, ShaderFileCallbacks& cb);
// The bytes of a compiled-shader file (refused, with a report through cb, when larger than
// the limit); false when it cannot be read.
bool readShaderFileBytes(const std::string& path, const std::string& fileName, std::string& out,
                         ShaderFileCallbacks& cb);
// Same, from text in memory (tests, tools).
bool readShaderText(std::string text, const std::string& fileName, ShaderFileCallbacks& cb);

// Writes the scrambled form of a text: everything after the first line end following the
// word "encrypted" is enciphered block by block. For tests and the compiler's writer.
std::string scrambleShaderText(const std::string& plainHead, const std::string& body,
                               const char* keyText);

// Largest compiled-shader file read.
constexpr size_t MAX_SHADER_FILE_BYTES = size_t(64) << 20;

}  // namespace pavo::shading
