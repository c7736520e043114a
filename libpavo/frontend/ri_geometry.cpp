// Geometry procedures: each checks its place, validates the counts and indices it passes on,
// and hands the primitive to the current renderer.
#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace pavo::frontend;

namespace {

// Upper bound for every summed count and tag-argument total. Sums are kept in 64 bits, so each
// total can be compared with this 32-bit maximum before it could wrap.
constexpr int64_t MAX_COUNT = std::numeric_limits<int32_t>::max();

// Hands the renderer a parameter count it can walk without a report: a negative count, or a
// positive one with either array null, becomes 0. For example, n = 3 with tokens null gives 0, and
// the primitive goes on with no parameters unless a later position check stops it.
RtInt usableCount(RtInt n, RtToken tokens[], RtPointer values[]) {
    if (n < 0 || (n > 0 && (tokens == nullptr || values == nullptr))) {
        return 0;
    }
    return n;
}

// True when the parameter list names one of the given position tokens.
bool hasPosition(RtInt n, RtToken tokens[], bool acceptPwPz) {
    // Null tokens are skipped. Each remaining token is matched by the name bareToken gives for it,
    // against "P" and, when acceptPwPz is set, also "Pw" and "Pz".
    for (RtInt i = 0; i < n; ++i) {
        if (tokens[i] == nullptr) {
            continue;
        }
        const char* name = bareToken(tokens[i]);
        if (std::strcmp(name, "P") == 0) {
            return true;
        }
        // Only the patch and NURBS procedures pass acceptPwPz as true; polygons, curves, points
        // and subdivision meshes require plain "P".
        if (acceptPwPz && (std::strcmp(name, "Pw") == 0 || std::strcmp(name, "Pz") == 0)) {
            return true;
        }
    }
    return false;
}

// Sums `count` non-negative entries of `counts`, each at least `least`. Reports with the
// procedure's name and returns -1 when an entry or the total is out of range.
int64_t checkedCountSum(const char* proc, const char* what, const RtInt counts[], int64_t count,
                        RtInt least) {
    // A null array is an error only when entries are expected; count 0 with a null array sums to 0
    // and succeeds.
    if (count > 0 && counts == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s: %s missing", proc, what);
        return -1;
    }
    int64_t total = 0;
    for (int64_t i = 0; i < count; ++i) {
        // Every entry must reach `least`, so a negative entry is rejected whenever least is 0 or
        // more, as in every caller here. For example, with least 3, counts {3, 4, 2} are reported
        // as "bad vertex count 2 at 2".
        if (counts[i] < least) {
            reportError(RIE_RANGE, RIE_ERROR, "%s: bad %s %d at %lld", proc, what, counts[i],
                        static_cast<long long>(i));
            return -1;
        }
        total += counts[i];
        // The total is tested after each addition. Each entry is at most the 32-bit maximum, so
        // the 64-bit sum cannot overflow before the test catches it. For example, two entries of
        // 2147483647 reach 4294967294 and are reported.
        if (total > MAX_COUNT) {
            reportError(RIE_LIMIT, RIE_ERROR, "%s: %s total too large", proc, what);
            return -1;
        }
    }
    return total;
}

// Checks `count` vertex indices; none may be negative.
bool indicesValid(const char* proc, const RtInt indices[], int64_t count) {
    // `count` is the vertex total from checkedCountSum, so this reads exactly the entries the
    // polygon counts cover.
    if (count > 0 && indices == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s: vertex indices missing", proc);
        return false;
    }
    for (int64_t i = 0; i < count; ++i) {
        // Each index is checked here only for sign: 0 and any positive value pass.
        if (indices[i] < 0) {
            reportError(RIE_RANGE, RIE_ERROR, "%s: bad vertex index %d at %lld", proc, indices[i],
                        static_cast<long long>(i));
            return false;
        }
    }
    return true;
}

// Reports any value below `least` with the procedure's name. For example, RiPolygon with nverts 2
// reports "RiPolygon: bad vertex count 2".
bool countValid(const char* proc, const char* what, RtInt value, RtInt least) {
    if (value < least) {
        reportError(RIE_RANGE, RIE_ERROR, "%s: bad %s %d", proc, what, value);
        return false;
    }
    return true;
}

// A null wrap counts as non-periodic; any string other than exactly "periodic" does too.
bool isPeriodic(RtToken wrap) {
    return wrap != nullptr && std::strcmp(wrap, "periodic") == 0;
}

}  // namespace

