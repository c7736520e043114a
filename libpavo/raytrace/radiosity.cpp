#include "raytrace/radiosity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/object.h"
#include "geometry/shadervars.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "raytrace/frame.h"
#include "raytrace/light_ops.h"
#include "raytrace/lights.h"
#include "raytrace/radiosity_mesh.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::Gprim;
using geometry::ShaderVars;

namespace {

constexpr double PI = 3.14159265358979323846;
// The average reflectivity is held below 1 so that 1 / (1 - reflectivity) stays finite.
constexpr float MAX_AVERAGE_REFLECTIVITY = 0.99f;
// A visibility sample closer than this to the receiving vertex is the vertex itself (a patch
// of the vertex's own primitive): it sees nothing. Transmission rays also start this far beyond
// the vertex and stop this far short of the sample, so that neither surface shadows itself.
constexpr float SELF_DISTANCE = VERTEX_SHARING_DISTANCE;
// A receiver whose plane meets a shooter's at a smaller sine than this sees it all but
// edge-on: under 0.1% of the light of a half plane.
constexpr double EDGE_ON_TANGENT = 0.05;
// A shooter polygon (or the whole patch) farther than this many of its sizes is taken as a
// point at its middle: its factor is then within about 1% of the exact one (0.6% on average),
// at a fraction of the cost.
constexpr double FAR_SIZES = 6;

RadiosityResults results;
bool inProgress = false;

// A flat piece of the shooting patch in world space, its normal facing the way it shoots.
struct ShooterPolygon {
    double p[4][3];
    double uv[4][2] = {};  // the surface parameters of the corners, when known
    bool uvKnown = false;
    int count = 0;
    double n[3];
    double size = 0;  // longest edge
    double area = 0;
    double centre[3] = {0, 0, 0};
};

struct Shot {
    bool on = false;
    RadiosityPatch* patch = nullptr;
    int side = 0;
    float standOff = 0;  // of the shooter's samples, see patchStandOff()
    float power[3] = {0, 0, 0};
    bool selfFacing = false;  // the patch's primitive is not flat: it may light itself
    std::vector<ShooterPolygon> outline;
    // The outline as a whole: middle (area-weighted), sum of normal x area, and the radius of
    // a ball about the middle that holds every piece.
    double centre[3] = {0, 0, 0};
    double normalArea[3] = {0, 0, 0};
    double area = 0, radius = 0;
};

struct StepTotals {
    float largest = 0;
    RadiosityPatch* candidate = nullptr;
    int candidateSide = 0;
    float unshot = 0;
    float area = 0;     // of the sides that received light
    float areaAll = 0;  // of every side
};

struct Solver {
    RadiositySettings settings;
    Shot shot;
    StepTotals totals;
    float reflectivitySum[3] = {0, 0, 0};
    float meanUnshot[3] = {0, 0, 0};
    bool toldMinSize = false;
};

const frontend::GState* attrs(const Gprim* g) {
    return radiosityAttributes(g);
}

// How far the ends of a visibility ray stand off their own surfaces, along the normal of the
// side that shoots or receives: the mesh lies on the true surface, rays meet the grid of a
// diced one, and a ray that starts between the two would meet its own surface. The distance is
// the grid's near that point (geometry::solveStandOff), measured once and kept with the vertex
// or the patch, so that asking again never dices again; 0 where rays meet the surface itself.

// The parameters of an element's corner k (a quadrilateral's corners are (u0, v0), (u1, v0),
// (u1, v1), (u0, v1)); the whole element for any other shape.
void cornerParameters(const RadiosityElement* e, int k, float uv[4]) {
    if (e->cornerCount != 4) {
        uv[0] = e->u0, uv[1] = e->v0, uv[2] = e->u1, uv[3] = e->v1;
        return;
    }
    uv[0] = uv[2] = (k == 1 || k == 2) ? e->u1 : e->u0;
    uv[1] = uv[3] = k >= 2 ? e->v1 : e->v0;
}

// Measures the vertices of the primitive not measured yet, over every element they are a
// corner of (a vertex on a seam or a pole is a corner at several parameters).
void measureVertexStandOffs(Gprim* g) {
    bool any = false;
    for (MeshVertex* m = verticesOf(g); m; m = m->next) {
        if (!m->standOffKnown) {
            m->standOff = 0;
            m->standOffKnown = 2;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    if (g->flags & geometry::DICEABLE) {
        for (RadiosityPatch* p = patchesOf(g); p; p = p->next) {
            for (RadiosityElement* e = p->elements; e; e = e->next) {
                for (int k = 0; k < e->cornerCount; ++k) {
                    MeshVertex* m = e->corners[k];
                    if (m && m->standOffKnown == 2) {
                        float uv[4];
                        cornerParameters(e, k, uv);
                        m->standOff = std::max(
                            m->standOff, geometry::solveStandOff(*g, uv[0], uv[1], uv[2], uv[3]));
                    }
                }
            }
        }
    }
    for (MeshVertex* m = verticesOf(g); m; m = m->next) {
        if (m->standOffKnown == 2) {
            m->standOffKnown = 1;
        }
    }
}

float vertexStandOff(Gprim* g, MeshVertex* m) {
    if (!m->standOffKnown) {
        measureVertexStandOffs(g);
    }
    return m->standOff;
}

// The vertex at (u, v) that refinement makes (made) or meets again, its stand-off including
// (u, v).
MeshVertex* refinementVertex(Gprim* g, float u, float v) {
    const int64_t before = meshCounters().vertices;
    MeshVertex* m = findOrAddMeshVertex(g, u, v);
    if (meshCounters().vertices != before) {
        m->standOffKnown = 1;  // no element has it as a corner yet
        m->standOff = 0;
    } else {
        vertexStandOff(g, m);
    }
    m->standOff = std::max(m->standOff, geometry::solveStandOff(*g, u, v, u, v));
    return m;
}

float patchStandOff(RadiosityPatch* p) {
    if (p->standOff < 0) {
        p->standOff = geometry::solveStandOff(*p->gprim, p->u0, p->v0, p->u1, p->v1);
    }
    return p->standOff;
}

void liftAlong(float P[3], const float N[3], float by) {
    for (int k = 0; k < 3; ++k) P[k] += by * N[k];
}

// Shadow rays leaving P start `by` along N while it lives (an exception that ends the direct
// pass included).
class ShadowLift {
  public:
    ShadowLift(const float P[3], const float N[3], float by) {
        TraceContext& ctx = traceContext();
        for (int k = 0; k < 3; ++k) {
            ctx.shadowLift[k] = by * N[k];
            ctx.shadowLiftFrom[k] = P[k];
        }
    }
    ~ShadowLift() {
        for (float& c : traceContext().shadowLift) c = 0;
    }
    ShadowLift(const ShadowLift&) = delete;
    ShadowLift& operator=(const ShadowLift&) = delete;
};

// While the solve runs: rays meet grids diced for it from the surfaces' own shape, and shadow
// rays take the minimum bias alone, so that nothing of the solve depends on the camera. The
// solve's grids go when it ends; the picture's are left as they were.
class ViewIndependentSolve {
  public:
    explicit ViewIndependentSolve(GeomObject* world) : world_(world) {
        // What the solve grids are diced against: the scene's size and its finest elements.
        struct Scan {
            float box[6];
            float element = 0;
        } scan;
        geometry::setEmptyBound(scan.box);
        forEachMeshedPrimitive(
            world, true,
            [](Gprim* g, void* context) {
                auto& c = *static_cast<Scan*>(context);
                if (geometry::boundFinite(g->worldBound) && g->worldBound[0] <= g->worldBound[1]) {
                    geometry::uniteBound(c.box, g->worldBound);
                }
                const float e = radiosityAttributes(g)->elementSize;
                if (patchesOf(g) && e > 0 && std::isfinite(e) && (c.element == 0 || e < c.element)) {
                    c.element = e;
                }
            },
            &scan);
        geometry::DiceSettings& d = geometry::diceSettings();
        d.viewIndependent = true;
        d.solveWorld = world;
        d.solveSceneSize = scan.box[0] <= scan.box[1] ? geometry::boundDiagonal(scan.box) : 0;
        d.solveElementSize = scan.element;
        geometry::planSolveGrids();
        traceContext().fixedShadowBias = true;
    }
    ~ViewIndependentSolve() {
        geometry::DiceSettings& d = geometry::diceSettings();
        d.viewIndependent = false;
        d.solveWorld = nullptr;
        d.solveSceneSize = d.solveElementSize = 0;
        d.solveToleranceScale = 1;
        d.solveMemory = 0;
        d.solvePlan = 0;
        traceContext().fixedShadowBias = false;
        forEachMeshedPrimitive(
            world_, true, [](Gprim* g, void*) { geometry::releaseSolveGrid(*g); }, nullptr);
    }
    ViewIndependentSolve(const ViewIndependentSolve&) = delete;
    ViewIndependentSolve& operator=(const ViewIndependentSolve&) = delete;

  private:
    GeomObject* world_;
};

float* colour(MeshVertex* m, int side, int which) {
    return m->radiosity[side][which];
}

void initMeshVertex(Gprim* g, MeshVertex* m, int side) {
    float* ed = colour(m, side, RAD_EMITTED_DIRECT);
    float* in = colour(m, side, RAD_INDIRECT);
    for (int k = 0; k < 3; ++k) {
        ed[k] = in[k] = 0;
    }
    m->received[side] = 0;
    m->standOffKnown = 0;  // measured on this solve's grids
    const frontend::GState* gs = attrs(g);
    if (side == 0 && (gs->flags & frontend::GS_EMISSION_SET)) {
        for (int k = 0; k < 3; ++k) {
            ed[k] = gs->emissionColor[k];
            if (ed[k] > 0) {
                m->received[side] = 1;
            }
        }
    }
}

// A point and unit normal of the patch's primitive at (u, v), world space.
void surfacePoint(Gprim* g, float u, float v, float time, float P[3], float N[3]) {
    float objectP[3], objectN[3];
    g->evalP(u, v, objectP);
    geometry::xformPoint(g->objectToWorld, time, objectP, P);
    g->evalLimitN(u, v, objectN);
    if (g->flags & geometry::FLIP_NORMALS) {
        for (float& c : objectN) c = -c;
    }
    geometry::xformNormal(g->objectToWorld, time, objectN, N);
    geometry::normalize3(N);
}

// False for a flat primitive (every vertex normal alike and every vertex in that plane): the
// orientation tests would turn down every sample of its own patches.
bool mayLightItself(const Gprim* g) {
    const MeshVertex* first = verticesOf(g);
    if (!first) {
        return false;
    }
    for (const MeshVertex* m = first->next; m; m = m->next) {
        if (geometry::dot3(m->worldN, first->worldN) < 1 - 1e-6f) {
            return true;
        }
        float d[3];
        geometry::sub3(m->worldP, first->worldP, d);
        if (std::fabs(geometry::dot3(d, first->worldN)) > 1e-4f * geometry::len3(d)) {
            return true;
        }
    }
    return false;
}

// Newell's normal of the polygon: its length is twice the polygon's area.
void newellNormal(const double (*c)[3], int count, double n[3]) {
    n[0] = n[1] = n[2] = 0;
    for (int i = 0; i < count; ++i) {
        const double* a = c[i];
        const double* b = c[(i + 1) % count];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
}

// Adds the polygon of the given corners, its normal turned to the facing side; a polygon
// without area adds nothing. A quadrilateral whose corners leave its plane goes in as two
// triangles.
void addShooterPolygon(std::vector<ShooterPolygon>& out, const double (*corners)[3],
                       const double (*uv)[2], int count, const double facing[3]) {
    ShooterPolygon q;
    q.count = count;
    for (int i = 0; i < count; ++i) {
        const double* a = corners[i];
        const double* b = corners[(i + 1) % count];
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        q.size = std::max(q.size, std::sqrt(geometry::dot3(e, e)));
        for (int k = 0; k < 3; ++k) {
            q.p[i][k] = a[k];
            q.centre[k] += a[k] / count;
        }
        if (uv) {
            q.uv[i][0] = uv[i][0];
            q.uv[i][1] = uv[i][1];
        }
    }
    q.uvKnown = uv != nullptr;
    double n[3];
    newellNormal(corners, count, n);
    const double len = std::sqrt(geometry::dot3(n, n));
    if (!(len > 1e-12 * q.size * q.size)) {
        return;
    }
    const double sign = geometry::dot3(n, facing) < 0 ? -1 : 1;
    for (int k = 0; k < 3; ++k) q.n[k] = sign * n[k] / len;
    q.area = len / 2;
    for (int i = 0; i < count && count > 3; ++i) {
        const double d[3] = {q.p[i][0] - q.centre[0], q.p[i][1] - q.centre[1],
                             q.p[i][2] - q.centre[2]};
        if (std::fabs(geometry::dot3(d, q.n)) > 1e-5 * q.size) {
            const double first[3][3] = {{corners[0][0], corners[0][1], corners[0][2]},
                                        {corners[1][0], corners[1][1], corners[1][2]},
                                        {corners[2][0], corners[2][1], corners[2][2]}};
            const double second[3][3] = {{corners[0][0], corners[0][1], corners[0][2]},
                                         {corners[2][0], corners[2][1], corners[2][2]},
                                         {corners[3][0], corners[3][1], corners[3][2]}};
            const double firstUV[3][2] = {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]},
                                          {uv[2][0], uv[2][1]}};
            const double secondUV[3][2] = {{uv[0][0], uv[0][1]}, {uv[2][0], uv[2][1]},
                                           {uv[3][0], uv[3][1]}};
            addShooterPolygon(out, first, uv ? firstUV : nullptr, 3, facing);
            addShooterPolygon(out, second, uv ? secondUV : nullptr, 3, facing);
            return;
        }
    }
    out.push_back(q);
}

// The shooting patch as flat polygons: its own four corners when it is one flat quadrilateral
// (a patch of a polygon), else its elements. The elements are what the receivers' mesh is made
// of: their corners are the receiving vertices.
void outlinePieces(Shot& shot, float time) {
    RadiosityPatch* p = shot.patch;
    const double sign = shot.side == 1 ? -1 : 1;
    if (!shot.selfFacing) {
        double c[4][3], facing[3] = {0, 0, 0};
        const double uv[4][2] = {{p->u0, p->v0}, {p->u1, p->v0}, {p->u1, p->v1}, {p->u0, p->v1}};
        for (int i = 0; i < 4; ++i) {
            float P[3], N[3];
            surfacePoint(p->gprim, float(uv[i][0]), float(uv[i][1]), time, P, N);
            for (int k = 0; k < 3; ++k) {
                c[i][k] = P[k];
                facing[k] += sign * N[k];
            }
        }
        double n[3];
        newellNormal(c, 4, n);
        if (std::fabs(std::sqrt(geometry::dot3(n, n)) / 2 - double(p->area)) <= 1e-4 * double(p->area)) {
            addShooterPolygon(shot.outline, c, uv, 4, facing);
            return;
        }
    }
    for (RadiosityElement* e = p->elements; e; e = e->next) {
        double c[4][3], facing[3] = {0, 0, 0};
        // A quadrilateral's corners are (u0, v0), (u1, v0), (u1, v1), (u0, v1).
        const double uv[4][2] = {{e->u0, e->v0}, {e->u1, e->v0}, {e->u1, e->v1}, {e->u0, e->v1}};
        for (int i = 0; i < e->cornerCount; ++i) {
            for (int k = 0; k < 3; ++k) {
                c[i][k] = e->corners[i]->worldP[k];
                facing[k] += sign * e->corners[i]->worldN[k];
            }
        }
        addShooterPolygon(shot.outline, c, e->cornerCount == 4 ? uv : nullptr, e->cornerCount,
                          facing);
    }
}

// The outline and its totals.
void outlineShooter(Shot& shot, float time) {
    shot.outline.clear();
    outlinePieces(shot, time);
    shot.area = shot.radius = 0;
    for (int k = 0; k < 3; ++k) shot.centre[k] = shot.normalArea[k] = 0;
    for (const ShooterPolygon& q : shot.outline) {
        shot.area += q.area;
        for (int k = 0; k < 3; ++k) {
            shot.centre[k] += q.area * q.centre[k];
            shot.normalArea[k] += q.area * q.n[k];
        }
    }
    if (!(shot.area > 0)) {
        return;
    }
    for (double& c : shot.centre) c /= shot.area;
    for (const ShooterPolygon& q : shot.outline) {
        for (int i = 0; i < q.count; ++i) {
            const double d[3] = {q.p[i][0] - shot.centre[0], q.p[i][1] - shot.centre[1],
                                 q.p[i][2] - shot.centre[2]};
            shot.radius = std::max(shot.radius, std::sqrt(geometry::dot3(d, d)));
        }
    }
}

// Form factor from the point x with unit normal N to the polygon, over the part of it in front
// of x's plane (the contour integral of a polygon lit by a differential area); `centre` gets
// the middle of that part, and `centreUV` (WithUV) the surface parameters there. The form
// without them is the solve's innermost loop.
template <bool WithUV>
double polygonFactor(const double x[3], const double N[3], const ShooterPolygon& q,
                     double centre[3], double centreUV[2]) {
    double pts[8][3], uvs[8][2];
    int m = 0;
    // Clipped a hair in front of the plane, so that a polygon that only touches it (seen
    // edge-on from its own corner) leaves nothing, not rounding noise.
    double dist[4];
    for (int i = 0; i < q.count; ++i) {
        const double d[3] = {q.p[i][0] - x[0], q.p[i][1] - x[1], q.p[i][2] - x[2]};
        dist[i] = geometry::dot3(N, d) - 1e-7 * q.size;
    }
    for (int i = 0; i < q.count; ++i) {
        const int j = (i + 1) % q.count;
        if (dist[i] >= 0) {
            for (int k = 0; k < 3; ++k) pts[m][k] = q.p[i][k];
            if constexpr (WithUV) {
                for (int k = 0; k < 2; ++k) uvs[m][k] = q.uv[i][k];
            }
            ++m;
        }
        if ((dist[i] >= 0) != (dist[j] >= 0)) {
            const double f = dist[i] / (dist[i] - dist[j]);
            for (int k = 0; k < 3; ++k) pts[m][k] = q.p[i][k] + f * (q.p[j][k] - q.p[i][k]);
            if constexpr (WithUV) {
                for (int k = 0; k < 2; ++k) uvs[m][k] = q.uv[i][k] + f * (q.uv[j][k] - q.uv[i][k]);
            }
            ++m;
        }
    }
    if (m < 3) {
        return 0;
    }
    double sum = 0;
    for (int k = 0; k < 3; ++k) centre[k] = 0;
    if constexpr (WithUV) {
        centreUV[0] = centreUV[1] = 0;
        for (int i = 0; i < m; ++i) {
            for (int k = 0; k < 2; ++k) centreUV[k] += uvs[i][k] / m;
        }
    }
    for (int i = 0; i < m; ++i) {
        const double* a = pts[i];
        const double* b = pts[(i + 1) % m];
        const double ra[3] = {a[0] - x[0], a[1] - x[1], a[2] - x[2]};
        const double rb[3] = {b[0] - x[0], b[1] - x[1], b[2] - x[2]};
        double c[3];
        geometry::cross3(ra, rb, c);
        const double len = std::sqrt(geometry::dot3(c, c));
        for (int k = 0; k < 3; ++k) centre[k] += a[k] / m;
        if (!(len > 0)) {
            continue;
        }
        sum += std::atan2(len, geometry::dot3(ra, rb)) * geometry::dot3(N, c) / len;
    }
    return std::fabs(sum) / (2 * PI);
}

bool visible(const float P[3], const float target[3], float time, GeomObject*& likely) {
    float d[3];
    geometry::sub3(target, P, d);
    const float r = geometry::len3(d);
    if (!(r >= SELF_DISTANCE)) {
        return false;
    }
    const float dir[3] = {d[0] / r, d[1] / r, d[2] / r};
    const float from[3] = {P[0] + SELF_DISTANCE * dir[0], P[1] + SELF_DISTANCE * dir[1],
                           P[2] + SELF_DISTANCE * dir[2]};
    float T[3];
    traceTransmission(dir, from, time, 0.5f, T, std::max(r - 2 * SELF_DISTANCE, 0.0f), likely);
    likely = lastBlocker();
    return T[0] + T[1] + T[2] > 2.99f;
}

void addShot(Solver& s, const frontend::GState* gs, float F, float* in, float* sd,
             uint8_t& received) {
    for (int k = 0; k < 3; ++k) {
        const float add = gs->surfaceKd * F * s.shot.power[k] * gs->averageColor[k];
        in[k] += add;
        sd[k] += add;
        if (F * s.shot.power[k] > 0) {
            received = 1;
        }
    }
}

// The exact factor from the vertex to the shooter's polygons, times the share of the patch's
// samples that it sees. A vertex in the plane of a polygon (on an edge it shares with the
// shooter's plane) sees it edge-on: it takes the limit from inside its surface, a point moved
// off that plane towards the polygon's front along the surface.
void shootExact(Solver& s, Gprim* g, MeshVertex* m, const float Nf[3], float* in, float* sd,
                uint8_t& received) {
    const double x[3] = {m->worldP[0], m->worldP[1], m->worldP[2]};
    const double N[3] = {Nf[0], Nf[1], Nf[2]};
    const double reach = std::max({std::fabs(x[0]), std::fabs(x[1]), std::fabs(x[2])});
    double F = 0, best = 0, target[3] = {0, 0, 0}, from[3] = {x[0], x[1], x[2]};
    bool moved = false;
    const Shot& shot = s.shot;
    RadiosityPatch* p = shot.patch;
    // The piece the target lies on and the point it was seen from (none: the whole patch).
    const ShooterPolygon* targetPiece = nullptr;
    double targetFrom[3] = {x[0], x[1], x[2]};
    bool targetNear = false;
    const double r[3] = {shot.centre[0] - x[0], shot.centre[1] - x[1], shot.centre[2] - x[2]};
    const double r2 = geometry::dot3(r, r);
    const bool far = r2 > 4 * FAR_SIZES * FAR_SIZES * shot.radius * shot.radius;
    if (far) {
        // The whole patch as a point, its normal x area summed over its pieces.
        F = std::max(0.0, -geometry::dot3(shot.normalArea, r)) * std::max(0.0, geometry::dot3(N, r)) /
            (PI * r2 * r2);
        for (int c = 0; c < 3; ++c) target[c] = shot.centre[c];
    }
    for (const ShooterPolygon& q : std::span(shot.outline.data(), far ? 0 : shot.outline.size())) {
        const double d[3] = {x[0] - q.p[0][0], x[1] - q.p[0][1], x[2] - q.p[0][2]};
        const double h = geometry::dot3(q.n, d);
        const double tol = 1e-5 * (q.size + reach);
        double at[3] = {x[0], x[1], x[2]};
        if (h <= tol) {
            if (h < -tol) {
                continue;
            }
            const double cn = geometry::dot3(q.n, N);
            const double t[3] = {q.n[0] - cn * N[0], q.n[1] - cn * N[1], q.n[2] - cn * N[2]};
            const double t2 = geometry::dot3(t, t);
            if (t2 < EDGE_ON_TANGENT * EDGE_ON_TANGENT) {
                continue;
            }
            const double k = (10 * tol - h) / t2;
            for (int c = 0; c < 3; ++c) at[c] += k * t[c];
            if (!moved) {
                moved = true;
                for (int c = 0; c < 3; ++c) from[c] = at[c];
            }
        }
        double centre[3] = {0, 0, 0};
        double f;
        const double rq[3] = {q.centre[0] - at[0], q.centre[1] - at[1], q.centre[2] - at[2]};
        const double rq2 = geometry::dot3(rq, rq);
        const bool near = !(rq2 > FAR_SIZES * FAR_SIZES * q.size * q.size);
        if (!near) {
            f = std::max(0.0, -geometry::dot3(q.n, rq)) * std::max(0.0, geometry::dot3(N, rq)) * q.area /
                (PI * rq2 * rq2);
            for (int c = 0; c < 3; ++c) centre[c] = q.centre[c];
        } else {
            f = polygonFactor<false>(at, N, q, centre, nullptr);
        }
        if (f > best) {
            best = f;
            for (int c = 0; c < 3; ++c) {
                target[c] = centre[c];
                targetFrom[c] = at[c];
            }
            targetPiece = &q;
            targetNear = near;
        }
        F += f;
    }
    if (!(F > 0)) {
        return;
    }
    // Visibility from the patch's samples that face the point (and that it faces).
    const int n = s.settings.minPatchSamples;
    const float time = s.settings.shutterOpen;
    const float cu = (p->u1 - p->u0) / float(n), cv = (p->v1 - p->v0) / float(n);
    // Which samples face the point is judged at the point; rays leave it stood off its surface.
    const float P[3] = {float(from[0]), float(from[1]), float(from[2])};
    float rayStart[3] = {P[0], P[1], P[2]};
    liftAlong(rayStart, Nf, vertexStandOff(g, m));
    GeomObject* likely = nullptr;
    int tried = 0, seen = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            float Ps[3], Ns[3];
            const float u0 = p->u0 + float(i) * cu, v0 = p->v0 + float(j) * cv;
            if (n < 2) {
                surfacePoint(p->gprim, u0 + cu / 2, v0 + cv / 2, time, Ps, Ns);
            } else {
                randomPointOnPatch(p->gprim, u0, v0, u0 + cu, v0 + cv, time, nullptr, nullptr, Ps,
                                   Ns);
            }
            if (s.shot.side == 1) {
                for (float& c : Ns) c = -c;
            }
            float d[3];
            geometry::sub3(Ps, P, d);
            if (!(-geometry::dot3(Ns, d) > 0 && geometry::dot3(Nf, d) > 0)) {
                continue;
            }
            ++tried;
            liftAlong(Ps, Ns, shot.standOff);
            seen += visible(rayStart, Ps, time, likely);
        }
    }
    if (tried == 0) {
        // No sample lies in the part the point sees: ask the middle of the largest piece. The
        // pieces of a curved shooter are chords of it, so that middle is taken on the surface,
        // which must face the point as a sample must: the outside of a closed surface never
        // lights its inside through its own chords.
        float Pt[3] = {float(target[0]), float(target[1]), float(target[2])};
        bool faces = true;
        if (shot.selfFacing && (!targetPiece || targetPiece->uvKnown)) {
            // The target's surface parameters: the patch's middle, the piece's, or those of
            // the middle of the part the point sees.
            double uv[2] = {(double(p->u0) + p->u1) / 2, (double(p->v0) + p->v1) / 2};
            if (targetPiece && targetNear) {
                double centre[3];
                polygonFactor<true>(targetFrom, N, *targetPiece, centre, uv);
            } else if (targetPiece) {
                uv[0] = uv[1] = 0;
                for (int i = 0; i < targetPiece->count; ++i) {
                    for (int k = 0; k < 2; ++k) uv[k] += targetPiece->uv[i][k] / targetPiece->count;
                }
            }
            float Nt[3], d[3];
            surfacePoint(p->gprim, float(uv[0]), float(uv[1]), time, Pt, Nt);
            if (shot.side == 1) {
                for (float& c : Nt) c = -c;
            }
            geometry::sub3(Pt, P, d);
            faces = -geometry::dot3(Nt, d) > 0 && geometry::dot3(Nf, d) > 0;
            liftAlong(Pt, Nt, shot.standOff);
        }
        tried = 1;
        seen = faces && visible(rayStart, Pt, time, likely);
    }
    addShot(s, attrs(g), float(F) * float(seen) / float(tried), in, sd, received);
}

