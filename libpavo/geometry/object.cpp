/*
 * Provides the base behaviour shared by scene objects: GeomObject gives bounds, projection to
 * raster, list linking and do-nothing defaults; Gprim adds counted attributes and a transform,
 * flags derived from them, memory statistics, a lazily made side record, world bounds widened for
 * displacement, hit completion, limit normals at collapsed edges, point sampling and radiosity
 * meshing; Aggregate owns a child list and makes instances by cloning. Statistics, hooks and the
 * raster view are file-wide state that other code reaches through accessor functions. Side records
 * live in a table of fixed blocks indexed by a slot number that each Gprim keeps.
 */
#include "geometry/object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "frontend/errors.h"
#include "geometry/attrs.h"
#include "geometry/bicubic.h"
#include "geometry/bilinear.h"
#include "geometry/bounds.h"
#include "geometry/dice.h"
#include "geometry/hierarchy.h"
#include "geometry/polygon.h"
#include "geometry/primvars.h"
#include "geometry/quadrics.h"
#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri_transforms.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"
#include "geometry/nurbs.h"
#include "geometry/torus.h"
#include "geometry/triangle.h"
#include "geometry/trim.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "geometry/random.h"

namespace pavo::geometry {

namespace {

// The table is indexed by object type id and has OBJECT_TYPE_COUNT entries. objectTypeName checks
// the range before reading it.
const char* const TYPE_NAMES[OBJECT_TYPE_COUNT] = {
    "",
    "sphere",
    "cone",
    "disk",
    "cylinder",
    "hyperboloid",
    "paraboloid",
    "torus",
    "polygon",
    "generalpolygon",
    "bilinear",
    "bicubic",
    "nurb",
    "implicit",
    "triangle",
    "container",
    "subpatch",
    "",
    "obj instance",
    "composite",
    "union",
    "intersection",
    "difference",
    "hier bound",
    "lite subdiv quad",
    "procedural",
};

// Byte size of each primitive class by id, for the memory statistics.
size_t typeSize(int type) {
    // Type ids not listed here return 0, so they add nothing to the byte statistics or the printed
    // sizes.
    switch (type) {
        case OBJ_SPHERE:
            return sizeof(Sphere);
        case OBJ_CONE:
            return sizeof(Cone);
        case OBJ_DISK:
            return sizeof(Disk);
        case OBJ_CYLINDER:
            return sizeof(Cylinder);
        case OBJ_HYPERBOLOID:
            return sizeof(Hyperboloid);
        case OBJ_PARABOLOID:
            return sizeof(Paraboloid);
        case OBJ_POLYGON:
            return sizeof(Polygon);
        case OBJ_TRIANGLE:
            return sizeof(Triangle);
        case OBJ_TORUS:
            return sizeof(Torus);
        case OBJ_BILINEAR:
            return sizeof(BilinearPatch);
        case OBJ_BICUBIC:
            return sizeof(BicubicPatch);
        case OBJ_NURB:
            return sizeof(NuPatch);
        default:
            return 0;
    }
}

// These are shared by all objects in the file and exposed through geometryStats(), geometryHooks()
// and rasterView().
GeometryStats stats;
GeometryHooks hooks;
RasterView view;

void countLinked(int type) {
    // An out-of-range type is counted nowhere.
    if (type >= 0 && type < OBJECT_TYPE_COUNT) {
        ++stats.linkedByType[type];
    }
}

bool insideSolid() {
    // When the hook is unset, the answer is false.
    return hooks.insideSolidBlock && hooks.insideSolidBlock();
}

// The primitives' side records, in blocks that never move (a caller may hold a reference while
// another primitive gets its record). Slot 0 stands for "none" and is never handed out.
class ExtrasTable {
  public:
    // The slot is split into a block and an entry: slot 300 is entry 44 of block 1. Blocks are
    // allocated once, so references stay valid while the outer vector grows.
    GprimExtras& at(uint32_t slot) { return blocks_[slot / BLOCK][slot % BLOCK]; }
    // Freed slots are reused last-in first-out before new ones are made. A new block is added when
    // next_ reaches a multiple of 256 or no block exists. Because next_ starts at 1, entry 0 of
    // block 0 is allocated but never handed out.
    uint32_t take() {
        if (!free_.empty()) {
            uint32_t slot = free_.back();
            free_.pop_back();
            return slot;
        }
        if (next_ % BLOCK == 0 || blocks_.empty()) {
            blocks_.push_back(std::make_unique<GprimExtras[]>(BLOCK));
        }
        return next_++;
    }
    void give(uint32_t slot) {
        // The record is reset before the slot goes back on the free list, so a reused slot starts
        // at its defaults.
        at(slot) = GprimExtras{};
        free_.push_back(slot);
    }

