#include "raytrace/attributes.h"

namespace pavo::raytrace {

// Defaults of a fresh attribute record; the accessors read the record itself once the front
// end's GState is linked in.
ShaderSlot attrShaderSlot(const frontend::GState*, int) {
    return {};
}
bool attrMatte(const frontend::GState*) {
    return false;
}
bool attrTwoSided(const frontend::GState*) {
    return true;
}
bool attrLightOn(const frontend::GState*, int) {
    return true;
}
bool attrLightShadows(const frontend::GState*) {
    return false;
}
int attrLightSamples(const frontend::GState*) {
    return 1;
}
float attrShadingRate(const frontend::GState*) {
    return 1.0f;
}
float attrKa(const frontend::GState*) {
    return 1.0f;
}
int attrZonal(const frontend::GState*) {
    return 3;
}
void attrColour(const frontend::GState*, float out[3]) {
    out[0] = out[1] = out[2] = 1;
}
void attrOpacity(const frontend::GState*, float out[3]) {
    out[0] = out[1] = out[2] = 1;
}

}  // namespace pavo::raytrace
