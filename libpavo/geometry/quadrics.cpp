/*
 * Ray intersection, hit completion, parametric evaluation, radiosity meshing and light sampling
 * for six quadric primitives: sphere, cone, cylinder, disk, hyperboloid and paraboloid. Each
 * constructor fills the shared Quadric fields, through setShape for all but the hyperboloid, which
 * fills them itself. Each shape's meet turns a ray into the coefficients of a quadratic in t,
 * except the disk, which solves its plane directly. quadricHits and quadricDistances pass those
 * coefficients to solveQuadratic or rootDistances, which keep only roots that pass the z range and
 * sweep tests. Displaced shapes are met through their diced grids instead. A hit leaves
 * intersection with its raw sweep angle in primU; completeHit later turns that angle into u, has
 * completeSurface set v and Ng, and then runs the Gprim completion.
 */
#include "geometry/quadrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/random.h"
#include "geometry/ray.h"

namespace pavo::geometry {

namespace {

// Float values of pi, 2 pi and pi/2. inSweep and twistedPoint step by TWO_PI_F to wrap an angle
// into the sweep's range.
constexpr float PI_F = 3.1415927f;
constexpr float TWO_PI_F = 6.2831855f;
constexpr float HALF_PI_F = 1.5707964f;

// asin and acos of a ratio that rounding (or odd parameters) may push past +-1.
float safeAsin(float x) {
    // fmin and fmax return the other argument when one is NaN, so a NaN ratio clamps to 1. A ratio
    // of 1.5 also becomes 1, and the result is pi/2.
    return std::asin(std::fmax(-1.0f, std::fmin(1.0f, x)));
}

template <class... Floats>
bool allFinite(Floats... values) {
    // Fold over the pack: true only when every argument is finite.
    return (std::isfinite(values) && ...);
}

// Near-zero test in double for quadratic coefficients and roots. Its 1e-10 bound is the one the
// disk and azimuth use in float.
bool tiny(double x) {
    return x > -1e-10 && x < 1e-10;
}

// A sweep of at least this many radians (2 pi rounded up in float) passes every angle.
constexpr float FULL_SWEEP = 6.2831855f;

// Angle of (x, y) about the z axis; 0 on the axis itself.
float azimuth(float x, float y) {
    // Away from the axis, atan2 gives an angle in (-pi, pi]; callers wrap it into the sweep's
    // range.
    return (x > -1e-10f && x < 1e-10f && y > -1e-10f && y < 1e-10f) ? 0.0f : std::atan2(y, x);
}

// Casts a probe ray, as the area-light samplers use it, from an object-space point along dir
// and moves its first hit, completed, into the caller's light-sample record. False on a miss.
bool probeSample(Gprim& prim, const float p[3], const float dir[3], float time, ShaderVars* hit) {
    // The probe carries the caller's time, so a moving primitive is sampled where it stands at
    // that time.
    Ray probe;
    probe.set(p, dir, time, 1, 1.0f, 0.0f);
    probe.isCamera = 0;
    HitList hits = prim.intersect(probe);
    // Sorted so that the head is the nearest hit, which is the point the sampler reports.
    hits.sortByDistance();
    if (hits.empty()) {
        return false;
    }
    ShaderVars* h = hits.head;
    // Completion computes what the caller's record asks for, so the needed globals are handed over
    // before completing.
    h->neededGlobals = hit->neededGlobals;
    prim.completeHit(h);
    // The object-space point goes to world space at the sample time. Ng is copied, normalized and
    // reused as N.
    xformPoint(prim.objectToWorld, time, h->objectP, hit->P);
    for (int k = 0; k < 3; ++k) hit->Ng[k] = h->Ng[k];
    normalize3(hit->Ng);
    for (int k = 0; k < 3; ++k) hit->N[k] = hit->Ng[k];
    hit->primU = hit->u = h->primU;
    hit->primV = hit->v = h->primV;
    hit->s = h->s;
    hit->t = h->t;
    hit->time = time;
    // Only copied values leave this function; the list is emptied before it goes out of scope.
    hits.clear();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Quadric

Quadric::Quadric(int16_t objectType, GState* attributes, Transformation* transform)
    : Gprim(objectType, attributes, transform) {}

// The clone copies every cached shape value, so the copy needs no call to setShape.
Quadric::Quadric(const Quadric& src, CloneTag)
    : Gprim(src, CloneTag{}),
      radius(src.radius),
      zMin(src.zMin),
      zMax(src.zMax),
      thetaMax(src.thetaMax),
      radiusSquared(src.radiusSquared),
      zRange(src.zRange),
      zLow(src.zLow),
      zHigh(src.zHigh),
      quadricFlags(src.quadricFlags) {}

// Caches the values the intersection code reads for each ray. With zmin 1 and zmax -1, zRange is
// -2, zLow -1 and zHigh 1, and the reversed-z flag is set.
void Quadric::setShape(float r, float zmin, float zmax, float thetaMaxDegrees) {
    radius = r;
    zMin = zmin;
    zMax = zmax;
    thetaMax = thetaMaxDegrees * DEGREES_TO_RADIANS;
    radiusSquared = r * r;
    zRange = zmax - zmin;
    zLow = std::min(zmin, zmax);
    zHigh = std::max(zmin, zmax);
    setSignFlags(r < 0, zmax < zmin);
}

// Flags are ORed in and never cleared. A negative sweep and a reversed z each toggle INSIDE_OUT,
// so the two together leave it as it was. A negative radius records its flag without touching
// INSIDE_OUT.
void Quadric::setSignFlags(bool negativeRadius, bool reversedZ) {
    if (negativeRadius) {
        quadricFlags |= QUADRIC_NEGATIVE_RADIUS;
    }
    if (thetaMax < 0) {
        quadricFlags |= QUADRIC_NEGATIVE_SWEEP;
        flags ^= INSIDE_OUT;
    }
    if (reversedZ) {
        quadricFlags |= QUADRIC_REVERSED_Z;
        flags ^= INSIDE_OUT;
    }
}

// phi is rewritten in place for the caller. A positive sweep wraps phi into [0, 2 pi) and passes
// it up to thetaMax; a negative sweep wraps it into (-2 pi, 0] and passes it down to thetaMax.
// With thetaMax pi/2, phi -0.1 becomes about 6.18 and fails.
bool Quadric::inSweep(float* phi) const {
    if (!(quadricFlags & QUADRIC_NEGATIVE_SWEEP)) {
        if (*phi < 0)
            *phi += TWO_PI_F;
        return *phi <= thetaMax;
    }
    if (*phi > 0)
        *phi -= TWO_PI_F;
    return *phi >= thetaMax;
}

bool Quadric::sweepTest(float x, float y, float* phiOut) const {
    float phi = azimuth(x, y);
    // The evaluators multiply cos and sin by the radius. With a negative radius, the point at
    // parameter phi therefore lies at angle phi + pi, so the measured angle is turned back by pi.
    if (quadricFlags & QUADRIC_NEGATIVE_RADIUS) {
        phi -= PI_F;
    }
    bool pass = inSweep(&phi);
    *phiOut = phi;
    return pass;
}

// primU holds the raw sweep angle, or NaN, until completeHit divides it by thetaMax.
ShaderVars* Quadric::newHit(const Ray& ray, float t, float x, float y, float z, float phi) {
    ShaderVars* hit = newShaderVars();
    hit->init(this, t, ray.time);
    set3(hit->objectP, x, y, z);
    hit->primU = phi;
    return hit;
}

// zLow and zHigh are ordered, so the test holds whichever way the z range was given. Fails for z
// out of range, NaN x or y in a full sweep, or an angle outside a partial sweep.
bool Quadric::sweepPoint(const Ray& ray, float t, float point[3], float* phiOut) const {
    float z = ray.origin[2] + t * ray.direction[2];
    if (z < zLow || z > zHigh) {
        return false;
    }
    float x = ray.origin[0] + t * ray.direction[0];
    float y = ray.origin[1] + t * ray.direction[1];
    float phi;
    // fabs makes this hold for negative full sweeps as well.
    if (std::fabs(thetaMax) >= FULL_SWEEP) {
        // Every finite point is in a full sweep: the angle waits for completion (NaN marks it),
        // which computes it from the same x and y. Hits that are never shaded skip it.
        if (std::isnan(x) || std::isnan(y)) {
            return false;
        }
        phi = std::numeric_limits<float>::quiet_NaN();
    } else if (!sweepTest(x, y, &phi)) {
        return false;
    }
    set3(point, x, y, z);
    *phiOut = phi;
    return true;
}

// Null when the point is rejected; solveQuadratic appends whatever this returns.
ShaderVars* Quadric::sweepHit(const Ray& ray, float t) {
    float p[3], phi;
    if (!sweepPoint(ray, t, p, &phi)) {
        return nullptr;
    }
    return newHit(ray, t, p[0], p[1], p[2], phi);
}

namespace {

// The roots of a t^2 + b t + c = 0 that count as hits, handed to `take` in the order the hit
// list gets them (the larger root of a positive a first).
template <class Take>
void quadraticRoots(double a, double b, double c, Take take) {
    // With a near zero the equation is linear: a 0, b 2, c -4 gives the single root t 2. A
    // near-zero root is dropped.
    if (tiny(a)) {
        if (tiny(b)) {
            return;
        }
        double t = -c / b;
        if (tiny(t)) {
            return;
        }
        take(static_cast<float>(t));
        return;
    }
    // A negative or near-zero discriminant, from a ray that misses or grazes, gives no roots.
    double d = b * b - 4 * a * c;
    if (d < 1e-10) {
        return;
    }
    double s = std::sqrt(d);
    // For a 1, b -6, c 8: d is 4, s is 2, t1 is 4, and the other root, 2, follows. When t1 is near
    // zero, neither root is taken.
    double t1 = (s - b) / (2 * a);
    if (tiny(t1)) {
        return;
    }
    take(static_cast<float>(t1));
    // The second root gets no near-zero test; only the take callback judges it.
    take(static_cast<float>((-b - s) / (2 * a)));
}

}  // namespace

// Each root becomes a hit record only if sweepHit accepts its point.
HitList Quadric::solveQuadratic(const Ray& ray, double a, double b, double c) {
    HitList hits;
    quadraticRoots(a, b, c, [&](float t) { hits.append(sweepHit(ray, t)); });
    return hits;
}

namespace {

// A quadric's intersect and hitDistances, through its meet (which hands the coefficients of the
// ray's quadratic to a solver); displaced quadrics are met through their grids.
template <class Q>
HitList quadricHits(Q& q, const Ray& ray) {
    // A displaced quadric no longer matches its analytic surface, so its diced grid answers
    // instead.
    if (q.flags & DISPLACED) {
        return intersectDiced(q, ray);
    }
    return q.meet(ray, [&](double a, double b, double c) { return q.solveQuadratic(ray, a, b, c); });
}

template <class Q>
int quadricDistances(Q& q, const Ray& ray, float distances[2]) {
    // -1 tells the caller that a displaced shape has no analytic distances.
    if (q.flags & DISPLACED) {
        return -1;
    }
    return q.meet(ray, [&](double a, double b, double c) {
        return q.rootDistances(ray, a, b, c, distances);
    });
}

}  // namespace

// Fills at most two entries, since quadraticRoots takes at most two roots. Returns how many passed
// the z and sweep tests.
int Quadric::rootDistances(const Ray& ray, double a, double b, double c, float distances[2]) const {
    int n = 0;
    quadraticRoots(a, b, c, [&](float t) {
        float p[3], phi;
        if (sweepPoint(ray, t, p, &phi)) {
            distances[n++] = t;
        }
    });
    return n;
}

// The box spans the full circle of |radius| whatever the sweep, and runs from zLow to zHigh.
void Quadric::bound(float out[6]) {
    float r = std::fabs(radius);
    out[0] = -r;
    out[1] = r;
    out[2] = -r;
    out[3] = r;
    out[4] = zLow;
    out[5] = zHigh;
}

void Quadric::completeHit(ShaderVars* hit) {
    // A hit carrying a grid cell takes its parameters and normal from the grid, so the analytic
    // path runs only for other hits.
    if (!hit->gridCell) {
        // A NaN angle came from a full sweep and is measured now from the stored point. The
        // division then turns the angle into u: with thetaMax pi, an angle of pi/2 gives u 0.5.
        if (std::isnan(hit->primU)) {
            sweepTest(hit->objectP[0], hit->objectP[1], &hit->primU);
        }
        // primU: from the sweep angle to the fraction of thetaMax
        hit->primU = hit->primU / thetaMax;
        if (hit->primU < 0) {
            hit->primU = 1 - hit->primU;
        }
        // completeSurface sets primV and Ng for each shape.
        completeSurface(hit);
    }
    // u and v mirror the primitive parameters for both grid and analytic hits.
    hit->u = hit->primU;
    hit->v = hit->primV;
    Gprim::completeHit(hit);
}

// thetaMax 2 and u 0.25 give primU 0.5, which completion divides back to 0.25.
void Quadric::setSampleParameters(ShaderVars* hit, float u, float v) {
    // Completion turns the sweep angle into the fraction; hand it the angle.
    hit->primU = thetaMax * u;
    hit->primV = v;
}

// A null hook means no patches are made. The patch-size attribute is brought into object space at
// shutter open. nu comes from the arc length |radius * thetaMax|, with a floor that grows with the
// sweep; nv comes from the height.
void Quadric::meshPatches(int32_t minV) {
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    float ps = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    if (!usableRadiosityPatchSize(this, ps)) {
        return;
    }
    // Subtracting 0.001 keeps float noise from adding a patch: an arc of 2.0000002 with ps 0.5
    // gives 4 patches, not 5.
    auto nu = radiosityPatchCount(std::max(std::ceil((std::fabs(radius * thetaMax) - 0.001f) / ps),
                                           std::ceil(std::fabs(thetaMax) * 0.6350282229366625f)));
    auto nv = radiosityPatchCount(std::ceil((std::fabs(zRange) - 0.001f) / ps));
    geometryHooks().makeRadiosityPatches(this, std::max(1, nu), std::max(minV, nv));
}

void Quadric::meshForRadiosity() {
    // Asks for at least two patches in v; the cylinder asks for one.
    meshPatches(2);
}

// ---------------------------------------------------------------------------------------------
// Sphere

Sphere::Sphere(float r, float zmin, float zmax, float thetaMaxDegrees, GState* attributes,
               Transformation* transform)
    : Quadric(OBJ_SPHERE, attributes, transform) {
    setShape(r, zmin, zmax, thetaMaxDegrees);
    // z beyond the radius clamps the latitude to the pole; hits are still clipped by z.
    phiMin = safeAsin(zmin / r);
    phiMax = safeAsin(zmax / r);
    // phiRange is the latitude span that v maps onto; invalidParameters rejects a zero span.
    phiRange = phiMax - phiMin;
    refreshBounds();
}

Sphere::Sphere(const Sphere& src, CloneTag)
    : Quadric(src, CloneTag{}), phiMin(src.phiMin), phiMax(src.phiMax), phiRange(src.phiRange) {}

const char* Sphere::invalidParameters(float r, float zmin, float zmax, float thetaMax) {
    // Returns a message for the caller to report, or null when the sphere can be built.
    if (!allFinite(r, zmin, zmax, thetaMax)) {
        return "Sphere with a non-finite parameter";
    }
    if (r == 0)
        return "Sphere of radius 0";
    if (thetaMax == 0)
        return "Sphere with thetamax 0";
    // Both latitudes clamp to the same pole when the z range lies wholly past the radius: r 1,
    // zmin 2, zmax 3 gives pi/2 twice.
    float pMin = safeAsin(zmin / r), pMax = safeAsin(zmax / r);
    if (pMin == pMax)
        return "Sphere with an empty z range";
    return nullptr;
}

GeomObject* Sphere::clone() {
    return new Sphere(*this, CloneTag{});
}

// |o + t d|^2 = r^2 halved. Fixing the t^2 coefficient at 0.5 equals half of d.d only for a
// unit-length direction. Dot products are formed in double.
template <class Solve>
auto Sphere::meet(const Ray& ray, Solve solve) const {
    const float* o = ray.origin;
    const float* d = ray.direction;
    double b = static_cast<double>(o[0]) * d[0] + static_cast<double>(o[1]) * d[1] +
               static_cast<double>(o[2]) * d[2];
    double oo = static_cast<double>(o[0]) * o[0] + static_cast<double>(o[1]) * o[1] +
                static_cast<double>(o[2]) * o[2];
    return solve(0.5, b, (oo - radiusSquared) * 0.5);
}

HitList Sphere::intersect(const Ray& ray) {
    return quadricHits(*this, ray);
}

int Sphere::hitDistances(const Ray& ray, float distances[2]) {
    return quadricDistances(*this, ray, distances);
}

void Sphere::completeSurface(ShaderVars* hit) {
    float q = hit->objectP[2] / radius;
    // Ratios within 1e-7 of +-1 are pinned to the pole, so rounding past 1 cannot make asin return
    // NaN.
    float psi = q > 0.9999999f ? HALF_PI_F : (q < -0.9999999f ? -HALF_PI_F : std::asin(q));
    hit->primV = (psi - phiMin) / phiRange;
    float sign = (flags & INSIDE_OUT) ? -1.0f : 1.0f;
    // Ng is the radial vector, not normalized, and flipped when the sphere is inside out.
    for (int k = 0; k < 3; ++k) hit->Ng[k] = sign * hit->objectP[k];
}

void Sphere::evalP(float u, float v, float out[3]) {
    // u runs the longitude over thetaMax; v runs the latitude from phiMin to phiMax.
    float phi = thetaMax * u, psi = phiMin + phiRange * v;
    set3(out, radius * std::cos(phi) * std::cos(psi), radius * std::sin(phi) * std::cos(psi),
         radius * std::sin(psi));
}

void Sphere::evalN(float u, float v, float out[3]) {
    float phi = thetaMax * u, psi = phiMin + phiRange * v;
    set3(out, std::cos(phi) * std::cos(psi), std::sin(phi) * std::cos(psi), std::sin(psi));
}

void Sphere::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    float phi = thetaMax * u, psi = phiMin + phiRange * v;
    // Chain rule: dphi/du is thetaMax and dpsi/dv is phiRange.
    float k = thetaMax * radius * std::cos(psi);
    set3(dPdu, -k * std::sin(phi), k * std::cos(phi), 0);
    float m = radius * phiRange;
    set3(dPdv, -m * std::cos(phi) * std::sin(psi), -m * std::sin(phi) * std::sin(psi),
         m * std::cos(psi));
}

// A sphere's area between two planes grows linearly with their spacing, so a uniform v over z
// gives uniform area; v is then turned into the latitude parameter. With r 1 and z from -1 to 1, v
// 0.5 gives z 0 and returns 0.5.
void Sphere::uniformAreaV(float*, float* v) {
    *v = (safeAsin((zRange * *v + zMin) / radius) - phiMin) / phiRange;
}

float Sphere::stratifiedPoint(const float from[3], int32_t i, int32_t n, float time,
                              ShaderVars* hit) {
    float p[3];
    invXformPoint(objectToWorld, time, from, p);
    float r = std::fabs(radius);
    float d = len3(p);
    // From inside or on the sphere no cone encloses it, so the generic sampler is used.
    if (d <= r) {
        return Gprim::stratifiedPoint(from, i, n, time, hit);
    }
    // Half-angle of the cone the sphere subtends from p. Narrowing it by 0.999 keeps sampled
    // directions just inside the silhouette.
    float alpha = safeAsin(r * 0.999f / d);
    float axis[3] = {-p[0], -p[1], -p[2]};
    normalize3(axis);
    int32_t seed = currentSamplingSeed();
    for (int attempt = 0; attempt < 8; ++attempt) {
        float w[3];
        sampleConeDirection(i, n, seed + 8103, axis, alpha, w);
        // A missed probe drops stratification (i 0, n 1) for the remaining attempts. Eight misses
        // fall back to the generic sampler.
        if (!probeSample(*this, p, w, time, hit)) {
            i = 0;
            n = 1;
            continue;
        }
        float dv[3] = {hit->P[0] - from[0], hit->P[1] - from[1], hit->P[2] - from[2]};
        float dist = len3(dv);
        float aw[3];
        xformVector(objectToWorld, time, axis, aw);
        normalize3(aw);
        float cosTerm = std::fabs(hit->Ng[0] * aw[0] + hit->Ng[1] * aw[1] + hit->Ng[2] * aw[2]);
        // The density is uniform over the cone's solid angle and is turned into an area density by
        // the cosine at the hit over the squared distance.
        float pdf = cosTerm / (2 * static_cast<float>(M_PI) * (1 - std::cos(alpha)) * dist * dist);
        float rw = xformLength(objectToWorld, time, r);
        if (!(pdf > 0) || !std::isfinite(pdf)) {
            return 0;  // grazing sample: no contribution rather than an infinite weight
        }
        return 1.0f / (12.566371f * rw * rw * pdf);
    }
    return Gprim::stratifiedPoint(from, 0, 1, time, hit);
}

// ---------------------------------------------------------------------------------------------
// Cone

Cone::Cone(float height, float r, float thetaMaxDegrees, GState* attributes,
           Transformation* transform)
    : Quadric(OBJ_CONE, attributes, transform) {
    // The base circle sits at z 0 and the apex at z = height, so zMax is the height in meet and
    // the evaluators.
    setShape(r, 0, height, thetaMaxDegrees);
    heightSquared = height * height;
    refreshBounds();
}

Cone::Cone(const Cone& src, CloneTag)
    : Quadric(src, CloneTag{}), heightSquared(src.heightSquared) {}

const char* Cone::invalidParameters(float height, float r, float thetaMax) {
    if (!allFinite(height, r, thetaMax)) {
        return "Cone with a non-finite parameter";
    }
    if (height == 0)
        return "Cone of height 0";
    if (r == 0)
        return "Cone of radius 0";
    if (thetaMax == 0)
        return "Cone with thetamax 0";
    return nullptr;
}

GeomObject* Cone::clone() {
    return new Cone(*this, CloneTag{});
}

template <class Solve>
auto Cone::meet(const Ray& ray, Solve solve) const {
    double ox = ray.origin[0], oy = ray.origin[1], oz = ray.origin[2];
    double dx = ray.direction[0], dy = ray.direction[1], dz = ray.direction[2];
    double h = zMax, r2 = radiusSquared;
    // x^2 + y^2 = r^2 (1 - z/h)^2, expanded in t.
    double a = dx * dx + dy * dy - dz * dz * r2 / (h * h);
    double b = 2 * (ox * dx + oy * dy + dz * (r2 / h) * (1 - oz / h));
    double c = ox * ox + oy * oy + r2 * (oz * (2 / h - oz / (h * h)) - 1);
    return solve(a, b, c);
}

HitList Cone::intersect(const Ray& ray) {
    return quadricHits(*this, ray);
}

int Cone::hitDistances(const Ray& ray, float distances[2]) {
    return quadricDistances(*this, ray, distances);
}

void Cone::completeSurface(ShaderVars* hit) {
    float x = hit->objectP[0], y = hit->objectP[1], z = hit->objectP[2];
    float h = zMax;
    hit->primV = z / h;
    float sign = (flags & INSIDE_OUT) ? -1.0f : 1.0f;
    // Ng is half the gradient of x^2 + y^2 - r^2 (1 - z/h)^2. v is 0 at the base and 1 at the
    // apex, so h 2 and z 0.5 give v 0.25.
    set3(hit->Ng, sign * x, sign * y, sign * (h - z) * radiusSquared / heightSquared);
}

void Cone::evalP(float u, float v, float out[3]) {
    float phi = thetaMax * u;
    set3(out, (1 - v) * radius * std::cos(phi), (1 - v) * radius * std::sin(phi), zMax * v);
}

void Cone::evalN(float u, float, float out[3]) {
    float phi = thetaMax * u;
    // Not normalized, and the same for every v because the cone's slope is constant.
    set3(out, std::cos(phi), std::sin(phi), radius / zMax);
}

void Cone::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    float phi = thetaMax * u;
    float k = thetaMax * radius * (1 - v);
    set3(dPdu, -k * std::sin(phi), k * std::cos(phi), 0);
    set3(dPdv, -radius * std::cos(phi), -radius * std::sin(phi), zMax);
}

// ---------------------------------------------------------------------------------------------
// Cylinder

Cylinder::Cylinder(float r, float zmin, float zmax, float thetaMaxDegrees, GState* attributes,
                   Transformation* transform)
    : Quadric(OBJ_CYLINDER, attributes, transform) {
    setShape(r, zmin, zmax, thetaMaxDegrees);
    flags |= TEST_LOCAL_BOUND;
    refreshBounds();
}

Cylinder::Cylinder(const Cylinder& src, CloneTag) : Quadric(src, CloneTag{}) {}

const char* Cylinder::invalidParameters(float r, float zmin, float zmax, float thetaMax) {
    if (!allFinite(r, zmin, zmax, thetaMax)) {
        return "Cylinder with a non-finite parameter";
    }
    if (r == 0)
        return "Cylinder of radius 0";
    if (zmin == zmax)
        return "Cylinder of height 0";
    if (thetaMax == 0)
        return "Cylinder with thetamax 0";
    return nullptr;
}

GeomObject* Cylinder::clone() {
    return new Cylinder(*this, CloneTag{});
}

template <class Solve>
auto Cylinder::meet(const Ray& ray, Solve solve) const {
    double ox = ray.origin[0], oy = ray.origin[1];
    double dx = ray.direction[0], dy = ray.direction[1];
    // A ray parallel to the axis never crosses the side. The result is then the solver's empty
    // value: an empty list or a count of 0.
    auto a = static_cast<float>(dx * dx + dy * dy);
    if (tiny(a)) {
        return decltype(solve(0.0, 0.0, 0.0)){};
    }
    return solve(a, 2 * (dx * ox + dy * oy), ox * ox + oy * oy - radiusSquared);
}

HitList Cylinder::intersect(const Ray& ray) {
    return quadricHits(*this, ray);
}

int Cylinder::hitDistances(const Ray& ray, float distances[2]) {
    return quadricDistances(*this, ray, distances);
}

void Cylinder::completeSurface(ShaderVars* hit) {
    hit->primV = (hit->objectP[2] - zMin) / zRange;
    float sign = (flags & INSIDE_OUT) ? -1.0f : 1.0f;
    // Radial normal with no z part.
    set3(hit->Ng, sign * hit->objectP[0], sign * hit->objectP[1], 0);
}

void Cylinder::meshForRadiosity() {
    meshPatches(1);
}

void Cylinder::evalP(float u, float v, float out[3]) {
    float phi = thetaMax * u;
    set3(out, radius * std::cos(phi), radius * std::sin(phi), zMin + zRange * v);
}

void Cylinder::evalN(float u, float, float out[3]) {
    float phi = thetaMax * u;
    set3(out, std::cos(phi), std::sin(phi), 0);
}

void Cylinder::evalDerivs(float u, float, float dPdu[3], float dPdv[3]) {
    float phi = thetaMax * u;
    set3(dPdu, -radius * thetaMax * std::sin(phi), radius * thetaMax * std::cos(phi), 0);
    // dPdv is constant: the whole z range per unit of v.
    set3(dPdv, 0, 0, zRange);
}

float Cylinder::stratifiedPoint(const float from[3], int32_t i, int32_t n, float time,
                                ShaderVars* hit) {
    float p[3];
    invXformPoint(objectToWorld, time, from, p);
    float rho = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    float r = std::fabs(radius);
    // From inside the infinite cylinder, the generic sampler is used.
    if (rho <= r) {
        return Gprim::stratifiedPoint(from, i, n, time, hit);
    }
    float h = std::fabs(zRange);
    float dz = p[2] - zLow;
    float dB = std::sqrt(dz * dz + rho * rho);
    float dT = std::sqrt((dz - h) * (dz - h) + rho * rho);
    // k compares the distances to the top and bottom rims. It is 0 when p is level with the
    // middle; otherwise the linear height density leans toward the nearer end.
    float k = (dT - dB) / (dT + dB);
    float m = k + 1;
    // l is the tangent length from p to the circle in the xy plane. asin(l / rho) is the
    // half-angle of the arc visible from p.
    float l = std::sqrt(std::max(0.0f, rho * rho - radiusSquared));
    int32_t seed = currentSamplingSeed();
    for (int attempt = 0; attempt < 8; ++attempt) {
        float fn = static_cast<float>(std::max(n, 1));
        float s1 = (randomUniform() +
                    static_cast<float>(permutedIndex(i, n, seed + 3933))) /
                   fn;
        float s2 = (randomUniform() +
                    static_cast<float>(permutedIndex(i, n, seed + 2616))) /
                   fn;
        // The angle about the axis is spread over the visible arc. Narrowing it by 0.85 keeps
        // probes off the silhouette.
        float alpha = 0.85f * safeAsin(l * (2 * s1 - 1) / rho);
        // Inverse of the linear height density, in the form that stays exact as k goes to 0
        // (the point level with the middle): 2 s2 H / (m + sqrt(m^2 - 4 k s2)).
        float zs = 2 * s2 * h / (m + std::sqrt(std::max(0.0f, m * m - 4 * k * s2)));
        float ca = std::cos(alpha), sa = std::sin(alpha);
        // Target on the surface: p's direction rotated by alpha and scaled to the radius, at zs
        // above zLow.
        float target[3] = {(ca * p[0] - sa * p[1]) * r / rho, (ca * p[1] + sa * p[0]) * r / rho,
                           zs + zLow};
        float dir[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
        if (!probeSample(*this, p, dir, time, hit)) {
            i = 0;
            n = 1;
            continue;
        }
        // The linear height density at zs, times an angular term for the sampled alpha.
        float pdf = ((m / h - 2 * k * zs / (h * h)) * (ca * rho)) / (l * 2 * r);
        float denom = 6.283185307179586f * xformLength(objectToWorld, time, r) *
                      xformLength(objectToWorld, time, h) * pdf;
        // A zero, negative or non-finite denominator gives the sample no weight.
        if (!(denom > 0) || !std::isfinite(denom)) {
            return 0;
        }
        return 1.0f / denom;
    }
    return Gprim::stratifiedPoint(from, 0, 1, time, hit);
}

// ---------------------------------------------------------------------------------------------
// Disk

Disk::Disk(float height, float r, float thetaMaxDegrees, float inner, GState* attributes,
           Transformation* transform)
    : Quadric(OBJ_DISK, attributes, transform) {
    // Both z bounds sit at the height, so zRange is 0 and zLow, zHigh and zMin all equal the
    // height.
    setShape(r, height, height, thetaMaxDegrees);
    innerRadius = inner;
    refreshBounds();
}

Disk::Disk(const Disk& src, CloneTag) : Quadric(src, CloneTag{}), innerRadius(src.innerRadius) {}

const char* Disk::invalidParameters(float r, float inner, float thetaMax) {
    if (!allFinite(r, inner, thetaMax)) {
        return "Disk with a non-finite parameter";
    }
    if (r == inner)
        return "Disk whose radius equals its inner radius";
    if (thetaMax == 0)
        return "Disk with thetamax 0";
    return nullptr;
}

GeomObject* Disk::clone() {
    return new Disk(*this, CloneTag{});
}

void Disk::bound(float out[6]) {
    Quadric::bound(out);
    // Some thickness, so that the box of a flat disk is not empty.
    float r = std::fabs(radius);
    // With r 2, the slab runs from height - 0.02 to height + 0.02.
    out[4] = zMin - 0.01f * r;
    out[5] = zMin + 0.01f * r;
}

bool Disk::meet(const Ray& ray, float* tOut, float point[3], float* phi) const {
    float dz = ray.direction[2];
    // A ray parallel to the plane never meets it; otherwise t is where the ray crosses z = zMin.
    if (dz > -1e-10f && dz < 1e-10f) {
        return false;
    }
    float t = (zMin - ray.origin[2]) / dz;
    float x = ray.origin[0] + t * ray.direction[0];
    float y = ray.origin[1] + t * ray.direction[1];
    float z = ray.origin[2] + t * dz;
    float r2 = x * x + y * y;
    // Annulus test on squared radii: with r 2 and inner 1, a point at distance 1.5 (2.25 squared)
    // passes.
    if (r2 > radiusSquared || r2 < innerRadius * innerRadius) {
        return false;
    }
    if (!sweepTest(x, y, phi)) {
        return false;
    }
    *tOut = t;
    set3(point, x, y, z);
    return true;
}

HitList Disk::intersect(const Ray& ray) {
    if (flags & DISPLACED) {
        return intersectDiced(*this, ray);
    }
    float t, p[3], phi;
    if (!meet(ray, &t, p, &phi)) {
        return {};
    }
    HitList hits;
    hits.append(newHit(ray, t, p[0], p[1], p[2], phi));
    return hits;
}

int Disk::hitDistances(const Ray& ray, float distances[2]) {
    if (flags & DISPLACED) {
        return -1;
    }
    float p[3], phi;
    return meet(ray, &distances[0], p, &phi) ? 1 : 0;
}

void Disk::completeSurface(ShaderVars* hit) {
    float rho = std::sqrt(hit->objectP[0] * hit->objectP[0] + hit->objectP[1] * hit->objectP[1]);
    // v is 1 on the inner rim and 0 on the outer: r 2, inner 1 and rho 1.5 give v 0.5.
    hit->primV = 1 - (rho - innerRadius) / std::fabs(radius - innerRadius);
    set3(hit->Ng, 0, 0, (flags & INSIDE_OUT) ? -1.0f : 1.0f);
}

void Disk::meshForRadiosity() {
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    float ps = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    if (!usableRadiosityPatchSize(this, ps)) {
        return;
    }
    // nu comes from the outer arc length and nv from the outer circumference over ps. There are at
    // least three patches around and one across.
    auto nu = radiosityPatchCount(std::ceil((thetaMax * radius - 0.01f) / ps));
    auto nv = radiosityPatchCount(std::ceil((radius - 0.01f) * 6.2831855f / ps));
    geometryHooks().makeRadiosityPatches(this, std::max(3, nu), std::max(1, nv));
}

void Disk::evalP(float u, float v, float out[3]) {
    float phi = thetaMax * u;
    // rho runs from the radius at v 0 to innerRadius at v 1, matching completeSurface.
    float rho = (radius - innerRadius) * (1 - v) + innerRadius;
    set3(out, rho * std::cos(phi), rho * std::sin(phi), zMin);
}

void Disk::evalN(float, float, float out[3]) {
    set3(out, 0, 0, (flags & INSIDE_OUT) ? -1.0f : 1.0f);
}

void Disk::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    float phi = thetaMax * u;
    float rho = (radius - innerRadius) * (1 - v) + innerRadius;
    set3(dPdu, -thetaMax * rho * std::sin(phi), thetaMax * rho * std::cos(phi), 0);
    float w = radius - innerRadius;
    set3(dPdv, -w * std::cos(phi), -w * std::sin(phi), 0);
}

// ---------------------------------------------------------------------------------------------
// Hyperboloid

Hyperboloid::Hyperboloid(const float p1[3], const float p2[3], float thetaMaxDegrees,
                         GState* attributes, Transformation* transform)
    : Quadric(OBJ_HYPERBOLOID, attributes, transform) {
    for (int k = 0; k < 3; ++k) {
        point1[k] = p1[k];
        point2[k] = p2[k];
    }
    float r1 = std::sqrt(p1[0] * p1[0] + p1[1] * p1[1]);
    float r2 = std::sqrt(p2[0] * p2[0] + p2[1] * p2[1]);
    // radius is the distance of the endpoint farther from the axis, and Quadric::bound builds its
    // box from it. radiusSquared stays 0 for this shape.
    radius = std::max(r1, r2);
    zMin = zLow = std::min(p1[2], p2[2]);
    zMax = zHigh = std::max(p1[2], p2[2]);
    thetaMax = thetaMaxDegrees * DEGREES_TO_RADIANS;
    radiusSquared = 0;
    zRange = p2[2] - p1[2];
    // lo and hi order the endpoints by z, so k1 and k2 describe the squared radius going up from
    // the lower point.
    const float* lo = p1[2] <= p2[2] ? p1 : p2;
    const float* hi = lo == p1 ? p2 : p1;
    float dxy[2] = {hi[0] - lo[0], hi[1] - lo[1]};
    float dz = hi[2] - lo[2];
    // The squared radius at height w above lo is lowRadiusSquared + 2 k1 w + k2 w^2. For p1
    // (1,0,0) and p2 (0,1,1): k1 is -1, k2 is 2 and lowRadiusSquared is 1, so at w 0.5 it is 0.5,
    // as at the midpoint (0.5, 0.5).
    k1 = (lo[0] * dxy[0] + lo[1] * dxy[1]) / dz;
    k2 = (dxy[0] * dxy[0] + dxy[1] * dxy[1]) / (dz * dz);
    lowRadiusSquared = lo[0] * lo[0] + lo[1] * lo[1];
    // The line's own angle about the axis runs from twistStart at point1 to twistStart +
    // twistRange at point2. The example above gives 0 and pi/2.
    twistStart = std::atan2(p1[1], p1[0]);
    twistRange = std::atan2(p2[1], p2[0]) - twistStart;
    // No negative-radius flag here, so only a negative sweep or a reversed z can flip the normal.
    setSignFlags(false, zRange < 0);
    refreshBounds();
}

Hyperboloid::Hyperboloid(const Hyperboloid& src, CloneTag)
    : Quadric(src, CloneTag{}),
      k1(src.k1),
      k2(src.k2),
      lowRadiusSquared(src.lowRadiusSquared),
      twistStart(src.twistStart),
      twistRange(src.twistRange) {
    for (int k = 0; k < 3; ++k) {
        point1[k] = src.point1[k];
        point2[k] = src.point2[k];
    }
}

const char* Hyperboloid::invalidParameters(const float p1[3], const float p2[3], float thetaMax) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(p1[k]) || !std::isfinite(p2[k])) {
            return "Hyperboloid with a non-finite parameter";
        }
    }
    // Two points on the axis would sweep only the axis itself.
    if (p1[0] == 0 && p1[1] == 0 && p2[0] == 0 && p2[1] == 0) {
        return "Hyperboloid whose points both lie on the z axis";
    }
    if (p1[2] == p2[2])
        return "Hyperboloid of height 0";
    if (thetaMax == 0)
        return "Hyperboloid with thetamax 0";
    return nullptr;
}