  private:
    static constexpr uint32_t BLOCK = 256;
    std::vector<std::unique_ptr<GprimExtras[]>> blocks_;
    std::vector<uint32_t> free_;
    uint32_t next_ = 1;
};

// Never destroyed: primitives may be deleted by other objects' static destructors.
ExtrasTable& extrasTable() {
    // The table is allocated with new and never deleted.
    static auto* table = new ExtrasTable;
    return *table;
}

}  // namespace

int32_t currentSamplingSeed() {
    // Without a hook the seed is 0.
    return hooks.samplingSeed ? hooks.samplingSeed() : 0;
}

const char* objectTypeName(int type) {
    return (type >= 0 && type < OBJECT_TYPE_COUNT) ? TYPE_NAMES[type] : "";
}

GeometryStats& geometryStats() {
    return stats;
}
GeometryHooks& geometryHooks() {
    return hooks;
}
RasterView& rasterView() {
    return view;
}

// ---------------------------------------------------------------------------------------------
// GeomObject

GeomObject::GeomObject(int16_t objectType) : type(objectType) {
    // The world bound stays empty until a subclass computes it.
    setEmptyBound(worldBound);
}

GeomObject::~GeomObject() = default;

void GeomObject::bound(float out[6]) {
    // The default bound is a box of 1e6 in every direction, for objects with no bound of their
    // own.
    out[0] = out[2] = out[4] = -1e6f;
    out[1] = out[3] = out[5] = 1e6f;
}

HitList GeomObject::intersect(const Ray&) {
    return {};
}

// -1 is the default answer for objects that give no hit distances.
int GeomObject::hitDistances(const Ray&, float*) {
    return -1;
}

void GeomObject::completeHit(ShaderVars*) {}

// The world bound is taken to camera space over the shutter, rejected if it lies beyond the clip
// depths, widened for depth of field, projected corner by corner and converted to pixels. The
// function returns nonzero only if the padded rectangle overlaps the crop window.
int GeomObject::rasterBound(PixelRect& out) {
    const RasterView& v = view;
    float cb[6];
    xformBound(worldBound, v.worldToCamera, v.shutterOpen, v.shutterClose, cb);
    float zmin = cb[4], zmax = cb[5];
    if (zmin > v.farClip || zmax < v.nearClip) {
        return 0;
    }
    // Clamping zmin to the near plane keeps the division by z below away from zero and negative
    // depths.
    if (zmin < v.nearClip) {
        zmin = v.nearClip;
    }
    if (v.depthOfField && v.focalDistance != 0) {
        // The widening is the lens radius times the larger of |1 - z/focal| at both depths. With
        // lensDiameter 1, focalDistance 10, zmin 5 and zmax 20 it is 0.5 * max(0.5, 1) = 0.5.
        float d =
            v.lensDiameter * 0.5f *
            std::max(std::fabs(1 - zmin / v.focalDistance), std::fabs(1 - zmax / v.focalDistance));
        cb[0] -= d;
        cb[1] += d;
        cb[2] -= d;
        cb[3] += d;
    }
    if (v.orthographic) {
        // Setting both depths to 1 makes the division by z below leave x and y unchanged.
        zmin = zmax = 1;
    }
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    // Bits 0, 1 and 2 of c choose the x, y and z extreme of each of the box's 8 corners.
    for (int c = 0; c < 8; ++c) {
        float x = cb[(c & 1) ? 1 : 0], y = cb[(c & 2) ? 3 : 2], z = (c & 4) ? zmax : zmin;
        float px = x / z, py = y / z;
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
    }
    // Clamping to ±100000 before the integer casts keeps the very large values from small depths
    // within int32.
    auto clampR = [](float r) { return std::fmax(-100000.0f, std::fmin(r, 100000.0f)); };
    float cx = (v.screenLeft + v.screenRight) / 2, cy = (v.screenBottom + v.screenTop) / 2;
    float halfX = static_cast<float>(v.xResolution / 2),
          halfY = static_cast<float>(v.yResolution / 2);
    float rx0 = clampR((x0 - cx) / v.pixelWidth + halfX);
    float rx1 = clampR((x1 - cx) / v.pixelWidth + halfX);
    // Raster y grows downward, so the top row comes from the largest screen y.
    float ryTop = clampR(halfY - (y1 - cy) / v.pixelHeight);
    float ryBottom = clampR(halfY - (y0 - cy) / v.pixelHeight);
    // A one-pixel margin on every side covers rounding in the projection.
    out.x0 = static_cast<int32_t>(std::floor(rx0)) - 1;
    out.x1 = static_cast<int32_t>(std::ceil(rx1)) + 1;
    out.y0 = static_cast<int32_t>(std::floor(ryTop)) - 1;
    out.y1 = static_cast<int32_t>(std::ceil(ryBottom)) + 1;
    return out.x0 <= v.cropX1 && out.x1 >= v.cropX0 && out.y0 <= v.cropY1 && out.y1 >= v.cropY0;
}

void GeomObject::prependTo(GeomObject*& list, int) {
    // UNLISTED objects never join a list and are not counted.
    if (flags & UNLISTED) {
        return;
    }
    // The whole chain starting at this object goes in front of the list, but only this object's
    // type is counted.
    GeomObject* last = this;
    while (last->next) {
        last = last->next;
    }
    last->next = list;
    list = this;
    countLinked(type);
}

void GeomObject::appendTo(GeomObject*& list, int recompute) {
    if (flags & UNLISTED) {
        return;
    }
    // Inside a solid block a non-empty list is extended at its tail, which keeps objects in the
    // order they were given. Elsewhere objects are prepended.
    if (list && insideSolid()) {
        GeomObject* tail = list;
        while (tail->next) {
            tail = tail->next;
        }
        tail->next = this;
        countLinked(type);
        return;
    }
    GeomObject::prependTo(list, recompute);
}

void GeomObject::meshForRadiosity() {}

GeomObject* GeomObject::clone() {
    return nullptr;
}

int projectToRaster(float p[3]) {
    const RasterView& v = view;
    // Points at depth below 1e-10 are refused with -1, and p is left unprojected.
    if (p[2] < 1e-10f) {
        return -1;
    }
    if (!v.orthographic) {
        p[0] /= p[2];
        p[1] /= p[2];
    }
    // Depth is remapped so the near plane is 0 and the far plane is 1.
    p[2] = (p[2] - v.nearClip) / (v.farClip - v.nearClip);
    p[0] = (p[0] - (v.screenLeft + v.screenRight) / 2) / v.pixelWidth +
           static_cast<float>(v.xResolution / 2);
    p[1] = (p[1] - (v.screenBottom + v.screenTop) / 2) / v.pixelHeight +
           static_cast<float>(v.yResolution / 2);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Gprim

Gprim::Gprim(int16_t objectType, GState* attributes, Transformation* transform)
    : GeomObject(objectType) {
    // Both references are retained here and released in the destructor.
    gstate = frontend::retainGState(attributes);
    objectToWorld = frontend::retainTransformation(transform);
    setEmptyBound(localBound);
    if (attrOrientationInside(gstate)) {
        flags |= FLIP_NORMALS;
    }
    // Bicubic and NURBS patches are always diceable. They are counted as made and alive, and the
    // peak of alive ones is tracked.
    if (objectType == OBJ_BICUBIC || objectType == OBJ_NURB) {
        flags |= DICEABLE;
        ++stats.diceableMade;
        ++stats.diceableAlive;
        stats.diceablePeak = std::max(stats.diceablePeak, stats.diceableAlive);
    }
    // True displacement makes any primitive diceable. It is counted only if the type check above
    // has not already counted it.
    if ((attrFlags(gstate) & GS_TRUE_DISPLACEMENT) && attrHasDisplacement(gstate)) {
        if (!(flags & DICEABLE)) {
            ++stats.diceableMade;
            ++stats.diceableAlive;
            stats.diceablePeak = std::max(stats.diceablePeak, stats.diceableAlive);
        }
        flags |= DISPLACED | DICEABLE;
    }
    // Shading is reused only with the shading-rate flag set and a transform that does not move.
    if ((attrFlags(gstate) & GS_USE_SHADING_RATE) && !xformMoving(objectToWorld)) {
        flags |= REUSE_SHADING;
    }
    if (isPrimitiveType(objectType)) {
        auto size = static_cast<int64_t>(typeSize(objectType));
        stats.requestedBytes += size;
        stats.currentBytes += size;
        stats.peakBytes = std::max(stats.peakBytes, stats.currentBytes);
    }
}

// The delegating call derives flags and statistics from the source's own attributes. copyGprimInto
// then overwrites flags, next, bounds and variables, and leaves the side record behind.
Gprim::Gprim(const Gprim& src, CloneTag) : Gprim(src.type, src.gstate, src.objectToWorld) {
    src.copyGprimInto(*this);
}

Gprim::~Gprim() {
    // The radiosity hook is called only if this primitive holds some radiosity data.
    if (hooks.releaseRadiosity && (radiosityPatches() || meshVertices() || reflectionCache())) {
        hooks.releaseRadiosity(this);
    }
    if (flags & DICEABLE) {
        --stats.diceableAlive;
    }
    if (extrasIndex_) {
        // Both grids are deleted before the slot is returned, because give() resets the record.
        delete findExtras()->dicedGrid;
        delete findExtras()->solveGrid;
        extrasTable().give(extrasIndex_);
        extrasIndex_ = 0;
    }
    if (isPrimitiveType(type)) {
        stats.currentBytes -= static_cast<int64_t>(typeSize(type));
    }
    variables.clear();
    frontend::releaseTransformation(objectToWorld);
    frontend::releaseGState(gstate);
}

GprimExtras& Gprim::extras() {
    // A slot is taken only on first use. findExtras never allocates, and it returns null when no
    // slot exists.
    if (!extrasIndex_) {
        extrasIndex_ = extrasTable().take();
    }
    return extrasTable().at(extrasIndex_);
}

GprimExtras* Gprim::findExtras() const {
    return extrasIndex_ ? &extrasTable().at(extrasIndex_) : nullptr;
}

void Gprim::refreshBounds() {
    bound(localBound);
    updateWorldBound();
}

void Gprim::copyGprimInto(Gprim& dst) const {
    dst.type = type;
    dst.flags = flags;
    dst.next = next;
    copyBound(worldBound, dst.worldBound);
    dst.rebindReferences(gstate, objectToWorld);
    copyBound(localBound, dst.localBound);
    // No side record: each copy meshes and dices itself; stores are not shared.
    copyVariables(variables, dst.variables);
}

void Gprim::rebindReferences(GState* attributes, Transformation* transform) {
    // The new references are retained before the old ones are released. When a pointer is the same
    // object, releasing first could free it.
    GState* oldState = gstate;
    Transformation* oldWorld = objectToWorld;
    gstate = frontend::retainGState(attributes);
    objectToWorld = frontend::retainTransformation(transform);
    frontend::releaseGState(oldState);
    frontend::releaseTransformation(oldWorld);
}

void Gprim::rebind(GState* attributes, Transformation* transform) {
    rebindReferences(attributes, transform);
    // FLIP_NORMALS is recomputed from the new attributes. DISPLACED and DICEABLE can be added here
    // but are never cleared.
    flags &= static_cast<uint16_t>(~FLIP_NORMALS);
    if (attrOrientationInside(gstate)) {
        flags |= FLIP_NORMALS;
    }
    if ((attrFlags(gstate) & GS_TRUE_DISPLACEMENT) && attrHasDisplacement(gstate)) {
        flags |= DISPLACED | DICEABLE;
    }
}

namespace {

// Largest length of the three unit axes through a row-vector matrix.
float largestAxis(const RtMatrix m) {
    // Rows 0 to 2 of a row-vector matrix are the images of the unit axes, and the longest row is
    // the largest scale.
    float best = 0;
    for (int i = 0; i < 3; ++i) {
        best = std::max(best, std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]));
    }
    return best;
}

float largestAxis(const Transformation* tr, float time, bool inverse) {
    float best = 0;
    for (int i = 0; i < 3; ++i) {
        float axis[3] = {0, 0, 0}, out[3];
        axis[i] = 1;
        // With inverse set, the axes go through the inverse transform, giving the scale from world
        // back to object units.
        if (inverse) {
            invXformVector(tr, time, axis, out);
        } else {
            xformVector(tr, time, axis, out);
        }
        best = std::max(best, std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]));
    }
    return best;
}

}  // namespace

