// Geometry requests, one parse routine each: their own arguments, their primitive variables
// and the value counts.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/requests.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

namespace {

bool is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

void badArguments(const char* name) {
    reportError(RIE_MISSINGDATA, RIE_ERROR, "Bad arguments to %s", name);
}

// Counts from a stream must be at least `least`; false after a report otherwise.
bool checkCount(const char* name, const char* what, int64_t value, int64_t least) {
    // Taking int64_t lets RtInt values and size_t counts cast by the caller be compared without
    // wrapping.
    if (value < least) {
        reportError(RIE_RANGE, RIE_ERROR, "%s: %s %lld is below %lld", name, what,
                    static_cast<long long>(value), static_cast<long long>(least));
        return false;
    }
    return true;
}

// The sum of n non-negative counts; -1 after a report when one is negative or the sum does not
// fit a 32-bit count.
int64_t sumCounts(const char* name, const char* what, const RtInt* counts, size_t n,
                  int64_t least = 0) {
    // The sum is 64-bit and checked after each add, so it stops at the first count that carries it
    // past INT_MAX; counts {2^30, 2^30} reach 2^31 and give -1.
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!checkCount(name, what, counts[i], least)) {
            return -1;
        }
        sum += counts[i];
        if (sum > INT_MAX) {
            reportError(RIE_LIMIT, RIE_ERROR, "%s: more than %d values", name, INT_MAX);
            return -1;
        }
    }
    return sum;
}

// Reads the leading integer array of a request into ints and sums it as counts (see
// sumCounts); -1 after a report.
int64_t readCounts(RibReader& r, const char* name, const char* what, size_t* n,
                   GrowArray<RtInt>& ints, int64_t least = 0) {
    // The array fills ints from index 0 and *n receives its length, so callers place later data at
    // offset n.
    if (!r.readIntArray(n, ints, 0)) {
        badArguments(name);
        return -1;
    }
    // Out-of-range integers are refused here, before they are summed as counts.
    if (!r.intsInRange(name)) {
        return -1;
    }
    return sumCounts(name, what, ints.items(), *n, least);
}

// Reads n integers into ints at `at`, none beyond the 32-bit range; false after a report.
bool readIntsChecked(RibReader& r, const char* name, int64_t n, GrowArray<RtInt>& ints, size_t at) {
    // n is narrowed to int; callers pass totals already held to at most INT_MAX by sumCounts or by
    // an explicit bound.
    if (!r.readIntsAt(static_cast<int>(n), ints, at)) {
        badArguments(name);
        return false;
    }
    return r.intsInRange(name);
}

// Reads n vertex indices into ints at `at`. The largest (0 when none); -1 after a report, also
// when an index is negative.
int64_t readIndices(RibReader& r, const char* name, int64_t n, GrowArray<RtInt>& ints, size_t at) {
    if (!readIntsChecked(r, name, n, ints, at)) {
        return -1;
    }
    const RtInt* indices = ints.items() + at;
    // Starting at 0 makes an empty index list report 0, so callers then ask for m + 1 = 1 vertex.
    int64_t m = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (indices[i] < 0) {
            reportError(RIE_RANGE, RIE_ERROR, "%s: vertex index %d is negative", name, indices[i]);
            return -1;
        }
        m = std::max<int64_t>(m, indices[i]);
    }
    return m;
}

bool needPosition(bool hasPosition) {
    if (!hasPosition) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "P/Pw/Pz parameter needed.");
    }
    return hasPosition;
}

// Reads the primitive variables, which must give a position, and checks their value counts
// for these vertex, varying and uniform counts; false after a report.
bool readVertexVariables(RibReader& r, ParameterList& list, int64_t vertices, int64_t varying,
                         int64_t uniform) {
    bool hasPosition;
    // A false result from checkPrimitiveVariables means success here, hence the negation below.
    r.readPrimitiveVariables(list, &hasPosition);
    return needPosition(hasPosition) &&
           !RibReader::checkPrimitiveVariables(list, vertices, varying, uniform);
}

