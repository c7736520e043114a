#include "geometry/triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "geometry/simd4.h"

#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/record_pool.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

namespace {

// Axes kept by the projection: drop the one the normal is largest on.
void projectionAxes(const float n[3], int* ax, int* ay) {
    if (std::fabs(n[0]) > 0.5f) {
        *ax = 1;
        *ay = 2;
    } else if (std::fabs(n[1]) > 0.5f) {
        *ax = 0;
        *ay = 2;
    } else {
        *ax = 0;
        *ay = 1;
    }
}

// One root of a quadratic in the form the inverse parameterisation uses: a - sqrt(d), or
// a + sqrt(d) when that leaves [0, 1]; a d that is not positive stands for its own root.
float rootRule(float a, float d) {
    float s = d > 0 ? std::sqrt(d) : d;
    float r = a - s;
    if (r < 0 || r > 1) {
        r = a + s;
    }
    return r;
}

// One parameter of inverseBilinear: c is the other edge crossed with the normal, j the dot
// product of the edge along the parameter with t and ec with c; q, t and qt as there. Where
// the linear form has no value (a triangle's apex, or a degenerate corner set) the parameter
// is 0.
[[gnu::always_inline]] inline float bilinearParameter(float j, float ec, const float c[3],
                                                      const float q[3], float qt) {
    if (std::fabs(j) >= 0.0005f) {
        float a = (qt - ec) / (2 * j);
        float d = a * a + dot3(q, c) / j;
        return rootRule(a, d);
    }
    float den = ec - qt;
    return (den > -1e-8f && den < 1e-8f) ? 0 : dot3(q, c) / den;
}

// What inverseBilinear works out from the corners and the normal alone, kept for the last
// set seen: hits of neighbouring rays mostly lie on the same face. The set is recognised by
// the bits of its fifteen numbers, so a result is the one the full computation gives.
struct BilinearSetup {
    float corners[5][3];  // c0, c1, c2, c3, n
    float t[3], w[3], uu[3];
    float e1t, e1w, e2t, e2uu;
    bool valid = false;

    bool matches(const float* const in[5]) const {
        for (int k = 0; k < 5; ++k) {
            if (std::memcmp(corners[k], in[k], sizeof(corners[k])) != 0) {
                return false;
            }
        }
        return valid;
    }
    void make(const float* const in[5]) {
        for (int k = 0; k < 5; ++k) {
            std::memcpy(corners[k], in[k], sizeof(corners[k]));
        }
        const float* c0 = corners[0];
        float e1[3], e2[3], c32[3], delta[3];
        sub3(corners[1], c0, e1);
        sub3(corners[2], c0, e2);
        sub3(corners[3], corners[2], c32);
        sub3(c32, e1, delta);
        cross3(delta, corners[4], t);
        cross3(e2, corners[4], w);
        cross3(e1, corners[4], uu);
        e1t = dot3(e1, t);
        e1w = dot3(e1, w);
        e2t = dot3(e2, t);
        e2uu = dot3(e2, uu);
        valid = true;
    }
};

BilinearSetup lastBilinear;

// The corner blend of a triangle at (u, v): the third vertex stands for the fourth corner.
CornerBlend triangleBlend(float u, float v) {
    CornerBlend blend;
    const int idx[4] = {0, 1, 2, 2};
    for (int k = 0; k < 4; ++k) blend.index[k] = idx[k];
    blend.a = u;
    blend.b = v;
    return blend;
}

// Whether the edge from (xi, yi) to (xj, yj), known to straddle y, crosses the line of y
// left of x, where the ends alone do not tell.
template <class T>
bool crossesLeft(T x, T y, T xi, T yi, T xj, T yj) {
    double c = (double(y) - double(yi)) / (double(yj) - double(yi));
    return double(xi) + c * (double(xj) - double(xi)) < double(x);
}

// The even-odd test behind both forms; vertexAt(i) gives vertex i as a pair of T. The
// crossing point is worked out in double; float coordinates are compared as they are, which
// gives what comparing their (exact) double values would.
template <class T, class VertexAt>
int crossingParityOf(int32_t count, T x, T y, VertexAt vertexAt) {
    int crossings = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t j = i + 1 == count ? 0 : i + 1;
        auto [xi, yi] = vertexAt(i);
        auto [xj, yj] = vertexAt(j);
        if ((y <= yi) == (y <= yj)) {
            continue;
        }
        bool left;
        if (xi < x && xj < x) {
            left = true;
        } else if (xi >= x && xj >= x) {
            left = false;
        } else {
            left = crossesLeft(x, y, xi, yi, xj, yj);
        }
        crossings += left ? 1 : 0;
    }
    return crossings & 1;
}

