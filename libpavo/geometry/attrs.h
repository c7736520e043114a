#pragma once
// Geometry's view of the front end's attribute records (GState). A null record reads as the
// default attributes.

#include <cstdint>

#include "frontend/gstate.h"

namespace pavo::geometry {

using frontend::GState;
using frontend::ShadowMode;

// GState flag bits geometry reads.
using frontend::GS_INVISIBLE_PRIMARY;
using frontend::GS_INVISIBLE_SECONDARY;
using frontend::GS_TRUE_DISPLACEMENT;
using frontend::GS_USE_SHADING_RATE;

uint32_t attrFlags(const GState* gs);
// Bit 0 of the orientation word: 1 inside.
bool attrOrientationInside(const GState* gs);
void attrColor(const GState* gs, float out[3]);
void attrOpacity(const GState* gs, float out[3]);
// s1 t1 s2 t2 s3 t3 s4 t4
void attrTextureCoords(const GState* gs, float out[8]);
ShadowMode attrCastsShadows(const GState* gs);
// True when a displacement shader is bound.
bool attrHasDisplacement(const GState* gs);
float attrPatchSize(const GState* gs);

}  // namespace pavo::geometry
