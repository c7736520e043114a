/*
 * Runs the displacement shader at each vertex of a diced grid and writes the displaced positions
 * and normals back into the grid's object-space arrays. displaceGridVertices copies the vertices
 * to world space at shutter open, fills one shading record that every vertex reuses, and hands
 * each vertex to shadeGridVertex. Afterwards it brings the shaded position and normal back to
 * object space and copies neighbouring normals onto the seams. installGridShading puts the shading
 * serial and this displacement into the geometry's dice hooks. scalePatchParameters rescales a
 * record's derivatives for patch-mesh and NURBS pieces.
 */
#include "raytrace/grid_shading.h"

#include <cstring>
#include <memory>

#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/dice.h"
#include "geometry/nurbs.h"
#include "geometry/shadervars.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "raytrace/attributes.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"
#include "shading/registry.h"

namespace pavo::raytrace {

using geometry::Gprim;
using geometry::ShaderVars;

namespace {

constexpr int32_t NEEDS_DERIVATIVE_GLOBALS = 0x9028;

// Read through the dice hooks: it returns the shading-id counter's current value.
int32_t currentSerial() {
    return shadingIdCounter();
}

// A world-space normal brought back to object space: n M^T for the row-vector matrix M.
void normalToObject(const Gprim& prim, float time, const float in[3], float out[3]) {
    // Without a transform the normal is copied unchanged.
    if (!prim.objectToWorld) {
        geometry::set3(out, in[0], in[1], in[2]);
        return;
    }
    RtMatrix scratch;
    const RtFloat(*m)[4] =
        frontend::matrixAtTime(prim.objectToWorld, frontend::TK_MATRIX, time, scratch);
    for (int i = 0; i < 3; ++i) {
        out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
    }
}

// Prepares the record for one grid vertex and runs the displacement shader on it.
void shadeGridVertex(Gprim& prim, ShaderVars& rec, const float Pworld[3], const float Pobject[3],
                     float u, float v, float du, float dv, const ShaderSlot& displacement) {
    const TraceContext& ctx = traceContext();
    geometry::sub3(Pworld, rec.E, rec.I);
    // The record is reused for every vertex, so each vertex gets its own shading serial, and
    // completed and gridCell are reset so that the last vertex's completion is not carried over.
    rec.shadingSerial = nextShadingId();
    ++rayStats().shadingTotal;
    std::memcpy(rec.P, Pworld, 12);
    std::memcpy(rec.objectP, Pobject, 12);
    rec.completed = 0;
    rec.gridCell = nullptr;
    // Each kind hands its completion the parameters it expects (quadrics the sweep angle).
    prim.setSampleParameters(&rec, u, v);
    prim.completeHit(&rec);
    // Derivatives are computed only when the needed globals intersect this mask. They are
    // evaluated in object space and moved to world space at shutter open. The footprints are set
    // to the grid step and then rescaled to the mesh's parameters.
    if (rec.neededGlobals & NEEDS_DERIVATIVE_GLOBALS) {
        float a[3], b[3];
        prim.evalDerivs(u, v, a, b);
        geometry::xformVector(prim.objectToWorld, ctx.shutterOpen, a, rec.rawDPdu);
        geometry::xformVector(prim.objectToWorld, ctx.shutterOpen, b, rec.rawDPdv);
        std::memcpy(rec.dPdu, rec.rawDPdu, 12);
        std::memcpy(rec.dPdv, rec.rawDPdv, 12);
        rec.uFootprint = rec.du = du;
        rec.vFootprint = rec.dv = dv;
        scalePatchParameters(prim, &rec);
    }
    // Every vertex starts the shader with black Ci and opaque Oi.
    for (int c = 0; c < 3; ++c) {
        rec.Ci[c] = 0;
        rec.Oi[c] = 1;
    }
    invokeShader(displacement.prototype, &rec, KIND_DISPLACEMENT,
                 displacement.instance ? displacement.instance->block : nullptr,
                 displacement.instance ? displacement.instance->size : 0, true, true);
}

}  // namespace

void scalePatchParameters(const Gprim& prim, ShaderVars* sv) {
    float ku = 1, kv = 1;
    // Any other primitive type returns with the record untouched.
    if (prim.type == geometry::OBJ_BILINEAR) {
        const auto& p = static_cast<const geometry::BilinearPatch&>(prim);
        ku = p.uCount;
        kv = p.vCount;
    } else if (prim.type == geometry::OBJ_BICUBIC) {
        const auto& p = static_cast<const geometry::BicubicPatch&>(prim);
        ku = p.uCount;
        kv = p.vCount;
    } else if (prim.type == geometry::OBJ_NURB) {
        // Knot space is the piece's parameter stretched by its spans.
        const auto& p = static_cast<const geometry::NuPatch&>(prim);
        // Example: uspan 0.5 gives ku = 2, so du is halved and dPdu is doubled.
        ku = 1 / p.uspan;
        kv = 1 / p.vspan;
    } else {
        return;
    }
    // Example for a bilinear mesh with uCount 4: du 0.25 becomes 0.0625, and dPdu is multiplied by
    // 4.
    sv->dsdu /= ku;
    sv->du /= ku;
    sv->dtdv /= kv;
    sv->dv /= kv;
    for (int c = 0; c < 3; ++c) {
        sv->dPdu[c] *= ku;
        sv->dPdv[c] *= kv;
    }
}

void displaceGridVertices(Gprim& prim, int nu, int nv, float* P, float* N) {
    const TraceContext& ctx = traceContext();
    const ShaderSlot displacement = attrShaderSlot(prim.gstate, KIND_DISPLACEMENT);
    // The vertices are row-major with nu+1 per row: vertex (i, j) starts at float 3*(j*row + i).
    const size_t row = size_t(nu) + 1;
    const size_t count = row * (size_t(nv) + 1);
    // Without a runnable displacement shader, P stays as it is and only N is filled, from the
    // surface normal at (i/nu, j/nv).
    if (!displacement.prototype || !displacement.prototype->run) {
        for (int j = 0; j <= nv; ++j) {
            for (int i = 0; i <= nu; ++i) {
                prim.evalN(float(i) / nu, float(j) / nv, &N[3 * (size_t(j) * row + i)]);
            }
        }
        return;
    }
    const float time = ctx.shutterOpen;
    // A world-space copy of every vertex is kept because P is overwritten in place as the loop
    // runs.
    std::unique_ptr<float[]> world(new float[3 * count]);
    for (size_t k = 0; k < count; ++k) {
        geometry::xformPoint(prim.objectToWorld, time, &P[3 * k], &world[3 * k]);
    }
    ShaderVars rec{};
    rec.object = &prim;
    rec.gstate = frontend::retainGState(prim.gstate);
    rec.time = time;
    std::memcpy(rec.E, ctx.cameraPosition, 12);
    rec.ncomps = 3;
    // UV is always requested. A shader that uses calculatenormal also needs N and dPdu/dPdv.
    uint32_t needed = displacement.prototype->flags | shading::NEED_UV;
    if (needed & shading::USES_CALCULATENORMAL) {
        needed |= shading::NEED_NORMAL | shading::NEED_DPDUV;
    }
    rec.neededGlobals = int32_t(needed);
    rec.rayDepth = 0;
    rec.rayWeight = 1.0f;
    const float du = 1.0f / float(nu), dv = 1.0f / float(nv);
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            const size_t k = size_t(j) * row + i;
            float object[3];
            std::memcpy(object, &P[3 * k], 12);
            shadeGridVertex(prim, rec, &world[3 * k], object, float(i) * du, float(j) * dv, du, dv,
                            displacement);
            // After the shader, rec.P holds the displaced world position, which replaces the
            // object-space vertex.
            geometry::invXformPoint(prim.objectToWorld, time, rec.P, &P[3 * k]);
            normalToObject(prim, time, rec.N, &N[3 * k]);
            // Seams, where the shader's differences run off the surface.
            if (j == nv && nv > 0) {
                std::memcpy(&N[3 * k], &N[3 * (k - row)], 12);
            } else if (i == nu && nu > 0) {
                std::memcpy(&N[3 * k], &N[3 * (k - 1)], 12);
            }
            // On a sphere, once row 1 is complete (i == nu), its row+1 normals are copied over row
            // 0.
            if (prim.type == geometry::OBJ_SPHERE && j == 1 && i == nu) {
                std::memcpy(&N[0], &N[3 * row], 12 * row);  // the pole row
            }
        }
    }
    // Releases the gstate reference retained when the record was filled.
    rec.releaseReferences();
}

void installGridShading() {
    geometry::DiceHooks& h = geometry::diceHooks();
    h.shadingSerial = currentSerial;
    h.displaceVertices = displaceGridVertices;
}

}  // namespace pavo::raytrace
