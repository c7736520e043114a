/*
 * Out-of-line readers of a front-end attribute record; each returns a fixed default when the
 * record is null.
 */
#include "raytrace/attributes.h"

#include <algorithm>

#include "frontend/gstate.h"

namespace pavo::raytrace {

using frontend::GState;

// Clamped to at least 1, so a shadowRays of 0 or below still gives one sample.
int attrLightSamples(const GState* gs) {
    return gs ? std::max<int>(gs->shadowRays, 1) : 1;
}

float attrShadingRate(const GState* gs) {
    return gs ? gs->shadingRate : 1.0f;
}

float attrKa(const GState* gs) {
    return gs ? gs->surfaceKa : 1.0f;
}

// A null record reads as mode 3.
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
