/*
 * Shades ray hits and traces shadow transmission. shadeHit fills a hit record from its ray
 * (position, incident vector, time, footprints) and lets the object complete it. It then runs the
 * displacement, surface and atmosphere shaders bound in the hit's graphics state through
 * invokeShader, and the mean opacity they leave becomes the ray's alpha. When a shader needs
 * derivatives, invokeShader runs it on copies shifted one footprint along u, then along v, and
 * then on the hit itself, all sharing one scratch area. traceTransmission builds a biased shadow
 * ray, hands it to traceShadow and records the blocker.
 */
#include "raytrace/shade_hit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "geometry/object.h"
#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/shadervars.h"
#include "geometry/xform.h"
#include "raytrace/attributes.h"
#include "raytrace/grid_shading.h"
#include "raytrace/lights.h"
#include "raytrace/output.h"
#include "geometry/ray.h"
#include "raytrace/scratch.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"
#include "shading/registry.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::Gprim;
using geometry::RAY_KIND_COLOR;
using geometry::ShaderVars;

namespace {

// The shared shading-id counter; lastShadingId() is set from it after each new id.
int32_t shadingIds = 0;

// Any of these needed-globals bits makes shadeHit compute dPdu, dPdv, du, dv and the footprints.
constexpr uint32_t NEEDS_DERIVATIVE_GLOBALS = 0x9028;
// Bit asking for E, which is set to the camera position.
constexpr uint32_t NEEDS_E = 0x200;
// Bit asking for dPdtime, which is only ever set to zero here.
constexpr uint32_t NEEDS_DPDTIME = 0x10000;

float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// An empty slot contributes no flags.
uint32_t flagsOf(const ShaderSlot& slot) {
    return slot.prototype ? slot.prototype->flags : 0;
}

// Raw footprint du (or dv) of a parametric direction: the pixel footprint M over the length
// of dP, widened at grazing angles (at most tenfold).
float footprint(const float dP[3], const float direction[3], float M) {
    const float L = std::sqrt(dot3(dP, dP));
    // The negated test also catches a NaN length, so a degenerate dP gives footprint 1 instead of
    // a division by it.
    if (!(L > 1e-10f)) {
        return 1;
    }
    const float c = dot3(dP, direction) / L;
    float s = std::sqrt(std::max(0.0f, 1 - c * c));
    // Clamping the sine at 0.1 caps the widening at tenfold. Example: M=0.02, L=0.5 and a unit
    // direction along dP give s=0, clamped to 0.1, so the footprint is 0.4; a perpendicular
    // direction gives 0.04.
    s = std::clamp(s, 0.1f, 1.0f);
    return M / L / s;
}

// Equal pointers return early; otherwise the new space is retained before the old is released, so
// the record always holds a counted reference.
void setShaderSpace(ShaderVars* sv, frontend::Transformation* space) {
    if (sv->shaderSpace == space) {
        return;
    }
    frontend::retainTransformation(space);
    frontend::releaseTransformation(sv->shaderSpace);
    sv->shaderSpace = space;
}

}  // namespace

// The same counter that nextShadingId advances.
int32_t& shadingIdCounter() {
    return shadingIds;
}

int32_t nextShadingId() {
    // Adding as unsigned makes the step past the largest int32 wrap to the smallest instead of
    // overflowing.
    shadingIds = static_cast<int32_t>(static_cast<uint32_t>(shadingIds) + 1u);
    return shadingIds;
}