// The data block of a procedural made from RIB.
void freeProceduralData(RtPointer data) {
    // Releases the calloc'd pointer block built in parseProcedural; the strings it points to are
    // not freed here.
    std::free(data);
}

// Saturates a 64-bit count into RtInt, e.g. 3000000000 becomes INT_MAX and -3000000000 becomes
// INT_MIN.
RtInt clampInt(int64_t v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<RtInt>(v);
}

// Every geometry request starts so: counts beyond the 32-bit range are refused, not taken as
// the largest count.
ParseBuffers& startGeometry(RibReader& r) {
    r.forgetIntsBeyondRange();
    return geometryBuffers();
}

// Polygon and Points: primitive variables alone, which must give a position; its values give
// the vertex count. False after a report.
bool readPositionsAlone(RibReader& r, ParameterList& list, int64_t* n) {
    bool hasPosition = false;
    *n = r.readPrimitiveVariables(list, &hasPosition);
    // Vertex and varying counts are both the position count n, and uniform is 1 because the
    // request makes one primitive.
    return needPosition(hasPosition) && !RibReader::checkPrimitiveVariables(list, *n, *n, 1);
}

// Hyperboloid and Torus: n numbers into the geometry floats, then primitive variables counted
// as on a quadric. False when the request is dropped.
bool readNumbersAndCorners(RibReader& r, const char* name, int n, ParameterList& list) {
    // The numbers land at the start of geometryBuffers().floats, which the callers then read as
    // f[0] onward.
    if (!r.readFloatsAt(n, geometryBuffers().floats, 0)) {
        badArguments(name);
        return false;
    }
    bool hasPosition;
    r.readPrimitiveVariables(list, &hasPosition);
    return !RibReader::checkPrimitiveVariables(list, 4, 4, 1);
}

}  // namespace

void parsePolygon(RibReader& r, const RequestEntry&) {
    startGeometry(r);
    ParameterList list;
    int64_t n;
    if (readPositionsAlone(r, list, &n)) {
        // The vertex count is whatever the position values implied; no separate count is read from
        // the stream.
        RiPolygonV(clampInt(n), list.count, list.tokens, list.values);
    }
}

void parsePoints(RibReader& r, const RequestEntry&) {
    startGeometry(r);
    ParameterList list;
    int64_t n;
    if (readPositionsAlone(r, list, &n)) {
        RiPointsV(clampInt(n), list.count, list.tokens, list.values);
    }
}

// The seven numbers are point1 x y z, point2 x y z and then the sweep angle, in RiHyperboloidV's
// order.
void parseHyperboloid(RibReader& r, const RequestEntry& entry) {
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    if (!readNumbersAndCorners(r, entry.name, 7, list)) {
        return;
    }
    RtFloat* f = g.floats.items();
    RtPoint p1 = {f[0], f[1], f[2]};
    RtPoint p2 = {f[3], f[4], f[5]};
    RiHyperboloidV(p1, p2, f[6], list.count, list.tokens, list.values);
}

void parseTorus(RibReader& r, const RequestEntry& entry) {
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    if (!readNumbersAndCorners(r, entry.name, 5, list)) {
        return;
    }
    RtFloat* f = g.floats.items();
    // The five numbers go straight to RiTorusV in stream order.
    RiTorusV(f[0], f[1], f[2], f[3], f[4], list.count, list.tokens, list.values);
}

void parseGeneralPolygon(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    bool hasPosition = false;
    size_t nloops;
    // Every loop needs at least one vertex and at least one loop must exist; the counts stay at
    // the start of g.ints.
    int64_t total = readCounts(r, name, "loop vertex count", &nloops, g.ints, 1);
    if (total < 0 || !checkCount(name, "loop count", static_cast<int64_t>(nloops), 1)) {
        return;
    }
    int64_t n = r.readPrimitiveVariables(list, &hasPosition);
    if (!needPosition(hasPosition)) {
        return;
    }
    // More positions than the loops use are accepted; fewer are refused, e.g. loops {4, 3} need 7,
    // so 6 positions fail.
    if (total > n) {
        reportError(RIE_CONSISTENCY, RIE_ERROR, "%s: loops need %lld vertices, found %lld", name,
                    static_cast<long long>(total), static_cast<long long>(n));
        return;
    }
    if (RibReader::checkPrimitiveVariables(list, n, n, 1)) {
        return;
    }
    RiGeneralPolygonV(clampInt(static_cast<int64_t>(nloops)), g.ints.items(), list.count,
                      list.tokens, list.values);
}

