#pragma once
// Bicubic patches: one for RiPatch "bicubic" and one for every patch of a bicubic patch mesh,
// evaluated with the u and v basis matrices of the attributes they were made under. They are
// never intersected analytically: rays go through the diced grid made on the first ray.

#include <cstdint>
#include <memory>

#include "geometry/object.h"

namespace pavo::geometry {

class BicubicPatch : public Gprim {
  public:
    // points: 16 control points, u fastest (48 floats, or 64 with weights when rational).
    BicubicPatch(const float* points, bool rational, int uIndex, int uCount, int vIndex, int vCount,
                 frontend::VVDataList* vars, GState* attributes = nullptr,
                 Transformation* transform = nullptr);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void completeHit(ShaderVars* hit) override;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    // "vertex" variables are blended from their 16 control values with the patch's bases;
    // u and v are the mesh's, as the hit carries them.
    void bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                       float v) override;

    // count components of a 16-value vertex variable (values `stride` floats apart) at (u, v).
    void blendVertexValues(float u, float v, const float* values, int count, int stride,
                           float* out) const;

    // Control values: [r][c] is control point r*4 + c (r along v, c along u).
    float X[4][4], Y[4][4], Z[4][4];
    std::unique_ptr<float[]> W;  // 16 weights of a rational patch, else null
    int16_t uIndex, uCount, vIndex, vCount;

  private:
    BicubicPatch(const BicubicPatch& src, CloneTag);
    const float (*uBasis() const)[4];
    const float (*vBasis() const)[4];
};

}  // namespace pavo::geometry
