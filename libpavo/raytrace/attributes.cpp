#include "raytrace/attributes.h"

#include <algorithm>

#include "frontend/gstate.h"

namespace pavo::raytrace {

using frontend::GState;

ShaderSlot attrShaderSlot(const GState* gs, int kind) {
    if (!gs || kind < 0 || kind >= frontend::GS_SHADER_SLOTS) {
        return {};
    }
    return {gs->shaderPrototypes[kind], gs->shaders[kind].get(), gs->shaderSpaces[kind].get()};
}

bool attrMatte(const GState* gs) {
    return gs && (gs->flags & frontend::GS_MATTE);
}

bool attrTwoSided(const GState* gs) {
    return !gs || (gs->flags & frontend::GS_TWO_SIDED);
}

bool attrLightOn(const GState* gs, int number) {
    return !gs || gs->lightOn(number);
}

bool attrLightShadows(const GState* gs) {
    return gs && (gs->flags & frontend::GS_LIGHT_SHADOWS);
}

int attrLightSamples(const GState* gs) {
    return gs ? std::max<int>(gs->shadowRays, 1) : 1;
}

float attrShadingRate(const GState* gs) {
    return gs ? gs->shadingRate : 1.0f;
}

float attrKa(const GState* gs) {
    return gs ? gs->surfaceKa : 1.0f;
}

int attrZonal(const GState* gs) {
    return gs ? gs->zonal : 3;
}

void attrColour(const GState* gs, float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = gs ? gs->color[c] : 1.0f;
    }
}

void attrOpacity(const GState* gs, float out[3]) {
    for (int c = 0; c < 3; ++c) {
        out[c] = gs ? gs->opacity[c] : 1.0f;
    }
}

}  // namespace pavo::raytrace