void parsePointsPolygons(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    size_t npolys;
    // Layout of g.ints: the per-polygon vertex counts at [0, npolys), then the vertex indices from
    // npolys.
    int64_t nindices = readCounts(r, name, "polygon vertex count", &npolys, g.ints);
    if (nindices < 0) {
        return;
    }
    int64_t m = readIndices(r, name, nindices, g.ints, npolys);
    // The vertex count is the largest index plus one, e.g. indices {0, 1, 2, 2, 1, 3} give m = 3
    // and 4 vertices; uniform values are one per polygon.
    if (m < 0 || !readVertexVariables(r, list, m + 1, m + 1, static_cast<int64_t>(npolys))) {
        return;
    }
    RiPointsPolygonsV(clampInt(static_cast<int64_t>(npolys)), g.ints.items(),
                      g.ints.items() + npolys, list.count, list.tokens, list.values);
}

void parsePointsGeneralPolygons(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    size_t npolys;
    // Layout of g.ints: loops per polygon at [0, npolys), each loop's vertex count after them,
    // then the indices at vertsAt. Each polygon needs at least one loop.
    int64_t nloops = readCounts(r, name, "loop count", &npolys, g.ints, 1);
    if (nloops < 0) {
        return;
    }
    if (!readIntsChecked(r, name, nloops, g.ints, npolys)) {
        return;
    }
    size_t vertsAt = npolys + static_cast<size_t>(nloops);
    // Loop vertex counts may be zero here, since no least is given; only the total bounds the
    // index read.
    int64_t nindices =
        sumCounts(name, "loop vertex count", g.ints.items() + npolys, static_cast<size_t>(nloops));
    if (nindices < 0) {
        return;
    }
    int64_t m = readIndices(r, name, nindices, g.ints, vertsAt);
    if (m < 0 || !readVertexVariables(r, list, m + 1, m + 1, static_cast<int64_t>(npolys))) {
        return;
    }
    RtInt* ints = g.ints.items();
    RiPointsGeneralPolygonsV(clampInt(static_cast<int64_t>(npolys)), ints, ints + npolys,
                             ints + vertsAt, list.count, list.tokens, list.values);
}

void parsePatch(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    startGeometry(r);
    ParameterList list;
    RtToken type;
    if (!r.readStringArgument(&type)) {
        badArguments(name);
        return;
    }
    // Any type other than bicubic is counted as bilinear: 16 or 4 vertices, with varying values at
    // the 4 corners and 1 uniform value.
    int64_t v = is(type, "bicubic") ? 16 : 4;
    if (!readVertexVariables(r, list, v, 4, 1)) {
        return;
    }
    RiPatchV(type, list.count, list.tokens, list.values);
}