float Gprim::displacementBoundInWorld() const {
    // The negated test also returns 0 for a NaN bound.
    if (!gstate || !(gstate->displacementBound > 0)) {
        return 0;
    }
    const float amount = gstate->displacementBound;
    const char* space = gstate->displacementSpace;
    const float time = view.shutterOpen;
    // With no space, or one of these names, the amount is already taken as world units.
    if (!space || std::strcmp(space, "world") == 0 || std::strcmp(space, "current") == 0 ||
        std::strcmp(space, "screen") == 0 || std::strcmp(space, "raster") == 0) {
        return amount;
    }
    if (std::strcmp(space, "shader") == 0) {
        return amount *
               largestAxis(gstate->shaderSpaces[frontend::SHADER_DISPLACEMENT].get(), time, false);
    }
    if (std::strcmp(space, "object") == 0) {
        // Example: a bound of 0.1 in object space with an object scaled by 2 becomes 0.2.
        return amount * largestAxis(objectToWorld, time, false);
    }
    RtMatrix m;
    if (frontend::namedSpaceMatrix(space, "world", time, m)) {
        return amount * largestAxis(m);
    }
    // Bounds are asked for again and again: one report per unknown name is enough.
    static const char* lastReported = nullptr;
    // Names are compared by pointer, so a name is reported again whenever another unknown name has
    // come in between.
    if (space != lastReported) {
        lastReported = space;
        frontend::reportError(RIE_BADTOKEN, RIE_ERROR, "unknown space for disp bounds: %s", space);
    }
    return amount;
}

