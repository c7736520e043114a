// Shader and light procedures: they check their place and hand the binding to the renderer.
#include "frontend/errors.h"
#include "frontend/handles.h"
#include "frontend/renderer.h"
#include "frontend/ri_support.h"

using namespace pavo::frontend;

namespace {

// A negative count, or a positive one with a null token or value array, becomes 0, so the renderer
// never indexes arrays that are not there. For example, n = 3 with null values binds the shader
// with no parameters. The arrays themselves are still passed on.
RtInt usableCount(RtInt n, RtToken tokens[], RtPointer values[]) {
    if (n < 0 || (n > 0 && (tokens == nullptr || values == nullptr))) {
        return 0;
    }
    return n;
}

// Binds a shader of an attribute slot (surface to deformation).
void bindShader(RtToken name, ShaderKind kind, RtInt n, RtToken tokens[], RtPointer values[]) {
    // The && stops at a null renderer, so motionCallIgnored only counts calls made once a renderer
    // exists. Unlike the imager, these shaders get no nesting check here.
    Renderer* r = startedRenderer();
    if (r == nullptr || motionCallIgnored()) {
        return;
    }
    r->shader(name, kind, usableCount(n, tokens, values), tokens, values);
}

// Same gate as bindShader, returning a null handle when the call is skipped. The handle the
// renderer returns is registered with the nesting level current at its creation, and RiIlluminate
// asks isStaleHandle about it before use.
RtLightHandle makeLight(RtToken name, ShaderKind kind, RtInt n, RtToken tokens[],
                        RtPointer values[]) {
    Renderer* r = startedRenderer();
    if (r == nullptr || motionCallIgnored()) {
        return nullptr;
    }
    RtLightHandle light = r->shader(name, kind, usableCount(n, tokens, values), tokens, values);
    registerHandle(HandleKind::LIGHT, light, nestingLevel(r));
    return light;
}

}  // namespace

// Defines the varargs form of a procedure. VarargList copies the token/value pairs up to RI_NULL,
// so va_end may run before the V form is called. An empty list gives count 0 and null arrays,
// which usableCount accepts.
#define PAVO_SHADER_VARARGS(Proc, ProcV)                         \
    void Proc(RtToken name, ...) {                               \
        va_list args;                                            \
        va_start(args, name);                                    \
        VarargList list(args);                                   \
        va_end(args);                                            \
        ProcV(name, list.count(), list.tokens(), list.values()); \
    }

extern "C" {

void RiSurfaceV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    bindShader(name, SHADER_SURFACE, n, tokens, values);
}

void RiInteriorV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    bindShader(name, SHADER_INTERIOR, n, tokens, values);
}

void RiExteriorV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    bindShader(name, SHADER_EXTERIOR, n, tokens, values);
}

void RiAtmosphereV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    bindShader(name, SHADER_ATMOSPHERE, n, tokens, values);
}

void RiDisplacementV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    bindShader(name, SHADER_DISPLACEMENT, n, tokens, values);
}

void RiDeformationV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    bindShader(name, SHADER_DEFORMATION, n, tokens, values);
}

// optionsRenderer only warns inside a world and still returns the renderer, so an imager given
// there is still bound. Only a missing renderer or an ignored motion call stops it.
void RiImagerV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = optionsRenderer();
    if (r == nullptr) {
        return;
    }
    if (motionCallIgnored()) {
        return;
    }
    r->shader(name, SHADER_IMAGER, usableCount(n, tokens, values), tokens, values);
}

RtLightHandle RiLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    return makeLight(name, SHADER_LIGHT, n, tokens, values);
}

RtLightHandle RiAreaLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer values[]) {
    return makeLight(name, SHADER_AREALIGHT, n, tokens, values);
}

// This call neither consults nor advances the motion counter, so it is never dropped inside a
// motion block.
void RiIlluminate(RtLightHandle light, RtBoolean onoff) {
    Renderer* r = startedRenderer();
    if (r == nullptr) {
        return;
    }
    // A light from an ended world is gone; its handle must not reach the renderer.
    if (isStaleHandle(HandleKind::LIGHT, light)) {
        reportError(RIE_BADHANDLE, RIE_ERROR, "Bad handle for RiIlluminate()");
        return;
    }
    r->illuminate(light, static_cast<int>(onoff));
}

// The two light-source procedures are written out below rather than through this macro, because
// they return the handle of the V form.
PAVO_SHADER_VARARGS(RiSurface, RiSurfaceV)
PAVO_SHADER_VARARGS(RiInterior, RiInteriorV)
PAVO_SHADER_VARARGS(RiExterior, RiExteriorV)
PAVO_SHADER_VARARGS(RiAtmosphere, RiAtmosphereV)
PAVO_SHADER_VARARGS(RiDisplacement, RiDisplacementV)
PAVO_SHADER_VARARGS(RiDeformation, RiDeformationV)
PAVO_SHADER_VARARGS(RiImager, RiImagerV)

RtLightHandle RiLightSource(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    VarargList list(args);
    va_end(args);
    return RiLightSourceV(name, list.count(), list.tokens(), list.values());
}

RtLightHandle RiAreaLightSource(RtToken name, ...) {
    va_list args;
    va_start(args, name);
    VarargList list(args);
    va_end(args);
    return RiAreaLightSourceV(name, list.count(), list.tokens(), list.values());
}

}  // extern "C"