extern "C" {

// ---- quadrics -------------------------------------------------------------------------------

void RiSphereV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
               RtToken tokens[], RtPointer values[]) {
    // The quadrics pass their shape numbers unchanged. Only the parameter list is made usable.
    // When primitiveRenderer yields no renderer, nothing is drawn.
    if (Renderer* r = primitiveRenderer()) {
        r->sphere(radius, zmin, zmax, thetamax, usableCount(n, tokens, values), tokens, values);
    }
}

void RiConeV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
             RtPointer values[]) {
    if (Renderer* r = primitiveRenderer()) {
        r->cone(height, radius, thetamax, usableCount(n, tokens, values), tokens, values);
    }
}

void RiCylinderV(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                 RtToken tokens[], RtPointer values[]) {
    if (Renderer* r = primitiveRenderer()) {
        r->cylinder(radius, zmin, zmax, thetamax, usableCount(n, tokens, values), tokens, values);
    }
}

void RiHyperboloidV(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n, RtToken tokens[],
                    RtPointer values[]) {
    if (Renderer* r = primitiveRenderer()) {
        // The point check sits inside the renderer branch, so missing points are reported only
        // when a renderer accepted the primitive.
        if (point1 == nullptr || point2 == nullptr) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "RiHyperboloid: points missing");
            return;
        }
        r->hyperboloid(point1, point2, thetamax, usableCount(n, tokens, values), tokens, values);
    }
}

void RiParaboloidV(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                   RtToken tokens[], RtPointer values[]) {
    if (Renderer* r = primitiveRenderer()) {
        r->paraboloid(rmax, zmin, zmax, thetamax, usableCount(n, tokens, values), tokens, values);
    }
}

void RiDiskV(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
             RtPointer values[]) {
    if (Renderer* r = primitiveRenderer()) {
        r->disk(height, radius, thetamax, usableCount(n, tokens, values), tokens, values);
    }
}

void RiTorusV(RtFloat majorrad, RtFloat minorrad, RtFloat phimin, RtFloat phimax, RtFloat thetamax,
              RtInt n, RtToken tokens[], RtPointer values[]) {
    if (Renderer* r = primitiveRenderer()) {
        r->torus(majorrad, minorrad, phimin, phimax, thetamax, usableCount(n, tokens, values),
                 tokens, values);
    }
}

// ---- polygons -------------------------------------------------------------------------------

void RiPolygonV(RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    // The count is made usable before hasPosition, which relies on tokens being non-null whenever
    // n is positive.
    n = usableCount(n, tokens, values);
    // Fewer than three vertices would be read as a triangle beyond the caller's arrays.
    if (!countValid("RiPolygon", "vertex count", nverts, 3)) {
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed for polygon.");
        return;
    }
    r->polygon(nverts, n, tokens, values);
}

void RiGeneralPolygonV(RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                       RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    // At least one loop is required, but single loops may be empty. For example, nverts {0, 3}
    // totals 3 and passes, while {1, 1} totals 2 and is reported.
    if (!countValid("RiGeneralPolygon", "loop count", nloops, 1)) {
        return;
    }
    const int64_t total =
        checkedCountSum("RiGeneralPolygon", "loop vertex count", nverts, nloops, 0);
    if (total < 0) {
        return;
    }
    if (total < 3) {
        reportError(RIE_RANGE, RIE_ERROR, "RiGeneralPolygon: bad vertex count %d",
                    static_cast<int>(total));
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed for polygon.");
        return;
    }
    r->generalPolygon(nloops, nverts, n, tokens, values);
}

