#pragma once
// Bilinear patches: one for RiPatch "bilinear" and one for every cell of a bilinear patch mesh.
// Each knows its place in its mesh so that u and v run over the whole mesh. Rays are met
// analytically by projecting the patch along the ray and inverting the bilinear map in 2-D.

#include <cstdint>

#include "geometry/object.h"

namespace pavo::geometry {

class BilinearPatch : public Gprim {
  public:
    // corners: P00, P10, P01, P11 (object space, 12 floats). The variables move to the patch.
    BilinearPatch(const float corners[12], int uIndex, int uCount, int vIndex, int vCount,
                  frontend::VVDataList* vars, GState* attributes = nullptr,
                  Transformation* transform = nullptr);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void completeHit(ShaderVars* hit) override;
    void meshForRadiosity() override;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;

    float P00[3], P10[3], P01[3], P11[3];
    float N00[3], N10[3], N01[3], N11[3];
    int16_t uIndex, uCount, vIndex, vCount;

  private:
    BilinearPatch(const BilinearPatch& src, CloneTag);
};

}  // namespace pavo::geometry
