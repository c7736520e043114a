#include "geometry/dice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "geometry/bounds.h"
#include "geometry/csg.h"
#include "geometry/hierarchy.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/ray.h"

namespace pavo::geometry {

using frontend::reportError;

namespace {

DiceSettings settings;
DiceHooks hooks;
DiceStats stats;

int32_t currentSerial() {
    return hooks.shadingSerial ? hooks.shadingSerial() : 0;
}

void countBytes(int64_t bytes) {
    if (bytes > 0) {
        stats.bytesRequested += bytes;
    }
    stats.bytesOutstanding += bytes;
    stats.bytesPeak = std::max(stats.bytesPeak, stats.bytesOutstanding);
}

const frontend::GState& attributesOf(const Gprim& prim) {
    static const frontend::GState defaults;
    return prim.gstate ? *prim.gstate : defaults;
}

void makeRoomForSolveGrid(int64_t bytes);

// The valid solve grids, least recently met (built or traced) first.
DicedGrid* oldestSolveGrid = nullptr;
DicedGrid* newestSolveGrid = nullptr;

void unqueueSolveGrid(DicedGrid* g) {
    if (!g->queued) {
        return;
    }
    (g->olderSolve ? g->olderSolve->newerSolve : oldestSolveGrid) = g->newerSolve;
    (g->newerSolve ? g->newerSolve->olderSolve : newestSolveGrid) = g->olderSolve;
    g->olderSolve = g->newerSolve = nullptr;
    g->queued = false;
}

// Moves the grid to the newest end: it was just met.
void queueSolveGrid(DicedGrid* g) {
    if (g == newestSolveGrid) {
        return;
    }
    unqueueSolveGrid(g);
    g->olderSolve = newestSolveGrid;
    (newestSolveGrid ? newestSolveGrid->newerSolve : oldestSolveGrid) = g;
    newestSolveGrid = g;
    g->queued = true;
}

// The grid rays meet now: the solve's while it runs, else the picture's.
DicedGrid* currentGrid(const Gprim& prim) {
    return settings.viewIndependent ? prim.solveGrid() : prim.dicedGrid();
}

DicedGrid* usableGrid(const Gprim& prim) {
    DicedGrid* g = currentGrid(prim);
    return g && g->valid && g->root ? g : nullptr;
}

}  // namespace

DiceSettings& diceSettings() {
    return settings;
}
DiceHooks& diceHooks() {
    return hooks;
}
DiceStats& diceStats() {
    return stats;
}

// ---------------------------------------------------------------------------------------------
// Cells

void GridCell::evalP(float u, float v, float out[3]) const {
    const float* P10 = P00 + 3;
    const float* P11 = P01 + 3;
    for (int k = 0; k < 3; ++k) {
        out[k] = (1 - u) * (1 - v) * P00[k] + u * (1 - v) * P10[k] + (1 - u) * v * P01[k] +
                 u * v * P11[k];
    }
}

void GridCell::bound(float out[6]) {
    setEmptyBound(out);
    extendBound(out, P00);
    extendBound(out, P00 + 3);
    extendBound(out, P01);
    extendBound(out, P01 + 3);
    growBound(out, 0.01f * boundDiagonal(out));
}

HitList GridCell::intersect(const Ray& ray) {
    HitList hits;
    hits.append(intersectQuad(ray, P00, P00 + 3, P01, P01 + 3, this));
    return hits;
}

int bilinearSolve(const double c[4][2], float* u, float* v) {
    // Even-odd test of the origin against the edges C0-C1, C1-C3, C3-C2, C2-C0 (a half-line
    // towards negative x). Each edge is taken from its lower end, so that the two cells sharing
    // it (which walk it in opposite directions) round its crossing alike: a ray through the
    // edge itself (one lying in the plane of a grid line, as rays from a sphere's centre lie in
    // its meridians) then enters exactly one of them, never neither.
    static const int EDGES[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
    int crossings = 0;
    for (const auto& e : EDGES) {
        const double* A = c[e[0]];
        const double* B = c[e[1]];
        if ((A[1] >= 0) == (B[1] >= 0)) {
            continue;
        }
        if (A[1] > B[1]) {
            std::swap(A, B);
        }
        if (A[0] < 0 && B[0] < 0) {
            ++crossings;
        } else if (A[0] < 0 || B[0] < 0) {
            const double x = A[0] + (B[0] - A[0]) * A[1] / (A[1] - B[1]);
            if (x < 0) {
                ++crossings;
            }
        }
    }
    if ((crossings & 1) == 0) {
        return 0;
    }
    auto cross = [](const double* p, const double* q) { return p[0] * q[1] - p[1] * q[0]; };
    const double e[2] = {c[1][0] - c[0][0], c[1][1] - c[0][1]};
    const double f[2] = {c[2][0] - c[0][0], c[2][1] - c[0][1]};
    const double g[2] = {c[0][0] - c[1][0] - c[2][0] + c[3][0],
                         c[0][1] - c[1][1] - c[2][1] + c[3][1]};
    auto root = [](double a, double b, double cc) {
        // Nearly linear: relative to the linear term, since the terms scale with the cell's
        // size (an absolute threshold would drop the curve of every small or edge-on cell).
        if (std::fabs(a) < 0.0001 * std::fabs(b)) {
            return -cc / b;
        }
        const double h = -b / (2 * a);
        const double s = std::sqrt(h * h - cc / a);
        return h <= s ? h + s : h - s;
    };
    double uu = root(cross(e, g), cross(c[0], g) + cross(e, f), cross(c[0], f));
    double vv = root(cross(f, g), cross(f, e) + cross(c[0], g), cross(c[0], e));
    if (uu < 0 || uu > 1 || vv < 0 || vv > 1 || std::isnan(uu) || std::isnan(vv)) {
        uu = std::isnan(uu) ? 0 : std::clamp(uu, 0.0, 1.0);
        vv = std::isnan(vv) ? 0 : std::clamp(vv, 0.0, 1.0);
    }
    *u = static_cast<float>(uu);
    *v = static_cast<float>(vv);
    return 1;
}

ShaderVars* intersectQuad(const Ray& ray, const float* P00, const float* P10, const float* P01,
                          const float* P11, GeomObject* object) {
    const float* d = ray.direction;
    const float* O = ray.origin;
    int a0 = 0, a1 = 1;  // kept axes
    if (d[0] > 0.5f || d[0] < -0.5f) {
        a0 = 1;
        a1 = 2;
    } else if (d[1] > 0.5f || d[1] < -0.5f) {
        a0 = 0;
        a1 = 2;
    }
    const float* corners[4] = {P00, P10, P01, P11};
    double c2[4][2];
    for (int k = 0; k < 4; ++k) {
        double c[3];
        for (int a = 0; a < 3; ++a) c[a] = double(corners[k][a]) - O[a];
        const double t = c[0] * d[0] + c[1] * d[1] + c[2] * d[2];
        c2[k][0] = c[a0] - t * d[a0];
        c2[k][1] = c[a1] - t * d[a1];
    }
    float u, v;
    if (!bilinearSolve(c2, &u, &v)) {
        return nullptr;
    }
    ShaderVars* hit = newShaderVars();
    hit->init(object, 0, ray.time);
    hit->primU = u;
    hit->primV = v;
    for (int k = 0; k < 3; ++k) {
        hit->objectP[k] = (1 - u) * (1 - v) * P00[k] + u * (1 - v) * P10[k] + (1 - u) * v * P01[k] +
                          u * v * P11[k];
    }
    // Along the ray from the point's projection: dividing by one small component of the
    // direction would magnify how far the blended point lies off the ray.
    double along = 0, dd = 0;
    for (int k = 0; k < 3; ++k) {
        along += (double(hit->objectP[k]) - O[k]) * d[k];
        dd += double(d[k]) * d[k];
    }
    hit->distance = static_cast<float>(along / dd);
    return hit;
}

// ---------------------------------------------------------------------------------------------
// Grids

GeomObject* buildGridTree(GridCell* const* cells, int stride, int i0, int i1, int j0, int j1) {
    const int w = i1 - i0, h = j1 - j0;
    PAVO_CHECK(w >= 1 && h >= 1);
    if (w * h == 1) {
        return cells[j0 * stride + i0];
    }
    auto* node = new HierarchyNode();
    if (w * h <= 4) {
        for (int j = j0; j < j1; ++j) {
            for (int i = i0; i < i1; ++i) node->addChild(cells[j * stride + i]);
        }
    } else {
        const int im = (i0 + i1) / 2, jm = (j0 + j1) / 2;
        if (w >= 2 && h >= 2) {
            node->addChild(buildGridTree(cells, stride, i0, im, j0, jm));
            node->addChild(buildGridTree(cells, stride, im, i1, j0, jm));
            node->addChild(buildGridTree(cells, stride, i0, im, jm, j1));
            node->addChild(buildGridTree(cells, stride, im, i1, jm, j1));
        } else if (w > h) {
            node->addChild(buildGridTree(cells, stride, i0, im, j0, j1));
            node->addChild(buildGridTree(cells, stride, im, i1, j0, j1));
        } else {
            node->addChild(buildGridTree(cells, stride, i0, i1, j0, jm));
            node->addChild(buildGridTree(cells, stride, i0, i1, jm, j1));
        }
    }
    node->bound(node->worldBound);
    return node;
}


DicedGrid::~DicedGrid() {
    PAVO_ASSERT(liveHits == 0);
    release();
}

namespace {

// Nodes buildGridTree makes over a w x h block of cells (following its splits).
int64_t gridTreeNodes(int w, int h) {
    if (w * int64_t(h) <= 1) {
        return 0;
    }
    if (w * int64_t(h) <= 4) {
        return 1;
    }
    const int wl = w / 2, hl = h / 2;
    if (w >= 2 && h >= 2) {
        return 1 + gridTreeNodes(wl, hl) + gridTreeNodes(w - wl, hl) + gridTreeNodes(wl, h - hl) +
               gridTreeNodes(w - wl, h - hl);
    }
    return w > h ? 1 + gridTreeNodes(wl, h) + gridTreeNodes(w - wl, h)
                 : 1 + gridTreeNodes(w, hl) + gridTreeNodes(w, h - hl);
}

}  // namespace

int64_t gridBytes(int nu, int nv, bool normals, bool standOffs) {
    const int64_t count = int64_t(nu) * nv;
    const int64_t vertices = int64_t(nu + 1) * (nv + 1);
    int64_t bytes = count * int64_t(sizeof(GridCell)) + vertices * 12 * (normals ? 2 : 1);
    if (standOffs) {
        bytes += count * int64_t(sizeof(float));
    }
    if (count >= 5) {  // smaller grids keep their cells as a plain list
        bytes += gridTreeNodes(nu, nv) * int64_t(sizeof(HierarchyNode));
    }
    return bytes;
}

bool DicedGrid::build(Gprim& prim, int cellsU, int cellsV, std::unique_ptr<float[]> points,
                      std::unique_ptr<float[]> normals, std::unique_ptr<float[]> cellStandOffs) {
    release();
    const int64_t count = int64_t(cellsU) * cellsV;
    const int64_t vertices = int64_t(cellsU + 1) * (cellsV + 1);
    PAVO_CHECK(cellsU >= 1 && cellsV >= 1 && cellsU <= MAX_GRID_SEGMENTS &&
               cellsV <= MAX_GRID_SEGMENTS && vertices <= MAX_GRID_VERTICES);
    cells.reset(new (std::nothrow) GridCell[size_t(count)]);
    if (!cells) {
        reportError(RIE_NOMEM, RIE_ERROR, "no memory for a diced grid of %d x %d cells", cellsU,
                    cellsV);
        return false;
    }
    P = std::move(points);
    N = std::move(normals);
    standOffs = std::move(cellStandOffs);
    nu = static_cast<int16_t>(cellsU);
    nv = static_cast<int16_t>(cellsV);
    heldBytes_ = gridBytes(cellsU, cellsV, N != nullptr, standOffs != nullptr);  // tree included
    ++stats.gridsRequested;
    ++stats.gridsOutstanding;
    stats.gridsPeak = std::max(stats.gridsPeak, stats.gridsOutstanding);
    stats.cellsRequested += count;
    stats.cellsOutstanding += count;
    stats.cellsPeak = std::max(stats.cellsPeak, stats.cellsOutstanding);
    countBytes(heldBytes_);

    const int row = cellsU + 1;
    for (int j = 0; j < cellsV; ++j) {
        for (int i = 0; i < cellsU; ++i) {
            GridCell& c = cells[size_t(j) * cellsU + i];
            c.P00 = P.get() + 3 * (size_t(j) * row + i);
            c.P01 = P.get() + 3 * (size_t(j + 1) * row + i);
            c.i = static_cast<int16_t>(i);
            c.j = static_cast<int16_t>(j);
            c.grid = this;
            c.bound(c.worldBound);
        }
    }
    for (int64_t k = 0; k + 1 < count; ++k) cells[size_t(k)].next = &cells[size_t(k + 1)];
    cells[size_t(count - 1)].next = nullptr;

    float local[6];
    if (count < 5) {
        root = &cells[0];
        setEmptyBound(local);
        for (int64_t k = 0; k < count; ++k) uniteBound(local, cells[size_t(k)].worldBound);
    } else {
        std::vector<GridCell*> pointers(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k) pointers[size_t(k)] = &cells[size_t(k)];
        root = buildGridTree(pointers.data(), cellsU, 0, cellsU, 0, cellsV);
        copyBound(root->worldBound, local);
    }
    if (this != prim.solveGrid()) {  // the solve's grid leaves the bounds to the picture's
        copyBound(local, prim.localBound);
        PixelRect ignored;
        prim.rasterBound(ignored);
    }
    stamp = currentSerial();
    valid = 1;
    if (this == prim.solveGrid()) {
        queueSolveGrid(this);
    }
    return true;
}

void DicedGrid::release() {
    unqueueSolveGrid(this);
    if (!valid) {
        return;
    }
    if (root && int(nu) * int(nv) >= 5) {
        delete static_cast<HierarchyNode*>(root);
    }
    root = nullptr;
    const int64_t count = int64_t(nu) * nv;
    cells.reset();
    N.reset();
    P.reset();
    standOffs.reset();
    countBytes(-heldBytes_);
    heldBytes_ = 0;
    --stats.gridsOutstanding;
    stats.cellsOutstanding -= count;
    valid = 0;
}

bool gridBound(const Gprim& prim, float out[6]) {
    const DicedGrid* g = prim.dicedGrid();
    if (!g || !g->valid || !g->root) {
        return false;
    }
    copyBound(g->root->worldBound, out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Intersection through a grid

HitList intersectDiced(Gprim& prim, const Ray& ray, int n) {
    Ray copy = ray;
    copy.depth = ray.depth + 1;
    copy.distanceScale = 1;
    copy.reuseShading = 0;
    if (!usableGrid(prim)) {
        diceSurface(prim, n);
    }
    DicedGrid* grid = usableGrid(prim);
    if (!grid) {
        return {};
    }
    grid->stamp = currentSerial();
    if (grid->queued) {
        queueSolveGrid(grid);
    }
    HitList hits = copy.findAllHits(grid->root);
    for (ShaderVars* sv = hits.head; sv; sv = sv->next) {
        auto* cell = static_cast<GridCell*>(sv->object);
        sv->gridCell = cell;
        ++grid->liveHits;
        sv->object = &prim;
        sv->primU = (float(cell->i) + sv->primU) / float(grid->nu);
        sv->primV = (float(cell->j) + sv->primV) / float(grid->nv);
    }
    return hits;
}

// ---------------------------------------------------------------------------------------------
// Dicing rate

int diceSegments(const Gprim& prim, float bend, float rasterLength, int n, bool binary) {
    const frontend::GState& gs = attributesOf(prim);
    const double mult = gs.patchMultiplier;
    const double rate = std::sqrt(double(std::max(gs.shadingRate, 1e-6f)));
    // Levels are clamped so that every count is at least 1 and fits the grid's 16-bit counts.
    const int maxLevel = std::clamp<int>(gs.patchMaxLevel, 1, MAX_GRID_SEGMENTS);
    const int minLevel = std::clamp<int>(gs.patchMinLevel, 1, maxLevel);
    auto segments = [](double x) { return std::floor(std::clamp(x, 0.0, 1e9)); };
    double a;
    double c;
    if (prim.flags & DISPLACED) {
        c = segments(rasterLength * mult / rate);
        if (c < 2) {
            c = 2;
        }
        a = bend;
    } else {
        a = (n + 1) * double(bend) * double(0.31830987f);
        if (a > 4) {
            a = 4;
        }
        const double c1 = segments(rasterLength * mult / rate);
        const double c2 = segments(rasterLength * std::sqrt(a) * mult / rate);
        c = std::min(c1, c2);
        if (c < 2) {
            c = 2;
        }
        if (a < 0.0001) {
            c = 1;
        }
    }
    if (a > 2 && c < 4) {
        c = 4;
    } else if (a > 0.2 && c < 2) {
        c = 2;
    }
    if (c > maxLevel) {
        c = maxLevel;
    } else if (c < minLevel) {
        c = minLevel;
    }
    int count = static_cast<int>(c);
    if (binary) {
        int p = 1;
        while (p < count) p *= 2;
        count = p;  // at most MAX_GRID_SEGMENTS, itself a power of two
    }
    return count;
}

namespace {

// solveSegments of a line whose length x turning is `bend`.
int solveSegmentsOfBend(const Gprim& prim, double bend, float length, float tolerance,
                        bool binary) {
    const frontend::GState& gs = attributesOf(prim);
    const int maxLevel = std::clamp<int>(gs.patchMaxLevel, 1, MAX_GRID_SEGMENTS);
    const int minLevel = std::clamp<int>(gs.patchMinLevel, 1, maxLevel);
    double c = 1;
    if (tolerance > 0 && bend > 0) {
        c = std::ceil(std::sqrt(bend / (8 * double(tolerance))));
    }
    if (const float element = solveElementSize(prim); (prim.flags & DISPLACED) && element > 0) {
        // What the displacement adds is not in the lattice: sample it finer than the solve
        // sees light.
        c = std::max(c, std::ceil(4 * double(length) / element));
    }
    int count = static_cast<int>(std::clamp(c, double(minLevel), double(maxLevel)));
    if (binary) {
        int p = 1;
        while (p < count) p *= 2;
        count = p;
    }
    return count;
}

}  // namespace

int solveSegments(const Gprim& prim, float length, float turning, float tolerance, bool binary) {
    // A float product is exact in a double.
    return solveSegmentsOfBend(prim, double(length) * double(turning), length, tolerance, binary);
}

float solveElementSize(const Gprim& prim) {
    if (prim.radiosityPatches()) {
        const float own = attributesOf(prim).elementSize;
        return own > 0 && std::isfinite(own) ? own : 0;
    }
    return settings.solveElementSize;
}

namespace {

// The fractions of solveTolerance: of the primitive's own size (the diagonal of its test
// lattice's bound), of the element it is seen at, and of the scene. The gap aimed at can be
// passed by up to twice on uneven arcs.
constexpr float SOLVE_GAP_FRACTION = 1e-4f;
constexpr float SOLVE_GAP_OF_ELEMENT = 5e-3f;
constexpr float SOLVE_GAP_OF_SCENE = 1e-4f;

}  // namespace

float solveTolerance(const Gprim& prim, float size) {
    const float own = SOLVE_GAP_FRACTION * size;
    float shared = std::numeric_limits<float>::infinity();
    if (const float element = solveElementSize(prim); element > 0) {
        shared = SOLVE_GAP_OF_ELEMENT * element;
    }
    if (settings.solveSceneSize > 0) {
        shared = std::min(shared, SOLVE_GAP_OF_SCENE * settings.solveSceneSize);
    }
    return std::isfinite(shared) ? std::max(own, shared) : own;
}

namespace {

// World length and total turning (radians) of one lattice line of n+1 points.
void lineShape(const float* const* world, int n, float* length, float* turning) {
    double L = 0, theta = 0;
    float prevDir[3] = {0, 0, 0};
    bool havePrev = false;
    for (int k = 0; k < n; ++k) {
        float e[3];
        sub3(world[k + 1], world[k], e);
        const float l = len3(e);
        if (!(l > 0)) {
            continue;
        }
        L += l;
        const float dir[3] = {e[0] / l, e[1] / l, e[2] / l};
        if (havePrev) {
            theta += std::acos(std::clamp(dot3(prevDir, dir), -1.0f, 1.0f));
        }
        set3(prevDir, dir[0], dir[1], dir[2]);
        havePrev = true;
    }
    *length = float(L);
    *turning = float(theta);
}

// A solve grid's vertices displaced farther from the surface than the primitive's declared
// displacement bound are drawn back to it (a vertex that is not finite, onto the surface): a
// runaway displacement must neither lift rays past everything near the surface nor make cells
// that span the scene. The picture's grids are left as displaced.
void holdWithinBound(Gprim& prim, float* P, const std::vector<float>& onSurface, float time) {
    const float bound = prim.displacementBoundInWorld();
    if (!(bound > 0)) {
        return;
    }
    for (size_t k = 0; k < onSurface.size(); k += 3) {
        float* p = P + k;
        const float* s = onSurface.data() + k;
        float wp[3], ws[3];
        xformPoint(prim.objectToWorld, time, p, wp);
        xformPoint(prim.objectToWorld, time, s, ws);
        const float d = dist3(wp, ws);
        if (d <= bound) {
            continue;
        }
        // Affine: the object-space offset scales as the world one does.
        const float keep = std::isfinite(d) ? bound / d : 0;
        for (int a = 0; a < 3; ++a) {
            p[a] = keep > 0 && std::isfinite(p[a]) ? s[a] + (p[a] - s[a]) * keep : s[a];
        }
    }
}

// Per cell of a solve grid (after displacement and squashing; `onSurface` holds the vertices
// before either, or is empty when neither moved them): the stand-off of solveStandOff, into
// `standOffs`. Returns the grid's surfaceGap. World space.
float measureStandOffs(Gprim& prim, int nu, int nv, const float* P,
                       const std::vector<float>& onSurface, float time, float* standOffs) {
    const size_t row = size_t(nu) + 1;
    auto worldDistance = [&](const float* a, const float* b) {
        float wa[3], wb[3];
        xformPoint(prim.objectToWorld, time, a, wa);
        xformPoint(prim.objectToWorld, time, b, wb);
        return dist3(wa, wb);
    };
    // How far each vertex left the surface.
    std::vector<float> moved;
    if (!onSurface.empty()) {
        moved.resize(row * (size_t(nv) + 1));
        for (size_t k = 0; k < moved.size(); ++k) {
            moved[k] = worldDistance(P + 3 * k, onSurface.data() + 3 * k);
        }
    }
    float gap = 0;
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            const size_t v00 = size_t(j) * row + size_t(i);
            const float* p00 = P + 3 * v00;
            const float* p01 = p00 + 3 * row;
            float mid[3], surface[3];
            for (int k = 0; k < 3; ++k) mid[k] = (p00[k] + p00[k + 3] + p01[k] + p01[k + 3]) / 4;
            prim.evalP((float(i) + 0.5f) / float(nu), (float(j) + 0.5f) / float(nv), surface);
            const float middle = worldDistance(mid, surface);
            float corners = 0;
            if (!moved.empty()) {
                corners = std::max({moved[v00], moved[v00 + 1], moved[v00 + row], moved[v00 + row + 1]});
            }
            gap = std::max({gap, middle, corners});
            const float standOff = corners + 2 * std::max(0.0f, middle - corners);
            standOffs[size_t(j) * size_t(nu) + size_t(i)] = std::isfinite(standOff) ? standOff : 0;
        }
    }
    return gap;
}

// Bend and raster length of one lattice line of n+1 points (world and raster positions).
void measureLine(const float* const* world, const float* const* raster, const bool* usable, int n,
                 float* bend, float* rasterLength) {
    float best = 0;
    float length = 0;
    float prevLen = 0;
    float prevDir[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
        float e[3];
        sub3(world[k + 1], world[k], e);
        const float L = len3(e);
        float dir[3] = {0, 0, 0};
        if (L > 0) {
            set3(dir, e[0] / L, e[1] / L, e[2] / L);
        }
        if (k >= 1) {
            const float c = dot3(prevDir, dir);
            const float angle = c >= 1 ? 0.0f : (c <= -1 ? 3.1415927f : std::acos(c));
            float r;
            if (L < prevLen) {
                r = L / prevLen;
            } else {
                r = L > 0 ? prevLen / L : 1.0f;
            }
            const float value = angle + 10 * (1 - r);
            if (value > best) {
                best = value;
            }
        }
        if (usable[k] && usable[k + 1]) {
            const float dx = raster[k + 1][0] - raster[k][0];
            const float dy = raster[k + 1][1] - raster[k][1];
            length += std::sqrt(dx * dx + dy * dy);
        }
        prevLen = L;
        set3(prevDir, dir[0], dir[1], dir[2]);
    }
    *bend = best;
    *rasterLength = length;
}

// Boundary line of P from `start` with `count` + 1 points `step` floats apart made linear
// between every s-th point.
void squashLine(float* P, size_t start, size_t step, int count, int edgeCount) {
    const int s = std::max(1, count / std::max(1, edgeCount));
    if (s <= 1) {
        return;
    }
    for (int i = 0; i <= count; ++i) {
        const int m = i % s;
        if (m == 0 || i - m + s > count) {
            continue;
        }
        const float t = float(m) / float(s);
        float* p = P + start + size_t(i) * step;
        const float* a = P + start + size_t(i - m) * step;
        const float* b = P + start + size_t(i - m + s) * step;
        for (int k = 0; k < 3; ++k) p[k] = (1 - t) * a[k] + t * b[k];
    }
}

}  // namespace

namespace {

// Cells of a grid and of its four boundary lines (binary dicing straightens those).
struct GridCounts {
    int nu = 1, nv = 1, rowFirst = 1, rowLast = 1, colFirst = 1, colLast = 1;

    // Notes the count of lattice line `line` of n, a row (along u) or a column.
    void take(bool column, int line, int n, int count) {
        int& most = column ? nv : nu;
        most = std::max(most, count);
        if (line == 0) {
            (column ? colFirst : rowFirst) = count;
        }
        if (line == n) {
            (column ? colLast : rowLast) = count;
        }
    }
};

bool dicedBinary(const Gprim& prim) {
    return (attributesOf(prim).flags & frontend::GS_DICE_BINARY) || (prim.flags & DISPLACED);
}

// Keeps the vertex count within bounds, and a solve grid within the memory limit by itself;
// halving keeps binary counts powers of two.
void fitCounts(GridCounts& c, bool solve, bool displaced) {
    auto tooLarge = [&] {
        if (int64_t(c.nu + 1) * (c.nv + 1) > MAX_GRID_VERTICES) {
            return true;
        }
        return solve && (c.nu > 1 || c.nv > 1) &&
               gridBytes(c.nu, c.nv, displaced, true) > settings.geometryMemory;
    };
    while (tooLarge()) {
        if (c.nu >= c.nv) {
            c.nu = std::max(1, c.nu / 2);
        } else {
            c.nv = std::max(1, c.nv / 2);
        }
    }
    c.rowFirst = std::min(c.rowFirst, c.nu);
    c.rowLast = std::min(c.rowLast, c.nu);
    c.colFirst = std::min(c.colFirst, c.nv);
    c.colLast = std::min(c.colLast, c.nv);
}

// What the counts of a solve grid follow, from the primitive's test lattice of n (at most 16;
// the camera has no say): the diagonal of the lattice's bound, and the world length x turning
// and the length of its lines along u ([0], rows) and along v ([1], columns). A count grows
// with both, so a grid's counts are those of its most demanding row and column; binary dicing
// also needs its four edge lines ([direction][0]: the first, [1]: the last).
struct SolveShape {
    float size = 0;
    double bendMost[2] = {0, 0}, bendEdge[2][2] = {};
    float lengthMost[2] = {0, 0}, lengthEdge[2][2] = {};
};

SolveShape solveShape(Gprim& prim, int n) {
    const float time = rasterView().shutterOpen;
    const int side = n + 1;
    float world[17 * 17 * 3];
    float box[6];
    setEmptyBound(box);
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            float obj[3];
            float* w = &world[3 * (j * side + i)];
            prim.evalP(float(i) / n, float(j) / n, obj);
            xformPoint(prim.objectToWorld, time, obj, w);
            extendBound(box, w);
        }
    }
    SolveShape s;
    s.size = boundDiagonal(box);
    const float* line[17];
    for (int l = 0; l <= n; ++l) {
        for (int column = 0; column < 2; ++column) {
            for (int k = 0; k <= n; ++k) line[k] = &world[3 * (column ? k * side + l : l * side + k)];
            float length, turning;
            lineShape(line, n, &length, &turning);
            const double bend = double(length) * double(turning);  // exact in a double
            // Lines that are not a number take the fewest cells: the maxima pass over them.
            if (bend > s.bendMost[column]) {
                s.bendMost[column] = bend;
            }
            if (length > s.lengthMost[column]) {
                s.lengthMost[column] = length;
            }
            if (l == 0 || l == n) {
                s.bendEdge[column][l == n] = bend;
                s.lengthEdge[column][l == n] = length;
            }
        }
    }
    return s;
}

// The counts of a solve grid of that shape at the current solve tolerances.
GridCounts solveCounts(const Gprim& prim, const SolveShape& s) {
    const bool binary = dicedBinary(prim);
    const float tolerance = solveTolerance(prim, s.size) * settings.solveToleranceScale;
    auto count = [&](double bend, float length) {
        return solveSegmentsOfBend(prim, bend, length, tolerance, binary);
    };
    GridCounts c;
    c.nu = count(s.bendMost[0], s.lengthMost[0]);
    c.nv = count(s.bendMost[1], s.lengthMost[1]);
    c.rowFirst = count(s.bendEdge[0][0], s.lengthEdge[0][0]);
    c.rowLast = count(s.bendEdge[0][1], s.lengthEdge[0][1]);
    c.colFirst = count(s.bendEdge[1][0], s.lengthEdge[1][0]);
    c.colLast = count(s.bendEdge[1][1], s.lengthEdge[1][1]);
    fitCounts(c, true, (prim.flags & DISPLACED) != 0);
    return c;
}

// The counts diceSurface dices the primitive with, from its test lattice of n (solve grids:
// while diceSettings().viewIndependent is set, those of the plan in force when it has them).
GridCounts latticeCounts(Gprim& prim, int n) {
    if (settings.viewIndependent) {
        if (const DicedGrid* g = prim.solveGrid(); g && g->plan != 0 && g->plan == settings.solvePlan) {
            const int16_t* p = g->plannedCounts;
            return GridCounts{p[0], p[1], p[2], p[3], p[4], p[5]};
        }
        return solveCounts(prim, solveShape(prim, n));
    }
    const bool binary = dicedBinary(prim);
    const bool displaced = (prim.flags & DISPLACED) != 0;
    GridCounts c;
    const RasterView& view = rasterView();
    const float time = view.shutterOpen;

    // Test lattice: world positions and raster projections of (n+1)^2 points.
    const int side = n + 1;
    std::vector<float> world(size_t(side) * side * 3), raster(size_t(side) * side * 3);
    std::vector<char> usable(size_t(side) * side);
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const size_t k = size_t(j) * side + i;
            float obj[3], cam[3];
            prim.evalP(float(i) / n, float(j) / n, obj);
            xformPoint(prim.objectToWorld, time, obj, &world[3 * k]);
            xformPoint(view.worldToCamera, time, &world[3 * k], cam);
            float d = len3(cam);
            if (d < view.nearClip) {
                d = view.nearClip > 0.1f ? view.nearClip : 0.1f;
            }
            cam[2] = d;
            usable[k] = projectToRaster(cam) == 0;
            set3(&raster[3 * k], cam[0], cam[1], cam[2]);
        }
    }
    std::vector<const float*> wl(static_cast<size_t>(side)), rl(static_cast<size_t>(side));
    bool ub[17];
    for (int line = 0; line <= n; ++line) {
        for (int column = 0; column < 2; ++column) {
            for (int k = 0; k <= n; ++k) {
                const size_t idx = column ? size_t(k) * side + line : size_t(line) * side + k;
                wl[size_t(k)] = &world[3 * idx];
                rl[size_t(k)] = &raster[3 * idx];
                ub[k] = usable[idx] != 0;
            }
            float bend, length;
            measureLine(wl.data(), rl.data(), ub, n, &bend, &length);
            c.take(column, line, n, diceSegments(prim, bend, length, n, binary));
        }
    }
    fitCounts(c, false, displaced);
    return c;
}

}  // namespace