void RiPointsPolygonsV(RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n, RtToken tokens[],
                       RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    // Zero polygons are allowed: the sum is 0, indicesValid accepts a null index array for count
    // 0, and the call reaches the renderer if "P" is present.
    if (!countValid("RiPointsPolygons", "polygon count", npolys, 0)) {
        return;
    }
    const int64_t total = checkedCountSum("RiPointsPolygons", "vertex count", nverts, npolys, 3);
    if (total < 0 || !indicesValid("RiPointsPolygons", verts, total)) {
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed for points polygon.");
        return;
    }
    r->pointsPolygons(npolys, nverts, verts, n, tokens, values);
}

void RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], RtInt n,
                              RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    const char* proc = "RiPointsGeneralPolygons";
    if (!countValid(proc, "polygon count", npolys, 0)) {
        return;
    }
    // Two levels of counts: nloops gives loops per polygon, and its sum says how many entries
    // nverts has. For example, nloops {2, 1} makes loops 3; nverts {3, 0, 4} then makes total 7.
    const int64_t loops = checkedCountSum(proc, "loop count", nloops, npolys, 1);
    if (loops < 0) {
        return;
    }
    const int64_t total = checkedCountSum(proc, "loop vertex count", nverts, loops, 0);
    if (total < 0) {
        return;
    }
    // Every polygon needs three vertices over its loops.
    int64_t loop = 0;
    // The loop cursor runs through nverts across all polygons in order and ends at `loops`. With
    // nloops {2, 1} and nverts {2, 0, 4}, polygon 0 sums to 2 and is reported even though the
    // total is 6.
    for (RtInt p = 0; p < npolys; ++p) {
        int64_t polygonVertices = 0;
        for (RtInt l = 0; l < nloops[p]; ++l) {
            polygonVertices += nverts[loop++];
        }
        if (polygonVertices < 3) {
            reportError(RIE_RANGE, RIE_ERROR, "%s: bad vertex count %lld in polygon %d", proc,
                        static_cast<long long>(polygonVertices), p);
            return;
        }
    }
    if (!indicesValid(proc, verts, total)) {
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR,
                    "\"P\" parameter needed for points general polygons.");
        return;
    }
    r->pointsGeneralPolygons(npolys, nloops, nverts, verts, n, tokens, values);
}

// ---- patches --------------------------------------------------------------------------------

void RiPatchV(RtToken type, RtInt n, RtToken tokens[], RtPointer values[]) {
    // RiPatch takes worldRenderer rather than primitiveRenderer and makes its own
    // motionCallIgnored check. A parameter list without P, Pw or Pz ends the call with no report.
    Renderer* r = worldRenderer();
    if (r == nullptr) {
        return;
    }
    if (motionCallIgnored()) {
        return;
    }
    n = usableCount(n, tokens, values);
    if (!hasPosition(n, tokens, true)) {
        return;
    }
    // Types are compared exactly. Each known type becomes one patch over the parameter range 0 to
    // 1 in u and in v.
    if (type != nullptr && std::strcmp(type, "bilinear") == 0) {
        r->bilinearPatch(n, tokens, values, 0, 1, 0, 1);
    } else if (type != nullptr && std::strcmp(type, "bicubic") == 0) {
        r->bicubicPatch(n, tokens, values, 0, 1, 0, 1);
    } else {
        reportError(RIE_BADTOKEN, RIE_ERROR, "Unknown patch type: \"%s\"\n",
                    type != nullptr ? type : "");
    }
}