GeomObject* Hyperboloid::clone() {
    return new Hyperboloid(*this, CloneTag{});
}

template <class Solve>
auto Hyperboloid::meet(const Ray& ray, Solve solve) const {
    double ox = ray.origin[0], oy = ray.origin[1], oz = ray.origin[2];
    double dx = ray.direction[0], dy = ray.direction[1], dz = ray.direction[2];
    double w = oz - zMin;
    // The squared-radius relation above, with w the ray's height above zMin, expanded in t.
    double a = dx * dx + dy * dy - dz * dz * k2;
    double b = 2 * (dx * ox + dy * oy - dz * (k1 + k2 * w));
    double c = ox * ox + oy * oy - lowRadiusSquared - (k2 * w + 2 * k1) * w;
    return solve(a, b, c);
}

HitList Hyperboloid::intersect(const Ray& ray) {
    return quadricHits(*this, ray);
}

int Hyperboloid::hitDistances(const Ray& ray, float distances[2]) {
    if (flags & DISPLACED) {
        return -1;
    }
    int n = 0;
    // The lambda returns 0 only to give meet a return type; the count comes from n.
    meet(ray, [&](double a, double b, double c) {
        quadraticRoots(a, b, c, [&](float t) {
            float p[3], phi, v;
            if (twistedPoint(ray, t, p, &phi, &v)) {
                distances[n++] = t;
            }
        });
        return 0;
    });
    return n;
}

