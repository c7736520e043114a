/*
 * Keeps the scene's light instances in a singly linked list headed by light_list::head, newest
 * first, with frame and world marks that freeLightsTo rewinds the list to. Each constructed light
 * pushes itself onto the list, and lightsWorldBegin rewrites the point, vector, normal and matrix
 * parameters of flagged lights through the inverse world-to-camera transformation. evaluate runs
 * one light's shader for a surface point in a freshly zeroed ShaderVars record, scales the colour
 * by an area-sample weight and can store the result in per-depth caches. LightIterator walks the
 * list, choosing directional or nondirectional lights and visiting each one several times with an
 * equal weight.
 */
#include "raytrace/lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "geometry/simd4.h"

#include "geometry/object.h"
#include "frontend/gstate.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"
#include "geometry/shadervars.h"
#include "geometry/xform.h"
#include "raytrace/attributes.h"
#include "geometry/random.h"
#include "raytrace/scratch.h"
#include "raytrace/trace_context.h"
#include "shading/registry.h"

namespace pavo::raytrace {

namespace {

// Alias of light_list::head, so pushes and frees here change the list that other code reads.
LightInstance*& headLight = light_list::head;
// The marks record the list head at frame and world begin; freeLightsTo moves a mark on to the
// next light when the light it names is deleted, so a mark never dangles.
LightInstance* frameMark = nullptr;
LightInstance* worldMark = nullptr;

// Frees whatever is left at exit, so that leak checkers see a clean process.
struct LightListGuard {
    // A null mark is never met, so every remaining light is deleted.
    ~LightListGuard() { freeLightsTo(nullptr); }
} lightListGuard;

}  // namespace

LightInstance*& frameLightMark() {
    return frameMark;
}
LightInstance*& worldLightMark() {
    return worldMark;
}

LightInstance::LightInstance(shading::ShaderPrototype* proto, int lightKind,
                             frontend::GState* attributes, frontend::Transformation* xform) {
    // These retained references, like the shader instance below, are released in the destructor.
    gstate = frontend::retainGState(attributes);
    transform = frontend::retainTransformation(xform);
    // Pushed at the head, so the number is one past the previous head's: the first light gets 0
    // and the third gets 2.
    next = headLight;
    headLight = this;
    // A negative kind asks for deduction: a prototype using illuminate or solar makes the light
    // directional, and anything else, including a null prototype, makes it nondirectional.
    if (lightKind < 0) {
        const uint32_t flags = proto ? proto->flags : 0;
        lightKind = (flags & (shading::USES_ILLUMINATE | shading::USES_SOLAR))
                        ? LIGHT_DIRECTIONAL
                        : LIGHT_NONDIRECTIONAL;
    }
    kind = lightKind;
    prototype = proto;
    if (proto) {
        instance = shading::retainShaderInstance(shading::makeShaderInstance(proto));
    }
    number = next ? next->number + 1 : 0;
    // At least one sample. The cache holds samples × LIGHT_CACHE_DEPTHS entries, and evaluate
    // addresses them as a × LIGHT_CACHE_DEPTHS + depth.
    samples = std::max(attrLightSamples(gstate), 1);
    cachedSamples = std::make_unique<CachedSample[]>(size_t(samples) * LIGHT_CACHE_DEPTHS);
}

LightInstance::~LightInstance() {
    frontend::releaseTransformation(transform);
    frontend::releaseGState(gstate);
    shading::releaseShaderInstance(instance);
    std::free(photons);
}

// Deletes lights from the head until it reaches mark; a mark that is not in the list empties it.
void freeLightsTo(LightInstance* mark) {
    while (headLight && headLight != mark) {
        LightInstance* l = headLight;
        headLight = l->next;
        if (frameMark == l) {
            frameMark = headLight;
        }
        if (worldMark == l) {
            worldMark = headLight;
        }
        delete l;
    }
}

// Resets each light's per-depth cache keys, likely occluder and placement, so the next evaluate
// recomputes where the light stands.
void forgetLightCaches() {
    for (LightInstance* l = headLight; l; l = l->next) {
        for (LightInstance::CachedPoint& c : l->cached) {
            c.shadeId = -1;
        }
        l->likelyOccluder = nullptr;
        l->placeKnown = false;
    }
}

// Only directional lights with cameraSpace set, a prototype and an instance are converted.
// cameraSpace is then cleared on every light, so a block is converted once.
void lightsWorldBegin(const frontend::Transformation* worldToCamera, float time) {
    worldMark = headLight;
    for (LightInstance* l = headLight; l; l = l->next) {
        if (l->kind == LIGHT_NONDIRECTIONAL || !l->cameraSpace || !l->prototype || !l->instance) {
            l->cameraSpace = 0;
            continue;
        }
        uint8_t* block = l->instance->block;
        const uint64_t blockBytes = l->instance->size;
        uint64_t offset = 0;  // parameters lie in table order
        for (const shading::ParamInfo* info = l->prototype->params; block && info && info->name;
             offset += uint64_t(std::max(info->bytes, 0)), ++info) {
            const int type = info->type;
            // Array elements are three floats (12 bytes) or a 4×4 float matrix (64 bytes).
            const uint64_t step = type == frontend::VT_MATRIX ? 64 : 12;
            if (type != frontend::VT_POINT && type != frontend::VT_VECTOR &&
                type != frontend::VT_NORMAL && type != frontend::VT_MATRIX) {
                continue;
            }
            for (int e = 0; e < info->count; ++e) {
                const uint64_t at = offset + uint64_t(e) * step;
                // An element that would run past the block ends that parameter. For example, two
                // points at offset 24 in a 40-byte block give 24..36, which is kept, and 36..48,
                // which stops the loop.
                if (at + step > blockBytes) {
                    break;
                }
                if (type == frontend::VT_MATRIX) {
                    RtMatrix m, out;
                    std::memcpy(m, block + at, sizeof m);
                    frontend::matrixTimesInverse(m, worldToCamera, time, out);
                    std::memcpy(block + at, out, sizeof out);
                    continue;
                }
                float v[3];
                std::memcpy(v, block + at, sizeof v);
                if (type == frontend::VT_POINT) {
                    frontend::inverseTransformPointInPlace(v, worldToCamera, time);
                } else if (type == frontend::VT_VECTOR) {
                    frontend::inverseTransformVectorInPlace(v, worldToCamera, time);
                } else {
                    // A camera transformation may scale unevenly: normals take the inverse
                    // transpose, not the vector rule.
                    frontend::inverseTransformNormalInPlace(v, worldToCamera, time);
                }
                std::memcpy(block + at, v, sizeof v);
            }
        }
        l->cameraSpace = 0;
    }
}

namespace {

// All bits of the record cleared, as value-initialisation would leave it, with sixteen-byte
// stores: for a record this size the compiler picks a string instruction whose start-up was a
// sixth of a light sample's time.
void zeroRecord(geometry::ShaderVars& rec) {
    static_assert(std::is_trivially_copyable_v<geometry::ShaderVars>);
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    constexpr size_t WHOLE = sizeof rec / 16 * 16;
#if PAVO_SSE
    // Straight-line stores: a loop would be turned back into the string instruction.
    [bytes]<size_t... I>(std::index_sequence<I...>) {
        const __m128i zero = _mm_setzero_si128();
        (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * I), zero), ...);
    }
    (std::make_index_sequence<WHOLE / 16>());
#else
    std::memset(bytes, 0, WHOLE);
#endif
    std::memset(bytes + WHOLE, 0, sizeof rec - WHOLE);
}

}  // namespace

