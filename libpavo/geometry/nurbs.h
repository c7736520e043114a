#pragma once
// NURBS patches: tensor-product, optionally rational B-spline surfaces of any orders, limited
// to a rectangle [umin, umax] x [vmin, vmax] of knot space. Screen-size splitting makes pieces
// that differ only in that rectangle. Rays go through the diced grid; hits are then kept or
// dropped by the trim loops of the attributes.

#include <cstdint>
#include <vector>

#include "geometry/object.h"

namespace pavo::geometry {

// How the control points of a NuPatch are given.
enum NuPositionKind : int { NU_POSITION_P = 0, NU_POSITION_PW = 1, NU_POSITION_PZ = 2 };

class NuPatch : public Gprim {
  public:
    // uknots holds nu + uorder values, vknots nv + vorder; positions 3, 4 or 1 floats per
    // point (u fastest) by kind. A range outside the valid knot interval is corrected with a
    // warning. "Pz" needs at least 2 points each way (the caller checks).
    NuPatch(int nu, int uorder, const float* uknots, float umin, float umax, int nv, int vorder,
            const float* vknots, float vmin, float vmax, const float* positions, int kind,
            GState* attributes = nullptr, Transformation* transform = nullptr);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void completeHit(ShaderVars* hit) override;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    // "vertex" variables are blended from their nu*nv control values with the B-spline basis;
    // u and v are knot values, as the hit carries them.
    void bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                       float v) override;

    // count components of a vertex variable (values `stride` floats apart) at the knot values
    // of patch parameters (u, v); weights are not applied.
    void blendVertexValues(float u, float v, const float* values, int count, int stride,
                           float* out) const;

    // Control points that affect the current ranges: [uFirst, uEnd) x [vFirst, vEnd).
    void checkSegment(int* uFirst, int* uEnd, int* vFirst, int* vEnd) const;
    // Halves the u (or v) range: this patch keeps the lower half, the returned clone the upper.
    NuPatch* splitHalf(bool alongU);

    const float* uknots() const { return knots.data(); }
    const float* vknots() const { return knots.data() + nu + uorder; }
    bool rational() const { return !weights.empty(); }

    int16_t nu, nv, uorder, vorder;
    std::vector<float> knots;    // u knots then v knots
    std::vector<float> points;   // 3 per control point (homogeneous for a rational patch)
    std::vector<float> weights;  // empty unless rational
    float umin, umax, uspan;
    float vmin, vmax, vspan;

  private:
    NuPatch(const NuPatch& src, CloneTag);
    // Sums of basis x points (and weights) at knot values (U, V); with derivative flags the
    // basis derivatives along u or v are used instead.
    void sums(float U, float V, bool du, bool dv, float S[3], float* W) const;
};

}  // namespace pavo::geometry
