#include "shading/optable.h"
namespace pavo::shading {
void registerVectorOps() {}
}  // namespace pavo::shading
