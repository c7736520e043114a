#pragma once
// Dicing: surfaces the ray tracer does not intersect analytically (bicubic and NURBS patches,
// and every truly displaced primitive) are sampled on a (u, v) lattice into a DicedGrid of
// bilinear cells with a small quad-tree over them. Grids stay with their primitive between rays
// and frames; under the "geommemory" limit the least recently used or the largest are released
// and rebuilt on the next ray that needs them (during the radiosity solve, the least recently
// used solve grids, taken from a queue, so that the limit holds). A hit found through a grid holds a count on the
// grid, so a grid is never released while a live hit points at one of its cells.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "geometry/object.h"

namespace pavo::geometry {

struct DicedGrid;

// One bilinear cell; its vertices live in the grid's P array (object space).
struct GridCell : public GeomObject {
    GridCell() : GeomObject(OBJ_GRID_CELL) {}
    // Corner bound grown by 0.01 of its diagonal.
    void bound(float out[6]) override;
    HitList intersect(const Ray& ray) override;
    // Bilinear blend of the four corners.
    void evalP(float u, float v, float out[3]) const;

    const float* P00 = nullptr;  // vertex (i, j); (i+1, j) follows it
    const float* P01 = nullptr;  // vertex (i, j+1); (i+1, j+1) follows it
    int16_t i = 0, j = 0;
    DicedGrid* grid = nullptr;
};

struct DicedGrid {
    DicedGrid() = default;
    ~DicedGrid();
    DicedGrid(const DicedGrid&) = delete;
    DicedGrid& operator=(const DicedGrid&) = delete;

    // Makes the cells, their tree and the primitive's new bounds from the vertex arrays (taken
    // over; N and the stand-offs may be null). False, with the grid left invalid, when the
    // cells cannot be had.
    bool build(Gprim& prim, int nu, int nv, std::unique_ptr<float[]> P, std::unique_ptr<float[]> N,
               std::unique_ptr<float[]> standOffs = nullptr);
    // Frees cells, tree and arrays; the record stays with its primitive, invalid. Callers pass
    // over grids that live hits still point into.
    void release();

    GeomObject* root = nullptr;
    std::unique_ptr<GridCell[]> cells;
    std::unique_ptr<float[]> P;  // (nu+1)*(nv+1) points, vertex (i, j) at j*(nu+1) + i
    std::unique_ptr<float[]> N;  // same layout, displaced primitives only
    int16_t nu = 0, nv = 0;
    int8_t valid = 0;
    int32_t stamp = 0;
    int32_t liveHits = 0;  // hit records that point at a cell
    // The farthest the grid lies from the primitive's undisplaced surface (world space, at
    // shutter open): the chords' sag, and the displacement. Measured on solve grids only.
    float surfaceGap = 0;
    // Solve grids only: per cell (as `cells`), how far a ray's end on the surface there stands
    // off it to clear the grid (see solveStandOff).
    std::unique_ptr<float[]> standOffs;
    // Valid solve grids only: neighbours in the queue of solve grids, least recently met first,
    // from which room is made during the solve without walking the world.
    DicedGrid* olderSolve = nullptr;
    DicedGrid* newerSolve = nullptr;
    bool queued = false;
    // Solve grids only: the counts (nu, nv, then the first and last row and column) that the
    // plan numbered `plan` chose; they hold while DiceSettings::solvePlan is that plan.
    int32_t plan = 0;
    int16_t plannedCounts[6] = {};