void nextShadingPoint() {
    lastShadingId() = nextShadingId();
    ++renderState().pixelSeed;
}

void illuminateMeshVertex(Solver& s, Gprim* g, MeshVertex* m, int side) {
    const frontend::GState* gs = attrs(g);
    if (!(gs->zonal & 1)) {
        return;
    }
    float N[3];
    geometry::set3(N, m->worldN[0], m->worldN[1], m->worldN[2]);
    if (side == 1) {
        for (float& c : N) c = -c;
    }
    const float kd = gs->surfaceKd;
    const int n = s.settings.minPatchSamples;
    float* ed = colour(m, side, RAD_EMITTED_DIRECT);
    float* in = colour(m, side, RAD_INDIRECT);
    float* pd = colour(m, side, RAD_PASS_DIRECT);
    float* sd = colour(m, side, RAD_STEP_INDIRECT);
    const float time = s.settings.shutterOpen;

    if (!s.shot.on) {
        const int count = std::max(16, n * n);
        float sum[3] = {0, 0, 0};
        // The light is taken at the vertex, its shadows from the vertex stood off its own
        // surface, as visibility rays leave.
        TraceContext& ctx = traceContext();
        const ShadowLift lifted(m->worldP, N, vertexStandOff(g, m));
        const int32_t savedIndex = ctx.pixelSampleIndex;
        for (int i = 0; i < count; ++i) {
            ShaderVars rec{};
            rec.rayDepth = 1;
            rec.time = time;
            // Each repetition is its own stratum of the area lights' samples.
            ctx.pixelSampleIndex = i;
            lastShadingId() = nextShadingId();
            float r[3];
            solveDirectLight(m->worldP, N, r, g, &rec);
            for (int k = 0; k < 3; ++k) sum[k] += r[k];
        }
        ctx.pixelSampleIndex = savedIndex;
        for (int k = 0; k < 3; ++k) {
            pd[k] = std::min(gs->averageColor[k] * sum[k] * kd / float(count), 100.0f);
            ed[k] += pd[k];
            if (sum[k] > 0) {
                m->received[side] = 1;
            }
        }
    } else if (n > 0 && (s.shot.patch->gprim != g || s.shot.selfFacing)) {
        // The shooter may be a patch of this same primitive: a concave surface (the inside of
        // a sphere or a cylinder) lights itself. A flat one cannot, and is passed over.
        shootExact(s, g, m, N, in, sd, m->received[side]);
    }
    nextShadingPoint();
}

