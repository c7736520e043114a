/*
 * Turns geometry requests into primitive objects linked onto the renderer's current list, and
 * keeps the object stack for solid blocks and object definitions. Quadrics, single polygons and
 * patches are built directly. Multi-piece requests (polygon fans, PointsPolygons,
 * PointsGeneralPolygons, PatchMesh) are checked, split by buildPiece into per-piece parameter
 * lists, and passed back through the renderer's polygon and patch requests. Each block begin saves
 * the current list and starts an empty one, and the matching end restores it, wrapping the block's
 * primitives in a CsgNode or an Aggregate; begins that overflow are recorded so their ends pop
 * nothing. The world calls copy options into the raster view and dice settings, and move or free
 * the lists.
 */
#include "geometry/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend/errors.h"
#include "frontend/primvars.h"
#include "frontend/string_table.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/csg.h"
#include "geometry/dice.h"
#include "geometry/nurbs.h"
#include "geometry/object.h"
#include "geometry/polygon.h"
#include "geometry/procedural.h"
#include "geometry/quadrics.h"
#include "geometry/torus.h"
#include "geometry/triangle.h"
#include "geometry/trim.h"

namespace pavo::geometry {

using frontend::reportError;

namespace {

// The static_assert keeps this limit within frontend::STACK_DEPTH. pushBlock refuses any push at
// this depth, so st.heads and st.kinds are written only at indices 0 to 127.
constexpr int32_t OBJECT_STACK_DEPTH = 128;
static_assert(OBJECT_STACK_DEPTH <= frontend::STACK_DEPTH);

// Blocks whose begin found the object stack full: their ends must not pop anything.
std::vector<int32_t> overflowedBlocks;
// Object definitions made so far; their handles stay valid until the renderer ends. The list
// is never destroyed: a severe report ends the program with the renderer alive, and what the
// renderer still holds must not be cut loose by the exit handlers.
std::vector<Aggregate*>& definitions = *new std::vector<Aggregate*>();
// Definitions whose instances have been reported for dropping procedurals.
std::vector<const Aggregate*> droppingReported;

// True when a definition list holds a procedural, at its top or inside a solid.
bool holdsProcedural(const GeomObject* list) {
    // Walks the sibling chain and searches solid nodes recursively, so a procedural inside a union
    // inside an intersection is found.
    for (const GeomObject* o = list; o; o = o->next) {
        if (o->type == OBJ_PROCEDURAL) {
            return true;
        }
        if (o->type >= OBJ_CSG_PRIMITIVE && o->type <= OBJ_CSG_DIFFERENCE &&
            holdsProcedural(static_cast<const CsgNode*>(o)->children)) {
            return true;
        }
    }
    return false;
}

bool insideSolid() {
    // False when no renderer is current, as well as outside any solid block.
    return frontend::currentRenderer != nullptr && frontend::currentRenderer->solidDepth > 0;
}

void ensureHooks() {
    GeometryHooks& h = geometryHooks();
    // Installs the hook only when nothing else has, so a hook set elsewhere is kept. It is called
    // before primitives are registered, so the hook is present from the first one.
    if (!h.insideSolidBlock) {
        h.insideSolidBlock = insideSolid;
    }
}

// Links a new primitive into the current list (append keeps request order inside solids).
void link(Renderer& r, Gprim* prim, bool append) {
    ensureHooks();
    // When set, the registration hook sees each primitive before it joins the list.
    if (geometryHooks().primitiveRegistered) {
        geometryHooks().primitiveRegistered(prim);
    }
    if (append) {
        prim->appendTo(r.currentList, 1);
    } else {
        prim->prependTo(r.currentList, 1);
    }
}

bool isPosition(const frontend::TokenDeclaration* decl, bool anyPosition = false) {
    // The tokens are interned once and compared as pointers, so a declaration matches only through
    // its interned token. Pw and Pz count as positions only when anyPosition is set, as it is for
    // patches.
    static const char* const p = frontend::internString("P");
    static const char* const pw = frontend::internString("Pw");
    static const char* const pz = frontend::internString("Pz");
    return decl->token == p || (anyPosition && (decl->token == pw || decl->token == pz));
}

// One declared parameter of a request, with the size of one of its items in memory.
struct Param {
    RtToken token;
    RtPointer value;
    const frontend::TokenDeclaration* decl;
    size_t itemBytes;  // strings are pointers in memory
};

// Checks the tokens of a request into `out`: undeclared ones and ones without values are
// reported and dropped. False after `missingP` is reported when there is no "P" among them.
bool checkParams(RtInt n, RtToken tokens[], RtPointer values[], const char* missingP,
                 std::vector<Param>& out, bool anyPosition = false) {
    bool hasP = false;
    for (RtInt i = 0; i < n; ++i) {
        // A null token still gets a report, printed as an empty name.
        const char* token = tokens && tokens[i] ? tokens[i] : "";
        frontend::TokenDeclaration* decl =
            tokens && tokens[i] ? frontend::tokenDictionary().lookup(tokens[i]) : nullptr;
        if (!decl) {
            reportError(RIE_BADTOKEN, RIE_ERROR, "Unrecognized parameter: \"%s\"", token);
            continue;
        }
        // A declared token with no values array, or with a null entry in it, is dropped rather
        // than read.
        if (!values || !values[i]) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "Parameter %s has no values", decl->token);
            continue;
        }
        // Strings are stored as pointers, so a string declared with array length 2 takes 2 *
        // sizeof(RtToken) bytes, 16 on a 64-bit build. Other types take their declared byte size;
        // a negative size reads as 0, and such values are passed along without gathering.
        size_t item = decl->type == frontend::VT_STRING
                          ? size_t(std::max<int16_t>(decl->arrayLength, 1)) * sizeof(RtToken)
                          : size_t(std::max(decl->byteSize(), 0));
        if (isPosition(decl, anyPosition)) {
            hasP = true;
        }
        // Parameters are appended, so out keeps request order. Even when false is returned, out
        // holds the accepted parameters.
        out.push_back({tokens[i], values[i], decl, item});
    }
    if (!hasP) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s", missingP);
    }
    return hasP;
}

