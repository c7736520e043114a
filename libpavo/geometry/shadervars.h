#pragma once
// Hit records and hit lists. A ShaderVars is born in an intersection, completed by its object,
// and then is the shading state a shader run receives; the shading VM addresses the Shading
// Language globals in it by byte offset, so the layout below is fixed (see the static_asserts).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

namespace pavo::frontend {
struct GState;
struct Transformation;
}  // namespace pavo::frontend

namespace pavo::shading {
struct ShaderPrototype;
}

namespace pavo::raytrace {
struct LightInstance;
}

namespace pavo::geometry {

class GeomObject;
struct GridCell;

// What a hit record is shaded for.
enum RayKind : int32_t {
    RAY_KIND_COLOR = 0,  // the colour a camera, reflected or refracted ray sees
    // How much light the surface lets through to a shadow ray that met it (a "shade" shadow
    // mode); the lighting integrators, illuminance and the trace calls give black then.
    // 1 has never been used.
    RAY_KIND_TRANSMISSION = 2,
};

// Counted-reference fields are plain pointers here so that the record stays standard-layout and
// trivially copyable; copyFrom/releaseReferences keep the counts.
struct ShaderVars {
    ShaderVars* next;  // next record of a HitList or of the free list
    float distance;    // ray parameter of the hit, in the units of the ray that found it
    GeomObject* object;
    frontend::GState* gstate;  // counted; empty until shading sets it from the object
    float objectP[3];          // hit point in the object's own space
    float Ng[3];
    float primU, primV;  // primitive parameters in [0,1]; quadrics leave the sweep angle in primU
    float u, v;
    int32_t skipLastObject;  // set on CSG hits: the tracer must not use them as the likely hit
    float P[3], N[3];
    float rawDPdu[3], rawDPdv[3];
    float dPdu[3], dPdv[3];
    float uFootprint, vFootprint;
    float du, dv, s, t;
    float E[3], I[3];
    float time, dtime;
    float dPdtime[3];
    float ncomps;
    float Cs[3], Os[3], Ps[3], L[3], Ci[3], Oi[3];
    float rayLength;
    float Cl[3], Ol[3];
    float alpha;
    int32_t matte;
    frontend::Transformation* shaderSpace;  // counted
    raytrace::LightInstance* light;
    float rayWeight;
    int32_t rayDepth, rayFlags;
    float sampleValue;
    float dsdu, dsdv, dtdu, dtdv;
    int32_t pass;        // 0 the real run, 1 and 2 the runs moved by du and dv
    int32_t shaderSlot;  // which attribute shader slot is running
    float illuminateAxis[3];
    float illuminateCosAngle;
    float transmission[3];
    shading::ShaderPrototype* prototype;
    int32_t shadingSerial;
    int32_t neededGlobals;
    RayKind rayKind;
    int32_t completed;
    int32_t hasPrimitiveVariables;
    int32_t colorFromRay;
    GridCell* gridCell;
    // Ray-tracer bookkeeping appended after the fixed part (never addressed by shaders).
    int32_t indirectLevel;  // gathering level of the ray that made the hit
    int32_t sampleNumber;   // stratum of the "indirect" light's gather ray
    int32_t sampleCount;
    int32_t shaded;