float vecLen(const float v[3]) {
    return geometry::len3(v);
}

MeshVertex* midpointVertex(Solver& s, Gprim* g, MeshVertex* a, float ua, float va, MeshVertex* b,
                           float ub, float vb) {
    MeshVertex* m = refinementVertex(g, (ua + ub) / 2, (va + vb) / 2);
    for (int side = 0; side < 2; ++side) {
        if (vecLen(colour(m, side, RAD_EMITTED_DIRECT)) + vecLen(colour(m, side, RAD_INDIRECT)) >=
            0.001f) {
            return m;
        }
    }
    if (m == a || m == b) {
        return m;
    }
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 3; ++k) {
            colour(m, side, RAD_EMITTED_DIRECT)[k] =
                ((colour(a, side, RAD_EMITTED_DIRECT)[k] - colour(a, side, RAD_PASS_DIRECT)[k]) +
                 (colour(b, side, RAD_EMITTED_DIRECT)[k] - colour(b, side, RAD_PASS_DIRECT)[k])) /
                2;
            colour(m, side, RAD_INDIRECT)[k] =
                ((colour(a, side, RAD_INDIRECT)[k] - colour(a, side, RAD_STEP_INDIRECT)[k]) +
                 (colour(b, side, RAD_INDIRECT)[k] - colour(b, side, RAD_STEP_INDIRECT)[k])) /
                2;
        }
        m->received[side] = a->received[side] | b->received[side];
        illuminateMeshVertex(s, g, m, side);
    }
    return m;
}

