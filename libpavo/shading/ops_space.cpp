#include "shading/optable.h"
namespace pavo::shading {
void registerSpaceOps() {}
}  // namespace pavo::shading
