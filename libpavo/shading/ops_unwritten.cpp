// Registration functions of operation families whose handlers are not written yet. When a
// family's own file defines its registration function, its line here goes away. Until then
// the family's operations load and report RIE_UNIMPLEMENT once per shader when run.

#include "shading/optable.h"

namespace pavo::shading {

void registerTextureOps() {}

}  // namespace pavo::shading
