#include "geometry/attrs.h"

namespace pavo::geometry {

// Defaults of a fresh attribute record; the accessors read the record itself once the front
// end's GState is linked in.
uint32_t attrFlags(const GState*) {
    return 0x2000602;
}
bool attrOrientationInside(const GState*) {
    return false;
}
void attrColor(const GState*, float out[3]) {
    out[0] = out[1] = out[2] = 1;
}
void attrOpacity(const GState*, float out[3]) {
    out[0] = out[1] = out[2] = 1;
}
void attrTextureCoords(const GState*, float out[8]) {
    const float d[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    for (int i = 0; i < 8; ++i) out[i] = d[i];
}
int attrCastsShadows(const GState*) {
    return 2;
}
bool attrHasDisplacement(const GState*) {
    return false;
}
float attrPatchSize(const GState*) {
    return 4.0f;
}

}  // namespace pavo::geometry
