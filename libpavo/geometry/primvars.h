#pragma once
// How primitives use their primitive variables: blending per-vertex values at a hit, texture
// corners, and binding to shader parameters. A variable with one value (uniform or constant
// class) stands for every corner; it is never read as per-vertex data.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "frontend/primvars.h"
#include "frontend/ri.h"
#include "geometry/shadervars.h"

namespace pavo::shading {
struct ShaderPrototype;
}

namespace pavo::geometry {

class Gprim;

// Moves every record of `from` to `to` (which is cleared first); `from` ends empty.
void moveVariables(frontend::VVDataList& from, frontend::VVDataList& to);
// Replaces `to` by copies of the records of `from` (pushed at the head: reverse order).
void copyVariables(const frontend::VVDataList& from, frontend::VVDataList& to);
// Takes a float array of exactly `floats` values out of a list (null when absent or short);
// the block is released and the data statistic lowered.
std::unique_ptr<float[]> takeFloats(frontend::VVDataList& list, const char* name, int64_t floats);

// Which vertex value sits at each corner place of the bilinear blend, and the blend point.
// Places: 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1).
struct CornerBlend {
    int index[4] = {0, 1, 2, 3};
    // Vertex read for each of the four texture corners (vertex order; a triangle repeats its
    // third vertex).
    int texIndex[4] = {0, 1, 2, 3};
    float a = 0, b = 0;
    // Patches whose "vertex" values are control points blend them with their own basis at
    // (a, b) when binding: count components of each value, values `stride` floats apart.
    void (*blendVertex)(const void* owner, float u, float v, const float* values, int count,
                        int stride, float* out) = nullptr;
    const void* owner = nullptr;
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
// Without "Cs"/"Os" the hit gets the attributes' colour and opacity. With normalFromGrid the
// normal comes from a diced grid and "N" is not read.
void readVariables(const Gprim& prim, ShaderVars* hit, const CornerBlend& blend,
                   VariableReading& out, bool normalFromGrid = false);

// Blend of a named variable (text) at the corners: false when the primitive has none.
bool blendVariable(const Gprim& prim, const char* name, const CornerBlend& blend, int components,
                   float* out);

// A shader parameter as binding sees it.
struct BoundParam {
    int type = 0;         // frontend::ValueType
    int count = 0;        // array length, 1 for a scalar
    uint32_t offset = 0;  // bytes from the start of the parameter block
};

// What binding needs of the shading engine, which installs them
// (shading::installBindingHooks); geometry never includes shading. Without them nothing binds.
struct BindingHooks {
    // The parameter of that interned name; false when the shader has none.
    bool (*findParam)(const shading::ShaderPrototype* prototype, const char* name,
                      BoundParam& out) = nullptr;
    // The shader's name, for reports.
    const char* (*shaderName)(const shading::ShaderPrototype* prototype) = nullptr;
    // The engine's id of an interned string: string parameters hold ids.
    uint32_t (*stringId)(const char* interned) = nullptr;
};
BindingHooks& bindingHooks();

// Every variable other than N, Cs, Os, st, s, t into the shader's parameters of the same name.
void bindPrimVars(const Gprim& prim, shading::ShaderPrototype* prototype, void* block, float time,
                  const CornerBlend& blend);

// The texture mapping shared by the completions: s, t and their derivatives from texture
// corners placed at (0,0), (1,0), (1,1), (0,1) (the order of a polygon's vertices) at (a, b).
// A triangle passes its third corner twice.
void mapTextureQuad(ShaderVars* hit, const float s[4], const float t[4], float a, float b);

}  // namespace pavo::geometry