void diceSurface(Gprim& prim, int n) {
    if (const DicedGrid* g = currentGrid(prim); g && g->valid) {
        return;
    }
    const bool solve = settings.viewIndependent;
    n = solve ? 16 : std::clamp(n, 6, 16);
    PixelRect rect;
    prim.rasterBound(rect);
    if (!solve && stats.bytesOutstanding > settings.geometryMemory) {
        reclaimGridMemory(nullptr, 1);
    }
    const bool binary = dicedBinary(prim);
    const bool displaced = (prim.flags & DISPLACED) != 0;
    const float time = rasterView().shutterOpen;
    const GridCounts counts = latticeCounts(prim, n);
    const int nu = counts.nu, nv = counts.nv;
    if (settings.debug) {
        std::fprintf(stderr, "   final nu,nv = %d %d,   edge nu %d %d, nv %d %d\n", nu, nv,
                     counts.rowFirst, counts.rowLast, counts.colFirst, counts.colLast);
        std::fprintf(stderr, "\tsquash factors %d %d %d %d\n\n", std::max(1, nu / counts.rowFirst),
                     std::max(1, nu / counts.rowLast), std::max(1, nv / counts.colFirst),
                     std::max(1, nv / counts.colLast));
    }
    if (solve) {
        makeRoomForSolveGrid(gridBytes(nu, nv, displaced, true));
    }
    const size_t vertices = size_t(nu + 1) * size_t(nv + 1);
    std::unique_ptr<float[]> P(new (std::nothrow) float[3 * vertices]);
    std::unique_ptr<float[]> N;
    if (P && (prim.flags & DISPLACED)) {
        N.reset(new (std::nothrow) float[3 * vertices]);
    }
    if (!P || ((prim.flags & DISPLACED) && !N)) {
        reportError(RIE_NOMEM, RIE_ERROR, "no memory for a diced grid of %d x %d cells", nu, nv);
        return;
    }
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            prim.evalP(float(i) / nu, float(j) / nv, &P[3 * (size_t(j) * (nu + 1) + i)]);
        }
    }
    std::vector<float> onSurface;  // for the stand-offs, when displacement or squashing moves P
    if (solve && (displaced || binary)) {
        onSurface.assign(P.get(), P.get() + 3 * vertices);
    }
    if ((prim.flags & DISPLACED) && hooks.displaceVertices) {
        hooks.displaceVertices(prim, nu, nv, P.get(), N.get());
        if (solve) {
            holdWithinBound(prim, P.get(), onSurface, time);
        }
    } else if (N) {
        // No shader runs here: the surface's own normals.
        for (int j = 0; j <= nv; ++j) {
            for (int i = 0; i <= nu; ++i) {
                prim.evalN(float(i) / nu, float(j) / nv, &N[3 * (size_t(j) * (nu + 1) + i)]);
            }
        }
    }
    if (binary) {
        const size_t row = 3 * size_t(nu + 1);
        squashLine(P.get(), 0, 3, nu, counts.rowFirst);
        squashLine(P.get(), size_t(nv) * row, 3, nu, counts.rowLast);
        squashLine(P.get(), 0, row, nv, counts.colFirst);
        squashLine(P.get(), 3 * size_t(nu), row, nv, counts.colLast);
    }
    std::unique_ptr<float[]> standOffs;
    float gap = 0;
    if (solve) {
        standOffs.reset(new (std::nothrow) float[size_t(nu) * size_t(nv)]);
        if (!standOffs) {
            reportError(RIE_NOMEM, RIE_ERROR, "no memory for a diced grid of %d x %d cells", nu, nv);
            return;
        }
        gap = measureStandOffs(prim, nu, nv, P.get(), onSurface, time, standOffs.get());
    }
    DicedGrid*& slot = solve ? prim.extras().solveGrid : prim.extras().dicedGrid;
    if (!slot) {
        slot = new DicedGrid();
    }
    if (slot->build(prim, nu, nv, std::move(P), std::move(N), std::move(standOffs))) {
        slot->surfaceGap = gap;
    }
}