bool Hyperboloid::twistedPoint(const Ray& ray, float t, float point[3], float* phiOut,
                               float* vOut) const {
    float z = ray.origin[2] + t * ray.direction[2];
    if (z < zMin || z > zMax) {
        return false;
    }
    float x = ray.origin[0] + t * ray.direction[0];
    float y = ray.origin[1] + t * ray.direction[1];
    // v is measured from point1's height: 0 there and 1 at point2, whichever of the two is lower.
    float v = (z - point1[2]) / zRange;
    // The twist can carry the angle more than one turn away: wrap it fully.
    float phi = std::fmod(azimuth(x, y) - (twistRange * v + twistStart), TWO_PI_F);
    // For (0.5, 0.5, 0.5) in the example, the azimuth pi/4 less the twist pi/4 gives phi 0, inside
    // any sweep.
    if (!inSweep(&phi)) {
        return false;
    }
    set3(point, x, y, z);
    *phiOut = phi;
    *vOut = v;
    return true;
}

ShaderVars* Hyperboloid::sweepHit(const Ray& ray, float t) {
    float p[3], phi, v;
    if (!twistedPoint(ray, t, p, &phi, &v)) {
        return nullptr;
    }
    ShaderVars* hit = newHit(ray, t, p[0], p[1], p[2], phi);
    // primV is set here because v is already known from the twist; completeSurface adds only the
    // normal.
    hit->primV = v;
    return hit;
}

