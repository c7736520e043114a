#pragma once
// The six quadric surfaces of revolution. Constructors take angles in degrees and keep the
// parameters as passed; sign flags steer the sweep test and the normal's orientation.
// Intersection works on an object-space ray with a unit direction.

#include <cstdint>

#include "geometry/object.h"

namespace pavo::geometry {

enum QuadricFlag : uint32_t {
    QUADRIC_NEGATIVE_RADIUS = 0x1,
    QUADRIC_NEGATIVE_SWEEP = 0x2,
    QUADRIC_REVERSED_Z = 0x4,
};

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

class Quadric : public Gprim {
  public:
    // The hit for root t (z range, sweep angle), or null.
    virtual ShaderVars* sweepHit(const Ray& ray, float t);
    // Whether Quadric::sweepHit makes a hit of root t: its point and sweep angle when it does.
    bool sweepPoint(const Ray& ray, float t, float point[3], float* phi) const;
    // Hits that sweepHit makes of the roots of a t^2 + b t + c = 0 (not sorted).
    HitList solveQuadratic(const Ray& ray, double a, double b, double c);
    // The distances of the hits Quadric::sweepHit would make of those roots, in the same order.
    int rootDistances(const Ray& ray, double a, double b, double c, float distances[2]) const;
    // Sweep test of an object-space point; phi receives the adjusted angle.
    bool sweepTest(float x, float y, float* phi) const;

    void bound(float out[6]) override;
    // Turns primU from the sweep angle into the fraction of thetaMax, then completeSurface.
    void completeHit(ShaderVars* hit) override;
    void meshForRadiosity() override;
    void setSampleParameters(ShaderVars* hit, float u, float v) override;

    float radius = 0;
    float zMin = 0, zMax = 0;
    float thetaMax = 0;  // radians, with the sign passed
    float radiusSquared = 0;
    float zRange = 0;
    float zLow = 0, zHigh = 0;
    uint32_t quadricFlags = 0;

  protected:
    Quadric(int16_t objectType, GState* attributes, Transformation* transform);
    Quadric(const Quadric& src, CloneTag);
    // The parameters as passed (thetaMax turned to radians), what follows from them (radius
    // squared, z range, zLow and zHigh) and the sign flags.
    void setShape(float radius, float zmin, float zmax, float thetaMaxDegrees);
    // Sets the sign flags (toggling INSIDE_OUT) from radius, thetaMax and the z extent.
    void setSignFlags(bool negativeRadius, bool reversedZ);
    // Wraps an angle to the side of zero the sweep runs on; true when it lies within thetaMax.
    bool inSweep(float* phi) const;
    // A hit record at distance t, object-space point (x, y, z) and sweep angle phi.
    ShaderVars* newHit(const Ray& ray, float t, float x, float y, float z, float phi);
    // primV and Ng of a fresh hit from its object-space point; primU is already the fraction.
    virtual void completeSurface(ShaderVars* hit) = 0;
    // Quadric radiosity meshing with a minimum count along v.
    void meshPatches(int32_t minV);
};

class Sphere : public Quadric {
  public:
    Sphere(float radius, float zmin, float zmax, float thetaMaxDegrees,
           GState* attributes = nullptr, Transformation* transform = nullptr);
    // Why these parameters make no surface, or null when they are usable.
    static const char* invalidParameters(float radius, float zmin, float zmax, float thetaMax);

    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    // solve(a, b, c) on the coefficients of the ray's quadratic (defined beside intersect).
    template <class Solve>
    auto meet(const Ray& ray, Solve solve) const;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    void uniformAreaV(float* u, float* v) override;
    float stratifiedPoint(const float from[3], int32_t i, int32_t n, float time,
                          ShaderVars* hit) override;

    float phiMin = 0, phiMax = 0, phiRange = 0;

  protected:
    void completeSurface(ShaderVars* hit) override;