float solveStandOff(Gprim& prim, float u0, float v0, float u1, float v1) {
    if (!(prim.flags & DICEABLE)) {
        return 0;
    }
    const bool was = settings.viewIndependent;
    settings.viewIndependent = true;
    diceSurface(prim, 16);  // nothing to do while the grid is valid
    const DicedGrid* g = usableGrid(prim);
    settings.viewIndependent = was;
    if (!g || !g->standOffs) {
        return 0;
    }
    // The cells holding the corners of the rectangle, and one more all round: a point on a
    // grid line touches the cells on both sides.
    auto cellRange = [](float a, float b, int count, int* first, int* last) {
        auto cellOf = [count](float t) {
            const float c = t > 0 ? std::floor(std::min(t, 1.0f) * float(count)) : 0;  // NaN: 0
            return std::clamp(int(c), 0, count - 1);
        };
        *first = std::max(0, cellOf(std::min(a, b)) - 1);
        *last = std::min(count - 1, cellOf(std::max(a, b)) + 1);
    };
    int i0, i1, j0, j1;
    cellRange(u0, u1, g->nu, &i0, &i1);
    cellRange(v0, v1, g->nv, &j0, &j1);
    float most = 0;
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) most = std::max(most, g->standOffs[size_t(j) * g->nu + i]);
    }
    return most;
}

