#pragma once
// Turning primitives into grids of points and normals, apart from GL so that the shapes can be
// checked without a context. Grids are owned by the renderer and reused: filling one grows its
// storage only when a larger grid is needed.

#include <cstddef>
#include <vector>

namespace pavo::prevu {

// Largest division count per side that a grid accepts; larger requests are clamped.
constexpr int MAX_DIVISIONS = 1024;

// Tessellation level from the relative detail: detail x 8 truncated, limited to 1 .. 32.
int tessellationLevel(float relativeDetail);

// A division count from the attributes clamped to 1 .. MAX_DIVISIONS; a warning names the
// attribute when it had to be changed.
int clampDivisions(int value, const char* name);

// (nu + 1) x (nv + 1) points, row j (v) by column i (u), with one normal per point.
struct Grid {
    int nu = 0, nv = 0;
    std::vector<float> P, N;

    void resize(int cellsU, int cellsV);
    size_t index(int i, int j) const { return 3 * (size_t(j) * size_t(nu + 1) + size_t(i)); }
    float* p(int i, int j) { return &P[index(i, j)]; }
    float* n(int i, int j) { return &N[index(i, j)]; }
    const float* p(int i, int j) const { return &P[index(i, j)]; }
    const float* n(int i, int j) const { return &N[index(i, j)]; }
};

// How a filled grid is to be drawn: whether at all, the normals-orientation flag compared with
// the attributes' orientation, and whether normals are to be computed from the positions.
struct GridDraw {
    bool draw = true;
    bool flip = false;
    bool compute = false;
};

// The quadrics. `level` is the tessellation level; uDivisions and vDivisions are the
// attributes' counts (0: automatic). Angles are in degrees.
GridDraw tessellateCone(Grid& g, int level, int ud, int vd, float height, float radius,
                        float thetamax);
GridDraw tessellateCylinder(Grid& g, int level, int ud, float radius, float zmin, float zmax,
                            float thetamax);
GridDraw tessellateDisk(Grid& g, int level, int ud, float height, float radius, float thetamax);
GridDraw tessellateHyperboloid(Grid& g, int level, int ud, int vd, const float point1[3],
                               const float point2[3], float thetamax);
GridDraw tessellateParaboloid(Grid& g, int level, int ud, int vd, float rmax, float zmin,
                              float zmax, float thetamax);
GridDraw tessellateSphere(Grid& g, int level, int ud, int vd, float radius, float zmin,
                          float zmax, float thetamax);
GridDraw tessellateTorus(Grid& g, int level, int ud, int vd, float majorRadius,
                         float minorRadius, float phimin, float phimax, float thetamax);

// Normals from the grid: (u difference) x (v difference), forward differences except in the
// last column and row, which take backward ones.
void computeGridNormals(Grid& g);

// The sixteen control points of one bicubic patch, row by row (v outer, u inner); W holds the
// weights of a rational patch.
struct BicubicPoints {
    float P[16][3] = {};
    float W[16] = {};
    bool rational = false;
};

// Control points from "P" (3 values each), "Pw" (4) or "Pz" (1: x and y from the point's place
// in the patch as the ray tracer places them). False for a null array.
bool bicubicPointsFrom(BicubicPoints& out, const char* token, const float* values, int uIndex,
                       int uCount, int vIndex, int vCount, int uStep, int vStep);

// n x n cells of a bicubic patch with the two basis matrices; normals from the exact
// derivatives (quotient rule for a rational patch).
void tessellateBicubic(Grid& g, int n, const float uBasis[4][4], const float vBasis[4][4],
                       const BicubicPoints& points);

// A bilinear patch as a 1 x 1 grid: corners 0..3 as (u, v) = (0,0), (1,0), (0,1), (1,1). "P"
// and "Pw" give positions (the w is dropped), "Pz" heights placed by the patch's position in
// its mesh. Normals are copied when given. False for a null position array.
bool tessellateBilinear(Grid& g, const char* token, const float* values, const float* normals,
                        int uIndex, int uCount, int vIndex, int vCount);

}  // namespace pavo::prevu

namespace pavo::prevu {

// How a NURBS patch is sampled: su x sv cells per piece, pu x pv pieces.
struct NurbsSampling {
    int su = 1, sv = 1;
    int pu = 1, pv = 1;
};

// Samples from the span counts and the relative detail: spans x detail x 2, a count above 16
// halved once, then split into pieces of at most 64 cells a side.
NurbsSampling nurbsSampling(int uSpans, int vSpans, float relativeDetail);

// Control points copied from the request, reused between patches.
struct NurbsScratch {
    std::vector<float> points, weights, uBasis, vBasis;
};

// A NURBS patch as the request gives it (arrays borrowed from the caller).
struct NurbsSurface {
    int nu, uorder;
    const float* uknot;
    float umin, umax;
    int nv, vorder;
    const float* vknot;
    float vmin, vmax;
    const float* position;  // 3 values per point, or 4 (homogeneous) when rational
    bool rational;

    // Limits the parameter ranges to the valid knot range; true when one was changed.
    bool clampRange();
    // Piece (a, b) of the sampling into the grid (positions only).
    void tessellatePiece(Grid& g, const NurbsSampling& s, int a, int b, NurbsScratch& scratch) const;
};

}  // namespace pavo::prevu