void parsePatchMesh(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    startGeometry(r);
    ParameterList list;
    RtToken type, uwrap, vwrap;
    RtInt nu, nv;
    if (!r.readStringArgument(&type) || !r.readInt(&nu) || !r.readStringArgument(&uwrap) ||
        !r.readInt(&nv) || !r.readStringArgument(&vwrap)) {
        badArguments(name);
        return;
    }
    if (!r.intsInRange(name)) {
        return;
    }
    bool bicubic = is(type, "bicubic");
    bool uPeriodic = is(uwrap, "periodic");
    bool vPeriodic = is(vwrap, "periodic");
    int64_t uPatches, vPatches, uVarying, vVarying;
    if (bicubic) {
        int s, t;
        // The steps come from the current attributes, and they are raised to at least 1 so the
        // divisions below cannot divide by zero.
        ribCurrentBasisSteps(&s, &t);
        s = std::max(s, 1);
        t = std::max(t, 1);
        // A nonperiodic bicubic direction needs 4 vertices for its first patch; a periodic one
        // needs only 1.
        if (!checkCount(name, "nu", nu, uPeriodic ? 1 : 4) ||
            !checkCount(name, "nv", nv, vPeriodic ? 1 : 4)) {
            return;
        }
        // Worked through: nonperiodic nu = 7 with step 3 gives (7 - 4) / 3 + 1 = 2 patches and 3
        // varying values; periodic nu = 6 with step 3 gives 2 patches and 2 varying values.
        uPatches = uPeriodic ? nu / s : (nu - 4) / s + 1;
        vPatches = vPeriodic ? nv / t : (nv - 4) / t + 1;
        uVarying = uPeriodic ? uPatches : uPatches + 1;
        vVarying = vPeriodic ? vPatches : vPatches + 1;
    } else {
        if (!checkCount(name, "nu", nu, uPeriodic ? 1 : 2) ||
            !checkCount(name, "nv", nv, vPeriodic ? 1 : 2)) {
            return;
        }
        // Bilinear counts: nonperiodic nu = 3 gives 2 patches, periodic gives 3; varying is always
        // nu.
        uPatches = uPeriodic ? nu : nu - 1;
        vPatches = vPeriodic ? nv : nv - 1;
        uVarying = nu;
        vVarying = nv;
    }
    // Products are taken in 64 bits so that nu * nv cannot wrap before it is checked.
    if (!readVertexVariables(r, list, int64_t{nu} * nv, uVarying * vVarying, uPatches * vPatches)) {
        return;
    }
    RiPatchMeshV(type, nu, uwrap, nv, vwrap, list.count, list.tokens, list.values);
}

void parseNuPatch(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    // Layout of g.floats: the u knots at [0, uknots), then the v knots from uknots.
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    RtInt nu, uorder, nv, vorder;
    RtFloat umin, umax, vmin, vmax;
    if (!r.readInt(&nu) || !r.readInt(&uorder)) {
        badArguments(name);
        return;
    }
    if (!r.intsInRange(name)) {
        return;
    }
    // Order must be at least 1 and the control point count at least the order.
    if (!checkCount(name, "u order", uorder, 1) || !checkCount(name, "nu", nu, uorder)) {
        return;
    }
    // A direction has nu + order knots, e.g. nu = 4 with order 4 needs 8 knots.
    int64_t uknots = int64_t{nu} + uorder;
    // The INT_MAX / 2 bound makes the int narrowing below exact.
    if (uknots > INT_MAX / 2 || !r.readFloatsAt(static_cast<int>(uknots), g.floats, 0)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Bad knot arguments to %s", name);
        return;
    }
    if (!r.readFloat(&umin) || !r.readFloat(&umax)) {
        return;
    }
    if (!r.readInt(&nv) || !r.readInt(&vorder)) {
        badArguments(name);
        return;
    }
    if (!r.intsInRange(name)) {
        return;
    }
    if (!checkCount(name, "v order", vorder, 1) || !checkCount(name, "nv", nv, vorder)) {
        return;
    }
    int64_t vknots = int64_t{nv} + vorder;
    if (vknots > INT_MAX / 2 ||
        !r.readFloatsAt(static_cast<int>(vknots), g.floats, static_cast<size_t>(uknots))) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Bad knot arguments to %s", name);
        return;
    }
    if (!r.readFloat(&vmin) || !r.readFloat(&vmax)) {
        return;
    }
    const RtFloat* knots = g.floats.items();
    // Each knot vector must be nondecreasing; index uknots is skipped because it starts the v
    // knots and is not compared with the last u knot.
    for (int64_t i = 1; i < uknots + vknots; ++i) {
        if (i != uknots && knots[i] < knots[i - 1]) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "Bad knot arguments to %s", name);
            return;
        }
    }
    int64_t vertices = int64_t{nu} * nv;
    // Pre-sizes parseBuffers().floats for four floats per vertex, but only up to 2^24 vertices.
    if (vertices <= (int64_t{1} << 24)) {
        parseBuffers().floats.reserve(static_cast<size_t>(4 * vertices));
    }
    // With nu = 4 and uorder = 4, u contributes 2 varying values and 1 uniform segment; v is
    // counted the same way and the two are multiplied.
    int64_t varying = (int64_t{nu} - uorder + 2) * (int64_t{nv} - vorder + 2);
    int64_t uniform = (int64_t{nu} - uorder + 1) * (int64_t{nv} - vorder + 1);
    if (!readVertexVariables(r, list, vertices, varying, uniform)) {
        return;
    }
    RtFloat* f = g.floats.items();
    RiNuPatchV(nu, uorder, f, umin, umax, nv, vorder, f + uknots, vmin, vmax, list.count,
               list.tokens, list.values);
}

