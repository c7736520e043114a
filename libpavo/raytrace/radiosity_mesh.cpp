/*
 * Builds and frees the radiosity mesh of each primitive, walks it, and writes it out as RIB.
 * Meshing cuts a primitive's (u, v) square into a grid of patches. Each patch starts as one
 * element, which is split into quarters down to the element size. Every element corner goes
 * through findOrAddMeshVertex, which reuses any vertex of the same primitive within the sharing
 * distance by looking in a hash of world-space cells kept in the primitive's VertexStore, made on
 * first use. Vertex, element and patch records come from free lists, one per type, and an element
 * count per store, charged before records are made, caps each primitive's mesh.
 */
#include "raytrace/radiosity_mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/transformation.h"
#include "geometry/csg.h"
#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "geometry/procedural.h"
#include "geometry/vec3.h"
#include "geometry/xform.h"
#include "image/replacing_file.h"
#include "raytrace/bouncer.h"
#include "geometry/random.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::Gprim;

namespace {

MeshCounters counters;

// A LIFO free list threaded through the records' first word; records are never returned to
// the system, so the many small records of refinement cost no heap traffic after warm-up.
struct FreeList {
    void* head = nullptr;
    // Each pool serves one record type, so a reused record always has the size asked for, and the
    // size is ignored when the list is not empty.
    void* take(size_t size) {
        if (head) {
            void* r = head;
            head = *static_cast<void**>(r);
            return r;
        }
        return ::operator new(size);
    }
    void give(void* r) {
        // A null record is ignored; the record's first word is overwritten by the link, so its old
        // contents there do not survive being freed.
        if (r) {
            *static_cast<void**>(r) = head;
            head = r;
        }
    }
};
FreeList vertexPool, elementPool, patchPool;

// Cell of the vertex hash: the sharing distance, so that every vertex within it lies in the
// 27 cells around a point.
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey&) const = default;
};
struct CellHash {
    size_t operator()(const CellKey& k) const {
        // Mixes the three cell indices into one hash; equal keys give equal hashes, which is what
        // the map relies on.
        uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// Cells of the coordinates that lie too far out for cells of the sharing distance (a finite
// coordinate).
constexpr int64_t FAR_CELLS = 2000000000000000;

// Cell index along one axis, floor(c / sharing distance): c = 0.0025 gives 2, and every coordinate
// within 0.001 of it lies in cells 1 to 3, which is why the search looks one cell each way.
int64_t cellOf(float c) {
    const double q = std::floor(double(c) / double(VERTEX_SHARING_DISTANCE));
    if (q > -1e15 && q < 1e15) {
        return int64_t(q);
    }
    // Out there neighbouring floats lie far more than the sharing distance apart, so only an
    // equal coordinate can be shared: every value gets a cell of its own. (One shared cell made
    // a huge primitive's vertex search quadratic.)
    uint32_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    // Far cells start at 2e15, above every near cell (whose index stays below 1e15 in size), so
    // the two ranges never mix; taking the float's bit pattern puts equal coordinates in the same
    // cell.
    return FAR_CELLS + int64_t(bits);
}

bool finitePoint(const float p[3]) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The vertex list of a primitive with its spatial index, and the count of its elements.
struct VertexStore {
    MeshVertex* head = nullptr;
    // Last serial handed out; a new vertex takes the next one, so a higher serial means a newer
    // vertex.
    uint64_t serial = 0;
    // Holds only vertices with a finite world point; every vertex, indexed or not, is also on the
    // head list.
    std::unordered_map<CellKey, std::vector<MeshVertex*>, CellHash> cells;
    int64_t elements = 0;  // taken since the mesh began: first meshing and refinement
    // Set once the element limit has been reported for this primitive, so the warning appears once
    // per primitive.
    bool toldLimit = false;
};

VertexStore* storeOf(const Gprim* g) {
    return static_cast<VertexStore*>(g->meshVertices());
}

VertexStore& storeFor(Gprim* g) {
    // Made on first use and kept until releaseRadiosityMesh deletes it.
    if (!g->meshVertices()) {
        g->extras().meshVertices = new VertexStore;
    }
    return *storeOf(g);
}

// One limit for every primitive's store, changed through setRadiosityElementLimit.
int64_t elementLimit = MAX_ELEMENTS_PER_PRIMITIVE;

void reportElementLimit(VertexStore& store) {
    if (!store.toldLimit) {
        store.toldLimit = true;
        frontend::reportError(RIE_LIMIT, RIE_WARNING,
                              "radiosity mesh of a primitive limited to %lld elements",
                              static_cast<long long>(elementLimit));
    }
}

const frontend::GState* attrsOf(const Gprim* g) {
    return radiosityAttributes(g);
}

void worldPointAt(Gprim* g, float u, float v, float time, float objectP[3], float worldP[3]) {
    g->evalP(u, v, objectP);
    geometry::xformPoint(g->objectToWorld, time, objectP, worldP);
}

// Object normal (flipped for inside-out primitives, unit) and its world normal (unit); at a
// pole or apex, the limit from inside.
void normalsAt(Gprim* g, float u, float v, float time, float objectN[3], float worldN[3]) {
    g->evalLimitN(u, v, objectN);
    if (g->flags & geometry::FLIP_NORMALS) {
        for (int k = 0; k < 3; ++k) objectN[k] = -objectN[k];
    }
    geometry::normalize3(objectN);
    geometry::xformNormal(g->objectToWorld, time, objectN, worldN);
    geometry::normalize3(worldN);
}

float shutterOpenTime() {
    return geometry::rasterView().shutterOpen;
}

// One warning per run for bad sizes across all primitives, unlike the per-primitive limit warning.
bool toldBadSize = false;

void reportBadSizeOnce() {
    if (!toldBadSize) {
        toldBadSize = true;
        frontend::reportError(RIE_RANGE, RIE_WARNING,
                              "radiosity patch or element size of 0 or less: primitive not meshed");
    }
}

}  // namespace

const frontend::GState* radiosityAttributes(const GeomObject* o) {
    // Anything that is not a primitive, and a primitive without attributes, gets these defaults,
    // so the result is never null.
    static const frontend::GState defaults;
    if (o && geometry::isPrimitiveType(o->type)) {
        const auto* g = static_cast<const Gprim*>(o);
        if (g->gstate) {
            return g->gstate;
        }
    }
    return &defaults;
}

MeshCounters& meshCounters() {
    return counters;
}

void* MeshVertex::operator new(size_t size) {
    return vertexPool.take(size);
}
void MeshVertex::operator delete(void* record) {
    vertexPool.give(record);
}
void* RadiosityElement::operator new(size_t size) {
    return elementPool.take(size);
}
void RadiosityElement::operator delete(void* record) {
    elementPool.give(record);
}
void* RadiosityPatch::operator new(size_t size) {
    return patchPool.take(size);
}
void RadiosityPatch::operator delete(void* record) {
    patchPool.give(record);
}

void setRadiosityElementLimit(int64_t limit) {
    // 0 or less restores the default of 65536.
    elementLimit = limit > 0 ? limit : MAX_ELEMENTS_PER_PRIMITIVE;
}

bool takeElements(Gprim* g, int64_t n) {
    VertexStore& store = storeFor(g);
    // Checked before adding, so a refused request leaves the count as it was: with 65535 taken and
    // n = 3, 65538 passes 65536 and nothing is charged.
    if (store.elements + n > elementLimit) {
        reportElementLimit(store);
        return false;
    }
    store.elements += n;
    return true;
}

MeshVertex* findOrAddMeshVertex(Gprim* g, float u, float v) {
    // Vertices are placed at shutter open, so the mesh describes one instant even for a moving
    // primitive.
    const float time = shutterOpenTime();
    float objectP[3], worldP[3];
    worldPointAt(g, u, v, time, objectP, worldP);
    VertexStore* store = &storeFor(g);
    // A point that is not finite is at no distance from any vertex: it is never shared, so it
    // is neither looked for nor indexed.
    const bool indexed = finitePoint(worldP);
    const CellKey at{cellOf(worldP[0]), cellOf(worldP[1]), cellOf(worldP[2])};
    MeshVertex* best = nullptr;
    // The indexed test in the outer loop skips the whole 27-cell search for a point that is not
    // finite.
    for (int dx = -1; dx <= 1 && indexed; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dz = -1; dz <= 1; ++dz) {
                auto it = store->cells.find(CellKey{at.x + dx, at.y + dy, at.z + dz});
                if (it == store->cells.end()) {
                    continue;
                }
                for (MeshVertex* m : it->second) {
                    // Among all vertices within the sharing distance the one with the highest
                    // serial wins, so the newest close vertex is reused.
                    if ((!best || m->serial > best->serial) &&
                        geometry::dist3(m->worldP, worldP) < VERTEX_SHARING_DISTANCE) {
                        best = m;
                    }
                }
            }
        }
    }
    if (best) {
        return best;
    }
    auto* m = new MeshVertex;
    m->next = nullptr;
    // The radiosity array has no initializer and a pooled record holds old values, so every side,
    // colour and channel is cleared here.
    for (auto& side : m->radiosity) {
        for (auto& colour : side) {
            colour[0] = colour[1] = colour[2] = 0;
        }
    }
    geometry::set3(m->objectP, objectP[0], objectP[1], objectP[2]);
    geometry::set3(m->worldP, worldP[0], worldP[1], worldP[2]);
    normalsAt(g, u, v, time, m->objectN, m->worldN);
    // Pre-increment: a primitive's first vertex gets serial 1.
    m->serial = ++store->serial;
    m->next = store->head;
    store->head = m;
    if (indexed) {
        store->cells[at].push_back(m);
    }
    ++counters.vertices;
    return m;
}