  private:
    Sphere(const Sphere& src, CloneTag);
};

class Cone : public Quadric {
  public:
    Cone(float height, float radius, float thetaMaxDegrees, GState* attributes = nullptr,
         Transformation* transform = nullptr);
    static const char* invalidParameters(float height, float radius, float thetaMax);

    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    // solve(a, b, c) on the coefficients of the ray's quadratic (defined beside intersect).
    template <class Solve>
    auto meet(const Ray& ray, Solve solve) const;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;

    float heightSquared = 0;

  protected:
    void completeSurface(ShaderVars* hit) override;

  private:
    Cone(const Cone& src, CloneTag);
};

class Cylinder : public Quadric {
  public:
    Cylinder(float radius, float zmin, float zmax, float thetaMaxDegrees,
             GState* attributes = nullptr, Transformation* transform = nullptr);
    static const char* invalidParameters(float radius, float zmin, float zmax, float thetaMax);

    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    // solve(a, b, c) on the coefficients of the ray's quadratic (defined beside intersect).
    template <class Solve>
    auto meet(const Ray& ray, Solve solve) const;
    GeomObject* clone() override;
    void meshForRadiosity() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    float stratifiedPoint(const float from[3], int32_t i, int32_t n, float time,
                          ShaderVars* hit) override;

  protected:
    void completeSurface(ShaderVars* hit) override;

  private:
    Cylinder(const Cylinder& src, CloneTag);
};

class Disk : public Quadric {
  public:
    Disk(float height, float radius, float thetaMaxDegrees, float innerRadius = 0,
         GState* attributes = nullptr, Transformation* transform = nullptr);
    static const char* invalidParameters(float radius, float innerRadius, float thetaMax);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    GeomObject* clone() override;
    void meshForRadiosity() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;

    float innerRadius = 0;

  protected:
    void completeSurface(ShaderVars* hit) override;

  private:
    Disk(const Disk& src, CloneTag);
    // Where the ray meets the disk: distance, point and sweep angle; false for a miss.
    bool meet(const Ray& ray, float* t, float point[3], float* phi) const;
};

class Hyperboloid : public Quadric {
  public:
    Hyperboloid(const float point1[3], const float point2[3], float thetaMaxDegrees,
                GState* attributes = nullptr, Transformation* transform = nullptr);
    static const char* invalidParameters(const float point1[3], const float point2[3],
                                         float thetaMax);

    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    // solve(a, b, c) on the coefficients of the ray's quadratic (defined beside intersect).
    template <class Solve>
    auto meet(const Ray& ray, Solve solve) const;
    ShaderVars* sweepHit(const Ray& ray, float t) override;
    GeomObject* clone() override;
    void meshForRadiosity() override;
    void evalP(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;

    float point1[3] = {0, 0, 0}, point2[3] = {0, 0, 0};
    float k1 = 0, k2 = 0, lowRadiusSquared = 0, twistStart = 0, twistRange = 0;

  protected:
    void completeSurface(ShaderVars* hit) override;

  private:
    Hyperboloid(const Hyperboloid& src, CloneTag);
    // Whether root t makes a hit: within the z range and, the twist taken off, the sweep;
    // its point, sweep angle and v when it does.
    bool twistedPoint(const Ray& ray, float t, float point[3], float* phi, float* v) const;
};

class Paraboloid : public Quadric {
  public:
    Paraboloid(float rmax, float zmin, float zmax, float thetaMaxDegrees,
               GState* attributes = nullptr, Transformation* transform = nullptr);
    static const char* invalidParameters(float rmax, float zmin, float zmax, float thetaMax);

    HitList intersect(const Ray& ray) override;
    int hitDistances(const Ray& ray, float distances[2]) override;
    // solve(a, b, c) on the coefficients of the ray's quadratic (defined beside intersect).
    template <class Solve>
    auto meet(const Ray& ray, Solve solve) const;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;

    float curvature = 0;

  protected:
    void completeSurface(ShaderVars* hit) override;

  private:
    Paraboloid(const Paraboloid& src, CloneTag);
};

}  // namespace pavo::geometry
