/*
 * Picks the key text for the scrambled shader form, letting the environment override the built-in
 * default.
 */
#include "shading/shader_key.h"

#include <cstdlib>

namespace pavo::shading {

const char* shaderKey() {
    const char* key = std::getenv("PAVO_SHADER_KEY");
    return key && key[0] ? key : DEFAULT_SHADER_KEY;
}

}  // namespace pavo::shading