void Gprim::updateWorldBound() {
    if ((flags & DISPLACED) && !dicedGrid()) {
        // Until a grid exists the bounds must hold every displaced point. The ray core tests
        // localBound for more than TEST_LOCAL_BOUND primitives (every ray below the camera's,
        // every torus), so it grows too; both start from the undisplaced bound each time.
        const float grow = displacementBoundInWorld();
        if (grow > 0) {
            // Recomputing from bound() each time stops the growth from piling up over repeated
            // calls.
            bound(localBound);
            xformBound(localBound, objectToWorld, view.shutterOpen, view.shutterClose, worldBound);
            growBound(worldBound, grow);
            // The local growth is the world amount in object units: a world growth of 0.2 under a
            // scale of 2 gives an inverse axis of 0.5 and a local growth of 0.1.
            growBound(localBound, grow * largestAxis(objectToWorld, view.shutterOpen, true));
            return;
        }
    }
    xformBound(localBound, objectToWorld, view.shutterOpen, view.shutterClose, worldBound);
}

int Gprim::rasterBound(PixelRect& out) {
    // The world bound is refreshed first, so the projection sees the current displacement padding.
    updateWorldBound();
    return GeomObject::rasterBound(out);
}

void Gprim::prependTo(GeomObject*& list, int recompute) {
    // With recompute set, both bounds are refreshed here, and the base is called with 0 so it does
    // no more.
    if (recompute) {
        refreshBounds();
    }
    GeomObject::prependTo(list, 0);
}