// The parameter list of one piece of a request, with storage for gathered values.
struct PieceParams {
    std::vector<RtToken> tokens;
    std::vector<RtPointer> values;
    // Owns the gathered buffers. Entries of values point either into these buffers or into the
    // caller's arrays, so a piece is valid only while both exist and only until the next
    // buildPiece.
    std::vector<std::unique_ptr<uint8_t[]>> storage;

    RtInt count() const { return RtInt(tokens.size()); }
};

// Builds a piece: varying and vertex values gathered at `indices` (vertex values at
// `vertexIndices` when given); uniform values at `uniformIndex` (or passed unchanged when it is
// negative); constant values unchanged.
void buildPiece(const std::vector<Param>& params, const int32_t* indices, size_t count,
                int64_t uniformIndex, PieceParams& piece, const int32_t* vertexIndices = nullptr,
                size_t vertexCount = 0) {
    // Reusing a piece frees the previous piece's buffers, so each piece must be consumed before
    // the next is built, as every caller here does.
    piece.tokens.clear();
    piece.values.clear();
    piece.storage.clear();
    for (const Param& p : params) {
        const auto* src = static_cast<const uint8_t*>(p.value);
        int sc = p.decl->storageClass;
        // Only varying and vertex values differ per piece, so only they are copied. Items of size
        // 0 fall through and are passed unchanged.
        if ((sc == frontend::SC_VARYING || sc == frontend::SC_VERTEX) && p.itemBytes > 0) {
            // When vertexIndices is given, vertex-class values are gathered by it and varying ones
            // by indices. A bicubic PatchMesh piece, for example, takes 16 control points but 4
            // varying corners.
            const bool ownVertex = sc == frontend::SC_VERTEX && vertexIndices;
            const int32_t* at = ownVertex ? vertexIndices : indices;
            const size_t n = ownVertex ? vertexCount : count;
            // At least one item is allocated, so a zero count still yields a non-null pointer.
            std::unique_ptr<uint8_t[]> buf(new uint8_t[p.itemBytes * std::max<size_t>(n, 1)]);
            for (size_t k = 0; k < n; ++k) {
                // Item at[k] goes to slot k. With indices {0, 3, 4, 5} and a 12-byte float[3] "P",
                // slot 1 receives bytes 36 to 47 of the source.
                std::memcpy(buf.get() + k * p.itemBytes, src + size_t(at[k]) * p.itemBytes,
                            p.itemBytes);
            }
            piece.values.push_back(buf.get());
            piece.storage.push_back(std::move(buf));
        } else if (sc == frontend::SC_UNIFORM && uniformIndex >= 0) {
            // The piece's uniform value is the uniformIndex-th item of the request, pointed at
            // without a copy.
            piece.values.push_back(const_cast<uint8_t*>(src + size_t(uniformIndex) * p.itemBytes));
        } else {
            // Constant values, uniforms when uniformIndex is negative, and unsized items go
            // through as given.
            piece.values.push_back(p.value);
        }
        piece.tokens.push_back(p.token);
    }
}

// Makes one triangle or quadrilateral from a piece's list.
void makePlanarPiece(Renderer& r, int32_t count, PieceParams& piece) {
    frontend::VVDataList list;
    // Parses one piece as count vertex values, count varying values and one uniform value.
    if (frontend::parseVertexVariables(list, count, count, 1, frontend::POSITION_P, piece.count(),
                                       piece.tokens.data(), piece.values.data()) != 0) {
        return;  // reported
    }
    std::unique_ptr<float[]> p = takeFloats(list, "P", 3 * int64_t(count));
    if (!p) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed for polygon.");
        return;
    }
    // Three points make a Triangle, or nothing when they are degenerate. Any other count makes a
    // Polygon.
    if (count == 3) {
        if (Triangle::degenerate(p.get())) {
            reportError(RIE_RANGE, RIE_WARNING, "Degenerate triangle primitive");
            return;
        }
        link(r, new Triangle(p.get(), &list, r.currentGState(), r.currentTransformation()), false);
        return;
    }
    link(r, new Polygon(count, std::move(p), &list, r.currentGState(), r.currentTransformation()),
         false);
}

// A quadric from checked parameters and the request's list ("P" refused).
template <class Q, class... Args>
void addQuadric(Renderer& r, bool append, const char* invalid, RtInt n, RtToken tokens[],
                RtPointer values[], Args... args) {
    // invalidParameters returns a message when the arguments are out of range and null otherwise.
    // A message means a warning and no primitive.
    if (invalid) {
        reportError(RIE_RANGE, RIE_WARNING, "%s: nothing made", invalid);
        return;
    }
    frontend::VVDataList list;
    // Parses four vertex and varying values and one uniform, with no position parameter accepted.
    // The parsed variables then move into the new quadric.
    frontend::parseVertexVariables(list, 4, 4, 1, frontend::POSITION_NONE, n, tokens, values);
    auto* q = new Q(args..., r.currentGState(), r.currentTransformation());
    moveVariables(list, q->variables);
    link(r, q, append);
}

bool validCounts(RtInt npolys, const RtInt* counts, const char* what) {
    if (npolys < 0 || (npolys > 0 && !counts)) {
        reportError(RIE_RANGE, RIE_ERROR, "%s: bad polygon count", what);
        return false;
    }
    return true;
}