// ---- elements and patches -------------------------------------------------------------------

RadiosityElement::RadiosityElement(Gprim* gprim, float u0_, float v0_, float u1_, float v1_)
    : u0(u0_), v0(v0_), u1(u1_), v1(v1_) {
    // Corners first, because computeArea reads their world points.
    findCorners(gprim);
    ++counters.elements;
    computeArea();
}

void RadiosityElement::findCorners(Gprim* g) {
    corners[0] = findOrAddMeshVertex(g, u0, v0);
    corners[1] = findOrAddMeshVertex(g, u1, v0);
    corners[2] = findOrAddMeshVertex(g, u1, v1);
    corners[3] = findOrAddMeshVertex(g, u0, v1);
}

// Area as two triangles, 0-1-2 and 0-2-3, each half a cross product's length; for the unit square
// (0,0,0), (1,0,0), (1,1,0), (0,1,0) each half is 0.5, giving 1.
float RadiosityElement::computeArea() {
    float a[3], b[3], c[3], x[3];
    geometry::sub3(corners[1]->worldP, corners[0]->worldP, a);
    geometry::sub3(corners[2]->worldP, corners[0]->worldP, b);
    geometry::cross3(a, b, x);
    area = geometry::len3(x) / 2;
    if (cornerCount == 4) {
        geometry::sub3(corners[3]->worldP, corners[0]->worldP, c);
        geometry::cross3(b, c, x);
        area += geometry::len3(x) / 2;
    }
    return area;
}

