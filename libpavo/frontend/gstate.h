// The graphics-state (attribute) record: reference counted, pooled, shared by every primitive
// made under it and copied on write (Renderer::writableGState).
//
// Adding an attribute: declare the field here with its default as a member initialiser. The
// copy constructor, setDefaults and the pool need no change.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/checked_memory.h"
#include "frontend/refcount.h"
#include "frontend/ri.h"
#include "frontend/transformation.h"

namespace pavo::shading {
struct ShaderPrototype;
struct ShaderInstance;
}  // namespace pavo::shading
namespace pavo::geometry {
struct TrimLoops;
}
namespace pavo::raytrace {
struct LightInstance;
}

namespace pavo::frontend {

// Counting of records that later subsystems define. Each registers how its records are counted
// (retain adds a count and returns the record; release drops one and destroys at zero). Without
// registered hooks the first 32-bit field is counted and nothing is destroyed.
template <>
struct RefOps<shading::ShaderInstance> {
    static void retain(shading::ShaderInstance* p);
    static void release(shading::ShaderInstance* p);
};
template <>
struct RefOps<geometry::TrimLoops> {
    static void retain(geometry::TrimLoops* p);
    static void release(geometry::TrimLoops* p);
};
using ShaderInstanceRef = Ref<shading::ShaderInstance>;
using TrimLoopsRef = Ref<geometry::TrimLoops>;

void setShaderInstanceRefHooks(shading::ShaderInstance* (*retain)(shading::ShaderInstance*),
                               void (*release)(shading::ShaderInstance*));
void setTrimLoopsRefHooks(geometry::TrimLoops* (*retain)(geometry::TrimLoops*),
                          void (*release)(geometry::TrimLoops*));

// Attribute flag bits.
constexpr uint32_t GS_TWO_SIDED = 0x2;
constexpr uint32_t GS_MATTE = 0x4;
constexpr uint32_t GS_SMOOTH = 0x8;
constexpr uint32_t GS_ST_SET = 0x20;
constexpr uint32_t GS_SPECULAR = 0x40;
constexpr uint32_t GS_REFRACTION = 0x80;
constexpr uint32_t GS_CAUSTICS = 0x100;
constexpr uint32_t GS_HAS_SHADOWS = 0x200;
constexpr uint32_t GS_UNUSED_DEFAULT = 0x400;  // set by default, read by nothing
constexpr uint32_t GS_AVERAGE_SET = 0x800;
constexpr uint32_t GS_LIGHT_SHADOWS = 0x1000;
constexpr uint32_t GS_EMISSION_SET = 0x2000;
constexpr uint32_t GS_INSTANCE = 0x4000;
constexpr uint32_t GS_TRIM_OUTSIDE = 0x100000;
constexpr uint32_t GS_DICE_BINARY = 0x200000;
constexpr uint32_t GS_TRUE_DISPLACEMENT = 0x400000;
constexpr uint32_t GS_INVISIBLE_PRIMARY = 0x800000;
constexpr uint32_t GS_INVISIBLE_SECONDARY = 0x1000000;
constexpr uint32_t GS_USE_SHADING_RATE = 0x2000000;
constexpr uint32_t GS_DEFAULT_FLAGS = 0x2000602;

// Shader slots of a GState, in ShaderKind order.
constexpr int GS_SHADER_SLOTS = 5;

// What a shadow ray takes of an object it meets: the "casts_shadows" attribute. One byte in
// the record, beside the other small codes.
enum class ShadowMode : int8_t {
    NONE = 0,        // "none": not seen by shadow rays
    OPAQUE = 1,      // "opaque": blocks wholly
    BY_OPACITY = 2,  // "Os": blocks by the attributes' opacity
    BY_SHADING = 3,  // "shade": the surface shader's opacity
};

struct GState {
    RefCount refCount;
    uint32_t flags = GS_DEFAULT_FLAGS;
    uint32_t orientation = 0;  // bit 0: 0 outside, 1 inside
    RtColor color = {1, 1, 1};
    RtColor opacity = {1, 1, 1};
    float textureCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};  // s1 t1 s2 t2 s3 t3 s4 t4
    uint32_t lightSet[4] = {0, 0, 0, 0};                // bit n: light number n shines here
    shading::ShaderPrototype* shaderPrototypes[GS_SHADER_SLOTS] = {};  // not counted
    ShaderInstanceRef shaders[GS_SHADER_SLOTS];
    TransformationRef shaderSpaces[GS_SHADER_SLOTS];
    float shadingRate = 1.0f;
    float shadingRateRoot = 1.0f;
    // [lo, hi) of the per-sample random value of the rays that see a primitive carrying the
    // sample-visibility flag.
    float sampleVisibility[2] = {0, 1};
    // A static standard basis table or a matrix-pool slot.
    const RtFloat (*uBasis)[4] = RiBezierBasis;
    const RtFloat (*vBasis)[4] = RiBezierBasis;
    uint8_t uStep = 3, vStep = 3;  // 1 to 255
    TrimLoopsRef trimLoops;
    raytrace::LightInstance* areaLight = nullptr;  // not counted
    float displacementBound = 0;
    const char* displacementSpace = nullptr;  // interned
    const char* identifier = nullptr;         // interned; names the object in error reports
    float patchSize = 4.0f, elementSize = 4.0f, minSize = 1.0f;
    int8_t zonal = 3;  // 0 none, 1 receives, 2 shoots, 3 fully zonal
    ShadowMode castsShadows = ShadowMode::BY_OPACITY;
    int16_t shadowRays = 1;
    int32_t photons = 0;
    int16_t patchMaxLevel = 256, patchMinLevel = 1, patchSplitDepth = 0;
    float patchMultiplier = 1.0f;
    RtColor averageColor = {1, 1, 1};
    RtColor emissionColor = {0, 0, 0};
    RtColor specularColor = {0, 0, 0};
    RtColor refractionColor = {0, 0, 0};
    float refractionIndex = 1.0f;
    float surfaceKd = 1.0f, surfaceKa = 1.0f;
    int16_t uDivisions = 0, vDivisions = 0;
    int32_t geometricRepresentation = 0;  // 0 primitive, 1 lines, 2 points, 3 sketch