// The sum of `count` sizes; -1 after `message` is reported when one is below `least`.
int64_t sumSizes(const RtInt* sizes, int64_t count, RtInt least, const char* message) {
    int64_t total = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (sizes[i] < least) {
            reportError(RIE_MISSINGDATA, RIE_ERROR, "%s", message);
            return -1;
        }
        total += sizes[i];
    }
    return total;
}

// The vertex indices of a mesh request: there when any are needed, and none negative; refuse
// the whole mesh rather than read outside the arrays.
bool validIndices(const RtInt* verts, int64_t count, const char* what) {
    if (count > 0 && !verts) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "%s without vertex indices", what);
        return false;
    }
    for (int64_t k = 0; k < count; ++k) {
        if (verts[k] < 0) {
            reportError(RIE_RANGE, RIE_ERROR, "%s vertex index %d out of range", what, verts[k]);
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Quadrics

void addCone(Renderer& r, RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
             RtToken tokens[], RtPointer values[]) {
    // The second argument of addQuadric picks append or prepend. Cones, cylinders, disks,
    // hyperboloids and paraboloids are prepended; spheres and tori are appended.
    addQuadric<Cone>(r, false, Cone::invalidParameters(height, radius, thetamax), n, tokens, values,
                     height, radius, thetamax);
}

void addCylinder(Renderer& r, RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                 RtToken tokens[], RtPointer values[]) {
    addQuadric<Cylinder>(r, false, Cylinder::invalidParameters(radius, zmin, zmax, thetamax), n,
                         tokens, values, radius, zmin, zmax, thetamax);
}

void addDisk(Renderer& r, RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
             RtToken tokens[], RtPointer values[]) {
    // A disk is checked and built with inner radius 0; the height goes only to the constructor.
    addQuadric<Disk>(r, false, Disk::invalidParameters(radius, 0, thetamax), n, tokens, values,
                     height, radius, thetamax, 0.0f);
}

void addHyperboloid(Renderer& r, RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n,
                    RtToken tokens[], RtPointer values[]) {
    if (point1[2] == point2[2]) {
        // Both points at one height sweep an annulus.
        float r1 = std::sqrt(point1[0] * point1[0] + point1[1] * point1[1]);
        float r2 = std::sqrt(point2[0] * point2[0] + point2[1] * point2[1]);
        // Example: points (1, 0, 2) and (0, 3, 2) give radii 1 and 3, so a disk at height 2 with
        // outer radius 3 and inner radius 1, whichever point comes first.
        float outer = std::max(r1, r2), inner = std::min(r1, r2);
        addQuadric<Disk>(r, false, Disk::invalidParameters(outer, inner, thetamax), n, tokens,
                         values, point1[2], outer, thetamax, inner);
        return;
    }
    const float* p1 = point1;
    const float* p2 = point2;
    addQuadric<Hyperboloid>(r, false, Hyperboloid::invalidParameters(p1, p2, thetamax), n, tokens,
                            values, p1, p2, thetamax);
}

void addParaboloid(Renderer& r, RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                   RtToken tokens[], RtPointer values[]) {
    addQuadric<Paraboloid>(r, false, Paraboloid::invalidParameters(rmax, zmin, zmax, thetamax), n,
                           tokens, values, rmax, zmin, zmax, thetamax);
}

void addSphere(Renderer& r, RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
               RtToken tokens[], RtPointer values[]) {
    addQuadric<Sphere>(r, true, Sphere::invalidParameters(radius, zmin, zmax, thetamax), n, tokens,
                       values, radius, zmin, zmax, thetamax);
}

// ---------------------------------------------------------------------------------------------
// Polygons

void addPolygon(Renderer& r, RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]) {
    if (nverts < 3) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "polygon needs 3 vertices");
        return;
    }
    std::vector<Param> params;
    if (!checkParams(n, tokens, values, "\"P\" parameter needed for polygon.", params)) {
        return;
    }
    // Fan of quadrilaterals (0,1,2,3), (0,3,4,5), ... sharing vertex 0, and for an odd count a
    // last triangle (0, n-2, n-1).
    PieceParams piece;
    int32_t next = 1;  // first vertex after 0 not yet used up
    // Each quad uses vertex 0 and three new vertices, and its last vertex starts the next quad.
    // The loop stops once at most three vertices after 0 remain. For 8 vertices this gives
    // (0,1,2,3) and (0,3,4,5), then the quad (0,5,6,7).
    while (nverts - next > 3) {
        const int32_t idx[4] = {0, next, next + 1, next + 2};
        // -1 passes uniform values unchanged, since all pieces share them. Each piece is made
        // before the next buildPiece reuses the storage.
        buildPiece(params, idx, 4, -1, piece);
        makePlanarPiece(r, 4, piece);
        next += 2;
    }
    std::vector<int32_t> last = {0};
    // The remainder is 0 plus the last two or three vertices, and makes a triangle or a
    // quadrilateral.
    for (int32_t k = next; k < nverts; ++k) last.push_back(k);
    buildPiece(params, last.data(), last.size(), -1, piece);
    makePlanarPiece(r, int32_t(last.size()), piece);
}

void addGeneralPolygon(Renderer& r, RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                       RtPointer values[]) {
    if (nloops < 1 || !nverts) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "general polygon needs a loop");
        return;
    }
    // Sums the loop sizes. The whole polygon, holes included, becomes one GeneralPolygon.
    int64_t total = generalPolygonVertexCount(nverts, nloops);
    if (total < 3) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "polygon needs 3 vertices");
        return;
    }
    std::vector<Param> params;
    if (!checkParams(n, tokens, values, "\"P\" parameter needed for polygon.", params)) {
        return;
    }
    frontend::VVDataList list;
    if (frontend::parseVertexVariables(list, RtInt(total), RtInt(total), 1, frontend::POSITION_P, n,
                                       tokens, values) != 0) {
        return;
    }
    std::unique_ptr<float[]> p = takeFloats(list, "P", 3 * total);
    if (!p) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "\"P\" parameter needed for polygon.");
        return;
    }
    // The loop sizes are copied, so the caller's array is not kept.
    std::vector<int32_t> loops(nverts, nverts + nloops);
    link(r,
         new GeneralPolygon(std::move(loops), std::move(p), &list, r.currentGState(),
                            r.currentTransformation()),
         false);
}

