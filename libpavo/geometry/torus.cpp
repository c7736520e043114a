/*
 * Builds a torus primitive that can be swept around the z axis and clipped in its tube angle, and
 * answers ray queries against it. The constructor converts degree angles to radians and records
 * sign conditions in torusFlags. intersect clips the ray to the bound and builds the quartic in
 * the distance past the box entry. It passes the quartic to findRoots, and each root goes through
 * hitAt, which rejects points outside the angle limits and sets primU and primV. completeHit and
 * the eval methods then work from those parameters.
 */
#include "geometry/torus.h"

#include <algorithm>
#include <cmath>

#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/quadrics.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

namespace {

constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;

bool finite(float x) {
    return std::isfinite(x);
}

}  // namespace

Torus::Torus(float R, float r, float phiMinDegrees, float phiMaxDegrees, float thetaMaxDegrees,
             GState* attributes, Transformation* transform)
    : Gprim(OBJ_TORUS, attributes, transform),
      majorRadius(R),
      minorRadius(r),
      phiMin(phiMinDegrees * DEGREES_TO_RADIANS),
      phiMax(phiMaxDegrees * DEGREES_TO_RADIANS),
      thetaMax(thetaMaxDegrees * DEGREES_TO_RADIANS),
      majorRadiusSquared(R * R),
      minorRadiusSquared(r * r),
      boundRadius(std::fabs(R) + std::fabs(r)),
      phiRange(phiMax - phiMin) {
    if (R < 0) {
        torusFlags |= TORUS_NEGATIVE_MAJOR;
    }
    if (r < 0) {
        torusFlags |= TORUS_NEGATIVE_MINOR;
    }
    if (thetaMax < 0) {
        torusFlags |= TORUS_NEGATIVE_SWEEP;
        // Each sign reversal turns the parameterisation over, so a negative sweep together with a
        // reversed tube range toggles INSIDE_OUT twice and leaves the orientation unchanged.
        flags ^= INSIDE_OUT;
    }
    if (phiRange < 0) {
        torusFlags |= TORUS_REVERSED_PHI;
        flags ^= INSIDE_OUT;
    }
}

Torus::Torus(const Torus& src, CloneTag)
    : Gprim(src, CloneTag{}),
      majorRadius(src.majorRadius),
      minorRadius(src.minorRadius),
      phiMin(src.phiMin),
      phiMax(src.phiMax),
      thetaMax(src.thetaMax),
      majorRadiusSquared(src.majorRadiusSquared),
      minorRadiusSquared(src.minorRadiusSquared),
      boundRadius(src.boundRadius),
      phiRange(src.phiRange),
      torusFlags(src.torusFlags) {}

// Only finiteness is checked here; a zero radius or a zero angle range is not rejected.
const char* Torus::invalidParameters(float R, float r, float phiMin, float phiMax, float thetaMax) {
    if (!finite(R) || !finite(r) || !finite(phiMin) || !finite(phiMax) || !finite(thetaMax)) {
        return "Torus with a non-finite parameter";
    }
    return nullptr;
}

GeomObject* Torus::clone() {
    return new Torus(*this, CloneTag{});
}

// Without a grid bound, the box covers the whole torus (|R|+|r| across x and y, |r| in z) whatever
// the sweep and tube limits.
void Torus::bound(float out[6]) {
    if (gridBound(*this, out)) {
        return;
    }
    const float ar = std::fabs(minorRadius);
    out[0] = out[2] = -boundRadius;
    out[1] = out[3] = boundRadius;
    out[4] = -ar;
    out[5] = ar;
}

