/*
 * Builds planar polygons from a vertex array, finds where rays hit them, and maps a (u, v)
 * parameter onto the bilinear patch of the first four vertices, where a triangle repeats its third
 * vertex. corners() fixes that patch for evalP and for the corner blends used in binding and hit
 * completion: vertices 0, 1, 3, 2 sit at places (0,0), (1,0), (0,1), (1,1), and evalDerivs follows
 * the same layout. Ray tests first find the point on the plane, then run a crossing-parity test on
 * the vertex loop projected along the plane normal; displaced polygons take the diced path
 * instead. GeneralPolygon keeps its loops end to end in one array and rejects a point inside any
 * hole before it tests the outer loop.
 */
#include "geometry/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/attrs.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/primvars.h"
#include "geometry/record_pool.h"
#include "geometry/triangle.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

// Each loop needs at least 3 vertices: sizes {4, 3} give 7, while {4, 2} give -1. The running sum
// is 64-bit, so the overflow check sees the true total.
int64_t generalPolygonVertexCount(const int32_t* loopSizes, int32_t loopCount) {
    int64_t total = 0;
    for (int32_t i = 0; i < loopCount; ++i) {
        if (loopSizes[i] < 3) {
            return -1;
        }
        total += loopSizes[i];
        // Checked after each addition, so a sum above INT32_MAX returns -1 at the first loop that
        // crosses it.
        if (total > INT32_MAX) {
            return -1;
        }
    }
    return total;
}

// Needs at least three vertices, because vertex(2) is read unconditionally; the plane comes from
// the normal of the first corner.
Polygon::Polygon(int32_t n, std::unique_ptr<float[]> verts, frontend::VVDataList* vars,
                 GState* attributes, Transformation* transform)
    : PlanarGprim(OBJ_POLYGON, attributes, transform), vertexCount(n), vertices(std::move(verts)) {
    // Without a list the polygon's own variables are left as they are.
    if (vars)
        moveVariables(*vars, variables);
    const float* v0 = vertex(0);
    const float* v1 = vertex(1);
    const float* v2 = vertex(2);
    float e1[3], e2[3], normal[3];
    sub3(v1, v0, e1);
    sub3(v2, v1, e2);
    cross3(e1, e2, normal);
    // The fallback needs a fourth vertex, so a degenerate triangle keeps its tiny normal.
    if (len3(normal) < 0.0001f && n > 3) {
        // The first three vertices are (nearly) collinear: take the normal from the others.
        const float* v3 = vertex(3);
        float a[3], b[3];
        // When v0 and v1 coincide, v1 - v0 gives no direction, so both edges are taken from around
        // v2.
        if (dist3(v1, v0) >= 0.0001f) {
            sub3(v1, v0, a);
            sub3(v3, v2, b);
        } else {
            sub3(v2, v3, a);
            sub3(v2, v1, b);
        }
        cross3(a, b, normal);
    }
    // The plane has to be set before refreshBounds and before any ray test, since meet projects
    // along planeNormal.
    setPlane(normal, v0);
    refreshBounds();
}

// Makes a deep copy of the vertex array, so the clone and the source never share vertex storage.
Polygon::Polygon(const Polygon& src, CloneTag)
    : PlanarGprim(src, CloneTag{}),
      vertexCount(src.vertexCount),
      vertices(new float[3 * static_cast<size_t>(src.vertexCount)]) {
    std::memcpy(vertices.get(), src.vertices.get(),
                sizeof(float) * 3 * static_cast<size_t>(vertexCount));
}

Polygon::~Polygon() = default;

// Polygon records come from the record pool. GeneralPolygon declares no operator new of its own.
void* Polygon::operator new(size_t size) {
    return takeRecord<Polygon>(size);
}

void Polygon::operator delete(void* p, size_t size) {
    giveRecord<Polygon>(p, size);
}

GeomObject* Polygon::clone() {
    return new Polygon(*this, CloneTag{});
}

// A bound taken from a diced grid wins; otherwise the vertex box is used.
void Polygon::bound(float out[6]) {
    if (gridBound(*this, out)) {
        return;
    }
    float b[6];
    setEmptyBound(b);
    for (int32_t i = 0; i < vertexCount; ++i) extendBound(b, vertex(i));
    // Padding is 1% of the box diagonal, but never below 0.01: a diagonal of 10 pads by 0.1, and
    // one of 0.5 pads by 0.01.
    growBound(b, std::max(0.01f, 0.01f * boundDiagonal(b)));
    copyBound(b, out);
}

