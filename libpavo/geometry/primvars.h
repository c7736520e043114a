#pragma once
// How primitives read their primitive variables: blending of per-vertex values at a hit, the
// texture corners, and binding to shader parameters. A variable with one value (uniform or
// constant class) stands for every corner; it is never read as per-vertex data.

#include <cstdio>

#include "geometry/shadervars.h"

namespace pavo::frontend {
struct VVData;
}

namespace pavo::shading {
struct ShaderPrototype;
}

namespace pavo::geometry {

class Gprim;

// neededGlobals bits (NEED_ST, USES_CALCULATENORMAL, USES_DERIVATIVES) that ask for texture
// coordinates and their derivatives.
constexpr int32_t NEEDS_TEXTURE_MAPPING = 0x9010;

// Which vertex value sits at each corner place of the bilinear blend, and the blend point.
// Places: 0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1).
struct CornerBlend {
    int index[4] = {0, 1, 2, 3};
    // Vertex read for each of the four texture corners (vertex order; a triangle repeats its
    // third vertex).
    int texIndex[4] = {0, 1, 2, 3};
    float a = 0, b = 0;
};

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

// Blend of a named variable (interned name) at the corners: false when the primitive has none.
bool blendVariable(const Gprim& prim, const char* name, const CornerBlend& blend, int components,
                   float* out);

// Every variable other than N, Cs, Os, st, s, t into the shader's parameters of the same name.
void bindPrimVars(const Gprim& prim, shading::ShaderPrototype* prototype, void* block, float time,
                  const CornerBlend& blend);

frontend::VVData* copyPrimVars(const frontend::VVData* list);
void clearPrimVars(frontend::VVData*& list);
void printPrimVarStats(FILE* out);

// The texture mapping shared by the completions: s, t and their derivatives from texture
// corners placed at (0,0), (1,0), (1,1), (0,1) (the order of a polygon's vertices) at (a, b).
// A triangle passes its third corner twice.
void mapTextureQuad(ShaderVars* hit, const float s[4], const float t[4], float a, float b);

}  // namespace pavo::geometry