void Hyperboloid::completeSurface(ShaderVars* hit) {
    // The normal comes from evalLimitN at the completed u and v, not from a closed form.
    evalLimitN(hit->primU, hit->primV, hit->Ng);
}

void Hyperboloid::meshForRadiosity() {
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    float ps = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    if (!usableRadiosityPatchSize(this, ps)) {
        return;
    }
    auto nu = radiosityPatchCount(std::ceil((radius * thetaMax - 0.01f) / ps));
    auto nv = radiosityPatchCount(std::ceil((std::fabs(zRange) - 0.01f) / ps));
    // At least four patches around the sweep and one along the height.
    geometryHooks().makeRadiosityPatches(this, std::max(4, nu), std::max(1, nv));
}

void Hyperboloid::evalP(float u, float v, float out[3]) {
    float phi = thetaMax * u;
    float q[3];
    // The point of the line at v, rotated about z by the sweep angle; u 0 and v 0.5 in the example
    // give (0.5, 0.5, 0.5).
    for (int k = 0; k < 3; ++k) q[k] = (1 - v) * point1[k] + v * point2[k];
    float c = std::cos(phi), s = std::sin(phi);
    set3(out, q[0] * c - q[1] * s, q[1] * c + q[0] * s, q[2]);
}

void Hyperboloid::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    float phi = thetaMax * u;
    float q[3];
    for (int k = 0; k < 3; ++k) q[k] = (1 - v) * point1[k] + v * point2[k];
    float c = std::cos(phi), s = std::sin(phi);
    set3(dPdu, thetaMax * -(q[0] * s + q[1] * c), thetaMax * (q[0] * c - q[1] * s), 0);
    float d[3] = {point2[0] - point1[0], point2[1] - point1[1], point2[2] - point1[2]};
    // dPdv is the line's direction rotated by the same angle.
    set3(dPdv, d[0] * c - d[1] * s, d[1] * c + d[0] * s, d[2]);
}