void RadiosityElement::subdivide(bool recursive) {
    Gprim* g = patch ? patch->gprim : nullptr;
    // An element not yet tied to a patch has no primitive to evaluate and is left whole.
    if (!g) {
        return;
    }
    for (;;) {
        // A triangle, or an element already split 14 times, is never split.
        if (cornerCount != 4 || depth >= MAX_ELEMENT_DEPTH) {
            return;
        }
        if (recursive) {
            const float e = attrsOf(g)->elementSize;
            // Written as !(e > 0) so that a NaN size is refused too.
            if (!(e > 0)) {
                reportBadSizeOnce();
                return;
            }
            // Only edges 0-1 and 1-2 are measured; once both are below the element size, recursion
            // ends here.
            if (geometry::dist3(corners[0]->worldP, corners[1]->worldP) < e &&
                geometry::dist3(corners[1]->worldP, corners[2]->worldP) < e) {
                return;
            }
        }
        // Only a recursive split is charged to the limit here; three are taken because this
        // element itself becomes the fourth quarter.
        if (recursive && !takeElements(g, 3)) {
            return;
        }
        const float um = (u0 + u1) / 2, vm = (v0 + v1) / 2;
        // Lower-right, upper-right and upper-left quarters: for [0,1] x [0,1] they are [0.5,1] x
        // [0,0.5], [0.5,1] x [0.5,1] and [0,0.5] x [0.5,1].
        const float quarters[3][4] = {{um, v0, u1, vm}, {um, vm, u1, v1}, {u0, vm, um, v1}};
        for (const auto& q : quarters) {
            auto* e = new RadiosityElement(g, q[0], q[1], q[2], q[3]);
            e->patch = patch;
            e->depth = uint8_t(depth + 1);
            // Each quarter is linked right after this element, so a walk over the patch's elements
            // still reaches it; the quarter made last comes first.
            e->next = next;
            next = e;
            // A quarter is refined in full before the next is made, so once the limit refuses,
            // later quarters and this element stay coarser.
            if (recursive) {
                e->subdivide(true);
            }
        }
        // This element keeps the lower-left quarter and, when recursive, loops to test and split
        // itself again.
        u1 = um;
        v1 = vm;
        ++depth;
        // Corners are looked up again for the smaller rectangle; each old corner stays in the
        // store as a corner of one of the quarters.
        findCorners(g);
        computeArea();
        if (!recursive) {
            return;
        }
    }
}