// Parity of the number of bits set in a four-bit mask.
int parityOfFour(unsigned bits) {
    return (0x6996 >> bits) & 1;
}

// parityOfFour of the edge bits `crossing` with those of the edges among `open` (edge i: from
// vertex i to the next of `count`; coordinates at stride 3 from xs and ys) that cross the
// line of y left of x. Out of line: edges the ends do not settle are few.
[[gnu::noinline]] int parityWithOpenEdges(unsigned crossing, unsigned open, int count, float x,
                                          float y, const float* xs, const float* ys) {
    for (; open; open &= open - 1) {
        const int i = __builtin_ctz(open), j = i + 1 == count ? 0 : i + 1;
        if (crossesLeft(x, y, xs[3 * i], ys[3 * i], xs[3 * j], ys[3 * j])) {
            crossing |= 1u << i;
        }
    }
    return parityOfFour(crossing);
}

// Coordinate C (0 to 2) of four vertices stored at stride 3, from the three vectors that hold
// their twelve floats (x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3).
template <int C>
Float4 coordinateOfFour(Float4 l0, Float4 l1, Float4 l2) {
    if constexpr (C == 0) {
        const Float4 q = shuffle4<2, 2, 1, 1>(l1, l2);  // x2 . x3 .
        return shuffle4<0, 3, 0, 2>(l0, q);
    } else if constexpr (C == 1) {
        const Float4 p = shuffle4<1, 1, 0, 0>(l0, l1);  // y0 . y1 .
        const Float4 q = shuffle4<3, 3, 2, 2>(l1, l2);  // y2 . y3 .
        return shuffle4<0, 2, 0, 2>(p, q);
    } else {
        const Float4 p = shuffle4<2, 2, 1, 1>(l0, l1);  // z0 . z1 .
        return shuffle4<0, 2, 0, 3>(p, l2);
    }
}

// Coordinate C of three vertices (nine floats) from x0 y0 z0 x1 | y1 z1 x2 y2 | z1 x2 y2 z2;
// lane 3 repeats vertex 2.
template <int C>
Float4 coordinateOfThree(Float4 l0, Float4 l1, Float4 l2) {
    if constexpr (C == 0) {
        return shuffle4<0, 3, 2, 2>(l0, l1);
    } else if constexpr (C == 1) {
        const Float4 p = shuffle4<1, 1, 0, 3>(l0, l1);  // y0 . y1 y2
        return shuffle4<0, 2, 3, 3>(p, p);
    } else {
        const Float4 p = shuffle4<2, 2, 0, 3>(l0, l2);  // z0 . z1 z2
        return shuffle4<0, 2, 3, 3>(p, p);
    }
}