    GState() = default;
    // Copy with the counted references taken anew; the copy starts with count 0.
    GState(const GState& source) = default;
    GState& operator=(const GState&) = default;
    ~GState() = default;

    // Every field back to its default; the references held are released.
    void setDefaults() { *this = GState(); }
    void setTrimLoops(geometry::TrimLoops* loops) { trimLoops.assign(loops); }
    bool lightOn(int number) const {
        return number >= 128 || (lightSet[number >> 5] >> (number & 31) & 1) != 0;
    }
    void setLight(int number, bool on) {
        if (number < 0 || number >= 128)
            return;
        uint32_t bit = 1u << (number & 31);
        if (on) {
            lightSet[number >> 5] |= bit;
        } else {
            lightSet[number >> 5] &= ~bit;
        }
    }

    static void* operator new(size_t size);
    static void operator delete(void* record);
};

// The last count of a record went: destroys it (out of line, so that the inline counting
// stays small).
void destroyGState(GState* g);

template <>
struct RefOps<GState> {
    static void retain(GState* g) { ++g->refCount.value; }
    static void release(GState* g) {
        if (--g->refCount.value < 1)
            destroyGState(g);
    }
};
using GStateRef = Ref<GState>;

// Adds or drops one count of a record held through a plain pointer (null accepted). Inline:
// every shaded hit takes and drops one.
inline GState* retainGState(GState* g) {
    if (g != nullptr)
        RefOps<GState>::retain(g);
    return g;
}
inline void releaseGState(GState* g) {
    if (g != nullptr)
        RefOps<GState>::release(g);
}

const PoolCounters& gstateCounters();
#ifdef PAVO_TEST_HOOKS
// The pool's next block allocation fails.
void failNextGStateBlock();
#endif
// "GStates allocated: ..." line of the statistics report.
void printGStateStats(FILE* stream);

}  // namespace pavo::frontend
