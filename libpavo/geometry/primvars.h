#pragma once
// Primitive variables as geometry keeps them: one record per parameter of a primitive's list
// (name, declared type, storage class, array length, a private copy of the values), how they are
// parsed from an Ri parameter list, blended at a hit and bound to shader parameters. A variable
// with one value (uniform or constant class) stands for every corner; it is never read as
// per-vertex data.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "frontend/ri.h"
#include "geometry/shadervars.h"

namespace pavo::shading {
struct ShaderPrototype;
}

namespace pavo::geometry {

class Gprim;

struct PrimVar {
    PrimVar* next = nullptr;
    const char* name = nullptr;  // interned bare token
    int8_t type = 0;             // ValueType
    int8_t storageClass = 0;     // StorageClass
    int16_t arrayLength = 1;
    int32_t itemCount = 0;  // values stored (1 for uniform and constant variables of a piece)
    int32_t itemFloats = 0;  // 4-byte words per value (strings: one pointer per word)
    float* data = nullptr;          // numeric values (owned)
    const char** strings = nullptr;  // string values, interned (owned)

    ~PrimVar();
    // A copy with its own values.
    PrimVar* clone() const;
    // Value i (clamped to the stored ones: a single value serves every vertex).
    const float* item(int32_t i) const;
};

// Records are added at the head, so a list holds the reverse order of the parameter list.
struct PrimVarList {
    PrimVar* head = nullptr;

    PrimVarList() = default;
    PrimVarList(const PrimVarList&) = delete;
    PrimVarList& operator=(const PrimVarList&) = delete;
    PrimVarList(PrimVarList&& other) noexcept : head(other.head) { other.head = nullptr; }
    PrimVarList& operator=(PrimVarList&& other) noexcept {
        if (this != &other) {
            clear();
            head = other.head;
            other.head = nullptr;
        }
        return *this;
    }
    ~PrimVarList() { clear(); }

    // The values of the first record of that interned name, or null.
    const PrimVar* find(const char* name) const;
    // Unlinks the first record of that name and hands its numeric values to the caller.
    std::unique_ptr<float[]> take(const char* name, int32_t* floatCount = nullptr);
    void clear();
    PrimVarList copy() const;
};

// Position rule of parsePrimitiveVariables.
enum PositionRule : int {
    POSITION_NONE = 0,      // "P" refused
    POSITION_P = 1,         // "P" required, "Pw" and "Pz" refused
    POSITION_ANY = 2,       // one of "P", "Pw", "Pz" required
};

// Parses an Ri parameter list into `list`: each token must be declared; varying and vertex
// values count `varying` and `vertices` items, uniform `uniform` items, constant one. Returns 0,
// or 1 when a position problem was reported. Bad entries are reported and skipped.
int parsePrimitiveVariables(PrimVarList& list, int32_t vertices, int32_t varying, int32_t uniform,
                            int positionRule, RtInt n, RtToken tokens[], RtPointer values[]);

// Which vertex value sits at each corner place of the bilinear blend, and the blend point.
// Places: 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1).
struct CornerBlend {
    int index[4] = {0, 1, 2, 3};
    // Vertex read for each of the four texture corners (vertex order; a triangle repeats its
    // third vertex).
    int texIndex[4] = {0, 1, 2, 3};
    float a = 0, b = 0;
};

// neededGlobals bits (NEED_ST, USES_CALCULATENORMAL, USES_DERIVATIVES) that ask for texture
// coordinates and their derivatives.
constexpr int32_t NEEDS_TEXTURE_MAPPING = 0x9010;

// What completion found among the variables.
struct VariableReading {
    bool haveN = false, haveCs = false, haveOs = false;
    bool haveTexture = false;  // any of "st", "s", "t"
    // Texture values of the first four vertices, in vertex order (defaults filled by the caller).
    float texS[4] = {0, 1, 0, 1};
    float texT[4] = {0, 0, 1, 1};
};

// Blends "N", "Cs", "Os" into the hit (N left in object space), reads "st", "s", "t" into the
// texture corners, and sets hasPrimitiveVariables when any other variable is present.
// Without "Cs"/"Os" the hit gets the attributes' colour and opacity.
void readVariables(const Gprim& prim, ShaderVars* hit, const CornerBlend& blend,
                   VariableReading& out);

// Blend of a named variable (text) at the corners: false when the primitive has none.
bool blendVariable(const Gprim& prim, const char* name, const CornerBlend& blend, int components,
                   float* out);

// Every variable other than N, Cs, Os, st, s, t into the shader's parameters of the same name.
void bindPrimVars(const Gprim& prim, shading::ShaderPrototype* prototype, void* block, float time,
                  const CornerBlend& blend);

struct PrimVarStats {
    int64_t requested = 0, outstanding = 0, peak = 0;
    int64_t bytesRequested = 0, bytesOutstanding = 0, bytesPeak = 0;
};
const PrimVarStats& primVarStats();
void printPrimVarStats(FILE* out);

// The texture mapping shared by the completions: s, t and their derivatives from texture
// corners placed at (0,0), (1,0), (1,1), (0,1) (the order of a polygon's vertices) at (a, b).
// A triangle passes its third corner twice.
void mapTextureQuad(ShaderVars* hit, const float s[4], const float t[4], float a, float b);

}  // namespace pavo::geometry
