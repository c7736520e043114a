#include "raytrace/light_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "frontend/errors.h"
#include "frontend/string_table.h"
#include "geometry/object.h"
#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/shadervars.h"
#include "raytrace/attributes.h"
#include "raytrace/lights.h"
#include "geometry/ray.h"
#include "raytrace/scratch.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/vm.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::RAY_KIND_TRANSMISSION;
using geometry::ShaderVars;
using shading::VmContext;

namespace {

constexpr int CACHE_DEPTHS = 16;
GeomObject* traceCache[CACHE_DEPTHS] = {};
GeomObject* fullTraceCache[CACHE_DEPTHS] = {};
FullTraceEscape escape;

constexpr float PI = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;

float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float length3(const float a[3]) {
    return std::sqrt(dot3(a, a));
}
void zero3(float v[3]) {
    v[0] = v[1] = v[2] = 0;
}
void normalizeIfLong(float v[3]) {
    const float l = length3(v);
    if (l >= 1e-12f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

bool inDerivativePass(const ShaderVars* sv) {
    return sv->pass != 0;
}
bool shadowContext(const ShaderVars* sv) {
    return sv->rayKind == RAY_KIND_TRANSMISSION;
}

// Offset of a light's float parameter in its instance's block, or -1 without it.
int32_t factorOffset(const LightInstance* l, const char* interned) {
    uint32_t offset = 0;
    int type = 0;
    if (!l->prototype->paramOffset(interned, offset, type) || type != 1 ||
        uint64_t(offset) + 4 > l->instance->size) {
        return -1;
    }
    return int32_t(offset);
}

// Looks up where a light's "__nondiffuse" and "__nonspecular" parameters lie (once a light;
// a light's prototype and instance block never change). None without a parameter block.
[[gnu::noinline]] void findFactorOffsets(LightInstance* l) {
    static const char* nonDiffuse = frontend::internString("__nondiffuse");
    static const char* nonSpecular = frontend::internString("__nonspecular");
    const bool block = l->prototype && l->instance && l->instance->block;
    l->nonDiffuseOffset = block ? factorOffset(l, nonDiffuse) : -1;
    l->nonSpecularOffset = block ? factorOffset(l, nonSpecular) : -1;
    l->factorOffsetsKnown = true;
}

// A light's "__nondiffuse" or "__nonspecular" factor (1 without the parameter). The
// parameter's place is looked up once per light; its value is read every time.
inline float lightFactor(LightInstance* l, bool specular) {
    if (!l->factorOffsetsKnown) [[unlikely]] {
        findFactorOffsets(l);
    }
    const int32_t offset = specular ? l->nonSpecularOffset : l->nonDiffuseOffset;
    if (offset < 0) {
        return 1;
    }
    float v;
    std::memcpy(&v, l->instance->block + offset, 4);
    return 1 - v;
}

// A light's factor f for the diffuse or specular integrators; false when the sample adds
// nothing more: a bouncer's colour goes straight into the result, and factors under 0.0001
// count as none.
inline bool directFactor(LightInstance* l, bool specular, const float* Cl, float result[3],
                         float& f) {
    if (l->kind == LIGHT_BOUNCER) {
        for (int k = 0; k < 3; ++k) {
            result[k] += Cl[k];
        }
        return false;
    }
    f = lightFactor(l, specular);
    return !(f < 0.0001f);
}

// The attributes of the object being lit: its own for a primitive (the radiosity solver
// lights mesh points with a record it fills itself), else the shading record's.
const frontend::GState* attributesOf(const GeomObject* object, const ShaderVars* sv) {
    if (object && geometry::isPrimitiveType(object->type)) {
        return static_cast<const geometry::Gprim*>(object)->gstate;
    }
    return sv->gstate;
}

// Walks the (light, sample) pairs of a class that are on for the shading point's object and
// hands each sample's L and weighted Cl to `use`: LightIterator's order and weights, written
// out as two loops so that the walk stays in registers (it runs twice per shaded point).
template <class Use>
[[gnu::always_inline]] inline void forEachLightSample(ShaderVars* sv, bool ambientClass,
                                                      const float P[3], const float N[3],
                                                      float angle, GeomObject* object, Use use) {
    const frontend::GState* lightSet = attributesOf(object, sv);
    const bool gathered = sv->indirectLevel > 0;
    float L[3], position[3], Cl[3];  // here, so that their addresses are set up once
    for (LightInstance* l = lightListHead(); l; l = l->next) {
        if ((l->kind == LIGHT_NONDIRECTIONAL) != ambientClass ||
            !attrLightOn(lightSet, l->number)) {
            continue;
        }
        const int visits = lightVisits(l, gathered);
        const float weight = 1.0f / float(visits);
        for (int a = 0; a < visits; ++a) {
            l->sample(P, N, angle, L, position, Cl, object, true, a, visits, sv);
            // Cl is a product (never a signalling NaN), so a weight of 1 would leave every bit.
            if (visits > 1) {
                for (int c = 0; c < 3; ++c) {
                    Cl[c] *= weight;
                }
            }
            use(l, L, Cl);
        }
    }
}

// The ambient lights' samples added to result (out of line: the ambient operation's other
// paths need none of its set-up).
[[gnu::noinline]] void ambientFromLights(float result[3], ShaderVars* sv) {
    forEachLightSample(sv, true, sv->P, sv->N, PI, sv->object,
                       [&](LightInstance*, const float*, const float* Cl) {
                           for (int k = 0; k < 3; ++k) {
                               result[k] += Cl[k];
                           }
                       });
}

// The integrators' bodies, inline both in the shading operations (one call less per shaded
// point) and in the functions other parts of the tracer call.
[[gnu::always_inline]] inline void ambientLight(float result[3], ShaderVars* sv) {
    zero3(result);
    if (sv->rayKind == RAY_KIND_TRANSMISSION) {
        return;
    }
    const TraceContext& ctx = traceContext();
    const frontend::GState* gs = attributesOf(sv->object, sv);
    if (ctx.radiositySolved && attrZonal(gs) != 0 && ctx.radiosityLookup &&
        ctx.radiosityLookup(result, sv)) {
        return;
    }
    if (ctx.photonsWanted && ctx.photonEstimate) {
        ctx.photonEstimate(sv->P, sv->N, result);
        // Ka x ambient() then gives the photon radiance.
        const float ka = attrKa(gs);
        if (ka > 0) {
            for (int k = 0; k < 3; ++k) {
                result[k] /= ka;
            }
        }
        return;
    }
    // Many scenes have no ambient light: the walk below and its set-up only when there is one.
    const LightInstance* first = lightListHead();
    while (first && first->kind != LIGHT_NONDIRECTIONAL) {
        first = first->next;
    }
    if (!first) {
        return;
    }
    ambientFromLights(result, sv);
}

// One light sample's diffuse term added to result.
[[gnu::always_inline]] inline void addDiffuseSample(LightInstance* l, const float N[3],
                                                    const float* L, const float* Cl,
                                                    float result[3]) {
    float f;
    if (!directFactor(l, false, Cl, result, f)) {
        return;
    }
    const float cosine = -dot3(N, L);
    const float len = length3(L);
    if (cosine > 0 && len > 0) {
        for (int k = 0; k < 3; ++k) {
            result[k] += f * cosine / len * Cl[k];
        }
    }
}

[[gnu::always_inline]] inline void diffuseLight(const float P[3], const float N[3], float result[3],
                                                GeomObject* object, ShaderVars* sv) {
    zero3(result);
    if (sv->rayKind == RAY_KIND_TRANSMISSION) {
        return;
    }
    forEachLightSample(sv, false, P, N, HALF_PI, object,
                       [&](LightInstance* l, const float* L, const float* Cl) {
                           addDiffuseSample(l, N, L, Cl, result);
                       });
}

// Light shaders whose light the solve has turned down.
std::unordered_set<const shading::ShaderPrototype*> unusableLightReported;

// A light's contribution that is not a number, or minus infinity, would spread from the vertex
// to the whole solve: it is left out, reported once per light shader. Plus infinity stays: the
// solve holds direct light at 100.
bool usableInSolve(const LightInstance* l, const float add[3]) {
    const float inf = std::numeric_limits<float>::infinity();
    const bool nan = std::isnan(add[0]) || std::isnan(add[1]) || std::isnan(add[2]);
    if (!nan && add[0] != -inf && add[1] != -inf && add[2] != -inf) {
        return true;
    }
    if (unusableLightReported.insert(l->prototype).second) {
        frontend::reportError(RIE_MATH, RIE_WARNING,
                              "light shader \"%s\" gives light that is %s at a radiosity vertex: "
                              "the solve takes it as none there",
                              l->prototype && l->prototype->name ? l->prototype->name : "",
                              nan ? "not a number" : "minus infinity");
    }
    return false;
}

[[gnu::always_inline]] inline void specularLight(const float P[3], const float N[3],
                                                 const float V[3], float roughness, float result[3],
                                                 GeomObject* object, ShaderVars* sv) {
    zero3(result);
    if (sv->rayKind == RAY_KIND_TRANSMISSION) {
        return;
    }
    if (traceContext().prmanSpecular) {
        roughness *= 0.1f;
    }
    const float exponent = roughness != 0 ? 1.0f / roughness : 1e30f;
    forEachLightSample(sv, false, P, N, HALF_PI, object,
                       [&](LightInstance* l, const float* L, const float* Cl) {
                           float f;
                           if (!directFactor(l, true, Cl, result, f)) {
                               return;
                           }
                           float Ln[3] = {L[0], L[1], L[2]};
                           normalizeIfLong(Ln);
                           float H[3] = {V[0] - Ln[0], V[1] - Ln[1], V[2] - Ln[2]};
                           normalizeIfLong(H);
                           const float nh = dot3(N, H);
                           if (nh > 0) {
                               const float s = std::pow(nh, exponent) * f;
                               for (int k = 0; k < 3; ++k) {
                                   result[k] += s * Cl[k];
                               }
                           }
                       });
}

// Ends the program: a fulltrace hit list whose head is not the ray's hit object. The fixed
// source name and line identify this check in bug reports.
[[noreturn]] void brokenFullTraceInvariant() {
    frontend::reportError(RIE_BUG, RIE_INFO, "Assertion failed in %s, line %d", "illum", 336);
    std::abort();
}

void newRay(Ray& ray, const ShaderVars* sv, const float P[3], const float D[3]) {
    ray.set(P, D, sv->time, sv->rayDepth + 1, sv->rayWeight, 0);
    ray.tmin = traceContext().minShadowBias;
}

// ---- Handlers -------------------------------------------------------------------------------

void opAmbient(VmContext& c) {
    float* out = shading::pushFloats(c, 3);
    float result[3] = {0, 0, 0};
    if (!inDerivativePass(c.sv)) {
        ambientLight(result, c.sv);
    }
    std::memcpy(out, result, 12);
}

void opDiffuse(VmContext& c) {
    float* args = shading::reshapeTop(c, 3, 3);
    float N[3];
    std::memcpy(N, args, 12);
    float result[3] = {0, 0, 0};
    if (!inDerivativePass(c.sv)) {
        diffuseLight(c.sv->P, N, result, c.sv->object, c.sv);
    }
    std::memcpy(args, result, 12);
}

void opSpecularOrPhong(VmContext& c, bool phong) {
    // An operand missing from the stack is reported (underflow) by the stack helper.
    float* args = shading::reshapeTop(c, 7, 3);
    float N[3], V[3];
    std::memcpy(N, args, 12);
    std::memcpy(V, args + 3, 12);
    const float scalar = args[6];
    float result[3] = {0, 0, 0};
    if (!inDerivativePass(c.sv)) {
        if (phong) {
            integratePhong(c.sv->P, N, V, scalar, result, c.sv->object, c.sv);
        } else {
            specularLight(c.sv->P, N, V, scalar, result, c.sv->object, c.sv);
        }
    }
    std::memcpy(args + 4, result, 12);
}
void opSpecular(VmContext& c) {
    opSpecularOrPhong(c, false);
}
void opPhong(VmContext& c) {
    opSpecularOrPhong(c, true);
}

void opTrace(VmContext& c) {
    float* args = shading::reshapeTop(c, 6, 3);
    float P[3], R[3];
    std::memcpy(P, args, 12);
    std::memcpy(R, args + 3, 12);
    float result[3];
    traceColor(c.sv, P, R, result);
    std::memcpy(args + 3, result, 12);
}

void opVisibility(VmContext& c) {
    float* args = shading::reshapeTop(c, 6, 3);
    float P1[3], P2[3];
    std::memcpy(P1, args, 12);
    std::memcpy(P2, args + 3, 12);
    float d[3] = {P2[0] - P1[0], P2[1] - P1[1], P2[2] - P1[2]};
    float transmission[3] = {1, 1, 1};
    LightInstance* light = c.sv->light;
    traceTransmission(d, P1, c.sv->time, c.sv->sampleValue, transmission, length3(d),
                      light ? light->likelyOccluder : nullptr);
    if (light) {
        light->likelyOccluder = lastBlocker();
    }
    std::memcpy(args + 3, transmission, 12);
}

void opRayHitTest(VmContext& c) {
    ShaderVars* sv = c.sv;
    float* args = shading::reshapeTop(c, 6, 7);
    float P[3], D[3];
    std::memcpy(P, args, 12);  // read before the results, which start one slot higher
    std::memcpy(D, args + 3, 12);
    float* out = args - 1;  // hit point (3), normal (3), distance
    float hitP[3] = {0, 0, 0}, hitN[3] = {0, 0, 0}, distance = 1e38f;
    if (!inDerivativePass(sv) && !shadowContext(sv)) {
        Ray ray;
        newRay(ray, sv, P, D);
        const int32_t savedId = lastShadingId();
        geometry::HitList hits = ray.findAllHits(traceContext().worldList);
        if (ShaderVars* h = hits.head) {
            distance = h->distance;
            for (int k = 0; k < 3; ++k) {
                hitP[k] = ray.origin[k] + h->distance * ray.direction[k];
            }
            std::memcpy(h->P, hitP, 12);
            if (!h->completed && h->object) {
                h->object->completeHit(h);
            }
            std::memcpy(hitN, h->N, 12);
        }
        lastShadingId() = savedId;
        hits.clear();
    }
    std::memcpy(out, hitP, 12);
    std::memcpy(out + 3, hitN, 12);
    out[6] = distance;
}

void opFullTrace(VmContext& c) {
    ShaderVars* sv = c.sv;
    float* args = shading::reshapeTop(c, 6, 17);
    float P[3], D[3];
    std::memcpy(P, args, 12);  // arguments are read before the results are written
    std::memcpy(D, args + 3, 12);
    float colour[3] = {0, 0, 0}, hitP[3] = {0, 0, 0}, hitN[3] = {0, 0, 0};
    float distance = 1e38f;
    if (sv->rayDepth == 0) {
        escape.level = 0;
    }
    float level = 0;  // what this call returns as the escape level
    if (inDerivativePass(sv) || shadowContext(sv)) {
        std::memcpy(escape.origin, P, 12);
        std::memcpy(escape.direction, D, 12);
    } else {
        Ray ray;
        newRay(ray, sv, P, D);
        const int n = ray.depth;
        const int32_t savedId = lastShadingId();
        geometry::HitList hits;
        if (n <= traceContext().maxRayLevel) {
            GeomObject* likely = n < CACHE_DEPTHS ? fullTraceCache[n] : nullptr;
            hits = ray.findHits(traceContext().worldList, likely);
            countRay(n);
        }
        std::memcpy(escape.direction, D, 12);
        std::memcpy(escape.origin, P, 12);
        ShaderVars* h = hits.head;
        if (n < CACHE_DEPTHS) {
            fullTraceCache[n] = ray.hitObject;
            // The first hit belongs to the ray's hit object, except CSG hits, which never
            // become a likely hit.
            if (h && !h->skipLastObject && h->object != ray.hitObject) {
                brokenFullTraceInvariant();
            }
        }
        if (h) {
            shadeHit(h, ray);
            std::memcpy(colour, h->Ci, 12);
            distance = h->distance;
            std::memcpy(hitP, h->P, 12);
            std::memcpy(hitN, h->N, 12);
        } else {
            escape.level = float(n);
        }
        level = escape.level;
        lastShadingId() = savedId;
        hits.clear();
    }
    // From the top: colour, distance, hit point, normal, last origin, last direction, level.
    float* out = args - 11;
    std::memcpy(out, colour, 12);
    out[3] = distance;
    std::memcpy(out + 4, hitP, 12);
    std::memcpy(out + 7, hitN, 12);
    std::memcpy(out + 10, escape.origin, 12);
    std::memcpy(out + 13, escape.direction, 12);
    out[16] = level;
}

void opRayLevel(VmContext& c) {
    shading::pushFloat(c, float(c.sv->rayDepth));
}
void opIsShadowRay(VmContext& c) {
    shading::pushFloat(c, c.sv->rayKind == RAY_KIND_TRANSMISSION ? 1.0f : 0.0f);
}

void skipBlock(VmContext& c) {
    c.pc = shading::jumpTarget(c, c.pc[1]);
}
void runBlock(VmContext& c) {
    c.pc += 1;
}

// Request cone of the point being lit: false when L (of length len) falls outside it.
bool insideRequestCone(const ShaderVars* sv, const float L[3], float len) {
    if (len <= 0) {
        return true;
    }
    return !(-dot3(sv->illuminateAxis, L) / len < sv->illuminateCosAngle);
}

// Shadows of the light being run, along -L from Ps over `distance`; false when (nearly) all
// light is blocked. Inline in illuminate, which runs once per light sample.
[[gnu::always_inline]] inline bool lightReaches(ShaderVars* sv, const float L[3], float distance) {
    LightInstance* light = sv->light;
    if (!light || !attrLightShadows(light->gstate)) {
        sv->transmission[0] = sv->transmission[1] = sv->transmission[2] = 1;
        return true;
    }
    const float toLight[3] = {-L[0], -L[1], -L[2]};
    traceTransmission(toLight, sv->Ps, sv->time, sv->sampleValue, sv->transmission, distance,
                      light->likelyOccluder);
    light->likelyOccluder = lastBlocker();
    return sv->transmission[0] + sv->transmission[1] + sv->transmission[2] >= 0.001f;
}

void illuminate(VmContext& c, bool withCone) {
    ShaderVars* sv = c.sv;
    float* args = shading::popFloats(c, withCone ? 7 : 3);
    float P[3], axis[3] = {0, 0, 1}, angle = PI;
    std::memcpy(P, args, 12);
    if (withCone) {
        std::memcpy(axis, args + 3, 12);
        angle = args[6];
    }
    for (int k = 0; k < 3; ++k) {
        sv->L[k] = sv->Ps[k] - P[k];
    }
    std::memcpy(sv->P, P, 12);
    const float len = length3(sv->L);
    if (!insideRequestCone(sv, sv->L, len)) {
        skipBlock(c);
        return;
    }
    if (withCone) {
        const float axisLen = length3(axis);
        if (len > 0 && axisLen > 0 && dot3(axis, sv->L) / (len * axisLen) < std::cos(angle)) {
            skipBlock(c);
            return;
        }
    }
    if (!lightReaches(sv, sv->L, len)) {
        skipBlock(c);
        return;
    }
    runBlock(c);
}
void opIlluminate1(VmContext& c) {
    illuminate(c, false);
}
void opIlluminate3(VmContext& c) {
    illuminate(c, true);
}

void opSolar0(VmContext& c) {
    runBlock(c);
}

void opSolar2(VmContext& c) {
    ShaderVars* sv = c.sv;
    float* args = shading::popFloats(c, 4);
    std::memcpy(sv->L, args, 12);  // the angle is not used
    if (!insideRequestCone(sv, sv->L, length3(sv->L)) || !lightReaches(sv, sv->L, 1e38f)) {
        skipBlock(c);
        return;
    }
    runBlock(c);
}

// The illuminance iterator in the context's light-loop words: the light (two words), the
// visits left and the visit count of that light.
struct LoopState {
    LightInstance* light;
    int32_t remaining;
    int32_t visits;
};

LoopState loadLoop(const VmContext& c) {
    LoopState s;
    uint64_t bits = uint64_t(c.lightLoop[0]) | (uint64_t(c.lightLoop[1]) << 32);
    s.light = reinterpret_cast<LightInstance*>(uintptr_t(bits));
    s.remaining = int32_t(c.lightLoop[2]);
    s.visits = int32_t(c.lightLoop[3]);
    return s;
}

void storeLoop(VmContext& c, const LoopState& s) {
    const uint64_t bits = uint64_t(uintptr_t(s.light));
    c.lightLoop[0] = uint32_t(bits);
    c.lightLoop[1] = uint32_t(bits >> 32);
    c.lightLoop[2] = uint32_t(s.remaining);
    c.lightLoop[3] = uint32_t(s.visits);
}

// Moves to the first directional light at or after `l`, with its visits.
void enterLight(LoopState& s, LightInstance* l) {
    while (l && l->kind == LIGHT_NONDIRECTIONAL) {
        l = l->next;
    }
    s.light = l;
    s.visits = l ? std::max(l->samples, 1) : 0;
    s.remaining = s.visits;
}

// Steps sample by sample until a light that is on for the object (or the end).
void settleOnLight(LoopState& s, const ShaderVars* sv) {
    while (s.light && !attrLightOn(sv->gstate, s.light->number)) {
        enterLight(s, s.light->next);
    }
}

void advanceLoop(LoopState& s, const ShaderVars* sv) {
    if (s.light && --s.remaining <= 0) {
        enterLight(s, s.light->next);
    }
    settleOnLight(s, sv);
}

void opIlluminanceStart(VmContext& c) {
    LoopState s;
    enterLight(s, lightListHead());
    settleOnLight(s, c.sv);
    storeLoop(c, s);
    c.loopLight = s.light;
}

// Light shaders whose illuminance loop has been reported.
std::unordered_set<const shading::ShaderPrototype*> lightInLightReported;

// A light's own illuminance loop would evaluate the lights again from inside a light, itself
// among them, without end: it visits none (reported once per shader).
bool lightInLight(const VmContext& c) {
    if (c.sv->shaderSlot != KIND_LIGHT) {
        return false;
    }
    if (lightInLightReported.insert(c.prototype).second) {
        frontend::reportError(RIE_INCAPABLE, RIE_WARNING,
                              "illuminance in light shader \"%s\" visits no lights",
                              c.prototype && c.prototype->name ? c.prototype->name : "");
    }
    return true;
}

void illuminance(VmContext& c, bool withCone) {
    ShaderVars* sv = c.sv;
    const int operands = withCone ? 7 : 3;
    LoopState s = loadLoop(c);
    if (!s.light || sv->rayKind == RAY_KIND_TRANSMISSION ||
        (sv->shaderSlot == KIND_SURFACE && sv->pass != 0) || lightInLight(c)) {
        shading::popFloats(c, operands);
        skipBlock(c);
        return;
    }
    c.loopLight = s.light;
    const float* args = shading::topFloats(c, operands);
    float P[3], axis[3] = {0, 0, 1}, angle = PI;
    std::memcpy(P, args, 12);
    if (withCone) {
        std::memcpy(axis, args + 3, 12);
        angle = args[6];
    }
    LightInstance* l = s.light;
    if (attrLightOn(sv->gstate, l->number)) {
        float position[3];
        const bool store = std::memcmp(P, sv->P, 12) == 0;
        l->sample(P, axis, angle, sv->L, position, sv->Cl, sv->object, store,
                  s.visits - s.remaining, s.visits, sv);
        const float weight = 1.0f / float(std::max(s.visits, 1));
        for (int k = 0; k < 3; ++k) {
            sv->Cl[k] *= weight;
            sv->L[k] = -sv->L[k];
        }
    } else {
        zero3(sv->L);
        zero3(sv->Cl);
    }
    advanceLoop(s, sv);
    storeLoop(c, s);
    runBlock(c);
}
void opIlluminance1(VmContext& c) {
    illuminance(c, false);
}
void opIlluminance3(VmContext& c) {
    illuminance(c, true);
}

}  // namespace

FullTraceEscape& fullTraceEscape() {
    return escape;
}

void resetIlluminanceReportsForTests() {
    lightInLightReported.clear();
}

void resetSolveLightReportsForTests() {
    unusableLightReported.clear();
}

void forgetTraceCaches() {
    for (int d = 0; d < CACHE_DEPTHS; ++d) {
        traceCache[d] = nullptr;
        fullTraceCache[d] = nullptr;
    }
    lastBlocker() = nullptr;
}

void integrateAmbient(float result[3], ShaderVars* sv) {
    ambientLight(result, sv);
}

void integrateDiffuse(const float P[3], const float N[3], float result[3], GeomObject* object,
                      ShaderVars* sv) {
    diffuseLight(P, N, result, object, sv);
}

void solveDirectLight(const float P[3], const float N[3], float result[3], GeomObject* object,
                      ShaderVars* sv) {
    zero3(result);
    if (sv->rayKind == RAY_KIND_TRANSMISSION) {
        return;
    }
    forEachLightSample(sv, false, P, N, HALF_PI, object,
                       [&](LightInstance* l, const float* L, const float* Cl) {
                           float add[3] = {0, 0, 0};  // 0 + x is x: sums as diffuseLight's
                           addDiffuseSample(l, N, L, Cl, add);
                           if (usableInSolve(l, add)) {
                               for (int k = 0; k < 3; ++k) result[k] += add[k];
                           }
                       });
}

void integrateSpecular(const float P[3], const float N[3], const float V[3], float roughness,
                       float result[3], GeomObject* object, ShaderVars* sv) {
    specularLight(P, N, V, roughness, result, object, sv);
}

void integratePhong(const float P[3], const float N[3], const float V[3], float size,
                    float result[3], GeomObject* object, ShaderVars* sv) {
    zero3(result);
    if (sv->rayKind == RAY_KIND_TRANSMISSION) {
        return;
    }
    float Vn[3] = {V[0], V[1], V[2]};
    normalizeIfLong(Vn);
    // R: the mirror direction of -V about N.
    const float I[3] = {-Vn[0], -Vn[1], -Vn[2]};
    const float d = dot3(N, I);
    const float R[3] = {I[0] - 2 * d * N[0], I[1] - 2 * d * N[1], I[2] - 2 * d * N[2]};
    forEachLightSample(sv, false, P, N, HALF_PI, object,
                       [&](LightInstance* l, const float* L, const float* Cl) {
                           float f;
                           if (!directFactor(l, true, Cl, result, f)) {
                               return;
                           }
                           const float len = length3(L);
                           const float cosine = -dot3(L, R);
                           if (cosine > 0 && len > 0) {
                               const float s = std::pow(cosine / len, size) * f;
                               for (int k = 0; k < 3; ++k) {
                                   result[k] += s * Cl[k];
                               }
                           }
                       });
}

void traceColor(ShaderVars* sv, const float P[3], const float R[3], float result[3]) {
    zero3(result);
    if (inDerivativePass(sv) || shadowContext(sv)) {
        return;
    }
    Ray ray;
    newRay(ray, sv, P, R);
    const int32_t savedId = lastShadingId();
    const int d = ray.depth;
    GeomObject* likely = d >= 0 && d < CACHE_DEPTHS ? traceCache[d] : nullptr;
    traceRay(ray, likely, nullptr);
    if (d >= 0 && d < CACHE_DEPTHS) {
        traceCache[d] = ray.hitObject;
    }
    std::memcpy(result, ray.colour, 12);

    // Interior or exterior volume between the point and what the ray met.
    GeomObject* object = sv->object;
    frontend::GState* gs = sv->gstate;
    if (object && gs) {
        const int kind = dot3(ray.direction, sv->Ng) > 0 ? KIND_EXTERIOR : KIND_INTERIOR;
        const ShaderSlot slot = attrShaderSlot(gs, kind);
        if (slot.prototype && slot.prototype->run) {
            ShaderVars rec{};
            rec.distance = ray.hitDepth;
            rec.object = object;
            rec.gstate = frontend::retainGState(gs);
            rec.time = sv->time;
            rec.rayDepth = sv->rayDepth;
            std::memcpy(rec.P, ray.origin, 12);
            for (int k = 0; k < 3; ++k) {
                rec.I[k] = ray.direction[k] * ray.hitDepth;
            }
            std::memcpy(rec.Ci, ray.colour, 12);
            std::memcpy(rec.Oi, ray.opacity, 12);
            rec.pass = 1;
            rec.shaderSlot = kind;
            rec.prototype = slot.prototype;
            rec.shaderSpace = frontend::retainTransformation(slot.space);
            ScratchArea scratch(traceContext().derivMemory);
            slot.prototype->run(&rec, slot.instance ? slot.instance->block : nullptr,
                                scratch.data(), scratch.size());
            std::memcpy(result, rec.Ci, 12);
            rec.releaseReferences();
        }
    }
    lastShadingId() = savedId;
}

void registerLightOps() {
    using shading::Op;
    shading::setOpHandler(Op::AMBIENT, opAmbient);
    shading::setOpHandler(Op::DIFFUSE, opDiffuse);
    shading::setOpHandler(Op::SPECULAR, opSpecular);
    shading::setOpHandler(Op::PHONG, opPhong);
    shading::setOpHandler(Op::TRACE, opTrace);
    shading::setOpHandler(Op::VISIBILITY, opVisibility);
    shading::setOpHandler(Op::RAYHITTEST, opRayHitTest);
    shading::setOpHandler(Op::FULLTRACE, opFullTrace);
    shading::setOpHandler(Op::RAYLEVEL, opRayLevel);
    shading::setOpHandler(Op::ISSHADOWRAY, opIsShadowRay);
    shading::setOpHandler(Op::ILLUMINATE1, opIlluminate1);
    shading::setOpHandler(Op::ILLUMINATE3, opIlluminate3);
    shading::setOpHandler(Op::SOLAR0, opSolar0);
    shading::setOpHandler(Op::SOLAR2, opSolar2);
    shading::setOpHandler(Op::ILLUMINANCE_START, opIlluminanceStart);
    shading::setOpHandler(Op::ILLUMINANCE1, opIlluminance1);
    shading::setOpHandler(Op::ILLUMINANCE3, opIlluminance3);
}

}  // namespace pavo::raytrace
