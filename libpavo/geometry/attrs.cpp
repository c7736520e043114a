#include "geometry/attrs.h"

#include "frontend/gstate.h"

namespace pavo::geometry {

namespace {
// A fresh record gives the defaults wherever a primitive was made without attributes. Made
// out of line, only when asked for: the usual path has no guard test.
[[gnu::noinline]] const GState& defaults() {
    static const GState record;
    return record;
}
const GState& orDefault(const GState* gs) {
    return gs ? *gs : defaults();
}
}  // namespace

uint32_t attrFlags(const GState* gs) {
    return orDefault(gs).flags;
}
bool attrOrientationInside(const GState* gs) {
    return (orDefault(gs).orientation & 1) != 0;
}
void attrColor(const GState* gs, float out[3]) {
    const GState& g = orDefault(gs);
    for (int k = 0; k < 3; ++k) out[k] = g.color[k];
}
void attrOpacity(const GState* gs, float out[3]) {
    const GState& g = orDefault(gs);
    for (int k = 0; k < 3; ++k) out[k] = g.opacity[k];
}
void attrTextureCoords(const GState* gs, float out[8]) {
    const GState& g = orDefault(gs);
    for (int k = 0; k < 8; ++k) out[k] = g.textureCoords[k];
}
ShadowMode attrCastsShadows(const GState* gs) {
    return orDefault(gs).castsShadows;
}
bool attrHasDisplacement(const GState* gs) {
    return orDefault(gs).shaderPrototypes[4] != nullptr;  // the displacement slot
}
float attrPatchSize(const GState* gs) {
    return orDefault(gs).patchSize;
}

}  // namespace pavo::geometry