// crossingParityOf for a triangle or quadrilateral (N = 3 or 4) projected on axes AX and AY,
// with its edges side by side: lane i is the edge from vertex i to the next. The comparisons
// are the loop's (ordered, so a NaN answers false alike); only the edges the ends do not
// settle take the crossing point, one by one. The parity does not depend on the order.
template <int N, int AX, int AY>
int crossingParitySmall(const float point[3], const float* v) {
    static_assert(N == 3 || N == 4);
    Float4 xv, yv;
    if constexpr (N == 4) {
        const Float4 l0 = load4(v), l1 = load4(v + 4), l2 = load4(v + 8);
        xv = coordinateOfFour<AX>(l0, l1, l2);
        yv = coordinateOfFour<AY>(l0, l1, l2);
    } else {
        const Float4 l0 = load4(v), l1 = load4(v + 4), l2 = load4(v + 5);
        xv = coordinateOfThree<AX>(l0, l1, l2);
        yv = coordinateOfThree<AY>(l0, l1, l2);
    }
    // the far end of each edge (lane 3 of a triangle is not an edge)
    const Float4 xn = N == 4 ? shuffle4<1, 2, 3, 0>(xv, xv) : shuffle4<1, 2, 0, 0>(xv, xv);
    const Float4 yn = N == 4 ? shuffle4<1, 2, 3, 0>(yv, yv) : shuffle4<1, 2, 0, 0>(yv, yv);
    const float x = point[AX], y = point[AY];
    const Float4 px = splat4(x), py = splat4(y);
    const unsigned edges = N == 4 ? 15u : 7u;
    const unsigned straddle = bits((py <= yv) ^ (py <= yn)) & edges;
    const unsigned left = bits((xv < px) & (xn < px));
    const unsigned right = bits((px <= xv) & (px <= xn));
    const unsigned crossing = straddle & left;
    if (const unsigned open = straddle & ~(left | right)) {
        return parityWithOpenEdges(crossing, open, N, x, y, v + AX, v + AY);
    }
    return parityOfFour(crossing);
}

// The test of N = 3 or 4 vertices on the axes projectionAxes keeps.
template <int N>
int crossingParitySmall(const float point[3], const float* vertices, const float normal[3]) {
    int ax, ay;
    projectionAxes(normal, &ax, &ay);
    if (ax == 1) {
        return crossingParitySmall<N, 1, 2>(point, vertices);
    }
    if (ay == 2) {
        return crossingParitySmall<N, 0, 2>(point, vertices);
    }
    return crossingParitySmall<N, 0, 1>(point, vertices);
}

}  // namespace

int crossingParity(int32_t count, double x, double y, const double* xs, const double* ys) {
    return crossingParityOf(count, x, y, [&](int32_t i) { return std::pair(xs[i], ys[i]); });
}

namespace {

// crossingParityProjected edge by edge, for the counts the four-lane form does not take. Out
// of line, so that the short forms keep no registers.
[[gnu::noinline]] int crossingParityLoop(int32_t count, const float point[3], const float* vertices,
                                         const float normal[3]) {
    int ax, ay;
    projectionAxes(normal, &ax, &ay);
    const auto vertexAt = [&](int32_t i) {
        return std::pair(vertices[3 * i + ax], vertices[3 * i + ay]);
    };
    return crossingParityOf(count, point[ax], point[ay], vertexAt);
}

}  // namespace

int crossingParityProjected(int32_t count, const float point[3], const float* vertices,
                            const float normal[3]) {
    if (count == 4) {
        return crossingParitySmall<4>(point, vertices, normal);
    }
    if (count == 3) {
        return crossingParitySmall<3>(point, vertices, normal);
    }
    return crossingParityLoop(count, point, vertices, normal);
}

void inverseBilinear(const float c0[3], const float c1[3], const float c2[3], const float c3[3],
                     const float n[3], const float p[3], float* u, float* v) {
    const float* const in[5] = {c0, c1, c2, c3, n};
    BilinearSetup& set = lastBilinear;
    if (!set.matches(in)) {
        set.make(in);
    }
    float q[3];
    sub3(p, set.corners[0], q);
    float qt = dot3(q, set.t);
    *u = bilinearParameter(set.e1t, set.e1w, set.w, q, qt);
    *v = bilinearParameter(set.e2t, set.e2uu, set.uu, q, qt);
}

