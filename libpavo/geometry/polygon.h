#pragma once
// Planar polygons of four (or more) vertices, parameterised as the bilinear patch of their first
// four vertices, and general polygons with holes.

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/object.h"
#include "geometry/triangle.h"

namespace pavo::geometry {

class Polygon : public PlanarGprim {
  public:
    // n vertices (3 x n floats, owned from now on); the records of `variables` (the other
    // primitive variables) move to the polygon.
    Polygon(int32_t n, std::unique_ptr<float[]> vertices, frontend::VVDataList* variables = nullptr,
            GState* attributes = nullptr, Transformation* transform = nullptr);
    ~Polygon() override;

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    void completeHit(ShaderVars* hit) override;
    GeomObject* clone() override;
    // Records come from a pool of their own (a mesh of quadrilaterals makes them by the
    // million); GeneralPolygon, being larger, goes to the global allocator.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    void meshForRadiosity() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    void bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                       float v) override;

    const float* vertex(int32_t i) const { return &vertices[3 * static_cast<size_t>(i)]; }

    int32_t vertexCount;  // 32 bits: meshes with more than 32767 vertices are ordinary input
    std::unique_ptr<float[]> vertices;

  protected:
    Polygon(const Polygon& src, CloneTag);
    // Where the ray meets the polygon: distance and object-space point; false for a miss.
    bool meet(const Ray& ray, float* t, float p[3]) const;
    // Bilinear corners c0..c3 and the blend template for this vertex count.
    void corners(const float* out[4], int index[4]) const;
    // The corner blend at (u, v).
    CornerBlend blendAt(float u, float v) const;
};

class GeneralPolygon : public Polygon {
  public:
    // Loops one after another in `vertices`: the outer loop first, then the holes.
    GeneralPolygon(std::vector<int32_t> loopSizes, std::unique_ptr<float[]> vertices,
                   frontend::VVDataList* variables = nullptr, GState* attributes = nullptr,
                   Transformation* transform = nullptr);

    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    GeomObject* clone() override;

    int32_t loopCount() const { return static_cast<int32_t>(loopSizes.size()); }

    std::vector<int32_t> loopSizes;

  private:
    GeneralPolygon(const GeneralPolygon& src, CloneTag);
    // meet with the holes left out.
    bool meetWithHoles(const Ray& ray, float* t, float p[3]) const;
};

// Sum of the loop sizes, or -1 when a size is below 3 or the sum overflows.
int64_t generalPolygonVertexCount(const int32_t* loopSizes, int32_t loopCount);

}  // namespace pavo::geometry