void LightInstance::evaluate(const float P[3], const float N[3], float coneAngle, float L[3],
                             float lightPosition[3], float Cl[3], geometry::GeomObject* surface,
                             bool store, bool samePoint, int a, int n,
                             geometry::ShaderVars* point) {
    // The ray depth selects the cache row; with no shading point it is 0.
    const int d = point ? point->rayDepth : 0;
    geometry::ShaderVars rec;
    zeroRecord(rec);
    std::memcpy(rec.Ps, P, 12);
    std::memcpy(rec.illuminateAxis, N, 12);
    // The cosine is recomputed only when the angle's bits differ from the last call's, comparing
    // representations rather than float values.
    if (!coneKnown || std::memcmp(&coneAngleSeen, &coneAngle, 4) != 0) {
        coneAngleSeen = coneAngle;
        coneAngleCos = std::cos(coneAngle);
        coneKnown = true;
    }
    rec.illuminateCosAngle = coneAngleCos;
    rec.shaderSpace = transform;  // borrowed for the run, not counted
    rec.prototype = prototype;
    rec.light = this;
    if (point) {
        rec.time = point->time;
        rec.rayDepth = point->rayDepth;
        rec.indirectLevel = point->indirectLevel;
        rec.sampleValue = point->sampleValue;
        rec.rayWeight = point->rayWeight;
    }
    // The stratum of this sample among all the pixel's samples of the light (gather rays).
    rec.sampleNumber = a + n * traceContext().pixelSampleIndex;
    rec.sampleCount = n * std::max(traceContext().timeStrata, 1);
    if (surface) {
        rec.object = surface;
        if (geometry::isPrimitiveType(surface->type)) {
            rec.gstate = static_cast<geometry::Gprim*>(surface)->gstate;  // borrowed
        }
    }
    rec.pass = 1;
    rec.shaderSlot = KIND_LIGHT;
    rec.ncomps = 3;
    rec.transmission[0] = rec.transmission[1] = rec.transmission[2] = 1;

    float weight = 1;
    // An area light samples one of its primitives chosen uniformly. The min keeps the index below
    // areaCount if the product rounds up, and with no primitives or a null one the weight is 0,
    // which zeroes Cl.
    if (kind == LIGHT_AREA) {
        if (areaCount <= 0) {
            weight = 0;
        } else {
            int index = std::min(int(randomUniform() * float(areaCount)), areaCount - 1);
            geometry::Gprim* prim = areaPrims[index];
            const TraceContext& ctx = traceContext();
            weight = prim ? prim->stratifiedPoint(P, a + n * ctx.pixelSampleIndex,
                                                  n * ctx.timeStrata, rec.time, &rec)
                          : 0.0f;
        }
    } else {
        // Other lights stand at their transform's origin facing its +z axis, recomputed only when
        // the time's bits change.
        if (!placeKnown || std::memcmp(&placeTime, &rec.time, 4) != 0) {
            const float origin[3] = {0, 0, 0};
            const float axis[3] = {0, 0, 1};
            geometry::xformPoint(transform, rec.time, origin, placeP);
            geometry::xformVector(transform, rec.time, axis, placeN);
            placeTime = rec.time;
            placeKnown = true;
        }
        std::memcpy(rec.P, placeP, 12);
        std::memcpy(rec.N, placeN, 12);
    }

    if (prototype && prototype->run) {
        // The shader runs on scratch memory from the trace context; without a run function the
        // record keeps its zeroed L, Cl and P.
        ScratchArea scratch(traceContext().derivMemory);
        prototype->run(&rec, instance ? instance->block : nullptr, scratch.data(), scratch.size());
    }
    std::memcpy(L, rec.L, 12);
    for (int c = 0; c < 3; ++c) {
        Cl[c] = rec.Cl[c] * weight;
    }
    std::memcpy(lightPosition, rec.P, 12);

    // When storing, the generation is bumped if the point is new or the cached shading id differs,
    // so samples stored earlier carry an older generation than the ones written now. Only sample 0
    // updates shadeId.
    if (store) {
        const size_t slot = size_t(a) * LIGHT_CACHE_DEPTHS + size_t(d);
        const int32_t shadingId = light_list::shadingId;
        CachedPoint& c = cached[d];
        if (!samePoint || c.shadeId != shadingId) {
            ++c.generation;
        }
        CachedSample& s = cachedSamples[slot];
        std::memcpy(s.position, lightPosition, 12);
        std::memcpy(s.colour, Cl, 12);
        std::memcpy(s.direction, L, 12);
        s.generation = c.generation;
        std::memcpy(c.P, P, 12);
        std::memcpy(c.N, N, 12);
        c.angle = coneAngle;
        if (a == 0) {
            c.shadeId = shadingId;
        }
    }
}

