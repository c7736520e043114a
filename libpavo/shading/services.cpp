/*
 * Gives the ShadingServices defaults used when no renderer is present: a private random generator,
 * output to standard output, no space transforms, a default camera, and no search path or
 * verbosity. spaceToSpaceMatrix is built only from spaceTransform, so a subclass that overrides
 * spaceTransform also gets working space-to-space matrices. shadingServices hands back the
 * installed object if there is one, otherwise a static FrontendShadingServices.
 */
#include "shading/services.h"

#include <cstdio>
#include <cstring>

#include "geometry/shadervars.h"
#include "shading/frontend_services.h"
#include "shading/string_ids.h"

namespace pavo::shading {

namespace {

ShadingServices* installed = nullptr;

void identity(float m[16]) {
    // Indices 0, 5, 10 and 15 (i % 5 == 0) are the diagonal of a row-major 4x4.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void multiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    // The product is built in r first, so out may be the same array as a or b.
    std::memcpy(out, r, sizeof r);
}

}  // namespace

ShadingServices::~ShadingServices() = default;

float ShadingServices::randomUniform() {
    // A small generator of its own so that shaders run without a renderer.
    static uint64_t state = 88172645463325252ull;
    // An xorshift step on a 64-bit state that is shared by all callers.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 24 bits scaled by 2^-24 give a value from 0 up to 1 - 2^-24.
    return float(state >> 40) * (1.0f / 16777216.0f);
}

void ShadingServices::writeOutput(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool ShadingServices::spaceTransform(SpaceRole, const char*, const geometry::ShaderVars&,
                                     SpaceMatrices&) {
    return false;
}

bool ShadingServices::spaceToSpaceMatrix(const char* from, const char* to,
                                         const geometry::ShaderVars& sv, float out[16]) {
    // from-space to world, then world to the to-space.
    auto toWorld = [&](const char* name, bool inverse, float m[16]) {
        const char* world = internText("world");
        const char* current = internText("current");
        // Pointer equality works because space names and these constants are both interned.
        if (name == world || name == current) {
            identity(m);
            return true;
        }
        SpaceMatrices s;
        bool ok;
        bool camera = name == internText("camera") || name == internText("eye");
        if (camera)
            ok = spaceTransform(SpaceRole::CAMERA, name, sv, s);
        else if (name == internText("object"))
            ok = spaceTransform(SpaceRole::OBJECT, name, sv, s);
        else if (name == internText("shader"))
            ok = spaceTransform(SpaceRole::SHADER, name, sv, s);
        else
            ok = spaceTransform(SpaceRole::COORDSYS, name, sv, s);
        if (!ok)
            return false;
        // The camera's matrix goes world to camera; the others space to world.
        bool useInverse = camera ? !inverse : inverse;
        std::memcpy(m, useInverse ? s.inverse : s.matrix, sizeof(float) * 16);
        return true;
    };
    float a[16], b[16];
    if (!toWorld(from, false, a) || !toWorld(to, true, b))
        return false;
    // With row vectors a point goes through a first and then b, so out = a x b.
    multiply(a, b, out);
    return true;
}

CameraSetup ShadingServices::camera() {
    return CameraSetup{};
}

const char* ShadingServices::shaderSearchPath() {
    return nullptr;
}

int ShadingServices::verbosity() {
    return 0;
}

ShadingServices& shadingServices() {
    static FrontendShadingServices frontendServices;
    return installed ? *installed : frontendServices;
}

void setShadingServices(ShadingServices* services) {
    installed = services;
}

}  // namespace pavo::shading