bool cornersDiffer(const RadiosityElement* e, int side) {
    for (int k = 0; k < 4; ++k) {
        MeshVertex* a = e->corners[k];
        MeshVertex* b = e->corners[(k + 1) % 4];
        for (int c = 0; c < 3; ++c) {
            const float va = a->radiosity[side][RAD_EMITTED_DIRECT][c] +
                             a->radiosity[side][RAD_INDIRECT][c];
            const float vb = b->radiosity[side][RAD_EMITTED_DIRECT][c] +
                             b->radiosity[side][RAD_INDIRECT][c];
            if (std::fabs(va - vb) > 0.2f) {
                return true;
            }
        }
    }
    return false;
}

void refineElement(Solver& s, Gprim* g, RadiosityElement* e, int side) {
    if (e->cornerCount != 4) {
        return;
    }
    const float minSize = attrs(g)->minSize;
    while (!e->done) {
        if (!(minSize > 0)) {
            if (!s.toldMinSize) {
                s.toldMinSize = true;
                frontend::reportError(RIE_RANGE, RIE_WARNING,
                                      "radiosity minimum size of 0 or less: no refinement");
            }
            e->done = 1;
            return;
        }
        if ((geometry::dist3(e->corners[0]->worldP, e->corners[1]->worldP) < minSize &&
             geometry::dist3(e->corners[1]->worldP, e->corners[2]->worldP) < minSize) ||
            e->depth >= MAX_ELEMENT_DEPTH) {
            e->done = 1;
            return;
        }
        if (!cornersDiffer(e, side)) {
            return;
        }
        if (!takeElements(g, 3)) {
            e->done = 1;
            return;
        }
        MeshVertex** c = e->corners;
        midpointVertex(s, g, c[0], e->u0, e->v0, c[1], e->u1, e->v0);
        midpointVertex(s, g, c[1], e->u1, e->v0, c[2], e->u1, e->v1);
        midpointVertex(s, g, c[2], e->u1, e->v1, c[3], e->u0, e->v1);
        midpointVertex(s, g, c[3], e->u0, e->v1, c[0], e->u0, e->v0);
        midpointVertex(s, g, c[0], e->u0, e->v0, c[2], e->u1, e->v1);
        e->subdivide(false);
    }
}

