#pragma once
// Triangles, and the planar machinery they share with polygons: projection to the dominant
// plane, the even-odd crossing test and the inverse bilinear parameterisation.

#include <cstdint>

#include "geometry/object.h"
#include "geometry/primvars.h"
#include "geometry/ray.h"

namespace pavo::geometry {

// 1 when (x, y) lies inside the closed polygon of `count` 2-D vertices by the even-odd rule.
int crossingParity(int32_t count, double x, double y, const double* xs, const double* ys);

// The same test on 3-D vertices (stride 3 floats) projected along the axis the plane normal is
// largest on, without a scratch array.
int crossingParityProjected(int32_t count, const float point[3], const float* vertices,
                            const float normal[3]);

// Parameters (u, v) of a point of the plane of the bilinear patch with corners c0 (0,0),
// c1 (1,0), c2 (0,1), c3 (1,1) and unit normal n. Where a linear form has no value (a
// triangle's apex) the parameter is 0.
void inverseBilinear(const float c0[3], const float c1[3], const float c2[3], const float c3[3],
                     const float n[3], const float p[3], float* u, float* v);

// Completion shared by triangles and polygons: normal, (primU, primV) through the corners,
// primitive variables and the texture mapping. corners are c0..c3 as for inverseBilinear.
void completePlanarHit(Gprim& prim, ShaderVars* hit, const float planeNormal[3],
                       const float* const corners[4], const CornerBlend& blendTemplate,
                       const float defaultS[4], const float defaultT[4]);

// What triangles and polygons share: the plane, the ray's meeting with it and the hit record.
class PlanarGprim : public Gprim {
  public:
    float planeNormal[3];
    float planeOffset;

  protected:
    PlanarGprim(int16_t objectType, GState* attributes, Transformation* transform);
    PlanarGprim(const PlanarGprim& src, CloneTag);
    // The plane through `point` with an unnormalised normal, turned over under inside orientation.
    void setPlane(const float normal[3], const float point[3]);
    // Where the ray meets the plane; false when it runs parallel to it or meets it outside
    // localBound.
    bool planePoint(const Ray& ray, float* t, float p[3]) const;
    // A list of one hit at distance t and object-space point p.
    HitList planeHit(const Ray& ray, float t, const float p[3]);
    // The "N" variable blended at (blend.a, blend.b), else the plane normal.
    void blendedNormal(const CornerBlend& blend, float out[3]) const;
};

// Inline: every planar test starts here, and most rays miss.
inline bool PlanarGprim::planePoint(const Ray& ray, float* t, float p[3]) const {
    float g = dot3(planeNormal, ray.direction);
    if (g > -1e-10f && g < 1e-10f) {
        return false;
    }
    *t = (planeOffset - dot3(planeNormal, ray.origin)) / g;
    for (int k = 0; k < 3; ++k) p[k] = ray.origin[k] + *t * ray.direction[k];
    const float* b = localBound;
    return p[0] >= b[0] && p[0] <= b[1] && p[1] >= b[2] && p[1] <= b[3] && p[2] >= b[4] &&
           p[2] <= b[5];
}

class Triangle : public PlanarGprim {
  public:
    // vertices: V0, V1, V2 (9 floats). The records of `variables` (the other primitive
    // variables) move to the triangle.
    Triangle(const float vertices[9], frontend::VVDataList* variables = nullptr,
             GState* attributes = nullptr, Transformation* transform = nullptr);
    // True when two vertices are closer than 1e-10 (or a coordinate is not finite).
    static bool degenerate(const float vertices[9]);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    void completeHit(ShaderVars* hit) override;
    GeomObject* clone() override;
    void meshForRadiosity() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    void bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                       float v) override;

    float vertices[3][3];

    // Records come from a pool of their own (meshes make them by the million).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

  private:
    Triangle(const Triangle& src, CloneTag);
};

}  // namespace pavo::geometry
