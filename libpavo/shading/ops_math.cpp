#include "shading/optable.h"
namespace pavo::shading {
void registerMathOps() {}
}  // namespace pavo::shading