// ---- Iterator -------------------------------------------------------------------------------

LightIterator::LightIterator(LightInstance* list, const geometry::ShaderVars* point,
                             bool nonDirectionalOnly)
    : light_(list), point_(point), nonDirectional_(nonDirectionalOnly) {
    // Starts on the first light of the requested class.
    settle();
}

// nonDirectionalOnly selects nondirectional lights; otherwise every other kind, area lights
// included, is selected.
bool LightIterator::inClass(const LightInstance* l) const {
    return nonDirectional_ ? l->kind == LIGHT_NONDIRECTIONAL : l->kind != LIGHT_NONDIRECTIONAL;
}

void LightIterator::settle() {
    while (light_ && !inClass(light_)) {
        light_ = light_->next;
    }
    if (light_) {
        // Each light is visited lightVisits times, with each visit weighted equally: 4 visits
        // weigh 0.25 each.
        visits_ = lightVisits(light_, point_ && point_->indirectLevel > 0);
        remaining_ = visits_;
        weight_ = 1.0f / float(visits_);
    }
}

void LightIterator::advance() {
    if (!light_) {
        return;
    }
    // The iterator stays on the same light until its visits run out, then settles on the next
    // light in class.
    if (--remaining_ > 0) {
        return;
    }
    light_ = light_->next;
    settle();
}

}  // namespace pavo::raytrace