void addPointsPolygons(Renderer& r, RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n,
                       RtToken tokens[], RtPointer values[]) {
    if (!validCounts(npolys, nverts, "PointsPolygons"))
        return;
    // Each polygon needs at least 3 indices; indexCount is the length of verts.
    int64_t indexCount = sumSizes(nverts, npolys, 3, "polygon needs 3 vertices");
    if (indexCount < 0 || !validIndices(verts, indexCount, "PointsPolygons")) {
        return;
    }
    std::vector<Param> params;
    if (!checkParams(n, tokens, values, "\"P\" parameter needed for points polygon.", params)) {
        return;
    }
    PieceParams piece;
    const int32_t* at = verts;
    for (RtInt i = 0; i < npolys; ++i) {
        // Polygon i gathers its varying and vertex values at its own slice of verts and takes
        // uniform item i. r.polygon then checks and splits it like a direct request.
        buildPiece(params, at, size_t(nverts[i]), i, piece);
        r.polygon(nverts[i], piece.count(), piece.tokens.data(), piece.values.data());
        at += nverts[i];
    }
}

void addPointsGeneralPolygons(Renderer& r, RtInt npolys, RtInt nloops[], RtInt nverts[],
                              RtInt verts[], RtInt n, RtToken tokens[], RtPointer values[]) {
    if (!validCounts(npolys, nloops, "PointsGeneralPolygons"))
        return;
    // Each polygon needs at least one loop. loopTotal is the length of nverts, and the sum of
    // those sizes is the length of verts.
    int64_t loopTotal = sumSizes(nloops, npolys, 1, "general polygon needs a loop");
    if (loopTotal < 0) {
        return;
    }
    if (loopTotal > 0 && !nverts) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "PointsGeneralPolygons without loop sizes");
        return;
    }
    int64_t indexCount = sumSizes(nverts, loopTotal, 3, "polygon needs 3 vertices");
    if (indexCount < 0 || !validIndices(verts, indexCount, "PointsGeneralPolygons")) {
        return;
    }
    std::vector<Param> params;
    if (!checkParams(n, tokens, values, "\"P\" parameter needed for points general polygons.",
                     params)) {
        return;
    }
    PieceParams piece;
    const int32_t* at = verts;
    RtInt* loopSizes = nverts;
    for (RtInt i = 0; i < npolys; ++i) {
        int64_t count = 0;
        // The vertex count of polygon i is the sum of its own loop sizes, which start at
        // loopSizes.
        for (RtInt l = 0; l < nloops[i]; ++l) count += loopSizes[l];
        buildPiece(params, at, size_t(count), i, piece);
        r.generalPolygon(nloops[i], loopSizes, piece.count(), piece.tokens.data(),
                         piece.values.data());
        at += count;
        // Steps past this polygon's loop sizes to the next polygon's.
        loopSizes += nloops[i];
    }
}

// ---------------------------------------------------------------------------------------------
// Torus and patches

void addTorus(Renderer& r, RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin, RtFloat phimax,
              RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer values[]) {
    addQuadric<Torus>(r, true,
                      Torus::invalidParameters(majorRadius, minorRadius, phimin, phimax, thetamax),
                      n, tokens, values, majorRadius, minorRadius, phimin, phimax, thetamax);
}

namespace {

// The control points of a patch from "P", "Pw" or "Pz" (taken out of the list): 3 floats a
// point, or 4 when `homogeneous` receives true. "Pz" heights become points through pzPoint.
template <class PzPoint>
std::unique_ptr<float[]> takePatchPoints(frontend::VVDataList& list, int count, bool keepW,
                                         bool* homogeneous, PzPoint pzPoint) {
    *homogeneous = false;
    // The first present of P, Pw and Pz wins, in that order.
    if (auto p = takeFloats(list, "P", 3 * int64_t(count))) {
        return p;
    }
    if (auto pw = takeFloats(list, "Pw", 4 * int64_t(count))) {
        // Pw is kept as 4 floats when keepW asks for it. Otherwise it is projected, so (2, 4, 6,
        // 2) becomes (1, 2, 3).
        if (keepW) {
            *homogeneous = true;
            return pw;
        }
        std::unique_ptr<float[]> p(new float[3 * size_t(count)]);
        for (int k = 0; k < count; ++k) {
            for (int a = 0; a < 3; ++a) p[3 * k + a] = pw[4 * k + a] / pw[4 * k + 3];
        }
        return p;
    }
    if (auto pz = takeFloats(list, "Pz", count)) {
        std::unique_ptr<float[]> p(new float[3 * size_t(count)]);
        // Pz gives only a height; pzPoint places it in x and y by its index.
        for (int k = 0; k < count; ++k) pzPoint(k, pz[k], &p[3 * k]);
        return p;
    }
    reportError(RIE_MISSINGDATA, RIE_ERROR, "P/Pw/Pz parameter needed for patch.");
    return nullptr;
}

bool isPeriodicWrap(RtToken wrap) {
    // Only the exact word "periodic" wraps. Null or any other word does not.
    return wrap && std::strcmp(wrap, "periodic") == 0;
}

// Hard limit of screen-size splitting, whatever "patch_splitdepth" asks for.
constexpr int MAX_NURBS_SPLIT_DEPTH = 16;

// Inside an object definition the bounds are not taken and inView stays 0, so the patch is linked
// whole.
void splitNuPatch(Renderer& r, NuPatch* patch, int depth, bool insideDefinition) {
    int inView = 0;
    PixelRect rect{0, 0, 0, 0};
    if (!insideDefinition) {
        patch->refreshBounds();
        inView = patch->rasterBound(rect);
    }
    // With no graphics state the limit is 0 and nothing is split. Otherwise the limit is the
    // requested depth, capped at 16.
    const int limit =
        std::min<int>(patch->gstate ? patch->gstate->patchSplitDepth : 0, MAX_NURBS_SPLIT_DEPTH);
    const int64_t w = int64_t(rect.x1) - rect.x0, h = int64_t(rect.y1) - rect.y0;
    // A patch that is out of view, at the depth limit, or covering at most 1024 by 1024 pixels is
    // linked as it is. One covering 3000 by 500 pixels is split.
    if (!inView || depth >= limit || (w <= 1024 && h <= 1024 && w * h <= 1048576)) {
        link(r, patch, true);
        return;
    }
    // The split direction alternates with depth. patch keeps one half and upper holds the other,
    // and both are tested again one level deeper.
    NuPatch* upper = patch->splitHalf(depth % 2 == 1);
    splitNuPatch(r, patch, depth + 1, false);
    splitNuPatch(r, upper, depth + 1, false);
}

}  // namespace