void gatherPatchEnergy(Solver& s, Gprim* g, RadiosityPatch* p, int side) {
    const bool shoots = (attrs(g)->zonal & 2) != 0;
    p->area = 0;
    for (float& c : p->gathered[side]) c = 0;
    for (RadiosityElement* e = p->elements; e; e = e->next) {
        for (int k = 0; k < e->cornerCount; ++k) {
            p->lit[side] |= e->corners[k]->received[side];
        }
        if (shoots && e->area > 0) {
            for (int k = 0; k < e->cornerCount; ++k) {
                for (int c = 0; c < 3; ++c) {
                    p->gathered[side][c] +=
                        (e->area / float(e->cornerCount)) *
                        (e->corners[k]->radiosity[side][RAD_EMITTED_DIRECT][c] +
                         e->corners[k]->radiosity[side][RAD_INDIRECT][c]);
                }
            }
        }
        p->area += e->area;
    }
    s.totals.areaAll += p->area;
    if (p->lit[side]) {
        s.totals.area += p->area;
    }
    if (!shoots || !(p->area > 0)) {
        return;
    }
    float unshot = 0;
    for (int c = 0; c < 3; ++c) {
        unshot += p->gathered[side][c] - p->shot[side][c];
    }
    s.totals.unshot += unshot;
    if (unshot > s.totals.largest) {
        s.totals.largest = unshot;
        s.totals.candidate = p;
        s.totals.candidateSide = side;
    }
}

