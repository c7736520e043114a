#pragma once
// The radiosity mesh over the (u, v) square of each primitive: patches (shooting units) own
// elements (receiving units, refined adaptively), whose corners are vertices shared through the
// primitive's vertex store. Records come from free lists and are counted for the statistics.

#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace pavo::frontend {
struct GState;
}

namespace pavo::geometry {
class GeomObject;
class Gprim;
}  // namespace pavo::geometry

namespace pavo::raytrace {

// Colours of one side of a vertex.
enum RadiosityColour : int {
    RAD_EMITTED_DIRECT = 0,  // emission plus direct light
    RAD_INDIRECT = 1,        // everything received from shooting, plus the ambient term
    RAD_PASS_DIRECT = 2,     // direct light of the first pass
    RAD_STEP_INDIRECT = 3,   // light received in the current step
};

struct MeshVertex {
    MeshVertex* next = nullptr;
    float objectP[3], objectN[3], worldP[3], worldN[3];
    float radiosity[2][4][3];  // side, colour, channel
    uint64_t serial = 0;       // creation order within the primitive (newest highest)
    // Per side: light reached it at some step of the solve (emitted, direct or shot), whatever
    // the reflectance made of it.
    uint8_t received[2] = {0, 0};
    // Per side: a corner of a patch side that light reached, so it takes the ambient term.
    uint8_t takesAmbient[2] = {0, 0};
    // How far the ends of the solve's rays here stand off the surface (the largest over the
    // elements it is a corner of), measured once: 0 not yet, 1 known, 2 being measured.
    uint8_t standOffKnown = 0;
    float standOff = 0;

    static void* operator new(size_t size);
    static void operator delete(void* record);
};

struct RadiosityPatch;

struct RadiosityElement {
    // Finds or adds the four corners and computes the area; the caller sets the patch and links.
    RadiosityElement(geometry::Gprim* gprim, float u0, float v0, float u1, float v1);

    float computeArea();
    // Splits into four (this element keeps the lower-left quarter); recursively down to the
    // primitive's element size when asked.
    void subdivide(bool recursive);

    RadiosityElement* next = nullptr;
    RadiosityPatch* patch = nullptr;
    MeshVertex* corners[4] = {};
    float u0, v0, u1, v1;
    float area = 0;
    uint8_t done = 0;
    uint8_t cornerCount = 4;
    uint8_t depth = 0;  // splits above this element (refinement is bounded)

    static void* operator new(size_t size);
    static void operator delete(void* record);

  private:
    void findCorners(geometry::Gprim* gprim);
};

struct RadiosityPatch {
    RadiosityPatch(geometry::Gprim* gprim, float u0, float v0, float u1, float v1,
                   RadiosityPatch* next, RadiosityElement* elements);
    // Returns every element to the element free list.
    void freeElements();

    RadiosityPatch* next;
    RadiosityElement* elements;
    geometry::Gprim* gprim;
    float gathered[2][3] = {};
    float shot[2][3] = {};
    // Per side: a corner received light at some step of the solve. Only such sides take part
    // in the total area and the averages (the unlit outside of a closed room does not).
    uint8_t lit[2] = {0, 0};
    float area = 0;
    float u0, v0, u1, v1;
    // How far its shooting samples stand off the surface; below 0 until measured.
    float standOff = -1;