RadiosityPatch::RadiosityPatch(Gprim* g, float u0_, float v0_, float u1_, float v1_,
                               RadiosityPatch* next_, RadiosityElement* elements_)
    : next(next_), elements(elements_), gprim(g), u0(u0_), v0(v0_), u1(u1_), v1(v1_) {
    ++counters.patches;
}

void RadiosityPatch::freeElements() {
    // The head is advanced before each delete, so the patch never points at a freed element.
    while (elements) {
        RadiosityElement* e = elements;
        elements = e->next;
        delete e;
    }
}

RadiosityPatch* patchesOf(const Gprim* g) {
    return static_cast<RadiosityPatch*>(g->radiosityPatches());
}

MeshVertex* verticesOf(const Gprim* g) {
    const VertexStore* s = storeOf(g);
    return s ? s->head : nullptr;
}

void setPatches(Gprim* g, RadiosityPatch* patches) {
    g->extras().radiosityPatches = patches;
}

bool primitiveTwoSided(const Gprim* g) {
    return (attrsOf(g)->flags & frontend::GS_TWO_SIDED) != 0;
}

// Patches per side beyond this are not made: the mesh would not fit in memory anyway.
constexpr int32_t MAX_PATCHES_PER_SIDE = 1024;

void makeRadiosityPatches(Gprim* g, int32_t nu, int32_t nv) {
    const frontend::GState* gs = attrsOf(g);
    // A primitive whose zonal attribute is 0 is not meshed, and one that already holds patches is
    // not meshed again.
    if (gs->zonal == 0 || patchesOf(g)) {
        return;
    }
    if (nu <= 0 || nv <= 0 || !(gs->patchSize > 0) || !(gs->elementSize > 0)) {
        reportBadSizeOnce();
        return;
    }
    // The first patches take at most a quarter of the elements, leaving room to subdivide.
    const int32_t askedU = nu, askedV = nv;
    nu = std::min(nu, MAX_PATCHES_PER_SIDE);
    nv = std::min(nv, MAX_PATCHES_PER_SIDE);
    // The larger count is halved until the grid fits: with 65536 allowed, 200 x 200 becomes 100 x
    // 200 (20000, above 16384), then 100 x 100.
    while (int64_t(nu) * nv > std::max<int64_t>(1, elementLimit / 4)) {
        (nu >= nv ? nu : nv) = std::max<int32_t>(1, (nu >= nv ? nu : nv) / 2);
    }
    VertexStore& store = storeFor(g);
    // The limit is reported only when the asked grid was cut down.
    if (nu != askedU || nv != askedV) {
        reportElementLimit(store);
    }
    // Charged directly rather than through takeElements, since the loop above keeps the grid
    // within a quarter of the limit.
    store.elements += int64_t(nu) * nv;
    RadiosityPatch* head = nullptr;
    RadiosityPatch** tail = &head;
    for (int32_t i = 0; i < nu; ++i) {
        for (int32_t j = 0; j < nv; ++j) {
            // Patch (i, j) covers [i/nu, (i+1)/nu] x [j/nv, (j+1)/nv]; with nu = 4, patch i = 1
            // spans u from 0.25 to 0.5.
            const float u0 = float(i) / float(nu), u1 = float(i + 1) / float(nu);
            const float v0 = float(j) / float(nv), v1 = float(j + 1) / float(nv);
            auto* e = new RadiosityElement(g, u0, v0, u1, v1);
            auto* p = new RadiosityPatch(g, u0, v0, u1, v1, nullptr, e);
            e->patch = p;
            *tail = p;
            tail = &p->next;
            // Stored on the primitive after every append, so the primitive holds each patch made
            // so far while the newest one is subdivided.
            setPatches(g, head);
            e->subdivide(true);
        }
    }
}