void addBilinearPatch(Renderer& r, RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                      RtInt uCount, RtInt vIndex, RtInt vCount) {
    frontend::VVDataList list;
    // Four corner values each for the vertex and varying classes, and one uniform.
    if (frontend::parseVertexVariables(list, 4, 4, 1, frontend::POSITION_ANY, n, tokens, values) !=
        0) {
        return;
    }
    bool homogeneous;
    // A bilinear patch projects Pw to 3 floats. A Pz height at corner k is placed at the patch's
    // share of the unit square: k % 2 is the column and k / 2 the row, so with uIndex 1 of uCount
    // 4, corner 3 lies at x = 2 / 4 = 0.5.
    auto p = takePatchPoints(list, 4, false, &homogeneous, [&](int k, float z, float* out) {
        out[0] = float(uIndex + k % 2) / float(uCount);
        out[1] = float(vIndex + k / 2) / float(vCount);
        out[2] = z;
    });
    if (!p) {
        return;
    }
    link(r,
         new BilinearPatch(p.get(), uIndex, uCount, vIndex, vCount, &list, r.currentGState(),
                           r.currentTransformation()),
         false);
}

void addBicubicPatch(Renderer& r, RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                     RtInt uCount, RtInt vIndex, RtInt vCount) {
    frontend::VVDataList list;
    // Sixteen control points, four varying corners and one uniform.
    if (frontend::parseVertexVariables(list, 16, 4, 1, frontend::POSITION_ANY, n, tokens, values) !=
        0) {
        return;
    }
    const GState* gs = r.currentGState();
    // The basis steps of the graphics state, or 3 when there is none.
    const float ustep = gs ? gs->uStep : 3, vstep = gs ? gs->vStep : 3;
    bool homogeneous;
    auto p = takePatchPoints(list, 16, true, &homogeneous, [&](int k, float z, float* out) {
        const int row = k / 4, col = k % 4;
        // Neighbouring patches share 4 - step columns of control points, so the mesh spans (uCount
        // - 1) * ustep + 3 columns. With step 3 and uCount 2, column 0 of patch 1 lies at 3 / 6 =
        // 0.5.
        out[0] = (float(uIndex) * ustep + float(col)) / (float(uCount - 1) * ustep + 3);
        out[1] = (float(row) + float(vIndex) * vstep) / (float(vCount - 1) * vstep + 3);
        out[2] = z;
    });
    if (!p) {
        return;
    }
    link(r,
         new BicubicPatch(p.get(), homogeneous, uIndex, uCount, vIndex, vCount, &list,
                          r.currentGState(), r.currentTransformation()),
         false);
}