// Intervals wider than maxLen are halved, and each half starts a fresh budget of 50. Equal-sign
// ends whose slopes also share a sign count as rootless. A sign change is bisected down to eps.
// The count guard keeps writes inside roots[4].
int Torus::findRoots(TorusQuartic& q, double roots[4], int count, double t0, double t1, double eps,
                     double maxLen, int budget) {
    if (count >= 4) {
        return 0;
    }
    for (;;) {
        // budget counts passes within one call; q.evaluations is shared by the whole search for
        // one ray.
        if (budget < 1 || q.evaluations > TORUS_EVALUATION_LIMIT) {
            return 0;
        }
        --budget;
        if (t1 - t0 > maxLen) {
            const double m = (t0 + t1) / 2;
            const int left = findRoots(q, roots, count, t0, m, eps, maxLen, 50);
            // The right half's roots are stored after the left's, so roots come out in increasing
            // distance.
            return left + findRoots(q, roots, count + left, m, t1, eps, maxLen, 50);
        }
        const double F0 = q.value(t0), F1 = q.value(t1);
        if (F0 * F1 >= 0) {
            if (q.slope(t0) * q.slope(t1) >= 0) {
                return 0;
            }
            // Slopes of opposite sign may hide a pair of roots with no sign change, so the
            // interval is split until it is narrower than 1e-5.
            if (t1 - t0 >= 1e-5) {
                const double m = (t0 + t1) / 2;
                const int left = findRoots(q, roots, count, t0, m, eps, maxLen, budget);
                return left + findRoots(q, roots, count + left, m, t1, eps, maxLen, budget);
            }
            return 0;
        }
        if (t1 - t0 < eps) {
            // Linear interpolation between the ends: t0=1, t1=1.001, F0=-2, F1=2 gives 1+2·0.001/4
            // = 1.0005.
            roots[count] = t0 - F0 * (t1 - t0) / (F1 - F0);
            return 1;
        }
        const double m = (t0 + t1) / 2;
        if (q.value(m) * F0 < 0) {
            t1 = m;
        } else {
            t0 = m;
        }
    }
}

HitList Torus::intersect(const Ray& ray) {
    if (flags & DISPLACED) {
        return intersectDiced(*this, ray);
    }
    // A tube of radius 0 has no surface, and its root search would never converge.
    if (minorRadius == 0 || !(boundRadius > 0)) {
        return {};
    }
    float local[6];
    bound(local);
    float tNear, tFar;
    if (!ray.hitsBox(local, &tNear, &tFar)) {
        return {};
    }
    const double dx = ray.direction[0], dy = ray.direction[1], dz = ray.direction[2];
    // Moving the origin to the box entry lets the search run over [0, length].
    const double ox = ray.origin[0] + double(tNear) * dx;
    const double oy = ray.origin[1] + double(tNear) * dy;
    const double oz = ray.origin[2] + double(tNear) * dz;
    const double R2 = double(majorRadius) * majorRadius;
    const double r2 = double(minorRadius) * minorRadius;
    const double g = ox * dx + oy * dy + oz * dz;
    // These are the coefficients of (|p|²−R²−r²)² + 4R²(z²−r²) = 0 in the ray distance s. They
    // match that expansion when the direction has unit length, because value() fixes the s⁴
    // coefficient at 1.
    const double f = ox * ox + oy * oy + oz * oz - (R2 + r2);
    TorusQuartic q;
    q.c3 = 4 * g;
    q.c2 = 4 * g * g + 2 * f + 4 * R2 * dz * dz;
    q.c1 = 4 * f * g + 8 * R2 * oz * dz;
    q.c0 = f * f + 4 * R2 * (oz * oz - r2);
    const double ar = std::fabs(double(minorRadius));
    const double length = double(tFar) - tNear;
    // At most 1024 leaf intervals however thin the tube is against its sweep.
    const double maxLen = std::max(0.25 * ar, length / 1024);
    double roots[4];
    // For example r=2 gives eps 0.0025 and a leaf width of at least 0.5.
    const int n = findRoots(q, roots, 0, 0, length, 0.00125 * ar, maxLen, 50);
    HitList hits;
    for (int k = 0; k < n; ++k) {
        // Roots are measured from tNear, so it is added back.
        hits.append(hitAt(ray, static_cast<float>(tNear + roots[k])));
    }
    return hits;
}