void releaseRadiosityMesh(Gprim* g) {
    // Vertices go back to their pool one by one before the store and its cell index are deleted.
    if (VertexStore* s = storeOf(g)) {
        while (s->head) {
            MeshVertex* m = s->head;
            s->head = m->next;
            delete m;
        }
        delete s;
        g->extras().meshVertices = nullptr;
    }
    RadiosityPatch* p = patchesOf(g);
    // The patch list is detached from the primitive before any of its records is freed.
    if (p) {
        g->extras().radiosityPatches = nullptr;
    }
    while (p) {
        RadiosityPatch* next = p->next;
        p->freeElements();
        delete p;
        p = next;
    }
    freeBouncePaths(g);
}

void installRadiosityHooks() {
    geometry::geometryHooks().makeRadiosityPatches = makeRadiosityPatches;
    geometry::geometryHooks().releaseRadiosity = releaseRadiosityMesh;
}

// ---- walkers --------------------------------------------------------------------------------

// Descends into a composite object: a solid's children and a deferred procedural's expanded
// objects as lists (an unexpanded procedural has none; meshing expands it first), a hierarchy
// node's children one by one (dumpList below descends the same way).
static void walkChildren(GeomObject* o, void (*fn)(Gprim*, void*), void* context) {
    if (o->type >= geometry::OBJ_CSG_PRIMITIVE && o->type <= geometry::OBJ_CSG_DIFFERENCE) {
        forEachMeshedPrimitive(static_cast<geometry::CsgNode*>(o)->children, true, fn, context);
    } else if (o->type == geometry::OBJ_PROCEDURAL) {
        forEachMeshedPrimitive(static_cast<geometry::ProceduralObject*>(o)->expandedObjects(),
                               true, fn, context);
    } else if (o->type == geometry::OBJ_HIER_BOUND) {
        geometry::forEachChildObject(
            *static_cast<geometry::HierarchyNode*>(o),
            [&](GeomObject* child) { forEachMeshedPrimitive(child, true, fn, context); });
    }
}

void forEachMeshedPrimitive(GeomObject* first, bool follow, void (*fn)(Gprim*, void*),
                            void* context) {
    // With follow false only the first object is visited, though its children are still walked in
    // full.
    for (GeomObject* o = first; o; o = follow ? o->next : nullptr) {
        if (geometry::isPrimitiveType(o->type)) {
            fn(static_cast<Gprim*>(o), context);
        } else {
            walkChildren(o, fn, context);
        }
    }
}

void randomPointOnPatch(Gprim* g, float u0, float v0, float u1, float v1, float time, float* uOut,
                        float* vOut, float worldP[3], float worldN[3]) {
    // Uniform over the patch's (u, v) rectangle, then passed through the primitive's uniformAreaV;
    // the u, v it leaves are the ones returned and evaluated.
    float u = u0 + randomUniform() * (u1 - u0);
    float v = v0 + randomUniform() * (v1 - v0);
    g->uniformAreaV(&u, &v);
    if (uOut) {
        *uOut = u;
    }
    if (vOut) {
        *vOut = v;
    }
    // Point and normal come from the same u, v and time; passing null skips either.
    if (worldP) {
        float objectP[3];
        worldPointAt(g, u, v, time, objectP, worldP);
    }
    if (worldN) {
        float objectN[3];
        normalsAt(g, u, v, time, objectN, worldN);
    }
}

// ---- dump -----------------------------------------------------------------------------------

static void cornerColour(const MeshVertex* m, int flags, float out[3]) {
    // Only side 0 is written; bit 1 adds emitted plus direct light and bit 2 indirect, so flags 3
    // gives their sum and 0 gives black.
    for (int k = 0; k < 3; ++k) {
        out[k] = 0;
        if (flags & 1) {
            out[k] += m->radiosity[0][RAD_EMITTED_DIRECT][k];
        }
        if (flags & 2) {
            out[k] += m->radiosity[0][RAD_INDIRECT][k];
        }
    }
}