float shadeHit(ShaderVars* hit, Ray& ray) {
    const TraceContext& ctx = traceContext();
    GeomObject* object = hit->object;
    // Only primitive types are cast to Gprim; any other object leaves prim null, which skips the
    // state update and the derivative block.
    Gprim* prim =
        object && geometry::isPrimitiveType(object->type) ? static_cast<Gprim*>(object) : nullptr;
    // The hit takes its primitive's graphics state, retaining the new one before releasing the
    // old.
    if (prim && hit->gstate != prim->gstate) {
        frontend::retainGState(prim->gstate);
        frontend::releaseGState(hit->gstate);
        hit->gstate = prim->gstate;
    }
    frontend::GState* gs = hit->gstate;
    hit->rayDepth = ray.depth;
    hit->indirectLevel = ray.indirectLevel;

    // A matte object met by a camera ray is cut out black and transparent with ray alpha 0, yet
    // returns 1 so the traversal treats it as opaque; composite then stops at its matte flag.
    if (attrMatte(gs) && ray.depth == 0) {
        for (int c = 0; c < 3; ++c) {
            hit->Ci[c] = 0;
            hit->Oi[c] = 0;
        }
        ray.alpha = 0;
        hit->matte = 1;
        hit->rayLength = ray.hitDepth;
        return 1.0f;
    }
    hit->matte = 0;

    // A nearby ray's colour stands in only on the object it was shaded on: across an edge
    // it would paint one object's colour onto another.
    if (ray.reuseShading && hit->object != ray.reusedObject) {
        ray.reuseShading = 0;
    }
    if (ray.reuseShading) {
        std::memcpy(hit->Ci, ray.reusedColour, 12);
        std::memcpy(hit->Oi, ray.reusedOpacity, 12);
        hit->shaded = 1;
        // The record skips completion, so its depth value comes from the ray alone: the
        // distance of P from the ray start, as shading would give it.
        hit->rayLength = std::fabs(hit->distance - ray.incidentOffset);
        ++rayStats().shadingReused;
        ray.reuseShading = 0;  // only the first hit shaded along the ray takes it
    }
    // A record already shaded, including one just filled by reuse, skips straight to the alpha
    // computation.
    if (!hit->shaded) {
        hit->shaded = 1;
        ++rayStats().shadingTotal;
        hit->shadingSerial = nextShadingId();
        lastShadingId() = shadingIds;

        // mask gathers the globals that any bound shader may read; it decides which optional
        // fields below are filled.
        const bool rgb = (ctx.displayMode & MODE_RGB) != 0;
        // Only the prototypes' flags here; the slots are read again for the runs, so that
        // nothing of them is kept across the completion.
        uint32_t mask = 0;
        if (rgb) {
            mask |= flagsOf(attrShaderSlot(gs, KIND_SURFACE));
        }
        // Displacement runs only for colour rays on objects not already flagged as displaced.
        const bool runDisplacement =
            hit->rayKind == RAY_KIND_COLOR && !(object && (object->flags & geometry::DISPLACED));
        if (hit->rayKind == RAY_KIND_COLOR) {
            if (runDisplacement) {
                mask |= flagsOf(attrShaderSlot(gs, KIND_DISPLACEMENT));
            }
            if (rgb) {
                mask |= flagsOf(attrShaderSlot(gs, KIND_EXTERIOR));
                mask |= flagsOf(attrShaderSlot(gs, KIND_INTERIOR));
                mask |= flagsOf(attrShaderSlot(gs, KIND_ATMOSPHERE));
            }
        }
        // A shader that calls calculatenormal also needs the fixed extra bits added here.
        if (mask & shading::USES_CALCULATENORMAL) {
            mask |= 0x22;
        }
        if (ctx.radiositySolved) {
            mask |= 4;
        }
        hit->neededGlobals = int32_t(mask);

        for (int c = 0; c < 3; ++c) {
            // P is the point on the ray at the hit distance.
            hit->P[c] = ray.origin[c] + hit->distance * ray.direction[c];
        }
        // The object completes the record only if that has not been done already.
        if (!hit->completed && object) {
            object->completeHit(hit);
        }
        // A one-sided surface whose geometric normal points along the ray is left black and
        // transparent and returns 0 before any shader runs; ray.alpha is left as it was.
        if (!attrTwoSided(gs) && dot3(hit->Ng, ray.direction) > 0) {
            for (int c = 0; c < 3; ++c) {
                hit->Ci[c] = 0;
                hit->Oi[c] = 0;
            }
            return 0;
        }
        for (int c = 0; c < 3; ++c) {
            hit->I[c] = (hit->distance - ray.incidentOffset) * ray.direction[c];
        }
        hit->time = ray.time;
        hit->dtime = ctx.shutterClose - ctx.shutterOpen;
        if (mask & NEEDS_DPDTIME) {
            hit->dPdtime[0] = hit->dPdtime[1] = hit->dPdtime[2] = 0;
        }
        hit->sampleValue = ray.sampleValue;

        // F is the area of a pixel, scaled in perspective by the squared camera distance, so M is
        // the world size a pixel covers at P. Example: a 0.01 by 0.01 pixel seen at distance 10
        // gives F=0.01 and M=0.1.
        if ((mask & NEEDS_DERIVATIVE_GLOBALS) && prim) {
            float du[3], dv[3];
            prim->evalDerivs(hit->primU, hit->primV, du, dv);
            geometry::xformVector(prim->objectToWorld, hit->time, du, hit->rawDPdu);
            geometry::xformVector(prim->objectToWorld, hit->time, dv, hit->rawDPdv);
            float F = ctx.pixelWidth * ctx.pixelHeight;
            if (!ctx.orthographic) {
                float e[3];
                for (int c = 0; c < 3; ++c) {
                    e[c] = hit->P[c] - ctx.cameraPosition[c];
                }
                F *= dot3(e, e);
            }
            const float M = std::sqrt(F);
            hit->uFootprint = footprint(hit->rawDPdu, ray.direction, M);
            hit->vFootprint = footprint(hit->rawDPdv, ray.direction, M);
            // dPdu, dPdv, du and dv start as the raw values, and scalePatchParameters then adjusts
            // them for the primitive.
            std::memcpy(hit->dPdu, hit->rawDPdu, 12);
            std::memcpy(hit->dPdv, hit->rawDPdv, 12);
            hit->du = hit->uFootprint;
            hit->dv = hit->vFootprint;
            scalePatchParameters(*prim, hit);
        }
        if (mask & NEEDS_E) {
            std::memcpy(hit->E, ctx.cameraPosition, 12);
        }
        hit->rayWeight = ray.weight;
        hit->rayDepth = ray.depth;
        hit->ncomps = 3;
        // The defaults before shading are black and fully opaque, so a hit with no surface shader
        // gives alpha 1.
        for (int c = 0; c < 3; ++c) {
            hit->Ci[c] = 0;
            hit->Oi[c] = 1;
        }

        const ShaderSlot surface = attrShaderSlot(gs, KIND_SURFACE);
        const ShaderSlot displacement = attrShaderSlot(gs, KIND_DISPLACEMENT);
        const ShaderSlot atmosphere = attrShaderSlot(gs, KIND_ATMOSPHERE);
        // Displacement runs first and surface second; the atmosphere runs only for camera colour
        // rays and never with derivative passes.
        if (runDisplacement && displacement.prototype) {
            invokeShader(displacement.prototype, hit, KIND_DISPLACEMENT,
                         displacement.instance ? displacement.instance->block : nullptr,
                         displacement.instance ? displacement.instance->size : 0, true);
        }
        if (rgb && surface.prototype) {
            invokeShader(surface.prototype, hit, KIND_SURFACE,
                         surface.instance ? surface.instance->block : nullptr,
                         surface.instance ? surface.instance->size : 0, true);
        }
        if (hit->rayKind == RAY_KIND_COLOR && ray.depth == 0 && atmosphere.prototype) {
            invokeShader(atmosphere.prototype, hit, KIND_ATMOSPHERE,
                         atmosphere.instance ? atmosphere.instance->block : nullptr,
                         atmosphere.instance ? atmosphere.instance->size : 0, false);
        }
        hit->rayLength = std::sqrt(dot3(hit->I, hit->I));
    }
    // The alpha is the mean of the three opacity channels, for reused and previously shaded hits
    // as well.
    const float alpha = (hit->Oi[0] + hit->Oi[1] + hit->Oi[2]) * 0.33333334f;
    ray.alpha = alpha;
    return alpha;
}