    static void* operator new(size_t size);
    static void operator delete(void* record);
};

// Deepest split of an element (each split halves both parameter spans).
constexpr int MAX_ELEMENT_DEPTH = 14;

// Elements a primitive's mesh may hold, first meshing and refinement together: a huge
// primitive with small sizes would otherwise ask for billions.
constexpr int64_t MAX_ELEMENTS_PER_PRIMITIVE = 1 << 16;
// Sets that limit (0 or less: the default); tests lower it.
void setRadiosityElementLimit(int64_t limit);

// Takes n more elements for the primitive's mesh before they are made; false (the limit
// reported once for the primitive) when they would pass the limit.
bool takeElements(geometry::Gprim* gprim, int64_t n);

// Vertices closer than this (world space) are one vertex.
constexpr float VERTEX_SHARING_DISTANCE = 0.001f;

// The shared vertex at (u, v) of the primitive: the newest vertex of the primitive lying within
// VERTEX_SHARING_DISTANCE of the world point, or a new one.
MeshVertex* findOrAddMeshVertex(geometry::Gprim* gprim, float u, float v);

// The primitive's patches and vertices (newest first); null when it has none.
RadiosityPatch* patchesOf(const geometry::Gprim* gprim);
MeshVertex* verticesOf(const geometry::Gprim* gprim);
void setPatches(geometry::Gprim* gprim, RadiosityPatch* patches);

// Meshes a primitive over nu x nv patches (the geometry's meshing hook); frees its mesh.
void makeRadiosityPatches(geometry::Gprim* gprim, int32_t nu, int32_t nv);
void releaseRadiosityMesh(geometry::Gprim* gprim);
// Installs the two functions above as geometry hooks.
void installRadiosityHooks();

// Walkers over an object list: the callback gets the primitive, the record and the side (0,
// and 1 again for two-sided primitives). follow: walk the list beyond the first object.
template <class Fn>
void forEachPatch(geometry::GeomObject* first, Fn&& fn, bool follow);
template <class Fn>
void forEachElement(geometry::GeomObject* first, Fn&& fn, bool follow);
template <class Fn>
void forEachMeshVertex(geometry::GeomObject* first, Fn&& fn, bool follow);

// Calls fn(gprim) for every primitive reachable from the list (CSG children and hierarchy
// children included).
void forEachMeshedPrimitive(geometry::GeomObject* first, bool follow,
                            void (*fn)(geometry::Gprim*, void*), void* context);
// The attributes of a primitive (the defaults for other objects and primitives without any).
const frontend::GState* radiosityAttributes(const geometry::GeomObject* object);
// Whether the primitive's attributes are two-sided.
bool primitiveTwoSided(const geometry::Gprim* gprim);

// A random point of the patch rectangle, uniform in area; optional outputs may be null.
void randomPointOnPatch(geometry::Gprim* gprim, float u0, float v0, float u1, float v1, float time,
                        float* u, float* v, float worldP[3], float worldN[3]);

// The meshes as RIB (colour flags: bit 1 emitted plus direct, bit 2 indirect).
void writeRadiosityRib(geometry::GeomObject* first, FILE* out, int colourFlags);
// Written to a temporary name and renamed, so a failed dump leaves no half file. Returns true
// when the file was written.
bool writeRadiosityRibFile(geometry::GeomObject* first, const char* name, int colourFlags);

// Records made over the run.
struct MeshCounters {
    int64_t patches = 0, elements = 0, vertices = 0;
};
MeshCounters& meshCounters();

// ---- walker templates -----------------------------------------------------------------------

namespace detail {
template <class Fn>
struct PrimitiveVisitor {
    Fn* fn;
    static void visit(geometry::Gprim* g, void* self) {
        (*static_cast<PrimitiveVisitor*>(self)->fn)(g);
    }
};
template <class Fn>
void forEachPrimitive(geometry::GeomObject* first, bool follow, Fn&& fn) {
    PrimitiveVisitor<std::remove_reference_t<Fn>> v{&fn};
    forEachMeshedPrimitive(first, follow, &PrimitiveVisitor<std::remove_reference_t<Fn>>::visit,
                           &v);
}
}  // namespace detail

template <class Fn>
void forEachPatch(geometry::GeomObject* first, Fn&& fn, bool follow) {
    detail::forEachPrimitive(first, follow, [&](geometry::Gprim* g) {
        const int sides = primitiveTwoSided(g) ? 2 : 1;
        for (int side = 0; side < sides; ++side) {
            for (RadiosityPatch* p = patchesOf(g); p; p = p->next) {
                fn(g, p, side);
            }
        }
    });
}

template <class Fn>
void forEachElement(geometry::GeomObject* first, Fn&& fn, bool follow) {
    detail::forEachPrimitive(first, follow, [&](geometry::Gprim* g) {
        const int sides = primitiveTwoSided(g) ? 2 : 1;
        for (int side = 0; side < sides; ++side) {
            for (RadiosityPatch* p = patchesOf(g); p; p = p->next) {
                // Elements split during the walk follow the one split and are visited too.
                for (RadiosityElement* e = p->elements; e; e = e->next) {
                    fn(g, e, side);
                }
            }
        }
    });
}

template <class Fn>
void forEachMeshVertex(geometry::GeomObject* first, Fn&& fn, bool follow) {
    detail::forEachPrimitive(first, follow, [&](geometry::Gprim* g) {
        const int sides = primitiveTwoSided(g) ? 2 : 1;
        for (int side = 0; side < sides; ++side) {
            for (MeshVertex* m = verticesOf(g); m; m = m->next) {
                fn(g, m, side);
            }
        }
    });
}

}  // namespace pavo::raytrace