void parseCurves(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    ParameterList list;
    RtToken type;
    if (!r.readStringArgument(&type)) {
        badArguments(name);
        return;
    }
    bool cubic = is(type, "cubic");
    // Only "cubic" and "linear" are accepted; any other degree drops the request.
    if (!cubic && !is(type, "linear")) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Bad degree for Curves: \"%s\"", type);
        return;
    }
    size_t ncurves;
    if (!r.readIntArray(&ncurves, g.ints, 0)) {
        badArguments(name);
        return;
    }
    if (!r.intsInRange(name)) {
        return;
    }
    // The wrap mode is read as a raw token, so a token that is not a string gets the string report
    // and the wrap-mode report.
    bool isString = r.getToken() == TOKEN_STRING;
    if (!isString) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
    }
    // The token text is interned even when it is not a string, so the report can print it.
    RtToken wrap = ribIntern(r.tokenText().c_str());
    if (!isString || (!is(wrap, "periodic") && !is(wrap, "nonperiodic"))) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Bad wrap mode for Curves: \"%s\"", wrap);
        return;
    }
    bool periodic = is(wrap, "periodic");
    int s, t;
    ribCurrentBasisSteps(&s, &t);
    // Curves step along v only, so only the v step is used, raised to at least 1.
    t = std::max(t, 1);
    int64_t vertices = 0, varying = 0, segments = 0;
    const RtInt* counts = g.ints.items();
    // Minimum vertices per curve: 4 for nonperiodic cubic, 2 for nonperiodic linear, 1 when
    // periodic.
    int64_t least = cubic ? (periodic ? 1 : 4) : (periodic ? 1 : 2);
    for (size_t i = 0; i < ncurves; ++i) {
        int64_t nv = counts[i];
        if (!checkCount(name, "curve vertex count", nv, least)) {
            return;
        }
        int64_t seg, var;
        if (cubic) {
            // A nonperiodic cubic curve of 7 vertices with v step 3 has 2 segments and 3 varying
            // values; a nonperiodic linear curve of 5 vertices has 4 segments and 5 varying
            // values.
            seg = periodic ? nv / t : (nv - 4) / t + 1;
            var = periodic ? seg : seg + 1;
        } else {
            seg = periodic ? nv : nv - 1;
            var = nv;
        }
        vertices += nv;
        varying += var;
        segments += seg;
    }
    // Each count was range-checked as it was read, and the 64-bit total is checked here against
    // INT_MAX.
    if (vertices > INT_MAX) {
        reportError(RIE_LIMIT, RIE_ERROR, "%s: more than %d values", name, INT_MAX);
        return;
    }
    if (!readVertexVariables(r, list, vertices, varying, segments)) {
        return;
    }
    RiCurvesV(type, clampInt(static_cast<int64_t>(ncurves)), g.ints.items(), wrap, list.count,
              list.tokens, list.values);
}

