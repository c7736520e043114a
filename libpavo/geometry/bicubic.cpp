/*
 * Holds one bicubic patch as 4x4 grids of control values (X, Y, Z, and W when rational) and
 * evaluates points, derivatives and vertex variables by weighting those grids with cubic weights
 * from the u and v basis matrices. The constructor fills the grids and computes localBound, so
 * traversal can skip the patch when its object-space ray misses that box. Rays go to
 * intersectDiced. bindVariables and completeHit convert between mesh-wide u and v and the patch's
 * own parameters, using the patch's index and count in each direction.
 */
#include "geometry/bicubic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontend/gstate.h"
#include "geometry/basis.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/primvars.h"
#include "geometry/vec3.h"

namespace pavo::geometry {

BicubicPatch::BicubicPatch(const float* points, bool rational, int ui, int uc, int vi, int vc,
                           frontend::VVDataList* vars, GState* attributes,
                           Transformation* transform)
    : Gprim(OBJ_BICUBIC, attributes, transform),
      uIndex(static_cast<int16_t>(ui)),
      uCount(static_cast<int16_t>(uc)),
      vIndex(static_cast<int16_t>(vi)),
      vCount(static_cast<int16_t>(vc)) {
    // Rational input carries a weight after each point, so point k starts at points[stride * k].
    const int stride = rational ? 4 : 3;
    if (rational) {
        W.reset(new float[16]);
    }
    // k runs u fastest: k / 4 picks the row along v and k % 4 the column along u, so k = 6 lands
    // in [1][2].
    for (int k = 0; k < 16; ++k) {
        const float* p = points + stride * k;
        X[k / 4][k % 4] = p[0];
        Y[k / 4][k % 4] = p[1];
        Z[k / 4][k % 4] = p[2];
        if (rational) {
            W[k] = p[3];
        }
    }
    if (vars) {
        moveVariables(*vars, variables);
    }
    // With TEST_LOCAL_BOUND set, localBoundFails checks the object-space ray against this box
    // before the patch is intersected.
    bound(localBound);
    flags |= TEST_LOCAL_BOUND;
}

BicubicPatch::BicubicPatch(const BicubicPatch& src, CloneTag)
    : Gprim(src, CloneTag{}),
      uIndex(src.uIndex),
      uCount(src.uCount),
      vIndex(src.vIndex),
      vCount(src.vCount) {
    std::memcpy(X, src.X, sizeof X);
    std::memcpy(Y, src.Y, sizeof Y);
    std::memcpy(Z, src.Z, sizeof Z);
    // The clone gets a weight array of its own; a non-rational source leaves W null.
    if (src.W) {
        W.reset(new float[16]);
        std::memcpy(W.get(), src.W.get(), 16 * sizeof(float));
    }
}

GeomObject* BicubicPatch::clone() {
    return new BicubicPatch(*this, CloneTag{});
}

const float (*BicubicPatch::uBasis() const)[4] {
    // Without attributes the patch is evaluated with the Bezier basis.
    return gstate ? gstate->uBasis : RiBezierBasis;
}

const float (*BicubicPatch::vBasis() const)[4] {
    return gstate ? gstate->vBasis : RiBezierBasis;
}

void BicubicPatch::evalP(float u, float v, float out[3]) {
    float wu[4], wv[4];
    cubicWeights(uBasis(), u, wu);
    cubicWeights(vBasis(), v, wv);
    set3(out, blendCubic(X, wu, wv), blendCubic(Y, wu, wv), blendCubic(Z, wu, wv));
    // Rational coordinates are homogeneous, so the point is the blend divided by the blended
    // weight. W is flat, so it is first copied into the 4x4 layout the grids use.
    if (W) {
        float G[4][4];
        std::memcpy(G, W.get(), sizeof G);
        const float w = blendCubic(G, wu, wv);
        for (int k = 0; k < 3; ++k) out[k] /= w;
    }
}

void BicubicPatch::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    // Rational patches take Gprim's general derivatives instead of these basis derivatives.
    if (W) {
        Gprim::evalDerivs(u, v, dPdu, dPdv);
        return;
    }
    float wu[4], wv[4], du[4], dv[4];
    cubicWeights(uBasis(), u, wu);
    cubicWeights(vBasis(), v, wv);
    cubicDerivWeights(uBasis(), u, du);
    cubicDerivWeights(vBasis(), v, dv);
    set3(dPdu, blendCubic(X, du, wv), blendCubic(Y, du, wv), blendCubic(Z, du, wv));
    set3(dPdv, blendCubic(X, wu, dv), blendCubic(Y, wu, dv), blendCubic(Z, wu, dv));
    // Squared lengths under 1e-10, that is lengths under about 1e-5, count as collapsed.
    if (dot3(dPdu, dPdu) < 1e-10f || dot3(dPdv, dPdv) < 1e-10f) {
        // A collapsed edge: the differences of neighbouring points still give a direction.
        Gprim::evalDerivs(u, v, dPdu, dPdv);
    }
}