// ---------------------------------------------------------------------------------------------
// Paraboloid

Paraboloid::Paraboloid(float rmax, float zmin, float zmax, float thetaMaxDegrees,
                       GState* attributes, Transformation* transform)
    : Quadric(OBJ_PARABOLOID, attributes, transform) {
    setShape(rmax, zmin, zmax, thetaMaxDegrees);
    zRange = std::fabs(zRange);  // v runs from zLow up whichever way the range was given
    // z = curvature * (x^2 + y^2) reaches zHigh at radius rmax: rmax 2 and zHigh 4 give curvature
    // 1.
    curvature = zHigh / radiusSquared;
    refreshBounds();
}

Paraboloid::Paraboloid(const Paraboloid& src, CloneTag)
    : Quadric(src, CloneTag{}), curvature(src.curvature) {}

const char* Paraboloid::invalidParameters(float rmax, float zmin, float zmax, float thetaMax) {
    if (!allFinite(rmax, zmin, zmax, thetaMax)) {
        return "Paraboloid with a non-finite parameter";
    }
    if (rmax == 0)
        return "Paraboloid of radius 0";
    if (std::max(zmin, zmax) == 0)
        return "Paraboloid with zmax 0";
    if (zmin == zmax)
        return "Paraboloid of height 0";
    if (thetaMax == 0)
        return "Paraboloid with thetamax 0";
    return nullptr;
}