void RiPatchMeshV(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, RtInt n,
                  RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    const bool bicubic = type != nullptr && std::strcmp(type, "bicubic") == 0;
    const bool bilinear = type != nullptr && std::strcmp(type, "bilinear") == 0;
    // Only bilinear and bicubic meshes are checked here; any other type, including null, goes to
    // patchMesh as given.
    if (bicubic || bilinear) {
        // A mesh needs enough vertices for one patch in each direction; the patch corners
        // are found modulo nu and nv, so neither may be 0.
        const RtInt uLeast = isPeriodic(uwrap) ? 1 : (bicubic ? 4 : 2);
        // Minimums by wrap: a bicubic non-periodic direction needs 4 vertices, a bilinear one 2,
        // and a periodic one 1. For example, bicubic with nu 3 non-periodic is reported, and
        // periodic nu 1 passes.
        const RtInt vLeast = isPeriodic(vwrap) ? 1 : (bicubic ? 4 : 2);
        if (!countValid("RiPatchMesh", "nu", nu, uLeast) ||
            !countValid("RiPatchMesh", "nv", nv, vLeast)) {
            return;
        }
        // The product is formed in 64 bits and held below MAX_COUNT / 16, that is 134217727. For
        // example, nu = nv = 12000 gives 144000000 and is reported.
        if (static_cast<int64_t>(nu) * nv > MAX_COUNT / 16) {
            reportError(RIE_LIMIT, RIE_ERROR, "RiPatchMesh: too many vertices");
            return;
        }
        if (!hasPosition(n, tokens, true)) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "P/Pw/Pz parameter needed.");
            return;
        }
    }
    r->patchMesh(type, nu, uwrap, nv, vwrap, n, tokens, values);
}

// True when no knot is smaller than the one before it (and none is NaN).
static bool knotsNonDecreasing(const RtFloat* knots, RtInt count) {
    // std::isfinite rejects infinities as well as NaN. For example, {0, 0, 1, 1} passes, and {0,
    // 1, 0.5} fails at k = 2.
    for (RtInt k = 0; k < count; ++k) {
        if (!std::isfinite(knots[k]) || (k > 0 && knots[k] < knots[k - 1])) {
            return false;
        }
    }
    return true;
}

void RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    // Orders and control-point counts are kept in 16 bits; an order above the point count
    // has no valid knot span.
    constexpr RtInt MAX16 = std::numeric_limits<int16_t>::max();
    // Every order must be 1 to 32767 and no larger than its point count, which is itself at most
    // 32767. For example, nu 3 with uorder 4 is reported with all four numbers in one message.
    if (uorder < 1 || uorder > MAX16 || nu < uorder || nu > MAX16 || vorder < 1 || vorder > MAX16 ||
        nv < vorder || nv > MAX16) {
        reportError(RIE_RANGE, RIE_ERROR, "RiNuPatch: bad orders %d, %d for %d by %d points",
                    uorder, vorder, nu, nv);
        return;
    }
    // Knots are checked only after the orders, so the lengths read below, nu + uorder and nv +
    // vorder, are known to be at most 65534.
    if (uknot == nullptr || vknot == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiNuPatch: knots missing");
        return;
    }
    // The span search and the basis assume knots that never decrease.
    if (!knotsNonDecreasing(uknot, nu + uorder) || !knotsNonDecreasing(vknot, nv + vorder)) {
        reportError(RIE_RANGE, RIE_ERROR, "RiNuPatch: knots must not decrease");
        return;
    }
    // NURBS accept Pw or Pz in place of P.
    if (!hasPosition(n, tokens, true)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "NURBS missing P or Pw data");
        return;
    }
    r->nuPatch(nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax, n, tokens, values);
}

// ---- curves, points, subdivision meshes -----------------------------------------------------

void RiCurvesV(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, RtInt n,
               RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    // Any type other than exactly "cubic", null included, is held to the linear minimum of 2
    // vertices per curve.
    if (!countValid("RiCurves", "curve count", ncurves, 0)) {
        return;
    }
    const bool cubic = type != nullptr && std::strcmp(type, "cubic") == 0;
    const RtInt least = isPeriodic(wrap) ? 1 : (cubic ? 4 : 2);
    // The total is not kept: the call only needs each curve's count to meet the minimum and the
    // sum to stay in range. For example, a non-periodic cubic curve with 3 vertices is reported.
    if (checkedCountSum("RiCurves", "vertex count", nvertices, ncurves, least) < 0) {
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed.");
        return;
    }
    r->curves(type, ncurves, nvertices, wrap, n, tokens, values);
}

