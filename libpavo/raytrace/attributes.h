#pragma once
// The ray tracer's view of the front end's attribute records: the shader bindings, light set
// and flags that tracing and shading read. A null record reads as the default attributes.

#include <cstdint>

#include "frontend/gstate.h"

namespace pavo::shading {
struct ShaderPrototype;
struct ShaderInstance;
}  // namespace pavo::shading

namespace pavo::raytrace {

// Shader slots of the attributes, as the shader kind index of a run.
enum ShaderKind : int32_t {
    KIND_SURFACE = 0,
    KIND_INTERIOR = 1,
    KIND_EXTERIOR = 2,
    KIND_ATMOSPHERE = 3,
    KIND_DISPLACEMENT = 4,
    KIND_IMAGER = 6,
    KIND_LIGHT = 7,
};

struct ShaderSlot {
    shading::ShaderPrototype* prototype = nullptr;
    shading::ShaderInstance* instance = nullptr;
    frontend::Transformation* space = nullptr;  // shader space of the slot
};

// Inline, the ones read on every hit or light sample.
// Kinds 0 to 4 only; others give an empty slot.
inline ShaderSlot attrShaderSlot(const frontend::GState* gs, int kind) {
    if (!gs || kind < 0 || kind >= frontend::GS_SHADER_SLOTS) {
        return {};
    }
    return {gs->shaderPrototypes[kind], gs->shaders[kind].get(), gs->shaderSpaces[kind].get()};
}
inline bool attrMatte(const frontend::GState* gs) {
    return gs && (gs->flags & frontend::GS_MATTE);
}
inline bool attrTwoSided(const frontend::GState* gs) {
    return !gs || (gs->flags & frontend::GS_TWO_SIDED);
}
// Light number n is switched on (numbers of 128 and above always are).
inline bool attrLightOn(const frontend::GState* gs, int number) {
    return !gs || gs->lightOn(number);
}
// "light" "shadows" "on".
inline bool attrLightShadows(const frontend::GState* gs) {
    return gs && (gs->flags & frontend::GS_LIGHT_SHADOWS);
}
// "light" "nsamples" (at least 1).
int attrLightSamples(const frontend::GState* gs);
float attrShadingRate(const frontend::GState* gs);
// The surface's "Ka" recorded at binding (1 when absent).
float attrKa(const frontend::GState* gs);
// Radiosity "zonal" mode (0 none).
int attrZonal(const frontend::GState* gs);
// Colour and opacity of the attributes.
void attrColour(const frontend::GState* gs, float out[3]);
void attrOpacity(const frontend::GState* gs, float out[3]);

}  // namespace pavo::raytrace
