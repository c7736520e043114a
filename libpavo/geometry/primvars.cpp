#include "geometry/primvars.h"

#include "geometry/attrs.h"
#include "geometry/object.h"

namespace pavo::geometry {

void readVariables(const Gprim& prim, ShaderVars* hit, const CornerBlend&, VariableReading& out) {
    hit->hasPrimitiveVariables = 0;
    out.haveN = out.haveCs = out.haveOs = out.haveTexture = false;
    attrColor(prim.gstate, hit->Cs);
    attrOpacity(prim.gstate, hit->Os);
}

bool blendVariable(const Gprim&, const char*, const CornerBlend&, int, float*) {
    return false;
}

void bindPrimVars(const Gprim&, shading::ShaderPrototype*, void*, float, const CornerBlend&) {}

frontend::VVData* copyPrimVars(const frontend::VVData*) {
    return nullptr;
}

void clearPrimVars(frontend::VVData*& list) {
    list = nullptr;
}

void printPrimVarStats(FILE*) {}

void mapTextureQuad(ShaderVars* hit, const float s[4], const float t[4], float a, float b) {
    hit->s = (1 - b) * ((1 - a) * s[0] + a * s[1]) + b * ((1 - a) * s[3] + a * s[2]);
    hit->t = (1 - b) * ((1 - a) * t[0] + a * t[1]) + b * ((1 - a) * t[3] + a * t[2]);
    hit->dsdu = b * (s[2] - s[3]) + (1 - b) * (s[1] - s[0]);
    hit->dtdu = b * (t[2] - t[3]) + (1 - b) * (t[1] - t[0]);
    hit->dsdv = a * (s[2] - s[1]) + (1 - a) * (s[3] - s[0]);
    hit->dtdv = a * (t[2] - t[1]) + (1 - a) * (t[3] - t[0]);
}

}  // namespace pavo::geometry