void addPatchMesh(Renderer& r, RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                  RtInt n, RtToken tokens[], RtPointer values[]) {
    // Only "bicubic" and "bilinear" are accepted; a null type is reported as an empty name.
    const bool bicubic = type && std::strcmp(type, "bicubic") == 0;
    if (!bicubic && !(type && std::strcmp(type, "bilinear") == 0)) {
        reportError(RIE_BADTOKEN, RIE_ERROR, "Unrecognized patch type: %s", type ? type : "");
        return;
    }
    const bool uPeriodic = isPeriodicWrap(uwrap), vPeriodic = isPeriodicWrap(vwrap);
    const GState* gs = r.currentGState();
    // Bilinear patches step by one vertex, and bicubic ones by the basis step, which is 3 without
    // a graphics state.
    const int ustep = bicubic ? (gs ? gs->uStep : 3) : 1;
    const int vstep = bicubic ? (gs ? gs->vStep : 3) : 1;
    int64_t npu, npv, nvaryU, nvaryV;
    if (bicubic) {
        // Nonperiodic, 7 vertices at step 3 make (7 - 4) / 3 + 1 = 2 patches and 3 varying values.
        // Periodic, 6 vertices make 6 / 3 = 2 patches and 2 varying values, the last patch
        // wrapping back to the first.
        npu = uPeriodic ? nu / ustep : (nu - 4) / ustep + 1;
        npv = vPeriodic ? nv / vstep : (nv - 4) / vstep + 1;
        nvaryU = uPeriodic ? npu : npu + 1;
        nvaryV = vPeriodic ? npv : npv + 1;
    } else {
        // Bilinear: 5 vertices make 4 patches when nonperiodic and 5 when periodic. There is one
        // varying value per vertex either way.
        npu = uPeriodic ? nu : nu - 1;
        npv = vPeriodic ? nv : nv - 1;
        nvaryU = nu;
        nvaryV = nv;
    }
    if (npu < 1 || npv < 1 || nu < 1 || nv < 1) {
        reportError(RIE_RANGE, RIE_ERROR, "RiPatchMesh: %d by %d vertices make no patch", nu, nv);
        return;
    }
    frontend::VVDataList check;
    // Parses the whole request only to check its counts. The list is then thrown away, and each
    // piece is parsed again through the renderer.
    if (frontend::parseVertexVariables(check, RtInt(int64_t(nu) * nv), RtInt(nvaryU * nvaryV),
                                       RtInt(npu * npv), frontend::POSITION_ANY, n, tokens,
                                       values) != 0) {
        return;
    }
    check.clear();
    std::vector<Param> params;
    // anyPosition lets Pw or Pz stand in for P.
    if (!checkParams(n, tokens, values, "P/Pw/Pz parameter needed.", params, true)) {
        return;
    }
    PieceParams piece;
    int32_t varying[4];
    int32_t vertex[16];
    for (int64_t i = 0; i < npv; ++i) {
        for (int64_t j = 0; j < npu; ++j) {
            // The varying corners of patch (i, j). The modulo wraps the last patch of a periodic
            // direction back to index 0 and never changes an index in a nonperiodic direction.
            const int64_t j1 = (j + 1) % nvaryU, i1 = (i + 1) % nvaryV;
            varying[0] = int32_t(i * nvaryU + j);
            varying[1] = int32_t(i * nvaryU + j1);
            varying[2] = int32_t(i1 * nvaryU + j);
            varying[3] = int32_t(i1 * nvaryU + j1);
            size_t vertexCount;
            if (bicubic) {
                for (int rr = 0; rr < 4; ++rr) {
                    for (int k = 0; k < 4; ++k) {
                        // A bicubic patch's control points start ustep columns and vstep rows
                        // after the previous patch's, and wrap modulo nu and nv. Periodic with nu
                        // 6 and step 3, patch j = 1 takes columns 3, 4, 5 and 0.
                        vertex[rr * 4 + k] =
                            int32_t(((i * vstep + rr) % nv) * nu + (j * ustep + k) % nu);
                    }
                }
                vertexCount = 16;
            } else {
                // Bilinear corners use vertex indices over nu. These equal the varying indices,
                // since nvaryU is nu.
                const int64_t vj1 = (j + 1) % nu, vi1 = (i + 1) % nv;
                vertex[0] = int32_t(i * nu + j);
                vertex[1] = int32_t(i * nu + vj1);
                vertex[2] = int32_t(vi1 * nu + j);
                vertex[3] = int32_t(vi1 * nu + vj1);
                vertexCount = 4;
            }
            // Takes uniform item j + i * npu, counting patches along u first.
            buildPiece(params, varying, 4, j + i * npu, piece, vertex, vertexCount);
            if (bicubic) {
                // The piece's place in the mesh (j of npu, i of npv) is what addBicubicPatch uses
                // to place Pz heights.
                r.bicubicPatch(piece.count(), piece.tokens.data(), piece.values.data(), RtInt(j),
                               RtInt(npu), RtInt(i), RtInt(npv));
            } else {
                r.bilinearPatch(piece.count(), piece.tokens.data(), piece.values.data(), RtInt(j),
                                RtInt(npu), RtInt(i), RtInt(npv));
            }
        }
    }
}

void addNuPatch(Renderer& r, RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax,
                RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                RtToken tokens[], RtPointer values[]) {
    bool hasPosition = false;
    // Checked before parsing: one of P, Pw or Pz must be declared among the tokens.
    for (RtInt k = 0; k < n && tokens; ++k) {
        const frontend::TokenDeclaration* decl =
            tokens[k] ? frontend::tokenDictionary().lookup(tokens[k]) : nullptr;
        hasPosition |= decl && isPosition(decl, true);
    }
    if (!hasPosition) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "NURBS missing P or Pw data");
        return;
    }
    frontend::VVDataList list;
    const int64_t points = int64_t(nu) * nv;
    // Uses nu * nv vertex values, (nu - uorder + 2) * (nv - vorder + 2) varying values and (nu -
    // uorder + 1) * (nv - vorder + 1) uniform values. For 4 by 4 points of order 4 that is 4
    // varying values and 1 uniform.
    if (frontend::parseVertexVariables(list, RtInt(points),
                                       RtInt(int64_t(nv - vorder + 2) * (nu - uorder + 2)),
                                       RtInt(int64_t(nv - vorder + 1) * (nu - uorder + 1)),
                                       frontend::POSITION_ANY, n, tokens, values) != 0) {
        return;
    }
    // Unlike takePatchPoints, this looks for Pw first, then Pz, then P.
    int kind = NU_POSITION_PW;
    std::unique_ptr<float[]> p = takeFloats(list, "Pw", 4 * points);
    if (!p) {
        kind = NU_POSITION_PZ;
        p = takeFloats(list, "Pz", points);
    }
    if (!p) {
        kind = NU_POSITION_P;
        p = takeFloats(list, "P", 3 * points);
    }
    if (!p) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "NURBS missing P or Pw data");
        return;
    }
    if (kind == NU_POSITION_PZ && (nu < 2 || nv < 2)) {
        // Its points are spread over the unit square by j / (nu - 1) and i / (nv - 1).
        reportError(RIE_RANGE, RIE_ERROR, "NuPatch \"Pz\" needs 2 points in u and in v");
        return;
    }
    auto* patch = new NuPatch(nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax, p.get(),
                              kind, r.currentGState(), r.currentTransformation());
    moveVariables(list, patch->variables);
    // A patch made inside an object definition is linked unsplit. Otherwise it may be split by its
    // screen size.
    splitNuPatch(r, patch, 0, r.openDefinition != nullptr);
}