    // Takes a record from the hit free list, or a fresh one with next, gstate, shaderSpace,
    // rayKind and gridCell cleared. Other fields of a recycled record are stale.
    static ShaderVars* allocate();
    // Hit construction: the fields every intersection sets; the rest is left as it is.
    void init(GeomObject* hitObject, float hitDistance, float hitTime);
    // Copies every field of src and takes a count on its gstate and shaderSpace.
    void copyFrom(const ShaderVars& src);
    // Drops the counted references and clears them.
    void releaseReferences();
    // Releases the references and pushes the record on the free list.
    void free();
};

// Released hit records; they are never returned to the heap.
namespace hit_records {
inline ShaderVars* freeList = nullptr;
inline size_t freeListLength = 0;
// The free list is empty: a fresh record.
ShaderVars* allocateFresh();
}  // namespace hit_records

// Inline, as the record functions every hit passes through.
inline ShaderVars* ShaderVars::allocate() {
    if (ShaderVars* sv = hit_records::freeList) {
        hit_records::freeList = sv->next;
        --hit_records::freeListLength;
        return sv;
    }
    return hit_records::allocateFresh();
}

inline void ShaderVars::init(GeomObject* hitObject, float hitDistance, float hitTime) {
    next = nullptr;
    gstate = nullptr;
    shaderSpace = nullptr;
    time = hitTime;
    object = hitObject;
    distance = hitDistance;
    completed = 0;
    skipLastObject = 0;
    rayKind = RAY_KIND_COLOR;
    colorFromRay = 0;
    gridCell = nullptr;
    shaded = 0;
}

inline void ShaderVars::free() {
    // Records of unshaded hits hold no references: no call for them.
    if (gridCell || shaderSpace || gstate) {
        releaseReferences();
    }
    next = hit_records::freeList;
    hit_records::freeList = this;
    ++hit_records::freeListLength;
}

// Allocation operator of the hit record (newShaderVars).
inline ShaderVars* newShaderVars() {
    return ShaderVars::allocate();
}

// Byte offsets of the Shading Language globals, as the VM's global-variable table uses them.
// Fixed: a change here changes the meaning of every operand word of segment 0.
namespace sv_offsets {
inline constexpr uint32_t Ng = 44, u = 64, v = 68, P = 76, N = 88, dPdu = 124, dPdv = 136;
inline constexpr uint32_t du = 156, dv = 160, s = 164, t = 168, E = 172, I = 184;
inline constexpr uint32_t time = 196, dtime = 200, dPdtime = 204, ncomps = 216;
inline constexpr uint32_t Cs = 220, Os = 232, Ps = 244, L = 256, Ci = 268, Oi = 280;
inline constexpr uint32_t Cl = 296, Ol = 308, alpha = 320;
inline constexpr uint32_t dsdu = 360, dsdv = 364, dtdu = 368, dtdv = 372;
}  // namespace sv_offsets

static_assert(std::is_standard_layout_v<ShaderVars>);
static_assert(std::is_trivially_copyable_v<ShaderVars>);
static_assert(offsetof(ShaderVars, Ng) == sv_offsets::Ng);
static_assert(offsetof(ShaderVars, u) == sv_offsets::u);
static_assert(offsetof(ShaderVars, v) == sv_offsets::v);
static_assert(offsetof(ShaderVars, P) == sv_offsets::P);
static_assert(offsetof(ShaderVars, N) == sv_offsets::N);
static_assert(offsetof(ShaderVars, dPdu) == sv_offsets::dPdu);
static_assert(offsetof(ShaderVars, dPdv) == sv_offsets::dPdv);
static_assert(offsetof(ShaderVars, du) == sv_offsets::du);
static_assert(offsetof(ShaderVars, dv) == sv_offsets::dv);
static_assert(offsetof(ShaderVars, s) == sv_offsets::s);
static_assert(offsetof(ShaderVars, t) == sv_offsets::t);
static_assert(offsetof(ShaderVars, E) == sv_offsets::E);
static_assert(offsetof(ShaderVars, I) == sv_offsets::I);
static_assert(offsetof(ShaderVars, time) == sv_offsets::time);
static_assert(offsetof(ShaderVars, dtime) == sv_offsets::dtime);
static_assert(offsetof(ShaderVars, dPdtime) == sv_offsets::dPdtime);
static_assert(offsetof(ShaderVars, ncomps) == sv_offsets::ncomps);
static_assert(offsetof(ShaderVars, Cs) == sv_offsets::Cs);
static_assert(offsetof(ShaderVars, Os) == sv_offsets::Os);
static_assert(offsetof(ShaderVars, Ps) == sv_offsets::Ps);
static_assert(offsetof(ShaderVars, L) == sv_offsets::L);
static_assert(offsetof(ShaderVars, Ci) == sv_offsets::Ci);
static_assert(offsetof(ShaderVars, Oi) == sv_offsets::Oi);
static_assert(offsetof(ShaderVars, Cl) == sv_offsets::Cl);
static_assert(offsetof(ShaderVars, Ol) == sv_offsets::Ol);
static_assert(offsetof(ShaderVars, alpha) == sv_offsets::alpha);
static_assert(offsetof(ShaderVars, dsdu) == sv_offsets::dsdu);
static_assert(offsetof(ShaderVars, dsdv) == sv_offsets::dsdv);
static_assert(offsetof(ShaderVars, dtdu) == sv_offsets::dtdu);
static_assert(offsetof(ShaderVars, dtdv) == sv_offsets::dtdv);
// Operand words keep the byte offset in 24 bits.
static_assert(sizeof(ShaderVars) < (1u << 24));

// Singly linked list of hit records. Destroying it frees nothing: owners call clear() or hand
// the records on with splice().
struct HitList {
    ShaderVars* head = nullptr;
    ShaderVars* tail = nullptr;
    int32_t count = 0;

    // Adds hit at the tail (a null hit is ignored); returns the new count.
    int32_t append(ShaderVars* hit);
    // Releases every record to the hit free list and empties the list.
    void clear();
    // Moves every record of other to the end of this list, in order; other ends empty.
    void splice(HitList& other);
    // Stable sort by increasing distance.
    void sortByDistance() {
        if (count > 1) {
            sortLongList();
        }
    }
    bool empty() const { return count == 0; }

  private:
    void sortLongList();
};

// Inline: every hit record passes through it.
inline int32_t HitList::append(ShaderVars* hit) {
    if (!hit) {
        return count;
    }
    hit->next = nullptr;
    if (tail) {
        tail->next = hit;
    } else {
        head = hit;
    }
    tail = hit;
    return ++count;
}

// Number of records on the hit free list (statistics and tests).
size_t hitFreeListLength();

// a = unit vector along (1,1,1) x d, b = a x d. When d is (nearly) parallel to (1,1,1) the
// cross product is taken with a coordinate axis instead, so the frame is never zero for a
// non-zero d. Both are zero only for d = 0.
void perpendicularFrame(const float d[3], float a[3], float b[3]);

// Writes "[ x y z ]" in the stream's default floating-point format.
std::ostream& printPoint(std::ostream& os, const float p[3]);

}  // namespace pavo::geometry