// A point count of 0 is allowed and still needs "P".
void RiPointsV(RtInt npoints, RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    if (!countValid("RiPoints", "point count", npoints, 0)) {
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed.");
        return;
    }
    r->points(npoints, n, tokens, values);
}

void RiSubdivisionMeshV(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                        RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                        RtFloat floatargs[], RtInt n, RtToken tokens[], RtPointer values[]) {
    Renderer* r = primitiveRenderer();
    if (r == nullptr) {
        return;
    }
    n = usableCount(n, tokens, values);
    const char* proc = "RiSubdivisionMesh";
    // Both counts may be 0. A mesh with no faces checks no vertex indices.
    if (!countValid(proc, "face count", nfaces, 0) || !countValid(proc, "tag count", ntags, 0)) {
        return;
    }
    const int64_t total = checkedCountSum(proc, "face vertex count", nvertices, nfaces, 3);
    if (total < 0 || !indicesValid(proc, vertices, total)) {
        return;
    }
    // The tag and argument-count arrays are checked for null before the loop below reads nargs.
    if (ntags > 0 && tags == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s: tags missing", proc);
        return;
    }
    if (ntags > 0 && nargs == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s: argument counts missing", proc);
        return;
    }
    int64_t ints = 0;
    int64_t floats = 0;
    // nargs holds two entries per tag: first the integer-argument count, then the float-argument
    // count. For example, ntags 2 with nargs {1, 0, 0, 1} gives ints 1 and floats 1, so both
    // argument arrays are required.
    for (RtInt t = 0; t < ntags; ++t) {
        if (nargs[2 * t] < 0 || nargs[2 * t + 1] < 0) {
            reportError(RIE_RANGE, RIE_ERROR, "%s: bad argument counts %d, %d for tag %d", proc,
                        nargs[2 * t], nargs[2 * t + 1], t);
            return;
        }
        ints += nargs[2 * t];
        floats += nargs[2 * t + 1];
    }
    // The sums are tested after the loop. At most 2147483647 tags each add at most 2147483647,
    // which still fits in 64 bits.
    if (ints > MAX_COUNT || floats > MAX_COUNT) {
        reportError(RIE_LIMIT, RIE_ERROR, "%s: too many tag arguments", proc);
        return;
    }
    // Null argument arrays are accepted when their summed counts are 0.
    if ((ints > 0 && intargs == nullptr) || (floats > 0 && floatargs == nullptr)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s: tag arguments missing", proc);
        return;
    }
    if (!hasPosition(n, tokens, false)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed.");
        return;
    }
    r->subdivisionMesh(scheme, nfaces, nvertices, vertices, ntags, tags, nargs, intargs, floatargs,
                       n, tokens, values);
}

// The parameter list is never inspected, so neither usableCount nor any position check applies.
// Any report comes from primitiveRenderer, and its result is discarded.
void RiGeometryV(RtToken /*type*/, RtInt /*n*/, RtToken /*tokens*/[], RtPointer /*values*/[]) {
    // Checked like any primitive; no kind of Geometry is known, so nothing is made.
    primitiveRenderer();
}

// ---- varargs forms --------------------------------------------------------------------------

#define PAVO_COLLECT(last) \
    va_list args;          \
    va_start(args, last);  \
    VarargList list(args); \
    va_end(args)

// Each varargs form names its last fixed parameter in PAVO_COLLECT to gather the trailing
// token/value pairs into `list`. It then passes the list's count, tokens and values to the
// matching V form, which performs every check.
void RiSphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    PAVO_COLLECT(thetamax);
    RiSphereV(radius, zmin, zmax, thetamax, list.count(), list.tokens(), list.values());
}

void RiCone(RtFloat height, RtFloat radius, RtFloat thetamax, ...) {
    PAVO_COLLECT(thetamax);
    RiConeV(height, radius, thetamax, list.count(), list.tokens(), list.values());
}

void RiCylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    PAVO_COLLECT(thetamax);
    RiCylinderV(radius, zmin, zmax, thetamax, list.count(), list.tokens(), list.values());
}

void RiHyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, ...) {
    PAVO_COLLECT(thetamax);
    RiHyperboloidV(point1, point2, thetamax, list.count(), list.tokens(), list.values());
}

void RiParaboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, ...) {
    PAVO_COLLECT(thetamax);
    RiParaboloidV(rmax, zmin, zmax, thetamax, list.count(), list.tokens(), list.values());
}

void RiDisk(RtFloat height, RtFloat radius, RtFloat thetamax, ...) {
    PAVO_COLLECT(thetamax);
    RiDiskV(height, radius, thetamax, list.count(), list.tokens(), list.values());
}

void RiTorus(RtFloat majorrad, RtFloat minorrad, RtFloat phimin, RtFloat phimax, RtFloat thetamax,
             ...) {
    PAVO_COLLECT(thetamax);
    RiTorusV(majorrad, minorrad, phimin, phimax, thetamax, list.count(), list.tokens(),
             list.values());
}

// nverts is the last fixed parameter, so the parameter list starts right after it.
void RiPolygon(RtInt nverts, ...) {
    PAVO_COLLECT(nverts);
    RiPolygonV(nverts, list.count(), list.tokens(), list.values());
}

// The last fixed parameter here is the nverts array, not the loop count.
void RiGeneralPolygon(RtInt nloops, RtInt nverts[], ...) {
    PAVO_COLLECT(nverts);
    RiGeneralPolygonV(nloops, nverts, list.count(), list.tokens(), list.values());
}

// Collection starts after verts, the index array.
void RiPointsPolygons(RtInt npolys, RtInt nverts[], RtInt verts[], ...) {
    PAVO_COLLECT(verts);
    RiPointsPolygonsV(npolys, nverts, verts, list.count(), list.tokens(), list.values());
}

// As in RiPointsPolygons, collection starts after the index array verts.
void RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], ...) {
    PAVO_COLLECT(verts);
    RiPointsGeneralPolygonsV(npolys, nloops, nverts, verts, list.count(), list.tokens(),
                             list.values());
}

// Only the patch type precedes the parameter list.
void RiPatch(RtToken type, ...) {
    PAVO_COLLECT(type);
    RiPatchV(type, list.count(), list.tokens(), list.values());
}

// vwrap is the last fixed parameter; nu, uwrap and nv precede it.
void RiPatchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, ...) {
    PAVO_COLLECT(vwrap);
    RiPatchMeshV(type, nu, uwrap, nv, vwrap, list.count(), list.tokens(), list.values());
}

// The float vmax is named as the last fixed parameter before the pairs.
void RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
               RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, ...) {
    PAVO_COLLECT(vmax);
    RiNuPatchV(nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax, list.count(),
               list.tokens(), list.values());
}

// The wrap token is the last fixed parameter.
void RiCurves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, ...) {
    PAVO_COLLECT(wrap);
    RiCurvesV(type, ncurves, nvertices, wrap, list.count(), list.tokens(), list.values());
}

void RiPoints(RtInt npoints, ...) {
    PAVO_COLLECT(npoints);
    RiPointsV(npoints, list.count(), list.tokens(), list.values());
}

// floatargs is the last fixed parameter, after the tag arrays.
void RiSubdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                       RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                       RtFloat floatargs[], ...) {
    PAVO_COLLECT(floatargs);
    RiSubdivisionMeshV(scheme, nfaces, nvertices, vertices, ntags, tags, nargs, intargs, floatargs,
                       list.count(), list.tokens(), list.values());
}

// The pairs are collected, although RiGeometryV ignores them.
void RiGeometry(RtToken type, ...) {
    PAVO_COLLECT(type);
    RiGeometryV(type, list.count(), list.tokens(), list.values());
}

}  // extern "C"