void invokeShader(shading::ShaderPrototype* prototype, ShaderVars* hit, int kindIndex, void* params,
                  uint32_t paramBytes, bool withDerivatives, bool keepPosition) {
    // A missing prototype or run function leaves the hit untouched.
    if (!prototype || !prototype->run) {
        return;
    }
    // The scratch area serves every run of this call and is given back on return, in stack order
    // with any nested shader runs.
    ScratchArea scratch(traceContext().derivMemory);
    hit->prototype = prototype;
    hit->shaderSlot = kindIndex;
    setShaderSpace(hit, attrShaderSlot(hit->gstate, kindIndex).space);

    // Primitive variables go into a private copy of the block, refilled before each run.
    Gprim* prim = hit->object && geometry::isPrimitiveType(hit->object->type)
                      ? static_cast<Gprim*>(hit->object)
                      : nullptr;
    std::unique_ptr<uint8_t[]> privateBlock;
    // A private block is made only when primitive variables must be bound into a non-empty
    // parameter block; otherwise every run receives params itself.
    if (hit->hasPrimitiveVariables && prim && params && paramBytes > 0) {
        privateBlock = std::make_unique<uint8_t[]>(paramBytes);
    }
    auto blockFor = [&](ShaderVars* sv) -> void* {
        if (!privateBlock) {
            return params;
        }
        // Each run gets a fresh copy, so values bound for one pass (by its time, u and v) never
        // carry into the next.
        std::memcpy(privateBlock.get(), params, paramBytes);
        prim->bindVariables(prototype, privateBlock.get(), sv->time, sv->u, sv->v);
        return privateBlock.get();
    };
    auto run = [&](ShaderVars* sv) {
        void* block = blockFor(sv);
        prototype->run(sv, block, scratch.data(), scratch.size());
    };

    // Three runs happen only when derivatives are wanted and the shader uses calculatenormal or
    // derivatives.
    const bool threePasses =
        withDerivatives &&
        (prototype->flags & (shading::USES_CALCULATENORMAL | shading::USES_DERIVATIVES));
    if (!threePasses) {
        hit->pass = 0;
        run(hit);
        return;
    }
    // P is saved because the final run may change it; it is restored unless keepPosition is set.
    float savedP[3];
    std::memcpy(savedP, hit->P, 12);
    const float rdu = hit->uFootprint;
    const float rdv = hit->vFootprint;
    // The first copy is shifted one footprint along u, moving P by rdu times dPdu and primU, u, s
    // and t by the matching amounts; pass 1 marks it. Example: rdu=0.5 and dsdu=2 move s by 1.
    ShaderVars* a = geometry::newShaderVars();
    a->next = nullptr;
    a->gstate = nullptr;
    a->shaderSpace = nullptr;
    a->copyFrom(*hit);
    for (int c = 0; c < 3; ++c) {
        a->P[c] += rdu * hit->rawDPdu[c];
    }
    a->primU += rdu;
    a->u += hit->du;
    a->s += hit->dsdu * rdu;
    a->t += hit->dtdu * rdu;
    a->pass = 1;
    run(a);
    a->free();

    // The second copy is shifted the same way along v and marked pass 2.
    ShaderVars* b = geometry::newShaderVars();
    b->next = nullptr;
    b->gstate = nullptr;
    b->shaderSpace = nullptr;
    b->copyFrom(*hit);
    for (int c = 0; c < 3; ++c) {
        b->P[c] += rdv * hit->rawDPdv[c];
    }
    b->primV += rdv;
    b->v += hit->dv;
    b->s += hit->dsdv * rdv;
    b->t += hit->dtdv * rdv;
    b->pass = 2;
    run(b);
    b->free();

    // The hit itself runs last as pass 0, so its results are the ones that remain.
    hit->pass = 0;
    run(hit);
    if (!keepPosition) {
        std::memcpy(hit->P, savedP, 12);
    }
    hit->pass = 0;
}

