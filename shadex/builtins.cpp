#include "shadex/builtins.h"

#include "shadex/compiler.h"

namespace pavo::shadex {

namespace {

struct Builtin {
    const char* name;
    int nominal;
};

// Names and nominal result types in registration order. The argument checks of each entry come
// with code generation; until then a call yields its nominal type.
constexpr Builtin BUILTINS[] = {
    {"faceforward", TYPE_POINT},
    {"normalize", TYPE_POINT},
    {"ambient", TYPE_COLOR},
    {"diffuse", TYPE_COLOR},
    {"specular", TYPE_COLOR},
    {"phong", TYPE_COLOR},
    {"step", TYPE_FLOAT},
    {"smoothstep", TYPE_FLOAT},
    {"xcomp", TYPE_FLOAT},
    {"ycomp", TYPE_FLOAT},
    {"zcomp", TYPE_FLOAT},
    {"comp", TYPE_FLOAT},
    {"mix", TYPE_COLOR},
    {"mod", TYPE_FLOAT},
    {"abs", TYPE_FLOAT},
    {"sign", TYPE_FLOAT},
    {"pow", TYPE_FLOAT},
    {"exp", TYPE_FLOAT},
    {"log", TYPE_FLOAT},
    {"sqrt", TYPE_FLOAT},
    {"inversesqrt", TYPE_FLOAT},
    {"floor", TYPE_FLOAT},
    {"ceil", TYPE_FLOAT},
    {"sin", TYPE_FLOAT},
    {"cos", TYPE_FLOAT},
    {"tan", TYPE_FLOAT},
    {"asin", TYPE_FLOAT},
    {"acos", TYPE_FLOAT},
    {"atan", TYPE_FLOAT},
    {"round", TYPE_FLOAT},
    {"noise", TYPE_FLOAT},
    {"pnoise", TYPE_FLOAT},
    {"cellnoise", TYPE_FLOAT},
    {"spline", TYPE_FLOAT},
    {"random", TYPE_FLOAT},
    {"clamp", TYPE_FLOAT},
    {"min", TYPE_FLOAT},
    {"max", TYPE_FLOAT},
    {"area", TYPE_FLOAT},
    {"depth", TYPE_FLOAT},
    {"length", TYPE_FLOAT},
    {"distance", TYPE_FLOAT},
    {"calculatenormal", TYPE_NORMAL},
    {"Du", TYPE_FLOAT},
    {"Dv", TYPE_FLOAT},
    {"Deriv", TYPE_FLOAT},
    {"reflect", TYPE_POINT},
    {"refract", TYPE_POINT},
    {"trace", TYPE_COLOR},
    {"fresnel", TYPE_NONE},
    {"setxcomp", TYPE_VOID},
    {"setycomp", TYPE_VOID},
    {"setzcomp", TYPE_VOID},
    {"setcomp", TYPE_VOID},
    {"transform", TYPE_POINT},
    {"vtransform", TYPE_VECTOR},
    {"ntransform", TYPE_NORMAL},
    {"ctransform", TYPE_COLOR},
    {"radians", TYPE_FLOAT},
    {"degrees", TYPE_FLOAT},
    {"printf", TYPE_VOID},
    {"ptlined", TYPE_FLOAT},
    {"rotate", TYPE_POINT},
    {"filterstep", TYPE_FLOAT},
    {"lightsource", TYPE_FLOAT},
    {"surface", TYPE_FLOAT},
    {"displacement", TYPE_FLOAT},
    {"atmosphere", TYPE_FLOAT},
    {"incident", TYPE_FLOAT},
    {"opposite", TYPE_FLOAT},
    {"attribute", TYPE_FLOAT},
    {"option", TYPE_FLOAT},
    {"textureinfo", TYPE_FLOAT},
    {"rendererinfo", TYPE_FLOAT},
    {"concat", TYPE_STRING},
    {"format", TYPE_STRING},
    {"match", TYPE_FLOAT},
    {"Dtime", TYPE_FLOAT},
    {"specularbrdf", TYPE_COLOR},
    {"determinant", TYPE_FLOAT},
    {"visibility", TYPE_COLOR},
    {"rayhittest", TYPE_FLOAT},
    {"fulltrace", TYPE_FLOAT},
    {"raylevel", TYPE_FLOAT},
    {"isshadowray", TYPE_FLOAT},
};

static_assert(sizeof(BUILTINS) / sizeof(BUILTINS[0]) == 85);

}  // namespace

void registerBuiltinFunctions(Compiler& c) {
    for (const Builtin& b : BUILTINS) {
        auto* symbol = c.newSymbol<FuncSymbol>(c.intern(b.name), b.nominal);
        c.functionTable.insert(symbol, false);
    }
}

}  // namespace pavo::shadex