void parseTrimCurve(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    // Integers: curve counts | orders | point counts. Floats: knots | min | max | u | v | w.
    size_t nloops;
    // nloops is the number of loops, and ncurves is the total number of curves across them.
    int64_t ncurves = readCounts(r, name, "curve count", &nloops, g.ints);
    if (ncurves < 0) {
        return;
    }
    size_t ordersAt = nloops;
    if (!readIntsChecked(r, name, ncurves, g.ints, ordersAt)) {
        return;
    }
    size_t nknots;
    if (!r.readFloatArray(&nknots, g.floats, 0)) {
        badArguments(name);
        return;
    }
    // The per-curve min values follow the knots, and the max values follow the mins.
    size_t minAt = nknots;
    size_t maxAt = minAt + static_cast<size_t>(ncurves);
    if (!r.readFloatsAt(static_cast<int>(ncurves), g.floats, minAt) ||
        !r.readFloatsAt(static_cast<int>(ncurves), g.floats, maxAt)) {
        badArguments(name);
        return;
    }
    size_t countsAt = ordersAt + static_cast<size_t>(ncurves);
    if (!readIntsChecked(r, name, ncurves, g.ints, countsAt)) {
        return;
    }
    size_t uAt = maxAt + static_cast<size_t>(ncurves);
    size_t npoints;
    // The INT_MAX / 4 bound keeps the u, v and w reads within int counts.
    if (!r.readFloatArray(&npoints, g.floats, uAt) || npoints > INT_MAX / 4) {
        badArguments(name);
        return;
    }
    size_t vAt = uAt + npoints;
    size_t wAt = vAt + npoints;
    if (!r.readFloatsAt(static_cast<int>(npoints), g.floats, vAt) ||
        !r.readFloatsAt(static_cast<int>(npoints), g.floats, wAt)) {
        badArguments(name);
        return;
    }
    // Every curve needs its order plus its point count in knots, and the points must be there.
    const RtInt* ints = g.ints.items();
    int64_t knotsNeeded = 0, pointsNeeded = 0;
    // One curve of order 3 with 4 points needs 7 knots and 4 points; the totals must equal the
    // array lengths exactly.
    for (int64_t i = 0; i < ncurves; ++i) {
        RtInt order = ints[ordersAt + static_cast<size_t>(i)];
        RtInt n = ints[countsAt + static_cast<size_t>(i)];
        if (!checkCount(name, "order", order, 1) || !checkCount(name, "point count", n, order)) {
            return;
        }
        knotsNeeded += int64_t{order} + n;
        pointsNeeded += n;
    }
    if (knotsNeeded != static_cast<int64_t>(nknots) ||
        pointsNeeded != static_cast<int64_t>(npoints)) {
        reportError(RIE_CONSISTENCY, RIE_ERROR,
                    "%s: %lld knots and %lld points needed, found %lld and %lld", name,
                    static_cast<long long>(knotsNeeded), static_cast<long long>(pointsNeeded),
                    static_cast<long long>(nknots), static_cast<long long>(npoints));
        return;
    }
    RtInt* i = g.ints.items();
    RtFloat* f = g.floats.items();
    RiTrimCurve(clampInt(static_cast<int64_t>(nloops)), i, i + ordersAt, f, f + minAt, f + maxAt,
                i + countsAt, f + uAt, f + vAt, f + wAt);
}

void parseProcedural(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    RtToken method;
    if (!r.readStringArgument(&method)) {
        badArguments(name);
        return;
    }
    RtProcSubdivFunc subdivide;
    size_t needed;
    // The method picks the subdivide routine and the fewest strings it needs.
    if (is(method, "DelayedReadArchive")) {
        subdivide = RiProcDelayedReadArchive;
        needed = 1;
    } else if (is(method, "RunProgram")) {
        subdivide = RiProcRunProgram;
        needed = 2;
    } else if (is(method, "DynamicLoad")) {
        subdivide = RiProcDynamicLoad;
        needed = 2;
    } else {
        reportError(RIE_BADTOKEN, RIE_ERROR, "Unknown/Unsupported Procedural method: \"%s\"",
                    method);
        return;
    }
    size_t n;
    if (!r.readStringArray(&n, g.strings, 0)) {
        badArguments(name);
        return;
    }
    // More strings than needed are kept and passed on as well.
    if (n < needed) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing data for Procedural");
        return;
    }
    RtBound bound;
    if (!r.readFloats(6, bound)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing bound for Procedural");
        return;
    }
    // The data block belongs to the procedural from here on.
    RtString* data = static_cast<RtString*>(std::calloc(n + 1, sizeof(RtString)));
    // calloc leaves the extra slot after the n entries as a null pointer.
    if (data == nullptr) {
        reportError(RIE_NOMEM, RIE_SEVERE, "out of core memory");
        return;
    }
    for (size_t k = 0; k < n; ++k) {
        // Only the string pointers are copied into the block, not their text.
        data[k] = g.strings[k];
    }
    RiProcedural(data, bound, subdivide, freeProceduralData);
}