void Gprim::appendTo(GeomObject*& list, int recompute) {
    if (recompute) {
        refreshBounds();
    }
    GeomObject::appendTo(list, 0);
}

bool Gprim::gridNormal(const ShaderVars* hit, float Ng[3]) const {
    const GridCell* cell = hit->gridCell;
    const DicedGrid* g = cell ? cell->grid : nullptr;  // the picture's grid or the solve's
    if (!g || !g->valid || !g->N) {
        return false;
    }
    // a and b are the hit's fractional place in its grid cell. Example: nu = 8, primU = 0.3 and
    // cell i = 2 give a = 2.4 - 2 = 0.4.
    const float a = float(g->nu) * hit->primU - float(cell->i);
    const float b = float(g->nv) * hit->primV - float(cell->j);
    // Grid vertices run nu + 1 to a row. n00 + 3 is the next vertex along u, and n01 is the vertex
    // one row up.
    const size_t row = size_t(g->nu) + 1;
    const float* n00 = &g->N[3 * (size_t(cell->j) * row + size_t(cell->i))];
    const float* n01 = n00 + 3 * row;
    for (int k = 0; k < 3; ++k) {
        Ng[k] = (1 - a) * (1 - b) * n00[k] + a * (1 - b) * n00[k + 3] + (1 - a) * b * n01[k] +
                a * b * n01[k + 3];
    }
    return true;
}

void Gprim::mapTextureCorners(ShaderVars* hit, const VariableReading& vr) const {
    // Nothing is mapped unless the hit asks for texture mapping.
    if (!(hit->neededGlobals & NEEDS_TEXTURE_MAPPING)) {
        return;
    }
    // Corners in parameter order (0,0), (1,0), (0,1), (1,1), placed for mapTextureQuad.
    float cs[4], ct[4], a, b;
    if (vr.haveTexture) {
        for (int k = 0; k < 4; ++k) {
            cs[k] = vr.texS[k];
            ct[k] = vr.texT[k];
        }
        // Variable corners are blended by the hit's parameters. The attribute corners below use s
        // and t instead.
        a = hit->primU;
        b = hit->primV;
    } else {
        float tc[8];
        attrTextureCoords(gstate, tc);
        for (int k = 0; k < 4; ++k) {
            cs[k] = tc[2 * k];
            ct[k] = tc[2 * k + 1];
        }
        a = hit->s;
        b = hit->t;
    }
    // The corners are reordered to (0,0), (1,0), (1,1), (0,1), going around the quad.
    const float qs[4] = {cs[0], cs[1], cs[3], cs[2]};
    const float qt[4] = {ct[0], ct[1], ct[3], ct[2]};
    mapTextureQuad(hit, qs, qt, a, b);
}

void Gprim::completeHit(ShaderVars* hit) {
    float gridN[3];
    const bool fromGrid = gridNormal(hit, gridN);
    // A grid normal replaces Ng outright. Otherwise the Ng from the intersection is only flipped
    // when FLIP_NORMALS is set.
    if (fromGrid) {
        set3(hit->Ng, gridN[0], gridN[1], gridN[2]);
    } else if (flags & FLIP_NORMALS) {
        hit->Ng[0] = -hit->Ng[0];
        hit->Ng[1] = -hit->Ng[1];
        hit->Ng[2] = -hit->Ng[2];
    }
    float ng[3];
    xformNormal(objectToWorld, hit->time, hit->Ng, ng);
    hit->Ng[0] = ng[0];
    hit->Ng[1] = ng[1];
    hit->Ng[2] = ng[2];
    // The base class takes texture s and t straight from the hit's u and v.
    hit->s = hit->u;
    hit->t = hit->v;
    CornerBlend blend;
    blend.a = hit->primU;
    blend.b = hit->primV;
    VariableReading vr;  // default corners (0,0), (1,0), (0,1), (1,1)
    readVariables(*this, hit, blend, vr, fromGrid);
    // The grid normal overwrites any N that readVariables just set.
    if (fromGrid) {
        set3(hit->N, gridN[0], gridN[1], gridN[2]);
    }
    // A normal from variables or the grid is still in object space and is transformed here.
    // Otherwise N copies Ng, which is already in world space.
    if (vr.haveN || fromGrid) {
        float n[3];
        xformNormal(objectToWorld, hit->time, hit->N, n);
        hit->N[0] = n[0];
        hit->N[1] = n[1];
        hit->N[2] = n[2];
    } else {
        hit->N[0] = hit->Ng[0];
        hit->N[1] = hit->Ng[1];
        hit->N[2] = hit->Ng[2];
    }
    mapTextureCorners(hit, vr);
    hit->completed = 1;
}