ShaderVars* Torus::hitAt(const Ray& ray, float t) const {
    const float x = ray.origin[0] + t * ray.direction[0];
    const float y = ray.origin[1] + t * ray.direction[1];
    const float z = ray.origin[2] + t * ray.direction[2];
    // A negative major radius places the surface on the far side of the axis, so the azimuth is
    // shifted by π.
    float phi = std::atan2(y, x);
    if (torusFlags & TORUS_NEGATIVE_MAJOR) {
        phi -= PI_F;
    }
    if (torusFlags & TORUS_NEGATIVE_SWEEP) {
        // The azimuth is brought into (−2π, 0]. With thetaMax=−π/2, a point at π/4 becomes −5.50
        // and is rejected.
        if (phi > 0) {
            phi -= TWO_PI_F;
        }
        if (!(phi >= thetaMax)) {
            return nullptr;
        }
    } else {
        if (phi < 0) {
            phi += TWO_PI_F;
        }
        if (!(phi <= thetaMax)) {
            return nullptr;
        }
    }
    // A is the signed radial offset from the tube's centre circle; psi is the angle around the
    // tube, measured from the outer equator.
    float A = std::sqrt(x * x + y * y) - std::fabs(majorRadius);
    if (torusFlags & TORUS_NEGATIVE_MAJOR) {
        A = -A;
    }
    float psi = std::atan2(z, A);
    if (torusFlags & TORUS_NEGATIVE_MINOR) {
        psi -= PI_F;
        if (psi < -PI_F) {
            psi += TWO_PI_F;
        }
    }
    if (!(torusFlags & TORUS_REVERSED_PHI)) {
        // psi is wrapped to the side the limits lie on. With phiMin=0 and phiMax=3π/2, a psi of
        // −π/2 becomes 3π/2 and is accepted.
        if (phiMin >= 0 && psi < 0) {
            psi += TWO_PI_F;
        } else if (phiMin < 0 && phiMax <= 0 && psi > 0) {
            psi -= TWO_PI_F;
        }
        if (!(phiMin <= psi && psi <= phiMax)) {
            return nullptr;
        }
    } else {
        if (phiMax >= 0 && psi < 0) {
            psi += TWO_PI_F;
        } else if (phiMax < 0 && phiMin <= 0 && psi > 0) {
            psi -= TWO_PI_F;
        }
        if (!(phiMax <= psi && psi <= phiMin)) {
            return nullptr;
        }
    }
    ShaderVars* hit = newShaderVars();
    hit->init(const_cast<Torus*>(this), t, ray.time);
    set3(hit->objectP, x, y, z);
    hit->primU = phi / thetaMax;
    if (hit->primU < 0) {
        hit->primU = 1 - hit->primU;
    }
    // When phiRange is negative, psi lies between phiMax and phiMin, so both numerator and
    // denominator are non-positive and primV still runs 0..1.
    hit->primV = (psi - phiMin) / phiRange;
    return hit;
}

void Torus::completeHit(ShaderVars* hit) {
    // Hits on a diced grid keep the Ng already set; other hits take it from the cross product of
    // the parametric derivatives.
    if (!hit->gridCell) {
        evalN(hit->primU, hit->primV, hit->Ng);
    }
    hit->u = hit->primU;
    hit->v = hit->primV;
    Gprim::completeHit(hit);
}

void Torus::setSampleParameters(ShaderVars* hit, float u, float v) {
    hit->primU = u;
    hit->primV = v;
}

void Torus::evalP(float u, float v, float out[3]) {
    // u sweeps the azimuth over thetaMax and v sweeps the tube angle from phiMin over phiRange,
    // matching the primU and primV that hitAt sets.
    const float phi = thetaMax * u, psi = phiMin + phiRange * v;
    const float ring = majorRadius + minorRadius * std::cos(psi);
    set3(out, std::cos(phi) * ring, std::sin(phi) * ring, minorRadius * std::sin(psi));
}

void Torus::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    const float phi = thetaMax * u, psi = phiMin + phiRange * v;
    const float ring = majorRadius + minorRadius * std::cos(psi);
    set3(dPdu, -thetaMax * ring * std::sin(phi), thetaMax * ring * std::cos(phi), 0);
    const float k = phiRange * minorRadius;
    set3(dPdv, -k * std::sin(psi) * std::cos(phi), -k * std::sin(psi) * std::sin(phi),
         k * std::cos(psi));
}

// The result is not normalised, and its direction follows the signs of thetaMax, phiRange and the
// radii.
void Torus::evalN(float u, float v, float out[3]) {
    float du[3], dv[3];
    evalDerivs(u, v, du, dv);
    cross3(du, dv, out);
}

void Torus::meshForRadiosity() {
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    const float ps = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    const float at = std::fabs(thetaMax), ap = std::fabs(phiRange);
    // Patch counts come from arc length divided by patch size, with a second, angle-based count as
    // a floor; each count is at least 1.
    const auto nu = std::max(radiosityPatchCount(std::ceil((at * boundRadius - 0.001f) / ps)),
                             radiosityPatchCount(std::ceil(at * 0.6350282f)));
    const auto nv =
        std::max(radiosityPatchCount(std::ceil((std::fabs(minorRadius) * ap - 0.001f) / ps)),
                 radiosityPatchCount(std::ceil(ap * 0.6350282f)));
    geometryHooks().makeRadiosityPatches(this, std::max(1, nu), std::max(1, nv));
}

}  // namespace pavo::geometry