void completePlanarHit(Gprim& prim, ShaderVars* hit, const float planeNormal[3],
                       const float* const corners[4], const CornerBlend& blendTemplate,
                       const float defaultS[4], const float defaultT[4]) {
    hit->u = hit->s = hit->objectP[0];
    hit->v = hit->t = hit->objectP[1];
    float gridN[3];
    const bool fromGrid = prim.gridNormal(hit, gridN);
    xformNormal(prim.objectToWorld, hit->time, fromGrid ? gridN : planeNormal, hit->Ng);
    inverseBilinear(corners[0], corners[1], corners[2], corners[3], planeNormal, hit->objectP,
                    &hit->primU, &hit->primV);
    CornerBlend blend = blendTemplate;
    blend.a = hit->primU;
    blend.b = hit->primV;
    VariableReading vr;
    for (int k = 0; k < 4; ++k) {
        vr.texS[k] = defaultS[k];
        vr.texT[k] = defaultT[k];
    }
    readVariables(prim, hit, blend, vr, fromGrid);
    if (fromGrid) {
        for (int k = 0; k < 3; ++k) hit->N[k] = gridN[k];
    }
    if (vr.haveN || fromGrid) {
        float nw[3];
        xformNormal(prim.objectToWorld, hit->time, hit->N, nw);
        for (int k = 0; k < 3; ++k) hit->N[k] = nw[k];
    } else {
        for (int k = 0; k < 3; ++k) hit->N[k] = hit->Ng[k];
    }
    if (hit->neededGlobals & NEEDS_TEXTURE_MAPPING) {
        if (vr.haveTexture) {
            mapTextureQuad(hit, vr.texS, vr.texT, hit->primU, hit->primV);
        } else {
            hit->dsdu = 1;
            hit->dsdv = 0;
            hit->dtdu = 0;
            hit->dtdv = 1;
        }
    }
    hit->completed = 1;
}

// ---------------------------------------------------------------------------------------------
// PlanarGprim

PlanarGprim::PlanarGprim(int16_t objectType, GState* attributes, Transformation* transform)
    : Gprim(objectType, attributes, transform) {}

PlanarGprim::PlanarGprim(const PlanarGprim& src, CloneTag)
    : Gprim(src, CloneTag{}), planeOffset(src.planeOffset) {
    for (int k = 0; k < 3; ++k) planeNormal[k] = src.planeNormal[k];
}

void PlanarGprim::setPlane(const float normal[3], const float point[3]) {
    for (int k = 0; k < 3; ++k) planeNormal[k] = normal[k];
    normalize3(planeNormal);
    if (attrOrientationInside(gstate)) {
        for (float& c : planeNormal) c = -c;
    }
    planeOffset = dot3(planeNormal, point);
}

HitList PlanarGprim::planeHit(const Ray& ray, float t, const float p[3]) {
    ShaderVars* hit = newShaderVars();
    hit->init(this, t, ray.time);
    for (int k = 0; k < 3; ++k) hit->objectP[k] = p[k];
    HitList hits;
    hits.append(hit);
    return hits;
}

void PlanarGprim::blendedNormal(const CornerBlend& blend, float out[3]) const {
    if (!blendVariable(*this, "N", blend, 3, out)) {
        for (int k = 0; k < 3; ++k) out[k] = planeNormal[k];
    }
}

// ---------------------------------------------------------------------------------------------
// Triangle

Triangle::Triangle(const float v[9], frontend::VVDataList* vars, GState* attributes,
                   Transformation* transform)
    : PlanarGprim(OBJ_TRIANGLE, attributes, transform) {
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) vertices[i][k] = v[3 * i + k];
    }
    if (vars)
        moveVariables(*vars, variables);
    if (degenerate(v)) {
        flags |= UNLISTED;  // never linked, even if a caller forgets to refuse it
    }
    float e1[3], e2[3], normal[3];
    sub3(vertices[1], vertices[0], e1);
    sub3(vertices[2], vertices[1], e2);
    cross3(e1, e2, normal);
    setPlane(normal, vertices[0]);
    refreshBounds();
}