template <class Fn>
void vertices(GeomObject* world, Fn fn) {
    forEachMeshVertex(world, fn, true);
}

void gatherAll(Solver& s, GeomObject* world) {
    s.totals = StepTotals{};
    forEachPatch(
        world, [&](Gprim* g, RadiosityPatch* p, int side) { gatherPatchEnergy(s, g, p, side); },
        true);
}

void illuminateAndRefine(Solver& s, GeomObject* world) {
    vertices(world, [&](Gprim* g, MeshVertex* m, int side) { illuminateMeshVertex(s, g, m, side); });
    forEachElement(
        world, [&](Gprim* g, RadiosityElement* e, int side) { refineElement(s, g, e, side); },
        true);
}

}  // namespace

bool radiosityInProgress() {
    return inProgress;
}

void refineElement(Gprim* g, RadiosityElement* e, int side) {
    // New vertices take their direct light as the solve's do, through its grids.
    const ViewIndependentSolve independent(traceContext().worldList ? traceContext().worldList : g);
    Solver s;
    refineElement(s, g, e, side);
}

RadiosityResults& radiosityResults() {
    return results;
}

void solveRadiosity(GeomObject* world, const RadiositySettings& settings) {
    Solver s;
    const ViewIndependentSolve independent(world);
    // In progress until it returns or throws.
    const std::unique_ptr<bool, void (*)(bool*)> running(&inProgress, [](bool* b) { *b = false; });
    s.settings = settings;
    s.settings.minPatchSamples = std::max(settings.minPatchSamples, 0);
    const int n = s.settings.minPatchSamples;
    const bool verbose = settings.verbosity > 0;
    inProgress = true;
    vertices(world, [](Gprim* g, MeshVertex* m, int side) { initMeshVertex(g, m, side); });
    forEachPatch(
        world,
        [](Gprim*, RadiosityPatch* p, int side) {
            p->lit[side] = 0;
            p->standOff = -1;
        },
        true);

    const int32_t strata = std::max(16, n * n);
    renderState().timeStrata = strata;
    traceContext().timeStrata = strata;

    if (verbose) {
        std::printf("\rDirect illum at vertices...");
        std::fflush(stdout);
    }
    illuminateAndRefine(s, world);

    float energy0 = 0, threshold = 0;
    int32_t count = 0;
    for (int32_t step = 0;; ++step) {
        gatherAll(s, world);
        vertices(world, [](Gprim*, MeshVertex* m, int side) {
            for (int k = 0; k < 3; ++k) {
                m->radiosity[side][RAD_PASS_DIRECT][k] = 0;
                m->radiosity[side][RAD_STEP_INDIRECT][k] = 0;
            }
        });
        if (verbose && ((settings.verbosity & 4) || step % 5 == 0)) {
            if (step == 0) {
                std::printf("\rTotal indirect energy = %g\n", double(s.totals.unshot));
            } else if (energy0 > 0.01f) {
                std::printf("\rProgressive step %d, %4.1lf%% distributed", step,
                            (1 - double(s.totals.unshot) / double(energy0)) * 100);
            }
            std::fflush(stdout);
        }
        if (!s.totals.candidate) {
            break;
        }
        RadiosityPatch* p = s.totals.candidate;
        const int side = s.totals.candidateSide;
        s.shot.on = true;
        s.shot.patch = p;
        s.shot.side = side;
        s.shot.selfFacing = mayLightItself(p->gprim);
        s.shot.standOff = patchStandOff(p);
        outlineShooter(s.shot, s.settings.shutterOpen);
        for (int k = 0; k < 3; ++k) {
            s.shot.power[k] = (p->gathered[side][k] - p->shot[side][k]) / p->area;
        }
        illuminateAndRefine(s, world);
        for (int k = 0; k < 3; ++k) {
            p->shot[side][k] = p->gathered[side][k];
        }
        s.shot.on = false;
        if (step == 0) {
            energy0 = s.totals.unshot;
            threshold = 0.005f * energy0;
        }
        ++count;
        if (count >= settings.steps || s.totals.unshot <= threshold) {
            break;
        }
    }

    gatherAll(s, world);
    // The averages are over the sides that light reached: in a closed room the outside of
    // two-sided walls neither holds energy nor passes it on. With no light at all every side
    // counts (there is nothing to spread, and the reflectivity stays the walls' own).
    const bool anyLit = s.totals.area > 0;
    const float totalArea = anyLit ? s.totals.area : s.totals.areaAll;
    const float leftoverTotal = s.totals.unshot;
    forEachPatch(
        world,
        [&](Gprim* g, RadiosityPatch* p, int side) {
            if (anyLit && !p->lit[side]) {
                return;
            }
            const frontend::GState* gs = attrs(g);
            for (int k = 0; k < 3; ++k) {
                s.reflectivitySum[k] += gs->averageColor[k] * gs->surfaceKd * p->area;
                if (totalArea > 0) {
                    s.meanUnshot[k] += (p->gathered[side][k] - p->shot[side][k]) / totalArea;
                }
            }
        },
        true);
    for (float& r : s.reflectivitySum) {
        r = totalArea > 0 ? r / totalArea : 0;
    }
    if (verbose && energy0 > 0.001f) {
        std::printf("\rRefinement done: %d steps distributed %5.2lf%% of indirect energy\n", count,
                    100 - double(leftoverTotal) * 100 / double(energy0));
        std::fflush(stdout);
    }
    results.stepsTaken = count;
    results.initialEnergy = energy0;
    for (int k = 0; k < 3; ++k) {
        const float rho = std::clamp(s.reflectivitySum[k], 0.0f, MAX_AVERAGE_REFLECTIVITY);
        results.averageReflectivity[k] = s.reflectivitySum[k];
        results.interreflectance[k] = 1 / (1 - rho);
        results.leftover[k] = s.meanUnshot[k];
        results.ambient[k] = results.interreflectance[k] * s.meanUnshot[k];
    }
    // The ambient term goes where the estimate came from: the corners of the lit patch sides.
    vertices(world, [](Gprim*, MeshVertex* m, int side) { m->takesAmbient[side] = 0; });
    forEachElement(
        world,
        [&](Gprim*, RadiosityElement* e, int side) {
            if (!anyLit || (e->patch && e->patch->lit[side])) {
                for (int k = 0; k < e->cornerCount; ++k) {
                    e->corners[k]->takesAmbient[side] = 1;
                }
            }
        },
        true);
    vertices(world, [](Gprim* g, MeshVertex* m, int side) {
        if (!m->takesAmbient[side]) {
            return;
        }
        const frontend::GState* gs = attrs(g);
        for (int k = 0; k < 3; ++k) {
            m->radiosity[side][RAD_INDIRECT][k] +=
                gs->averageColor[k] * gs->surfaceKd * results.ambient[k];
        }
    });
}

