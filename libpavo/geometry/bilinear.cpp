/*
 * Holds one bilinear patch as its four corners and four corner normals, the normals worked out
 * once in the constructor. Position and normal come from blending these bilinearly, and the
 * derivatives from the corner differences. Undisplaced patches are intersected analytically with
 * intersectQuad, displaced ones through the diced grid. completeHit places hits in mesh-wide u and
 * v, and meshForRadiosity splits the patch into pieces sized by the attributes.
 */
#include "geometry/bilinear.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/primvars.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

namespace {

// Cross product a x b normalised when it is at least 1e-12 long.
void cornerNormal(const float a[3], const float b[3], float out[3]) {
    cross3(a, b, out);
    normalize3(out);
}

// The weights sum to one: (0,0) gives a, (1,0) b, (0,1) c, (1,1) d, and (0.5,0.5) the average of
// all four.
void blend4(const float* a, const float* b, const float* c, const float* d, float u, float v,
            float out[3]) {
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - u) * (1 - v) * a[k] + u * (1 - v) * b[k] + (1 - u) * v * c[k] + u * v * d[k];
    }
}

}  // namespace

BilinearPatch::BilinearPatch(const float corners[12], int ui, int uc, int vi, int vc,
                             frontend::VVDataList* vars, GState* attributes,
                             Transformation* transform)
    : Gprim(OBJ_BILINEAR, attributes, transform),
      uIndex(static_cast<int16_t>(ui)),
      uCount(static_cast<int16_t>(uc)),
      vIndex(static_cast<int16_t>(vi)),
      vCount(static_cast<int16_t>(vc)) {
    // 12 bytes is three floats, one corner.
    std::memcpy(P00, corners, 12);
    std::memcpy(P10, corners + 3, 12);
    std::memcpy(P01, corners + 6, 12);
    std::memcpy(P11, corners + 9, 12);
    float a[3], b[3];
    sub3(P10, P00, a);
    sub3(P01, P00, b);
    // The operand order gives all four corner normals the same side: for the unit square in z = 0,
    // each works out to (0, 0, 1).
    cornerNormal(a, b, N00);
    sub3(P00, P10, a);
    sub3(P11, P10, b);
    cornerNormal(b, a, N10);
    sub3(P11, P01, a);
    sub3(P00, P01, b);
    cornerNormal(b, a, N01);
    sub3(P01, P11, a);
    sub3(P10, P11, b);
    cornerNormal(a, b, N11);
    if (vars) {
        moveVariables(*vars, variables);
    }
}

BilinearPatch::BilinearPatch(const BilinearPatch& src, CloneTag)
    : Gprim(src, CloneTag{}),
      uIndex(src.uIndex),
      uCount(src.uCount),
      vIndex(src.vIndex),
      vCount(src.vCount) {
    std::memcpy(P00, src.P00, 12);
    std::memcpy(P10, src.P10, 12);
    std::memcpy(P01, src.P01, 12);
    std::memcpy(P11, src.P11, 12);
    std::memcpy(N00, src.N00, 12);
    std::memcpy(N10, src.N10, 12);
    std::memcpy(N01, src.N01, 12);
    std::memcpy(N11, src.N11, 12);
}

GeomObject* BilinearPatch::clone() {
    return new BilinearPatch(*this, CloneTag{});
}

void BilinearPatch::bound(float out[6]) {
    if (gridBound(*this, out)) {
        return;
    }
    setEmptyBound(out);
    extendBound(out, P00);
    extendBound(out, P10);
    extendBound(out, P01);
    extendBound(out, P11);
    // Pads by 1% of the box diagonal, so a patch flat in one axis still gets thickness there.
    growBound(out, 0.01f * boundDiagonal(out));
}

HitList BilinearPatch::intersect(const Ray& ray) {
    // Displacement moves the surface off the corners, so these hits come from the diced grid.
    if (flags & DISPLACED) {
        return intersectDiced(*this, ray);
    }
    HitList hits;
    hits.append(intersectQuad(ray, P00, P10, P01, P11, this));
    return hits;
}

void BilinearPatch::completeHit(ShaderVars* hit) {
    // Patch to mesh parameters: uIndex 2, uCount 4 and primU 0.5 give 2.5 / 4 = 0.625.
    hit->u = (float(uIndex) + hit->primU) / float(uCount);
    hit->v = (float(vIndex) + hit->primV) / float(vCount);
    evalLimitN(hit->primU, hit->primV, hit->Ng);
    Gprim::completeHit(hit);
}

void BilinearPatch::evalP(float u, float v, float out[3]) {
    blend4(P00, P10, P01, P11, u, v, out);
}

void BilinearPatch::evalN(float u, float v, float out[3]) {
    blend4(N00, N10, N01, N11, u, v, out);
}

void BilinearPatch::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    // Clamping gives parameters outside 0..1 the derivatives at the nearest edge.
    u = std::clamp(u, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
        // dPdu is the two u edges blended by v, and dPdv the two v edges blended by u.
        dPdu[k] = (1 - v) * (P10[k] - P00[k]) + v * (P11[k] - P01[k]);
        dPdv[k] = (1 - u) * (P01[k] - P00[k]) + u * (P11[k] - P10[k]);
    }
}

void BilinearPatch::meshForRadiosity() {
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    // L is the attribute patch size taken into object space at shutter open, so it compares with
    // the object-space edge lengths below.
    const float L = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    // The longer of the two edges in each direction decides that direction's count.
    const float lu = std::max(dist3(P10, P00), dist3(P11, P01));
    const float lv = std::max(dist3(P01, P00), dist3(P11, P10));
    // The 0.01 keeps an exact multiple from adding a piece: lu 2.0 and L 0.5 give ceil(1.99 / 0.5)
    // = 4.
    const auto nu = radiosityPatchCount(std::ceil((lu - 0.01f) / L));
    const auto nv = radiosityPatchCount(std::ceil((lv - 0.01f) / L));
    // Each direction gets at least one piece.
    geometryHooks().makeRadiosityPatches(this, std::max(1, nu), std::max(1, nv));
}

}  // namespace pavo::geometry