void releaseSolveGrid(Gprim& prim) {
    DicedGrid* g = prim.solveGrid();
    if (g && g->liveHits == 0) {
        delete g;
        prim.extras().solveGrid = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Releasing grids under memory pressure

void reclaimGridMemory(GeomObject* list, int repeat) {
    const int32_t S = currentSerial();
    int64_t recent, old;
    if (settings.rayServer) {
        const int64_t B = settings.bucketSize;
        recent = S - 2 * B * B;
        old = S - 4 * B * B;
    } else {
        const int64_t P = int64_t(settings.xResolution) * settings.xSamples * settings.ySamples;
        recent = S - 8 * P;
        old = S - 16 * P;
    }
    if (settings.debug) {
        std::fprintf(stderr, "Reclaiming grid memory...");
        std::fflush(stderr);
    }
    if (!list && frontend::currentRenderer) {
        list = frontend::currentRenderer->worldList;
    }
    while (stats.bytesOutstanding > settings.geometryMemory) {
        DicedGrid* largest = nullptr;
        DicedGrid* oldest = nullptr;
        for (GeomObject* o = list; o; o = o->next) {
            if (o->type == OBJ_PROCEDURAL) {
                GeomObject* expansion =
                    hooks.proceduralExpansion ? hooks.proceduralExpansion(o) : nullptr;
                if (expansion && stats.bytesOutstanding > settings.geometryMemory) {
                    reclaimGridMemory(expansion, 0);
                }
                continue;
            }
            if (!isPrimitiveType(o->type)) {
                continue;
            }
            // The grids rays meet now: during the solve, the solve's.
            DicedGrid* g = currentGrid(*static_cast<Gprim*>(o));
            // A grid that live hits still point into stays.
            if (!g || !g->valid || g->liveHits > 0 || !(g->stamp < recent)) {
                continue;
            }
            if (!largest || int(g->nu) * g->nv > int(largest->nu) * largest->nv) {
                largest = g;
            }
            if (!oldest || g->stamp < oldest->stamp) {
                oldest = g;
            }
        }
        if (!largest) {
            break;
        }
        (oldest->stamp < old ? oldest : largest)->release();
        if (settings.debug) {
            std::fprintf(stderr, "%ld...", long(stats.bytesOutstanding / 1024));
            std::fflush(stderr);
        }
        if (repeat == 0) {
            break;
        }
    }
    if (settings.debug) {
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
}

namespace {

// Calls fn on every primitive of the list: the world's own, those of solids and of expanded
// procedurals.
template <class Fn>
void forEachListedPrimitive(GeomObject* list, Fn&& fn) {
    for (GeomObject* o = list; o; o = o->next) {
        if (o->type == OBJ_PROCEDURAL) {
            if (GeomObject* expansion = hooks.proceduralExpansion ? hooks.proceduralExpansion(o) : nullptr) {
                forEachListedPrimitive(expansion, fn);
            }
        } else if (o->type >= OBJ_CSG_PRIMITIVE && o->type <= OBJ_CSG_DIFFERENCE) {
            forEachListedPrimitive(static_cast<CsgNode*>(o)->children, fn);
        } else if (isPrimitiveType(o->type)) {
            fn(*static_cast<Gprim*>(o));
        }
    }
}

GeomObject* solvingWorld() {
    if (settings.solveWorld) {
        return settings.solveWorld;
    }
    return frontend::currentRenderer ? frontend::currentRenderer->worldList : nullptr;
}

// Only what planSolveGrids could not foresee (objects a procedural makes during the solve, a
// grid that cannot be made coarser) lands here: before a grid of `bytes` is made, the least
// recently met solve grids go until it fits. Released grids come back the same when diced again.
// The queue is taken from its old end, so the cost is that of what goes (and of the few grids a
// live hit holds), never a walk of every grid.
void makeRoomForSolveGrid(int64_t bytes) {
    const int64_t limit = std::max(settings.geometryMemory, settings.solveMemory);
    if (stats.bytesOutstanding + bytes <= limit) {
        return;
    }
    if (settings.debug) {
        std::fprintf(stderr, "Reclaiming grid memory...");
    }
    for (DicedGrid* g = oldestSolveGrid; g && stats.bytesOutstanding + bytes > limit;) {
        DicedGrid* newer = g->newerSolve;
        ++stats.solveGridsVisited;
        if (g->liveHits == 0) {
            g->release();
            ++stats.solveGridsReleased;
            if (settings.debug) {
                std::fprintf(stderr, "%ld...", long(stats.bytesOutstanding / 1024));
            }
        }
        g = newer;
    }
    if (settings.debug) {
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }
}

}  // namespace

namespace {

// A diced primitive and its solve shape.
struct PlannedGrid {
    Gprim* prim;
    SolveShape shape;
};

// The bytes of all the planned grids at the current solve tolerances.
double plannedBytes(const std::vector<PlannedGrid>& grids) {
    double total = 0;
    for (const PlannedGrid& p : grids) {
        const GridCounts c = solveCounts(*p.prim, p.shape);
        total += double(gridBytes(c.nu, c.nv, (p.prim->flags & DISPLACED) != 0, true));
    }
    return total;
}

int32_t plansMade = 0;

}  // namespace

void planSolveGrids() {
    settings.solveToleranceScale = 1;
    settings.solveMemory = 0;
    settings.solvePlan = 0;
    std::vector<PlannedGrid> grids;
    forEachListedPrimitive(solvingWorld(), [&grids](Gprim& g) {
        if (g.flags & DICEABLE) {
            grids.push_back({&g, solveShape(g, 16)});
        }
    });
    if (grids.empty()) {
        return;  // nothing to dice, whatever the picture's grids hold
    }
    // A tenth of the room is left for what cannot be foreseen.
    const double held = double(stats.bytesOutstanding);
    const double room = 0.9 * (double(settings.geometryMemory) - held);
    const float coarsestScale = std::numeric_limits<float>::infinity();  // fewest cells
    double total = plannedBytes(grids);
    for (int pass = 0; pass < 8 && total > room; ++pass) {
        // Cells go as the inverse of the tolerance.
        settings.solveToleranceScale *= float(std::max(1.25, total / std::max(room, 1.0)));
        total = plannedBytes(grids);
    }
    if (total > room) {
        settings.solveToleranceScale = coarsestScale;
        total = plannedBytes(grids);
    }
    if (total > room) {
        // Above the limit, as much room again for the unforeseen as within it.
        settings.solveMemory = int64_t(std::min(held + total / 0.9, 9e18));
    }
    // Each primitive keeps its counts, so dicing it measures no lattice again.
    settings.solvePlan = ++plansMade;
    for (const PlannedGrid& p : grids) {
        DicedGrid*& slot = p.prim->extras().solveGrid;
        if (!slot) {
            slot = new DicedGrid();
        }
        const GridCounts c = solveCounts(*p.prim, p.shape);
        const int counts[6] = {c.nu, c.nv, c.rowFirst, c.rowLast, c.colFirst, c.colLast};
        for (int k = 0; k < 6; ++k) slot->plannedCounts[k] = static_cast<int16_t>(counts[k]);
        slot->plan = settings.solvePlan;
    }
    if (const double need = held + total; need > double(settings.geometryMemory)) {
        reportError(RIE_LIMIT, RIE_WARNING,
                    "the radiosity solve's grids need %ldK even at their coarsest: the solve "
                    "goes %ldK above the \"geommemory\" limit of %ldK",
                    long(total / 1024), long((need - double(settings.geometryMemory)) / 1024),
                    long(settings.geometryMemory / 1024));
    }
}

void printDiceStats(FILE* stream) {
    std::fprintf(stream, "\ttotal pieces: %u requested, %u peak (%uk), %u outstanding (%uk)\n",
                 unsigned(stats.cellsRequested), unsigned(stats.cellsPeak),
                 unsigned(stats.bytesPeak / 1024), unsigned(stats.cellsOutstanding),
                 unsigned(stats.bytesOutstanding / 1024));
}

}  // namespace pavo::geometry