bool radiosityLookup(float result[3], ShaderVars* sv) {
    result[0] = result[1] = result[2] = 0;
    GeomObject* o = sv->object;
    if (!o || !geometry::isPrimitiveType(o->type)) {
        return false;
    }
    auto* g = static_cast<Gprim*>(o);
    if (!patchesOf(g)) {
        return false;  // not meshed (sizes that could not be meshed were reported once)
    }
    // The primitive's own parameters, which its surface function (and so the mesh) uses.
    const float u = std::clamp(sv->primU, 0.0f, 1.0f), v = std::clamp(sv->primV, 0.0f, 1.0f);
    ++results.lookups;
    RadiosityPatch* found = nullptr;
    RadiosityPatch* before = nullptr;
    for (RadiosityPatch* p = patchesOf(g); p; before = p, p = p->next) {
        ++results.linksWalked;
        if (u >= p->u0 && u <= p->u1 && v >= p->v0 && v <= p->v1) {
            found = p;
            break;
        }
    }
    if (!found) {
        std::fprintf(stderr, "Couldn't find a patch: u = %g, v = %g\n", double(u), double(v));
        std::fprintf(stderr, "    xy = %g %g\n", double(sv->objectP[0]), double(sv->objectP[1]));
        return false;
    }
    if (before) {
        // Consecutive hits tend to fall on the same patch.
        before->next = found->next;
        found->next = patchesOf(g);
        setPatches(g, found);
    }
    RadiosityElement* element = nullptr;
    RadiosityElement* prior = nullptr;
    for (RadiosityElement* e = found->elements; e; prior = e, e = e->next) {
        ++results.linksWalked;
        if (u >= e->u0 && u <= e->u1 && v >= e->v0 && v <= e->v1) {
            element = e;
            break;
        }
    }
    if (!element) {
        return false;
    }
    if (prior) {
        prior->next = element->next;
        element->next = found->elements;
        found->elements = element;
    }
    const int side = geometry::dot3(sv->N, sv->I) >= 0 ? 1 : 0;
    const float du = element->u1 - element->u0, dv = element->v1 - element->v0;
    const float s = du > 0 ? (u - element->u0) / du : 0;
    const float t = dv > 0 ? (v - element->v0) / dv : 0;
    const frontend::GState* gs = attrs(g);
    for (int k = 0; k < 3; ++k) {
        const float c0 = element->corners[0]->radiosity[side][RAD_INDIRECT][k];
        const float c1 = element->corners[1]->radiosity[side][RAD_INDIRECT][k];
        const float c2 = element->corners[2]->radiosity[side][RAD_INDIRECT][k];
        const float c3 = element->corners[3]->radiosity[side][RAD_INDIRECT][k];
        float value = (1 - s) * (1 - t) * c0 + s * (1 - t) * c1 + (1 - s) * t * c3 + s * t * c2;
        if (gs->flags & frontend::GS_EMISSION_SET) {
            value += gs->emissionColor[k];
        }
        if (gs->averageColor[k] > 0.001f) {
            value /= gs->averageColor[k];
        }
        if (gs->surfaceKa > 0) {
            value /= gs->surfaceKa;
        }
        result[k] = value;
    }
    return true;
}