// ---------------------------------------------------------------------------------------------
// Kinds not made here

void refuseUnimplemented(const char* what) {
    reportError(RIE_UNIMPLEMENT, RIE_WARNING, "%s primitive not implemented", what);
}

void addProcedural(Renderer& r, RtPointer data, RtBound bound, RtProcSubdivFunc subdivide,
                   RtProcFreeFunc freeData) {
    // Without a bound nothing is made, but the data is still released through freeData when both
    // are given.
    if (!bound) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Missing bound for Procedural");
        if (data && freeData) {
            freeData(data);
        }
        return;
    }
    ensureHooks();
    auto* p = new ProceduralObject(data, bound, subdivide, freeData, r.currentGState(),
                                   r.currentTransformation());
    // Appended directly rather than through link, so the primitiveRegistered hook is not called
    // for procedurals.
    p->appendTo(r.currentList, 1);
}

namespace {
// One flag per UnsupportedKind, so each kind is reported once until the flags are reset.
bool unsupportedReported[3] = {false, false, false};
}  // namespace

void reportUnsupported(UnsupportedKind kind) {
    static const char* const MESSAGES[3] = {"Curves primitive not currently supported",
                                            "Points primitive not currently supported",
                                            "SubdivisionMesh primitive not currently supported"};
    // The kind indexes both arrays, so it must be one of the three kinds.
    auto k = static_cast<size_t>(kind);
    if (!unsupportedReported[k]) {
        unsupportedReported[k] = true;
        reportError(RIE_INCAPABLE, RIE_INFO, "%s", MESSAGES[k]);
    }
}

void resetUnsupportedReportsForTests() {
    // Clears every flag so each kind is reported again on its next use.
    for (bool& r : unsupportedReported) r = false;
}

// ---------------------------------------------------------------------------------------------
// Solid blocks and object definitions

namespace {

bool pushBlock(Renderer& r, int32_t kind) {
    auto& st = r.objectStack;
    // A full stack records the kind instead, so the matching end can tell that nothing was pushed.
    // The block's primitives then go onto the list that was already current.
    if (st.depth >= OBJECT_STACK_DEPTH) {
        reportError(RIE_LIMIT, RIE_SEVERE, "Object stack overflow");
        overflowedBlocks.push_back(kind);
        return false;
    }
    // The outer list is saved and an empty one is started for the block.
    st.heads[st.depth] = r.currentList;
    st.kinds[st.depth] = kind;
    ++st.depth;
    r.currentList = nullptr;
    return true;
}

bool isSolidKind(int32_t kind) {
    return kind >= OBJ_CSG_PRIMITIVE && kind <= OBJ_CSG_DIFFERENCE;
}

// The end of a block whose begin overflowed: nothing was pushed, nothing is popped.
bool endOfOverflowedBlock(bool solid) {
    // Only the most recent overflowed begin can match, and only when it is the same kind of block.
    // After an overflowed ObjectBegin, a SolidEnd is checked against the real stack.
    if (overflowedBlocks.empty())
        return false;
    int32_t kind = overflowedBlocks.back();
    if (isSolidKind(kind) != solid)
        return false;
    overflowedBlocks.pop_back();
    return true;
}

}  // namespace

void beginSolid(Renderer& r, RtToken type) {
    ensureHooks();
    // An unknown or null type falls back to a primitive solid after an error.
    int32_t kind = OBJ_CSG_PRIMITIVE;
    if (type && std::strcmp(type, "primitive") == 0) {
        kind = OBJ_CSG_PRIMITIVE;
    } else if (type && std::strcmp(type, "union") == 0) {
        kind = OBJ_CSG_UNION;
    } else if (type && std::strcmp(type, "intersection") == 0) {
        kind = OBJ_CSG_INTERSECTION;
    } else if (type && std::strcmp(type, "difference") == 0) {
        kind = OBJ_CSG_DIFFERENCE;
    } else {
        reportError(RIE_BADSOLID, RIE_ERROR, "invalid CSG type, assuming primitive");
    }
    // An overflow is recorded by pushBlock, and there is no handle to return.
    pushBlock(r, kind);
}

void endSolid(Renderer& r) {
    if (endOfOverflowedBlock(true))
        return;
    auto& st = r.objectStack;
    if (st.depth <= 0) {
        reportError(RIE_NESTING, RIE_SEVERE, "Object stack underflow");
        return;
    }
    // The innermost block must be a solid. A SolidEnd while an object definition is innermost is
    // refused and leaves the stack as it is.
    int32_t kind = st.kinds[st.depth - 1];
    if (!isSolidKind(kind)) {
        reportError(RIE_NESTING, RIE_ERROR, "SolidEnd inside an object definition");
        return;
    }
    --st.depth;
    GeomObject* children = r.currentList;
    r.currentList = st.heads[st.depth];
    // The block's list becomes the children of one CSG node, which is appended to the restored
    // outer list.
    auto* node = new CsgNode(static_cast<int16_t>(kind), children);
    node->appendTo(r.currentList, 0);
}

RtObjectHandle beginObject(Renderer& r) {
    ensureHooks();
    // An overflow gives a null handle.
    if (!pushBlock(r, OBJ_AGGREGATE)) {
        return nullptr;
    }
    // The definition starts from an identity transformation.
    RiIdentity();
    auto* def = new Aggregate();
    // Every definition is kept, so instanceObject can check handles against this list.
    definitions.push_back(def);
    r.openDefinition = def;
    return def;
}

