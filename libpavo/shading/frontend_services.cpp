/*
 * Answers shading-service queries from the front end's global state. Each method reads the current
 * renderer's option record through options(), which is null when no renderer exists, and then
 * returns an empty or default answer. Space queries pick a Transformation by role and sample its
 * matrix and inverse at the shading record's time. spaceToSpaceMatrix hands the whole conversion
 * to the front end, passing the shader space and the object's creation transform, and falls back
 * to the base class's composition when there is no renderer.
 */
#include "shading/frontend_services.h"

#include <cstdio>
#include <cstring>

#include "frontend/renderer.h"
#include "frontend/transformation.h"
#include "geometry/object.h"
#include "geometry/shadervars.h"

namespace pavo::shading {

namespace {

// Shared null check for the methods below: a null result means no renderer is current, and callers
// then return their defaults.
const frontend::RenderOptions* options() {
    return frontend::currentRenderer ? &frontend::currentRenderer->options : nullptr;
}

// The transformation that created the shaded primitive, or null.
const frontend::Transformation* objectTransform(const geometry::ShaderVars& sv) {
    // Only primitive objects carry a creation transform; any other object type, or no object at
    // all, yields null so callers can fall back to shader space.
    if (!sv.object || !geometry::isPrimitiveType(sv.object->type))
        return nullptr;
    return static_cast<const geometry::Gprim*>(sv.object)->creationTransform();
}

void matricesAt(const frontend::Transformation* t, float time, SpaceMatrices& out) {
    RtMatrix scratch;
    // Each matrix is copied as 64 bytes, sixteen 4-byte floats. The result is copied out before
    // the next lookup can reuse scratch.
    std::memcpy(out.matrix, frontend::matrixAtTime(t, frontend::TK_MATRIX, time, scratch), 64);
    std::memcpy(out.inverse, frontend::matrixAtTime(t, frontend::TK_INVERSE, time, scratch), 64);
}

}  // namespace

void FrontendShadingServices::writeOutput(const char* text) {
    const frontend::RenderOptions* o = options();
    // In ray-server mode text goes to stderr, otherwise to stdout; the flush makes each piece
    // visible as soon as it is written.
    std::FILE* stream = o && o->rayServer ? stderr : stdout;
    std::fputs(text, stream);
    std::fflush(stream);
}

bool FrontendShadingServices::spaceTransform(SpaceRole role, const char* name,
                                             const geometry::ShaderVars& sv, SpaceMatrices& out) {
    const frontend::Transformation* t = nullptr;
    switch (role) {
        case SpaceRole::SHADER:
            t = sv.shaderSpace;
            break;
        case SpaceRole::OBJECT:
            // Object space falls back to shader space when the shaded thing has no creation
            // transform, for example a non-primitive object.
            t = objectTransform(sv);
            if (!t)
                t = sv.shaderSpace;
            break;
        case SpaceRole::CAMERA: {
            const frontend::RenderOptions* o = options();
            // Camera space needs a renderer; without one the lookup fails.
            t = o ? o->camera.get() : nullptr;
            break;
        }
        case SpaceRole::COORDSYS:
            // Named systems come from the coordinate-system table; a null name fails without
            // searching.
            t = name ? frontend::CoordSysTable::find(name) : nullptr;
            break;
    }
    // Any role that found no transformation returns false and leaves out untouched.
    if (!t)
        return false;
    matricesAt(t, sv.time, out);
    return true;
}

bool FrontendShadingServices::spaceToSpaceMatrix(const char* from, const char* to,
                                                 const geometry::ShaderVars& sv, float out[16]) {
    // Without a renderer there is no camera: compose what the record has.
    if (!frontend::currentRenderer)
        return ShadingServices::spaceToSpaceMatrix(from, to, sv, out);
    // As in spaceTransform's OBJECT case, the object transform falls back to shader space.
    const frontend::Transformation* object = objectTransform(sv);
    RtMatrix m;
    if (!frontend::spaceToSpaceMatrix(from, to, sv.time, sv.shaderSpace,
                                      object ? object : sv.shaderSpace, m))
        return false;
    std::memcpy(out, m, 64);
    return true;
}

CameraSetup FrontendShadingServices::camera() {
    CameraSetup c;
    const frontend::RenderOptions* o = options();
    // With no renderer the default-constructed setup is returned unchanged.
    if (!o)
        return c;
    c.orthographic = o->orthographic != 0;
    c.screenScale = o->screenScale;
    // Screen pixel sizes come from front-end globals rather than from the option record.
    c.screenPixelWidth = frontend::screenPixelWidth;
    c.screenPixelHeight = frontend::screenPixelHeight;
    c.xResolution = o->xResolution;
    c.yResolution = o->yResolution;
    c.cameraPosition[0] = o->cameraPosition.x;
    c.cameraPosition[1] = o->cameraPosition.y;
    c.cameraPosition[2] = o->cameraPosition.z;
    c.nearClip = o->nearClip;
    c.farClip = o->farClip;
    return c;
}

const char* FrontendShadingServices::shaderSearchPath() {
    const frontend::RenderOptions* o = options();
    return o ? o->shaderPath : nullptr;
}

int FrontendShadingServices::verbosity() {
    const frontend::RenderOptions* o = options();
    return o ? o->verbosity : 0;
}

}  // namespace pavo::shading