void printRadiosityStats(FILE* out, int32_t steps) {
    if (steps == 0) {
        return;
    }
    const RadiosityResults& r = results;
    std::fprintf(out, "Radiosity:\n");
    std::fprintf(out, "  Leftover energy = %g %g %g\n", double(r.leftover[0]),
                 double(r.leftover[1]), double(r.leftover[2]));
    std::fprintf(out, "  Average reflectivity = %g %g %g\n", double(r.averageReflectivity[0]),
                 double(r.averageReflectivity[1]), double(r.averageReflectivity[2]));
    std::fprintf(out, "  Overall interreflectance factor = %g %g %g\n",
                 double(r.interreflectance[0]), double(r.interreflectance[1]),
                 double(r.interreflectance[2]));
    std::fprintf(out, "  Estimated ambient radiosity = %g %g %g\n", double(r.ambient[0]),
                 double(r.ambient[1]), double(r.ambient[2]));
    const MeshCounters& c = meshCounters();
    std::fprintf(out, "  Used %ld patches (%dk), %ld elements (%dk), and %ld vertices (%dk).\n",
                 long(c.patches), int(c.patches * 88 / 1024), long(c.elements),
                 int(c.elements * 48 / 1024), long(c.vertices), int(c.vertices * 148 / 1024));
    std::fprintf(out, "  %ld indirect energy lookups, avg links walked %g\n", long(r.lookups),
                 r.lookups ? double(r.linksWalked) / double(r.lookups) : 0.0);
    std::fflush(out);
}

}  // namespace pavo::raytrace