void parseSubdivisionMesh(RibReader& r, const RequestEntry& entry) {
    const char* name = entry.name;
    ParseBuffers& g = startGeometry(r);
    RtToken scheme;
    if (!r.readStringArgument(&scheme)) {
        badArguments(name);
        return;
    }
    size_t nfaces;
    int64_t nindices = readCounts(r, name, "face vertex count", &nfaces, g.ints);
    if (nindices < 0) {
        return;
    }
    // Layout of g.ints: face vertex counts, indices at indicesAt, then tag argument count pairs at
    // nargsAt, then the integer tag arguments at intArgsAt. Float tag arguments start at 0 in
    // g.floats.
    size_t indicesAt = nfaces;
    int64_t m = readIndices(r, name, nindices, g.ints, indicesAt);
    if (m < 0) {
        return;
    }
    ParameterList list;
    bool hasPosition;
    // When this finds no primitive variables, the stream is read as tags followed by the
    // variables.
    r.readPrimitiveVariables(list, &hasPosition);
    size_t ntags = 0;
    size_t nargsAt = indicesAt + static_cast<size_t>(nindices);
    size_t intArgsAt = nargsAt;
    int64_t nints = 0, nfloats = 0;
    if (list.count == 0) {
        // The INT_MAX / 4 bound keeps 2 * ntags within an int count.
        if (!r.readStringArray(&ntags, g.strings, 0) || ntags > INT_MAX / 4) {
            badArguments(name);
            return;
        }
        if (!readIntsChecked(r, name, static_cast<int64_t>(2 * ntags), g.ints, nargsAt)) {
            return;
        }
        intArgsAt = nargsAt + 2 * ntags;
        for (size_t k = 0; k < ntags; ++k) {
            RtString tag = g.strings[k];
            RtInt ni = g.ints[nargsAt + 2 * k];
            RtInt nf = g.ints[nargsAt + 2 * k + 1];
            if (!checkCount(name, "tag argument count", ni, 0) ||
                !checkCount(name, "tag argument count", nf, 0)) {
                return;
            }
            // Only hole, dart, corner and crease take integer arguments, and only corner and
            // crease take float arguments; counts given for other tags are checked but not read.
            // For example, a crease with 2 and 1 adds 2 ints and 1 float.
            if (is(tag, "hole") || is(tag, "dart") || is(tag, "corner") || is(tag, "crease")) {
                nints += ni;
            }
            if (is(tag, "corner") || is(tag, "crease")) {
                nfloats += nf;
            }
        }
        // The halved bounds make the int narrowing in the reads below exact.
        if (nints > INT_MAX / 2 || nfloats > INT_MAX / 2) {
            badArguments(name);
            return;
        }
        if (!r.readIntsAt(static_cast<int>(nints), g.ints, intArgsAt) ||
            !r.readFloatsAt(static_cast<int>(nfloats), g.floats, 0)) {
            badArguments(name);
            return;
        }
        if (!r.intsInRange(name)) {
            return;
        }
        r.readPrimitiveVariables(list, &hasPosition);
    }
    if (!needPosition(hasPosition) ||
        RibReader::checkPrimitiveVariables(list, m + 1, m + 1, static_cast<int64_t>(nfaces))) {
        return;
    }
    g.floats.reserve(0);
    g.strings.reserve(0);
    RtInt* ints = g.ints.items();
    // ntags stays 0 when the variables came straight after the indices, so no tag arrays are
    // passed.
    RiSubdivisionMeshV(scheme, clampInt(static_cast<int64_t>(nfaces)), ints, ints + indicesAt,
                       clampInt(static_cast<int64_t>(ntags)), g.strings.items(), ints + nargsAt,
                       ints + intArgsAt, g.floats.items(), list.count, list.tokens, list.values);
}

}  // namespace pavo::frontend
