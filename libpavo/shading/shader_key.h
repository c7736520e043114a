#pragma once

// The key text of the scrambled compiled-shader form, shared by the compiler (which writes
// it) and the renderer (which reads it): "7C3A" unless the environment variable
// PAVO_SHADER_KEY gives another. Scrambling is obfuscation, not protection.

namespace pavo::shading {

constexpr const char* DEFAULT_SHADER_KEY = "7C3A";

// The key in effect: PAVO_SHADER_KEY when set and not empty, else DEFAULT_SHADER_KEY.
const char* shaderKey();

}  // namespace pavo::shading