bool usableRadiosityPatchSize(Gprim* prim, float patchSize) {
    // A patch size is usable only if it is positive and finite. Otherwise the hook is called with
    // 0 by 0 patches and false is returned.
    if (patchSize > 0 && std::isfinite(patchSize)) {
        return true;
    }
    if (hooks.makeRadiosityPatches) {
        hooks.makeRadiosityPatches(prim, 0, 0);
    }
    return false;
}

int32_t radiosityPatchCount(float count) {
    // Converts float to int32 with saturation. NaN fails the self-comparison and gives 1, and
    // values at or beyond 2^31 give INT32_MAX.
    if (!(count == count)) {
        return 1;
    }
    if (count >= 2147483647.0f) {
        return INT32_MAX;
    }
    return count <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(count);
}

void Gprim::meshForRadiosity() {
    if (!hooks.makeRadiosityPatches) {
        return;
    }
    // The patch size is converted to object units, to match localBound.
    float ps = invXformLength(objectToWorld, view.shutterOpen, attrPatchSize(gstate));
    if (!usableRadiosityPatchSize(this, ps)) {
        return;
    }
    float d = boundDiagonal(localBound);
    // Example: a diagonal of 1.01 and a size of 0.25 give ceil(1.0 / 0.25) = 4 patches each way.
    // The max below ensures at least one.
    auto n = radiosityPatchCount(std::ceil((d - 0.01f) / ps));
    hooks.makeRadiosityPatches(this, std::max(1, n), std::max(1, n));
}

void Gprim::evalP(float, float, float out[3]) {
    // The default surface is the single point at the origin.
    out[0] = out[1] = out[2] = 0;
}

void Gprim::evalN(float u, float v, float out[3]) {
    float du[3], dv[3];
    evalDerivs(u, v, du, dv);
    // The normal is the cross product dPdu x dPdv, not normalised, so its length goes to zero
    // where a derivative vanishes.
    out[0] = du[1] * dv[2] - du[2] * dv[1];
    out[1] = du[2] * dv[0] - du[0] * dv[2];
    out[2] = du[0] * dv[1] - du[1] * dv[0];
}

namespace {

// Steps of the limit normal at a collapsed edge, in the parameter: the ring of points a hair
// inside the edge (close enough that its tilt towards the ring's middle stays far below 1%
// of a cosine, far enough that float points along it still differ), and the depth at which
// the surface's own normal is taken as the scale of a normal that does not vanish.
constexpr float RING_STEP = 1.0f / 1024;
constexpr float SCALE_STEP = 1.0f / 16;
constexpr int RING_POINTS = 16;

}  // namespace