// When it returns true, t and p hold the plane hit; the loop test then rejects points outside the
// outline.
bool Polygon::meet(const Ray& ray, float* t, float p[3]) const {
    return planePoint(ray, t, p) &&
           crossingParityProjected(vertexCount, p, vertices.get(), planeNormal);
}

HitList Polygon::intersect(const Ray& ray) {
    if (flags & DISPLACED) {
        return intersectDiced(*this, ray);
    }
    float t, p[3];
    if (!meet(ray, &t, p)) {
        return {};
    }
    return planeHit(ray, t, p);
}

// Returns -1 for displaced polygons, whose hits come from dicing. Otherwise it returns 1 with the
// distance in distances[0], or 0 for a miss; distances[1] is never written.
int Polygon::hitDistances(const Ray& ray, float distances[2]) {
    if (flags & DISPLACED) {
        return -1;
    }
    float p[3];
    return meet(ray, &distances[0], p) ? 1 : 0;
}

void Polygon::corners(const float* out[4], int index[4]) const {
    if (vertexCount >= 4) {
        // Places 2 (0,1) and 3 (1,1) take vertices 3 and 2, so the patch runs around the outline
        // in vertex order.
        const int idx[4] = {0, 1, 3, 2};
        for (int k = 0; k < 4; ++k) {
            index[k] = idx[k];
            out[k] = vertex(idx[k]);
        }
    } else {
        // Both top places read vertex 2, which collapses the top edge of the patch into that
        // corner.
        const int idx[4] = {0, 1, 2, 2};
        for (int k = 0; k < 4; ++k) {
            index[k] = idx[k];
            out[k] = vertex(idx[k]);
        }
    }
}

// Only index, a and b are set; texIndex keeps its default of {0, 1, 2, 3}.
CornerBlend Polygon::blendAt(float u, float v) const {
    CornerBlend blend;
    const float* c[4];
    corners(c, blend.index);
    blend.a = u;
    blend.b = v;
    return blend;
}

void Polygon::completeHit(ShaderVars* hit) {
    const float* c[4];
    CornerBlend blend;
    corners(c, blend.index);
    if (vertexCount >= 4) {
        const int tex[4] = {0, 1, 2, 3};
        // These are the s and t values of the texture corners in vertex order: v0 (0,0), v1 (1,0),
        // v2 (1,1), v3 (0,1).
        const float ds[4] = {0, 1, 1, 0}, dt[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) blend.texIndex[k] = tex[k];
        completePlanarHit(*this, hit, planeNormal, c, blend, ds, dt);
    } else {
        const int tex[4] = {0, 1, 2, 2};
        // For a triangle, v2 gets (0,1), and texture corner 3 repeats it.
        const float ds[4] = {0, 1, 0, 0}, dt[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) blend.texIndex[k] = tex[k];
        completePlanarHit(*this, hit, planeNormal, c, blend, ds, dt);
    }
}

void Polygon::meshForRadiosity() {
    // Without the hook, no patches are made.
    if (!geometryHooks().makeRadiosityPatches) {
        return;
    }
    // Converts the attribute's patch size into object space at shutter open, so it compares
    // directly with the vertex distances below.
    float ps = invXformLength(objectToWorld, rasterView().shutterOpen, attrPatchSize(gstate));
    if (!usableRadiosityPatchSize(this, ps)) {
        return;
    }
    const float* v0 = vertex(0);
    const float* v1 = vertex(1);
    const float* v2 = vertex(2);
    float e, f;
    // e is the top edge; f is the longer of the two sides. A triangle uses v1-v2 as its top edge
    // and v0-v2 as its side.
    if (vertexCount > 3) {
        const float* v3 = vertex(3);
        e = dist3(v3, v2);
        f = std::max(dist3(v3, v0), dist3(v2, v1));
    } else {
        e = dist3(v2, v1);
        f = dist3(v2, v0);
    }
    // The 0.01 margin keeps an edge that is an exact multiple from getting an extra patch: an edge
    // of 2 with ps = 0.5 gives ceil(3.98) = 4.
    auto nu = radiosityPatchCount(std::ceil((std::max(dist3(v1, v0), e) - 0.01f) / ps));
    auto nv = radiosityPatchCount(std::ceil((f - 0.01f) / ps));
    // Each direction gets at least one patch.
    geometryHooks().makeRadiosityPatches(this, std::max(1, nu), std::max(1, nv));
}