void endObject(Renderer& r) {
    if (endOfOverflowedBlock(false))
        return;
    // Requires an open definition; the checks below then make sure the innermost block is that
    // definition.
    if (!r.openDefinition) {
        reportError(RIE_NESTING, RIE_ERROR, "Bad placement of RiObjectEnd");
        return;
    }
    auto& st = r.objectStack;
    if (st.depth <= 0) {
        reportError(RIE_NESTING, RIE_SEVERE, "Object stack underflow");
        return;
    }
    if (st.kinds[st.depth - 1] != OBJ_AGGREGATE) {
        reportError(RIE_NESTING, RIE_ERROR, "ObjectEnd inside an open solid block");
        return;
    }
    --st.depth;
    // The block's list becomes the definition's children.
    static_cast<Aggregate*>(r.openDefinition)->setChildren(r.currentList);
    r.currentList = st.heads[st.depth];
    r.openDefinition = nullptr;
}

void instanceObject(Renderer& r, RtObjectHandle handle) {
    if (!handle) {
        reportError(RIE_BADHANDLE, RIE_ERROR, "Null object handle");
        return;
    }
    // Handles are looked up among the definitions, so a pointer that beginObject did not return is
    // refused.
    auto it = std::find(definitions.begin(), definitions.end(), static_cast<Aggregate*>(handle));
    if (it == definitions.end()) {
        reportError(RIE_BADHANDLE, RIE_ERROR, "Unknown object handle");
        return;
    }
    // A definition that is still open cannot be instanced.
    if (*it == r.openDefinition) {
        reportError(RIE_NESTING, RIE_ERROR, "Object instanced inside its own definition");
        return;
    }
    ensureHooks();
    // Procedurals are not copied; say so once per definition rather than drop them silently.
    if (holdsProcedural((*it)->children) &&
        std::find(droppingReported.begin(), droppingReported.end(), *it) ==
            droppingReported.end()) {
        droppingReported.push_back(*it);
        reportError(RIE_UNIMPLEMENT, RIE_WARNING,
                    "Object instance drops the procedural primitives of its definition");
    }
    // instantiate places the definition's children onto the current list under the current
    // graphics state and transformation. The temporary Aggregate is not kept.
    Aggregate instance;
    instance.instantiate((*it)->children, r.currentList, r.currentGState(),
                         r.currentTransformation());
}

// ---------------------------------------------------------------------------------------------
// World lifecycle

void beginWorld(Renderer& r) {
    ensureHooks();
    // Anything made before the world began is freed.
    deleteObjectList(r.currentList);
    r.currentList = nullptr;
    const frontend::RenderOptions& o = r.options;
    RasterView& v = rasterView();
    // Borrows the pointer held by the options' camera; deleteWorld clears it.
    v.worldToCamera = o.camera.get();
    v.shutterOpen = o.shutterOpen;
    v.shutterClose = o.shutterClose;
    v.nearClip = o.nearClip;
    v.farClip = o.farClip;
    v.orthographic = o.orthographic != 0;
    v.depthOfField = o.depthOfField != 0;
    v.lensDiameter = o.lensDiameter;
    v.focalDistance = o.focalDistance;
    v.screenLeft = o.screenWindow[0];
    v.screenRight = o.screenWindow[1];
    v.screenBottom = o.screenWindow[2];
    v.screenTop = o.screenWindow[3];
    // A screen pixel size of 0 becomes 1.
    v.pixelWidth = frontend::screenPixelWidth != 0 ? frontend::screenPixelWidth : 1;
    v.pixelHeight = frontend::screenPixelHeight != 0 ? frontend::screenPixelHeight : 1;
    v.xResolution = o.xResolution;
    v.yResolution = o.yResolution;
    v.cropX0 = o.cropPixels[0];
    v.cropX1 = o.cropPixels[1];
    v.cropY0 = o.cropPixels[2];
    v.cropY1 = o.cropPixels[3];
    DiceSettings& d = diceSettings();
    d.geometryMemory = o.geometryMemory;
    // Debug output follows the bit of value 4 in the verbosity.
    d.debug = (o.verbosity & 4) != 0;
    d.rayServer = o.rayServer != 0;
    d.bucketSize = o.bucketSize;
    d.xResolution = o.xResolution;
    d.xSamples = o.xSamples;
    d.ySamples = o.ySamples;
}

namespace {

// Blocks left open make nothing: their lists so far are freed and the outer lists restored.
void discardOpenBlocks(Renderer& r) {
    auto& st = r.objectStack;
    // Works innermost first: each block's list is freed and its saved outer list restored, ending
    // with the list that was current before the first block. Definitions opened in the meantime
    // stay in definitions.
    while (st.depth > 0) {
        deleteObjectList(r.currentList);
        --st.depth;
        r.currentList = st.heads[st.depth];
        st.heads[st.depth] = nullptr;
    }
    r.openDefinition = nullptr;
    // Records of overflowed begins are dropped too, since their ends will not come.
    overflowedBlocks.clear();
}

}  // namespace

void finishWorld(Renderer& r) {
    discardOpenBlocks(r);
    // The world's new primitives go in front of worldList: a current list A -> B and a world list
    // C give A -> B -> C.
    if (r.currentList) {
        GeomObject* tail = r.currentList;
        while (tail->next) tail = tail->next;
        tail->next = r.worldList;
        r.worldList = r.currentList;
        r.currentList = nullptr;
    }
}

void deleteWorld(Renderer& r) {
    discardOpenBlocks(r);
    deleteObjectList(r.worldList);
    r.worldList = nullptr;
    deleteObjectList(r.currentList);
    r.currentList = nullptr;
    // The camera pointer taken by beginWorld is dropped along with the lists.
    rasterView().worldToCamera = nullptr;
}

void releaseObjectDefinitions() {
    // After this every old handle is unknown to instanceObject. droppingReported is cleared as
    // well, since its entries point at the deleted definitions.
    for (Aggregate* def : definitions) delete def;
    definitions.clear();
    droppingReported.clear();
}

}  // namespace pavo::geometry