Triangle::Triangle(const Triangle& src, CloneTag) : PlanarGprim(src, CloneTag{}) {
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) vertices[i][k] = src.vertices[i][k];
    }
}

bool Triangle::degenerate(const float v[9]) {
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(v[i]))
            return true;
    }
    return dist3(v, v + 3) < 1e-10f || dist3(v + 3, v + 6) < 1e-10f || dist3(v, v + 6) < 1e-10f;
}

// 152 bytes: the 16-bit type and flags of GeomObject share their 8 bytes with the side-record
// slot of Gprim. A larger record is a layout change to look at, not to take unnoticed.
static_assert(sizeof(void*) != 8 || sizeof(Triangle) == 152);

void* Triangle::operator new(size_t size) {
    return takeRecord<Triangle>(size);
}

void Triangle::operator delete(void* p, size_t size) {
    giveRecord<Triangle>(p, size);
}

GeomObject* Triangle::clone() {
    return new Triangle(*this, CloneTag{});
}

void Triangle::bound(float out[6]) {
    if (gridBound(*this, out)) {
        return;
    }
    float b[6];
    setEmptyBound(b);
    for (const auto& p : vertices) extendBound(b, p);
    growBound(b, std::max(0.001f, 0.001f * boundDiagonal(b)));
    copyBound(b, out);
}

HitList Triangle::intersect(const Ray& ray) {
    if (flags & DISPLACED) {
        return intersectDiced(*this, ray);
    }
    float t, p[3];
    if (!planePoint(ray, &t, p)) {
        return {};
    }
    if (!crossingParityProjected(3, p, &vertices[0][0], planeNormal)) {
        return {};
    }
    return planeHit(ray, t, p);
}

int Triangle::hitDistances(const Ray& ray, float distances[2]) {
    if (flags & DISPLACED) {
        return -1;
    }
    float t, p[3];
    if (!planePoint(ray, &t, p) || !crossingParityProjected(3, p, &vertices[0][0], planeNormal)) {
        return 0;
    }
    distances[0] = t;
    return 1;
}

void Triangle::completeHit(ShaderVars* hit) {
    const float* corners[4] = {vertices[0], vertices[1], vertices[2], vertices[2]};
    CornerBlend blend;
    const int idx[4] = {0, 1, 2, 2};
    for (int k = 0; k < 4; ++k) blend.index[k] = blend.texIndex[k] = idx[k];
    // default texture corners (0,0), (1,0), (0,1), (0,1) in vertex order
    const float ds[4] = {0, 1, 0, 0}, dt[4] = {0, 0, 1, 1};
    completePlanarHit(*this, hit, planeNormal, corners, blend, ds, dt);
}

void Triangle::meshForRadiosity() {
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    float ps = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    if (!usableRadiosityPatchSize(this, ps)) {
        return;
    }
    auto nu = radiosityPatchCount(std::ceil((dist3(vertices[1], vertices[0]) - 0.01f) / ps));
    float f = std::max(dist3(vertices[2], vertices[0]), dist3(vertices[2], vertices[1]));
    auto nv = radiosityPatchCount(std::ceil((f - 0.01f) / ps));
    geometryHooks().makeRadiosityPatches(this, std::max(1, nu), std::max(1, nv));
}

void Triangle::evalP(float u, float v, float out[3]) {
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - v) * ((1 - u) * vertices[0][k] + u * vertices[1][k]) + v * vertices[2][k];
    }
}

void Triangle::evalN(float u, float v, float out[3]) {
    blendedNormal(triangleBlend(u, v), out);
}

void Triangle::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    for (int k = 0; k < 3; ++k) {
        dPdu[k] = (1 - v) * (vertices[1][k] - vertices[0][k]);
        dPdv[k] =
            u * (vertices[2][k] - vertices[1][k]) + (1 - u) * (vertices[2][k] - vertices[0][k]);
    }
}

void Triangle::bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                             float v) {
    bindPrimVars(*this, prototype, block, time, triangleBlend(u, v));
}

}  // namespace pavo::geometry