// At a parameter edge that has collapsed to one point, the normal from derivatives may vanish or
// depend on the direction of approach. It is then replaced by the normal of a ring of points just
// inside the edge.
void Gprim::evalLimitN(float u, float v, float out[3]) {
    evalN(u, v, out);
    const bool alongU = v == 0 || v == 1;  // the edge runs along u
    // Interior points, with neither parameter at 0 or 1, keep evalN's result.
    if (!alongU && u != 0 && u != 1) {
        return;
    }
    // Two passes let a corner test both of its edges, starting with the one named by alongU.
    for (int pass = 0; pass < 2; ++pass) {
        const bool runsU = pass == 0 ? alongU : !alongU;
        const float fixed = runsU ? v : u;
        if (fixed != 0 && fixed != 1) {
            continue;
        }
        // inward points into the domain: up from 0, down from 1.
        const float inward = fixed == 0 ? 1.0f : -1.0f;
        auto at = [&](float along, float depth) {
            return runsU ? std::pair{along, fixed + inward * depth}
                         : std::pair{fixed + inward * depth, along};
        };
        // Collapsed: every point of the edge is this one, within rounding.
        float p0[3], mid[3];
        evalP(u, v, p0);
        evalP(0.5f, 0.5f, mid);
        // The tolerance scales with both the patch's size and the size of p0's coordinates.
        const float tolerance = 1e-5f * dist3(p0, mid) + 1e-6f * len3(p0);
        bool collapsed = true;
        for (float along : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            float p[3];
            const auto [pu, pv] = at(along, 0);
            evalP(pu, pv, p);
            if (dist3(p, p0) > tolerance) {
                collapsed = false;
                break;
            }
        }
        if (!collapsed) {
            continue;
        }
        // An analytic normal that is the same all along the edge (a sphere's pole) is the limit
        // already; one that turns with the way the point is approached (a cone's apex) is not.
        auto sameAlongEdge = [&] {
            float n0[3] = {out[0], out[1], out[2]};
            normalize3(n0);
            for (float along : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
                float n[3];
                const auto [pu, pv] = at(along, 0);
                evalN(pu, pv, n);
                normalize3(n);
                if (dot3(n, n0) < 1 - 1e-4f) {
                    return false;
                }
            }
            return true;
        };
        float scale[3];
        const auto [su, sv] = at(0.5f, SCALE_STEP);
        evalN(su, sv, scale);
        // The analytic normal is kept only if it is at least 1e-3 of the normal 1/16 inside the
        // edge and points the same way all along the edge.
        if (len3(out) > 1e-3f * len3(scale) && sameAlongEdge()) {
            return;  // a normal that does not vanish (an analytic one) stays as it is
        }
        // The ring's normal: the fan of triangles from the point to the ring, facing as the
        // surface's own normals along the ring do.
        double fan[3] = {0, 0, 0}, facing[3] = {0, 0, 0};
        float prev[3] = {0, 0, 0};
        // The 17 samples include both ends of the edge. fan sums the cross products of consecutive
        // offsets from the collapsed point.
        for (int i = 0; i <= RING_POINTS; ++i) {
            const auto [ru, rv] = at(float(i) / RING_POINTS, RING_STEP);
            float p[3], n[3];
            evalP(ru, rv, p);
            sub3(p, p0, p);
            evalN(ru, rv, n);
            normalize3(n);
            for (int k = 0; k < 3; ++k) facing[k] += n[k];
            if (i > 0) {
                float c[3];
                cross3(prev, p, c);
                for (int k = 0; k < 3; ++k) fan[k] += c[k];
            }
            set3(prev, p[0], p[1], p[2]);
        }
        // Normalised in double: on a tiny surface the fan's length is far below float's.
        double sign = dot3(fan, facing) < 0 ? -1 : 1;
        const double* use = fan;
        // The negated test also catches a NaN length.
        if (!(dot3(fan, fan) > 0)) {
            // No ring to speak of (a needle): the surface's own normals along it.
            use = facing;
            sign = 1;
        }
        const double length = std::sqrt(dot3(use, use));
        // If both sums are zero, out keeps evalN's value.
        if (length > 0) {
            set3(out, float(sign * use[0] / length), float(sign * use[1] / length),
                 float(sign * use[2] / length));
        }
        return;
    }
}

void Gprim::evalDerivs(float u, float v, float dPdu[3], float dPdv[3]) {
    // Forward differences are taken with a step of 0.005, switching to backward near 1 to stay in
    // [0, 1]: u = 0.998 samples 0.993.
    float hu = u >= 0.995f ? -0.005f : 0.005f;
    float hv = v >= 0.995f ? -0.005f : 0.005f;
    float p0[3], pu[3], pv[3];
    evalP(u, v, p0);
    evalP(u + hu, v, pu);
    evalP(u, v + hv, pv);
    for (int k = 0; k < 3; ++k) {
        dPdu[k] = (pu[k] - p0[k]) / hu;
        dPdv[k] = (pv[k] - p0[k]) / hv;
    }
}

void Gprim::randomPoint(float out[3]) {
    float u = randomUniform();
    // Both parameters are uniform. Whether the point is uniform over the area depends on evalP's
    // mapping.
    float v = randomUniform();
    evalP(u, v, out);
}

void Gprim::setSampleParameters(ShaderVars* hit, float u, float v) {
    hit->primU = u;
    hit->primV = v;
}

float Gprim::stratifiedPoint(const float from[3], int32_t i, int32_t n, float time,
                             ShaderVars* hit) {
    // n below 1 is treated as one stratum.
    if (n < 1) {
        n = 1;
    }
    int32_t seed = currentSamplingSeed();
    // Each axis uses its own seed offset for the permutation of i.
    int32_t su = permutedIndex(i, n, seed + 8103);
    int32_t sv = permutedIndex(i, n, seed + 4219);
    float fn = static_cast<float>(n);
    // The point is jittered within its stratum: with n = 4, stratum 2 and random value 0.5, u =
    // 2.5 / 4 = 0.625.
    float u = (randomUniform() + static_cast<float>(su)) / fn;
    float v = (randomUniform() + static_cast<float>(sv)) / fn;
    uniformAreaV(&u, &v);
    evalP(u, v, hit->objectP);
    xformPoint(objectToWorld, time, hit->objectP, hit->P);
    hit->time = time;
    setSampleParameters(hit, u, v);
    // The hit is completed at the sample, which puts Ng in world space before the cosine below.
    completeHit(hit);
    float len =
        std::sqrt(hit->Ng[0] * hit->Ng[0] + hit->Ng[1] * hit->Ng[1] + hit->Ng[2] * hit->Ng[2]);
    // Near-zero vectors are left unnormalised, which avoids dividing by zero.
    if (len >= 1e-12f) {
        for (float& c : hit->Ng) c /= len;
    }
    float dir[3] = {hit->P[0] - from[0], hit->P[1] - from[1], hit->P[2] - from[2]};
    float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (dl >= 1e-12f) {
        for (float& c : dir) c /= dl;
    }
    // The result is the absolute cosine between the direction from `from` and the geometric
    // normal.
    return std::fabs(dir[0] * hit->Ng[0] + dir[1] * hit->Ng[1] + dir[2] * hit->Ng[2]);
}