GeomObject* Paraboloid::clone() {
    return new Paraboloid(*this, CloneTag{});
}

template <class Solve>
auto Paraboloid::meet(const Ray& ray, Solve solve) const {
    double ox = ray.origin[0], oy = ray.origin[1], oz = ray.origin[2];
    double dx = ray.direction[0], dy = ray.direction[1], dz = ray.direction[2];
    double k = curvature;
    // curvature * (x^2 + y^2) - z = 0, expanded in t.
    return solve(k * (dx * dx + dy * dy), 2 * k * (ox * dx + oy * dy) - dz,
                 k * (ox * ox + oy * oy) - oz);
}

HitList Paraboloid::intersect(const Ray& ray) {
    return quadricHits(*this, ray);
}

int Paraboloid::hitDistances(const Ray& ray, float distances[2]) {
    return quadricDistances(*this, ray, distances);
}

void Paraboloid::completeSurface(ShaderVars* hit) {
    float x = hit->objectP[0], y = hit->objectP[1], z = hit->objectP[2];
    // v runs up from zLow over the absolute range. Ng is the gradient of curvature * (x^2 + y^2) -
    // z, negated when the paraboloid is inside out.
    hit->primV = (z - zLow) / zRange;
    float k = curvature;
    if (flags & INSIDE_OUT) {
        set3(hit->Ng, -2 * k * x, -2 * k * y, 1);
    } else {
        set3(hit->Ng, 2 * k * x, 2 * k * y, -1);
    }
}

void Paraboloid::evalP(float u, float v, float out[3]) {
    float phi = thetaMax * u;
    float z = zRange * v + zLow;
    // The radius grows with the square root of the height: z = zHigh / 4 gives half of rmax.
    // Negative ratios clamp to 0.
    float rho = radius * std::sqrt(std::max(0.0f, z / zHigh));
    set3(out, rho * std::cos(phi), rho * std::sin(phi), z);
}

void Paraboloid::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    float phi = thetaMax * u;
    float z = zRange * v + zLow;
    // q is floored so that the division below stays finite at the apex, where z / zHigh is 0.
    float q = std::sqrt(std::max(1e-12f, z / zHigh));
    float rho = radius * std::sqrt(std::max(0.0f, z / zHigh));
    set3(dPdu, -rho * thetaMax * std::sin(phi), rho * thetaMax * std::cos(phi), 0);
    float a = (zRange / zHigh) * radius * 0.5f / q;
    set3(dPdv, a * std::cos(phi), a * std::sin(phi), zRange);
}

}  // namespace pavo::geometry