void BicubicPatch::bound(float out[6]) {
    // A bound from gridBound is kept when it gives one; otherwise the bound comes from the control
    // points.
    if (gridBound(*this, out)) {
        return;
    }
    setEmptyBound(out);
    float first[3] = {0, 0, 0};
    float largest = 0;
    for (int k = 0; k < 16; ++k) {
        // Dividing by the weight puts rational control points into ordinary space; non-rational
        // ones use weight 1.
        const float w = W ? W[k] : 1.0f;
        const float p[3] = {X[k / 4][k % 4] / w, Y[k / 4][k % 4] / w, Z[k / 4][k % 4] / w};
        if (k == 0) {
            set3(first, p[0], p[1], p[2]);
        }
        largest = std::max(largest, dist3(first, p));
        extendBound(out, p);
    }
    // Pads each side by 1% of the farthest control point's distance from control point 0: 200
    // units gives 2.
    growBound(out, 0.01f * largest);
}

void BicubicPatch::blendVertexValues(float u, float v, const float* values, int count, int stride,
                                     float* out) const {
    float wu[4], wv[4];
    cubicWeights(uBasis(), u, wu);
    cubicWeights(vBasis(), v, wv);
    for (int k = 0; k < count; ++k) {
        float G[4][4];
        // Component k of control value n sits at values[k + stride * n]; with stride 3, component
        // 1 of value 5 is values[16].
        for (int n = 0; n < 16; ++n) G[n / 4][n % 4] = values[k + stride * n];
        out[k] = blendCubic(G, wu, wv);
    }
}

void BicubicPatch::bindVariables(shading::ShaderPrototype* prototype, void* block, float time,
                                 float u, float v) {
    // u and v run over the whole mesh; the values belong to this piece.
    CornerBlend blend;
    // Mesh-wide to patch parameters: with uCount 3 and uIndex 1, mesh u = 0.5 gives 0.5 * 3 - 1 =
    // 0.5.
    blend.a = u * float(uCount) - float(uIndex);
    blend.b = v * float(vCount) - float(vIndex);
    blend.owner = this;
    blend.blendVertex = [](const void* owner, float bu, float bv, const float* values, int count,
                           int stride, float* out) {
        static_cast<const BicubicPatch*>(owner)->blendVertexValues(bu, bv, values, count, stride,
                                                                   out);
    };
    bindPrimVars(*this, prototype, block, time, blend);
}

HitList BicubicPatch::intersect(const Ray& ray) {
    return intersectDiced(*this, ray, 0);
}

void BicubicPatch::completeHit(ShaderVars* hit) {
    // The inverse of bindVariables' mapping: uIndex 1, uCount 3 and primU 0.5 give (1 + 0.5) / 3 =
    // 0.5.
    hit->u = (float(uIndex) + hit->primU) / float(uCount);
    hit->v = (float(vIndex) + hit->primV) / float(vCount);
    // Ng is evaluated at the patch's own parameters, not the mesh-wide ones.
    evalLimitN(hit->primU, hit->primV, hit->Ng);
    Gprim::completeHit(hit);
}

}  // namespace pavo::geometry