int traceTransmission(const float direction[3], const float origin[3], float time,
                      float sampleValue, float transmission[3], float distance,
                      GeomObject* likelyBlocker) {
    ++rayStats().shadowRays;
    const TraceContext& ctx = traceContext();
    const float* lift = ctx.shadowLift;
    float liftedOrigin[3], liftedDirection[3];
    // The lift applies only when the origin matches shadowLiftFrom within 1e-6 times (1 + its
    // length).
    if ((lift[0] != 0 || lift[1] != 0 || lift[2] != 0) &&
        geometry::dist3(origin, ctx.shadowLiftFrom) <= 1e-6f * (1 + geometry::len3(origin))) {
        // The same far end, seen from the lifted start.
        if (const float length = geometry::len3(direction); length > 0) {
            for (int c = 0; c < 3; ++c) {
                liftedOrigin[c] = origin[c] + lift[c];
                // The direction is recomputed to aim from the lifted start at the original far
                // end, and its normalised length becomes the new distance.
                liftedDirection[c] = origin[c] + direction[c] * (distance / length) - liftedOrigin[c];
            }
            distance = geometry::normalize3(liftedDirection);
            origin = liftedOrigin;
            direction = liftedDirection;
        }
    }
    Ray ray;
    ray.set(origin, direction, time, 1, 1, 0);
    ray.sampleValue = sampleValue;
    ray.isCamera = 0;
    ray.shadowFlag = 1;
    float e[3];
    for (int c = 0; c < 3; ++c) {
        e[c] = origin[c] - ctx.cameraPosition[c];
    }
    // The bias grows by an eighth of a pixel width per unit of camera distance. Example: distance
    // 100 and pixelWidth 0.004 give 0.05, which is then clamped between minShadowBias and
    // maxShadowBias; with fixedShadowBias, A is 0 and minShadowBias is used.
    const float A = ctx.fixedShadowBias ? 0 : std::sqrt(dot3(e, e)) * ctx.pixelWidth * 0.125f;
    const float bias = A <= ctx.minShadowBias ? ctx.minShadowBias : std::min(A, ctx.maxShadowBias);
    // The range leaves out a bias at each end, so hits within it of the start or the far point are
    // not counted.
    ray.tmin = bias;
    ray.tmax = distance - bias;
    // Points closer than twice the bias leave an empty range: nothing is found.
    traceShadow(ray, ctx.shadowRoot, likelyBlocker, nullptr);
    for (int c = 0; c < 3; ++c) {
        // Transmission is one minus the opacity the shadow traversal composited, channel by
        // channel.
        transmission[c] = 1 - ray.opacity[c];
    }
    GeomObject* blocker = ray.hitObject;
    lastBlocker() = blocker;
    if (blocker) {
        ++rayStats().shadowObscured;
    }
    return 1;
}

}  // namespace pavo::raytrace
