#pragma once
// The torus: a tube of minor radius r swept around the z axis at major radius R, limited by the
// tube angles phiMin..phiMax and the sweep angle thetaMax. Rays are intersected by isolating
// the real roots of the quartic along the ray's passage through the bound with interval
// subdivision, sign and derivative tests, bisection and a final linear interpolation.

#include <cstdint>

#include "geometry/object.h"

namespace pavo::geometry {

enum TorusFlag : uint32_t {
    TORUS_NEGATIVE_MAJOR = 0x1,
    TORUS_NEGATIVE_MINOR = 0x2,
    TORUS_NEGATIVE_SWEEP = 0x4,
    TORUS_REVERSED_PHI = 0x8,
};

// The quartic s^4 + c3 s^3 + c2 s^2 + c1 s + c0 of one ray, with a bound on its evaluations.
struct TorusQuartic {
    double c3 = 0, c2 = 0, c1 = 0, c0 = 0;
    int evaluations = 0;
    double value(double s) {
        ++evaluations;
        return (((s + c3) * s + c2) * s + c1) * s + c0;
    }
    double slope(double s) const { return ((4 * s + 3 * c3) * s + 2 * c2) * s + c1; }
};

class Torus : public Gprim {
  public:
    // Angles in degrees.
    Torus(float majorRadius, float minorRadius, float phiMinDegrees, float phiMaxDegrees,
          float thetaMaxDegrees, GState* attributes = nullptr, Transformation* transform = nullptr);
    // Why these parameters make no surface, or null when they are usable.
    static const char* invalidParameters(float majorRadius, float minorRadius, float phiMin,
                                         float phiMax, float thetaMax);

    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    void completeHit(ShaderVars* hit) override;
    void meshForRadiosity() override;
    GeomObject* clone() override;
    void evalP(float u, float v, float out[3]) override;
    void evalN(float u, float v, float out[3]) override;
    void evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) override;
    void setSampleParameters(ShaderVars* hit, float u, float v) override;

    // The hit at distance t after the angle tests, or null.
    ShaderVars* hitAt(const Ray& ray, float t) const;
    // Roots of q in [t0, t1] stored from roots[count] on (at most 4 in all); returns how many.
    static int findRoots(TorusQuartic& q, double roots[4], int count, double t0, double t1,
                         double eps, double maxLen, int budget);

    float majorRadius, minorRadius;
    float phiMin, phiMax;  // radians
    float thetaMax;        // radians
    float majorRadiusSquared, minorRadiusSquared;
    float boundRadius;
    float phiRange;
    uint32_t torusFlags = 0;

  private:
    Torus(const Torus& src, CloneTag);
};

// Quartic evaluations one ray may spend on a torus; a huge R/r ratio cannot stall a ray.
constexpr int TORUS_EVALUATION_LIMIT = 20000;

}  // namespace pavo::geometry