// This is the bilinear patch of corners(); at (1,1) a quadrilateral gives vertex 2, and a triangle
// gives vertex 2 along the whole top edge.
void Polygon::evalP(float u, float v, float out[3]) {
    const float* c[4];
    int idx[4];
    corners(c, idx);
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - u) * (1 - v) * c[0][k] + u * (1 - v) * c[1][k] + (1 - u) * v * c[2][k] +
                 u * v * c[3][k];
    }
}

void Polygon::evalN(float u, float v, float out[3]) {
    blendedNormal(blendAt(u, v), out);
}

// These are the partial derivatives of evalP. For a triangle, v3 is replaced by v2, so dPdu
// shrinks to zero as v reaches 1.
void Polygon::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    const float* v0 = vertex(0);
    const float* v1 = vertex(1);
    const float* v2 = vertex(2);
    if (vertexCount >= 4) {
        const float* v3 = vertex(3);
        for (int k = 0; k < 3; ++k) {
            dPdu[k] = v * (v2[k] - v3[k]) + (1 - v) * (v1[k] - v0[k]);
            dPdv[k] = u * (v2[k] - v1[k]) + (1 - u) * (v3[k] - v0[k]);
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            dPdu[k] = (1 - v) * (v1[k] - v0[k]);
            dPdv[k] = u * (v2[k] - v1[k]) + (1 - u) * (v2[k] - v0[k]);
        }
    }
}

// Variables are blended at the same corner places that evalP uses.
void Polygon::bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                            float v) {
    bindPrimVars(*this, prototype, block, time, blendAt(u, v));
}

// ---------------------------------------------------------------------------------------------
// GeneralPolygon

GeneralPolygon::GeneralPolygon(std::vector<int32_t> sizes, std::unique_ptr<float[]> verts,
                               frontend::VVDataList* vars, GState* attributes,
                               Transformation* transform)
    : Polygon(static_cast<int32_t>(
                  generalPolygonVertexCount(sizes.data(), static_cast<int32_t>(sizes.size()))),
              std::move(verts), vars, attributes, transform),
      loopSizes(std::move(sizes)) {}

// The loop sizes are copied; Polygon's clone constructor copies the vertices.
GeneralPolygon::GeneralPolygon(const GeneralPolygon& src, CloneTag)
    : Polygon(src, CloneTag{}), loopSizes(src.loopSizes) {}

GeomObject* GeneralPolygon::clone() {
    return new GeneralPolygon(*this, CloneTag{});
}

// Needs at least one loop. Each hole starts right after the previous loop: sizes {4, 3, 3} put the
// holes at vertices 4 and 7.
bool GeneralPolygon::meetWithHoles(const Ray& ray, float* t, float p[3]) const {
    if (!planePoint(ray, t, p)) {
        return false;
    }
    // Holes first: a point inside any hole is no hit.
    size_t start = static_cast<size_t>(loopSizes[0]);
    for (size_t loop = 1; loop < loopSizes.size(); ++loop) {
        if (crossingParityProjected(loopSizes[loop], p, vertices.get() + 3 * start, planeNormal)) {
            return false;
        }
        start += static_cast<size_t>(loopSizes[loop]);
    }
    // The outer loop is tested last, so a ray through a hole never reaches it.
    return crossingParityProjected(loopSizes[0], p, vertices.get(), planeNormal);
}

HitList GeneralPolygon::intersect(const Ray& ray) {
    if (flags & DISPLACED) {
        return intersectDiced(*this, ray);
    }
    float t, p[3];
    if (!meetWithHoles(ray, &t, p)) {
        return {};
    }
    return planeHit(ray, t, p);
}

// Same contract as Polygon::hitDistances, but holes count as misses.
int GeneralPolygon::hitDistances(const Ray& ray, float distances[2]) {
    if (flags & DISPLACED) {
        return -1;
    }
    float p[3];
    return meetWithHoles(ray, &distances[0], p) ? 1 : 0;
}

}  // namespace pavo::geometry
