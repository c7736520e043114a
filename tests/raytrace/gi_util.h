#pragma once
// Small worlds for the global-illumination tests: primitives made directly with their own
// attributes, a native point light at the origin, and the frame state (hierarchies, trace
// context) that the solver and the photon shooter read.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "frontend/gstate.h"

namespace pavo::geometry {
class GeomObject;
class Gprim;
}  // namespace pavo::geometry

namespace pavo::raytrace {
struct LightInstance;
}

namespace pavo::raytrace::testing {

struct SurfaceAttrs {
    float reflectance[3] = {1, 1, 1};  // "averagecolor"
    float kd = 1, ka = 1;
    float emission[3] = {0, 0, 0};
    bool emits = false;
    float patchSize = 4, elemSize = 4, minSize = 1;
    int zonal = 3;
    bool twoSided = false;
    bool caustics = false;
    float specular[3] = {0, 0, 0};
};

// Attributes with every light switched on (count 0: the primitive takes the first).
frontend::GState* makeAttrs(const SurfaceAttrs& a);

// A world of primitives linked in order, freed with the test.
class TestWorld {
  public:
    TestWorld();
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // A quadrilateral with the given corners (its normal follows the corner order).
    geometry::Gprim* quad(std::initializer_list<float> corners, const SurfaceAttrs& a);
    geometry::Gprim* add(geometry::Gprim* prim);
    // Meshes every primitive and builds the secondary and shadow hierarchies.
    void prepare(bool mesh = true);
    // A native point light at the origin of the given intensity: Cl = intensity / |L|^2.
    LightInstance* pointLight(float intensity, int photons = 0, int samples = 1);
    geometry::GeomObject* list() const { return head_; }

  private:
    geometry::GeomObject* head_ = nullptr;
    geometry::GeomObject** tail_ = &head_;
    geometry::GeomObject* secondary_ = nullptr;
    geometry::GeomObject* shadow_ = nullptr;
};

// The six inward-facing walls of the cube [-h, h]^3.
void closedBox(TestWorld& w, float h, const SurfaceAttrs& a);

// A sphere as one rational quadratic NURBS patch: a full circle around its axis (9 points
// along u) times a half circle from pole to pole (5 along v). Its poles are the two edges of
// the (u, v) square that collapse to a point. The axis is z turned `tiltDegrees` about x.
struct NurbsSphere {
    NurbsSphere(float radius, const float centre[3], float tiltDegrees);
    std::vector<float> pw;  // homogeneous points ("Pw"), u fastest
    float uknots[12] = {0, 0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1, 1};
    float vknots[8] = {0, 0, 0, 0.5f, 0.5f, 1, 1, 1};
    static constexpr int NU = 9, NV = 5, ORDER = 3;
};

}  // namespace pavo::raytrace::testing