void Gprim::uniformAreaV(float*, float*) {}

void Gprim::bindVariables(shading::ShaderPrototype* prototype, void* block, float time, float u,
                          float v) {
    CornerBlend blend;
    // The base class blends with the parameters exactly as given.
    blend.a = u;
    blend.b = v;
    bindPrimVars(*this, prototype, block, time, blend);
}

// ---------------------------------------------------------------------------------------------
// Aggregate

Aggregate::Aggregate() : GeomObject(OBJ_AGGREGATE) {
    setEmptyBound(worldBound);
}

Aggregate::~Aggregate() {
    // The aggregate owns its children and deletes the whole list.
    deleteObjectList(children);
}

void Aggregate::bound(float out[6]) {
    float b[6];
    setEmptyBound(b);
    // The bound unites the children's stored world bounds. It does not call bound() on them.
    for (GeomObject* o = children; o; o = o->next) {
        uniteBound(b, o->worldBound);
    }
    copyBound(b, out);
}

void Aggregate::setChildren(GeomObject* list) {
    // The previous children are deleted before the new list is taken.
    deleteObjectList(children);
    children = list;
    bound(worldBound);
}

int Aggregate::instantiate(GeomObject* list, GeomObject*& into, GState* attributes,
                           Transformation* transform) {
    int made = 0;
    for (GeomObject* o = list; o; o = o->next) {
        // Objects whose clone() returns null, as the base default does, are skipped.
        GeomObject* copy = o->clone();
        if (!copy) {
            continue;
        }
        if (isPrimitiveType(copy->type)) {
            auto* prim = static_cast<Gprim*>(copy);
            // The copies are rebound to the instance's attributes and transform, which rederives
            // their orientation and displacement flags.
            prim->rebind(attributes, transform);
            if (hooks.primitiveRegistered) {
                hooks.primitiveRegistered(prim);
            }
        }
        // The link is cleared because a clone copies its source's next. appendTo with recompute
        // set then refreshes the copy's bounds.
        copy->next = nullptr;
        copy->appendTo(into, 1);
        // worldBound grows with each copy and is never reset here.
        uniteBound(worldBound, copy->worldBound);
        ++made;
    }
    return made;
}

// ---------------------------------------------------------------------------------------------

void deleteObjectList(GeomObject* list) {
    while (list) {
        // next is read before the object is deleted.
        GeomObject* following = list->next;
        delete list;
        list = following;
    }
}

void meshObjectListForRadiosity(GeomObject* list) {
    for (GeomObject* o = list; o; o = o->next) {
        o->meshForRadiosity();
    }
}

void printGeometryStats(FILE* out) {
    std::fprintf(out, "Geometry:\n");
    int64_t total = 0;
    // Type ids 0 to 16 with a nonzero linked count are printed, with sizes from typeSize.
    for (int id = 0; id <= 16; ++id) {
        int64_t n = stats.linkedByType[id];
        if (n == 0) {
            continue;
        }
        total += n;
        std::fprintf(out, " %7d %ss (%dk)\n", static_cast<int>(n), objectTypeName(id),
                     static_cast<int>(n * static_cast<int64_t>(typeSize(id)) / 1024));
    }
    std::fprintf(out, " %7d total gprims ", static_cast<int>(total));
    std::fprintf(out, "  (%dk requested, %dk current, %dk peak)\n",
                 static_cast<int>(stats.requestedBytes / 1024),
                 static_cast<int>(stats.currentBytes / 1024),
                 static_cast<int>(stats.peakBytes / 1024));
    std::fflush(out);
    frontend::printVVDataStats(out);
    printTrimStats(out);
    if (stats.diceableMade > 0) {
        std::fprintf(out, "Diceable patches:\n");
        std::fprintf(out, "\t%u total, %u diced at peak\n",
                     static_cast<unsigned>(stats.diceablePeak),
                     static_cast<unsigned>(diceStats().gridsPeak));
        printDiceStats(out);
        std::fflush(out);
    }
    const HierarchyPoolStats& hs = hierarchyPoolStats();
    // The kilobyte figure is the peak count of hierarchy records times the record size.
    std::fprintf(out, "  Hier bounds: %d requested, %d outstanding, %d peak (%d Kb)\n",
                 static_cast<int>(hs.requested), static_cast<int>(hs.outstanding),
                 static_cast<int>(hs.peak),
                 static_cast<int>(hs.peak * static_cast<int64_t>(sizeof(HierarchyRecord)) / 1024));
    std::fprintf(out, "   bound size = %d\n", static_cast<int>(sizeof(HierarchyRecord)));
    std::fflush(out);
}

}  // namespace pavo::geometry