  private:
    int64_t heldBytes_ = 0;
};

// Largest number of cells along u or v (powers of two stay exact in the 16-bit counts).
constexpr int MAX_GRID_SEGMENTS = 16384;
// Largest number of vertices of one grid; finer grids are coarsened to fit.
constexpr int64_t MAX_GRID_VERTICES = int64_t(1) << 21;

// What a grid of nu x nv cells holds: cells, tree nodes, vertices, normals when displaced,
// stand-offs on solve grids.
int64_t gridBytes(int nu, int nv, bool normals, bool standOffs);

// (u, v) of the 2-D origin in the quadrilateral with corners c[0] (0,0), c[1] (1,0), c[2]
// (0,1), c[3] (1,1); 0 when the origin lies outside.
int bilinearSolve(const double c[4][2], float* u, float* v);
// The single hit of a ray (object space, unit direction) with a bilinear quadrilateral through
// bilinearSolve, or null; `object` and the parameters are set, the caller fixes the rest.
ShaderVars* intersectQuad(const Ray& ray, const float* P00, const float* P10, const float* P01,
                          const float* P11, GeomObject* object);

// Tree over the cells of [i0, i1) x [j0, j1) (cell (i, j) at cells[j*stride + i]).
GeomObject* buildGridTree(GridCell* const* cells, int stride, int i0, int i1, int j0, int j1);

// Hits of a ray (already in the primitive's object space) through the primitive's grid, made
// first when needed with a test lattice of n; parameters turned into the primitive's own.
HitList intersectDiced(Gprim& prim, const Ray& ray, int n = 1);

// The primitive's bound while it has a grid: the root's bound (object space). False when the
// primitive has no usable grid.
bool gridBound(const Gprim& prim, float out[6]);

// Makes the primitive's grid valid: segment counts from a test lattice of n (clamped to
// 6..16), vertices from evalP, displacement, binary edge squashing. While
// diceSettings().viewIndependent is set, the solve grid instead (see solveSegments).
void diceSurface(Gprim& prim, int n);

// Segment count of one lattice line of a solve grid, from the line's world length and how far
// it turns: chords of an arc of length L turning by theta, cut in c, lie within L theta / 8c^2
// of it, kept under `tolerance`. Displaced lines also take cells no longer than a quarter of
// the radiosity element they are seen at (solveElementSize).
int solveSegments(const Gprim& prim, float length, float turning, float tolerance, bool binary);

// The radiosity element length at which the solve sees the primitive: its own "elemsize" when
// it is meshed, else (a primitive that only blocks light) the smallest of the meshed ones; 0
// when there is none.
float solveElementSize(const Gprim& prim);

// How close to its surface a solve grid is diced, for a primitive whose test lattice spans
// `size`: within 1e-4 of its own size or, when that is coarser, within the lesser of 5e-3 of
// the element it is seen at and 1e-4 of the scene. Rays then stand off the surface by a hair
// (about 2% of an element at most) compared with the mesh, and a primitive smaller than an
// element takes few cells.
float solveTolerance(const Gprim& prim, float size);

// How far a ray's end on the primitive's surface, at parameters within [u0, u1] x [v0, v1],
// stands off the surface along its normal so that it clears the primitive's own solve grid:
// the largest stand-off of the cells there and around them (diced when needed), 0 for a
// primitive that rays meet exactly. A cell's stand-off is how far its vertices left the
// surface (displacement, squashing) plus twice how far its middle lies beyond them (the
// chord's sag). (A solve grid's vertices never lie farther from the surface than a declared
// displacement bound: farther ones are drawn back to it.)
float solveStandOff(Gprim& prim, float u0, float v0, float u1, float v1);
// Before the solve (its settings made): when the solve grids of every diced primitive of the
// solving world would not fit in nine tenths of the memory limit left, all are diced coarser
// alike (solveToleranceScale) until they do. The solve then never has to dice a grid again,
// and a grid released all the same comes back the same, so what was measured on it holds.
// When even the coarsest grids do not fit, the solve dices those and goes on above the limit
// (solveMemory), as the picture's grids do when none can be released; a warning says by how
// much.
void planSolveGrids();

// Frees the primitive's solve grid unless a live hit points into it.
void releaseSolveGrid(Gprim& prim);

// Segment count of one lattice row or column.
int diceSegments(const Gprim& prim, float bend, float rasterLength, int n, bool binary);

// Frees grids until the grid bytes are within the limit (one at most when repeat is 0). A null
// list means the world's.
void reclaimGridMemory(GeomObject* list, int repeat);

// What dicing reads of the renderer; filled when a world begins.
struct DiceSettings {
    int64_t geometryMemory = 1073741824;
    bool debug = false;  // "Reclaiming ..." and dicing counts on standard error
    bool rayServer = false;
    int32_t bucketSize = 64;
    int32_t xResolution = 640, xSamples = 2, ySamples = 2;
    // Set while the radiosity solve runs: rays then meet solve grids, diced from the surfaces'
    // own shape so that the solve does not depend on the camera; the picture's grids stay.
    bool viewIndependent = false;
    // Of the solving world (0: not known): its bound's diagonal, and the smallest "elemsize"
    // of its meshed primitives.
    float solveSceneSize = 0;
    float solveElementSize = 0;
    // The solving world's object list, whose solve grids may be released to hold the limit
    // (null: the renderer's world).
    GeomObject* solveWorld = nullptr;
    // Multiplies every solve tolerance: set by planSolveGrids.
    float solveToleranceScale = 1;
    // What solve grids may hold when the coarsest plan needs more than geometryMemory (0: the
    // limit itself): set by planSolveGrids.
    int64_t solveMemory = 0;
    // The plan whose counts solve grids keep (0: none): set by planSolveGrids.
    int32_t solvePlan = 0;
};
DiceSettings& diceSettings();

// Services of the ray tracer that dicing calls; any may be null.
struct DiceHooks {
    // The renderer's shading serial (grid stamps and ages).
    int32_t (*shadingSerial)() = nullptr;
    // Runs the displacement shader at every vertex of P (object space, (nu+1)*(nv+1) points),
    // replacing P by the displaced positions and filling N with object-space normals.
    void (*displaceVertices)(Gprim& prim, int nu, int nv, float* P, float* N) = nullptr;
    // The objects a deferred procedural has expanded into, or null while it is unexpanded.
    GeomObject* (*proceduralExpansion)(GeomObject* procedural) = nullptr;
};
DiceHooks& diceHooks();

struct DiceStats {
    int64_t gridsRequested = 0, gridsOutstanding = 0, gridsPeak = 0;
    int64_t cellsRequested = 0, cellsOutstanding = 0, cellsPeak = 0;
    int64_t bytesRequested = 0, bytesOutstanding = 0, bytesPeak = 0;
    int64_t solveGridsReleased = 0;  // to hold the limit during the solve
    int64_t solveGridsVisited = 0;   // looked at to find those: released or in use by a hit
};
DiceStats& diceStats();
// "total pieces" line of the geometry statistics.
void printDiceStats(FILE* stream);

}  // namespace pavo::geometry
