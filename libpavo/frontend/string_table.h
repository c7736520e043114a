// Interned strings and the dictionary of declared tokens. Tokens, names and string values are
// interned once and compared by pointer everywhere else.
#pragma once

#include <cstdint>

#include "frontend/named_hash.h"

namespace pavo::frontend {

// Value types shared by token declarations, shader parameters and the shader compiler.
enum ValueType : int8_t {
    VT_NONE = 0,  // a declaration that named no type; byte size 0
    VT_FLOAT = 1,
    VT_POINT = 2,
    VT_COLOR = 3,
    VT_STRING = 4,
    VT_INTEGER = 5,
    VT_VECTOR = 6,
    VT_NORMAL = 7,
    VT_HPOINT = 8,
    VT_MATRIX = 9,
    VT_VOID = 10,  // the compiler's void
};

enum StorageClass : int8_t {
    SC_CONSTANT = 1,
    SC_UNIFORM = 2,
    SC_VARYING = 3,
    SC_VERTEX = 4,
};

// Byte size of one value of the type (a string is one 4-byte id); 0 for VT_NONE and VT_VOID.
int32_t valueTypeSize(int type);

// Longest array length a declaration may give.
constexpr int32_t MAX_ARRAY_LENGTH = 32767;

// The one stored copy of the text (never moved or freed). The text must not be null.
const char* internString(const char* text);

// Interned strings: texts of at most 15 characters are packed into 1024-byte blocks, longer ones
// get an allocation of their own.
class StringTable {
  public:
    static constexpr int BLOCK_BYTES = 1024;
    static constexpr int BUCKETS = 12289;

    StringTable();
    const char* intern(const char* text);
    // Number of string blocks made so far, and whether a stored copy lies in one of them.
    int blockCount() const;
    bool inBlock(const char* stored) const;

  private:
    struct Block {
        char text[BLOCK_BYTES];
        int32_t used;
        Block* next;
    };
    NamedHashTable table_;
    Block* blocks_ = nullptr;
};

StringTable& stringTable();

// One declared token. The entry's name is the lookup key (for an inline declaration the whole
// text); token is the interned bare name.
class TokenDeclaration : public NamedEntry {
  public:
    TokenDeclaration(const char* key, const char* token, int8_t type, int8_t storageClass,
                     int16_t arrayLength);

    // Bytes of one item of the token: array length times the type's size.
    int32_t byteSize() const { return int32_t(arrayLength) * valueTypeSize(type); }

    const char* token;
    int8_t type;
    int8_t storageClass;
    int16_t arrayLength;
};

class TokenDictionary {
  public:
    static constexpr int BUCKETS = 5003;

    TokenDictionary();
    // The declaration of a token text, made first when the text is an inline declaration
    // ("[class] [type[n]] name"); null when the token is undeclared.
    TokenDeclaration* lookup(const char* text);
    // The declaration stored under exactly this key, or null.
    TokenDeclaration* find(const char* key) const;

    NamedHashTable table;
};

TokenDictionary& tokenDictionary();

// Parses a declaration such as "varying float[2]" and makes or changes the record of name (keyed
// by key when given). Returns the interned bare token, or null when the declaration is refused
// (negative or too large array length, reported as a warning).
const char* parseDeclaration(const char* name, const char* declaration, const char* key,
                             bool isInline);

// The standard declarations and the interned standard token constants of ri.h.
void declareStandardTokens();

}  // namespace pavo::frontend