static void dumpPrimitive(Gprim* g, FILE* out, int flags) {
    // A primitive without patches cannot be written as polygons and is skipped with a message.
    if (!patchesOf(g)) {
        std::fprintf(stderr, "There's a non-polygonal object that I can't reoutput\n");
        return;
    }
    std::fprintf(out, "AttributeBegin\n");
    std::fprintf(out, "Surface \"constant\"\n");
    std::fprintf(out, "Transform [ ");
    RtMatrix scratch;
    // The object-to-world matrix at shutter open is written once, so the corners below are given
    // in object space.
    const RtFloat(*m)[4] = frontend::matrixAtTime(g->objectToWorld, frontend::TK_MATRIX,
                                                  shutterOpenTime(), scratch);
    for (int i = 0; i < 16; ++i) {
        std::fprintf(out, "%g ", double(m[i / 4][i % 4]));
    }
    std::fprintf(out, "]\n");
    // Every element of every patch becomes one polygon, shaded with a constant surface and given
    // one colour per corner.
    for (RadiosityPatch* p = patchesOf(g); p; p = p->next) {
        for (RadiosityElement* e = p->elements; e; e = e->next) {
            std::fprintf(out, "Polygon \"P\" [ ");
            for (int c = 0; c < e->cornerCount; ++c) {
                const float* q = e->corners[c]->objectP;
                std::fprintf(out, "%g %g %g ", double(q[0]), double(q[1]), double(q[2]));
            }
            std::fprintf(out, "] \"Cs\" [ ");
            for (int c = 0; c < e->cornerCount; ++c) {
                float col[3];
                cornerColour(e->corners[c], flags, col);
                std::fprintf(out, "%g %g %g ", double(col[0]), double(col[1]), double(col[2]));
            }
            std::fprintf(out, "]\n");
        }
    }
    std::fprintf(out, "AttributeEnd\n");
}

static void dumpList(GeomObject* first, FILE* out, int flags) {
    for (GeomObject* o = first; o; o = o->next) {
        if (o->type >= geometry::OBJ_CSG_PRIMITIVE && o->type <= geometry::OBJ_CSG_DIFFERENCE) {
            dumpList(static_cast<geometry::CsgNode*>(o)->children, out, flags);
        } else if (o->type == geometry::OBJ_PROCEDURAL) {
            dumpList(static_cast<geometry::ProceduralObject*>(o)->expandedObjects(), out, flags);
        } else if (o->type == geometry::OBJ_HIER_BOUND) {
            geometry::forEachChildObject(*static_cast<geometry::HierarchyNode*>(o),
                                         [&](GeomObject* child) { dumpList(child, out, flags); });
        } else if (geometry::isPrimitiveType(o->type)) {
            dumpPrimitive(static_cast<Gprim*>(o), out, flags);
        } else {
            // Objects that are neither composites nor primitives are reported and skipped.
            std::fprintf(stderr, "There's a non-polygonal object that I can't reoutput\n");
        }
    }
}

void writeRadiosityRib(GeomObject* first, FILE* out, int colourFlags) {
    if (out) {
        dumpList(first, out, colourFlags);
    }
}

bool writeRadiosityRibFile(GeomObject* first, const char* name, int colourFlags) {
    // A null or empty name writes nothing.
    if (!name || !*name) {
        return false;
    }
    image::ReplacingFile file(name);
    // The stream takes over the descriptor of the replacing file.
    FILE* out = file.ok() ? fdopen(file.takeDescriptor(), "w") : nullptr;
    if (!out) {
        frontend::reportError(RIE_NOFILE, RIE_ERROR, "Cannot write the radiosity mesh to \"%s\"",
                              name);
        return false;
    }
    writeRadiosityRib(first, out, colourFlags);
    // Buffered data is flushed and the stream checked for errors while still open, so a failed
    // write is seen before anything is committed.
    const bool written = std::fflush(out) == 0 && std::ferror(out) == 0;
    // fclose runs first in every case, so the stream is always closed; commit runs only when the
    // close and every write succeeded.
    if (std::fclose(out) != 0 || !written || !file.commit()) {
        frontend::reportError(RIE_SYSTEM, RIE_ERROR, "Cannot write the radiosity mesh to \"%s\"",
                              name);
        return false;
    }
    return true;
}

}  // namespace pavo::raytrace
