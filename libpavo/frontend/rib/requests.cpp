// The request table, its hash, the parse routines shared by requests of one argument shape,
// and the dispatch of one request to its routine.
#include "frontend/rib/requests.h"

#include <cstring>
#include <malloc.h>
#include <map>
#include <utility>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

namespace {

// Parse routines shared by requests of one argument shape; each instance calls its Ri procedure
// with the procedure's own parameter types.

void badlyStructured(const RequestEntry& e) {
    // The shared report for requests whose numeric or name arguments could not be read.
    reportError(RIE_MISSINGDATA, RIE_ERROR, "Badly structured %s", e.name);
}

// Proc is bound at compile time, so each table entry is its own function with the request's exact
// signature.
template <auto Proc>
void noArguments(RibReader&, const RequestEntry&) {
    Proc();
}

// On a missing integer the procedure is not called.
template <auto Proc>
void oneInt(RibReader& r, const RequestEntry& e) {
    RtInt v;
    if (!r.readInt(&v)) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Integer expected after %s", e.name);
        return;
    }
    Proc(v);
}

template <auto Proc>
void oneString(RibReader& r, const RequestEntry& e) {
    RtToken arg;
    if (!r.readStringArgument(&arg)) {
        reportError(RIE_SYNTAX, RIE_ERROR, "String expected after %s", e.name);
        return;
    }
    Proc(arg);
}

// Proc with the numbers v[I]..., then the rest.
template <auto Proc, size_t... I, typename... Rest>
void callWith(const RtFloat* v, std::index_sequence<I...>, Rest... rest) {
    // The index pack spreads the array into arguments: for N = 3, Proc(v[0], v[1], v[2], rest...).
    Proc(v[I]..., rest...);
}

// N numbers, read one by one up to two and as an optionally bracketed group from three on.
template <int N>
bool readNumbers(RibReader& r, RtFloat* v) {
    // The shape is chosen at compile time; the shared readers do the token work.
    if constexpr (N == 1) {
        return r.readFloat(&v[0]);
    } else if constexpr (N == 2) {
        return r.readFloat(&v[0]) && r.readFloat(&v[1]);
    } else {
        return r.readFloats(N, v);
    }
}

template <auto Proc, int N>
void floats(RibReader& r, const RequestEntry& e) {
    // A short or malformed argument list calls nothing, so the renderer never sees partial values.
    RtFloat v[N];
    if (!readNumbers<N>(r, v)) {
        badlyStructured(e);
        return;
    }
    callWith<Proc>(v, std::make_index_sequence<N>());
}

// A colour or a bound: the procedure takes the array.
template <auto Proc, int N>
void floatArray(RibReader& r, const RequestEntry& e) {
    RtFloat v[N];
    if (!r.readFloats(N, v)) {
        badlyStructured(e);
        return;
    }
    Proc(v);
}

template <auto Proc>
void matrix(RibReader& r, const RequestEntry& e) {
    // The sixteen numbers are read in order and copied into RtMatrix, which the copy treats as 16
    // contiguous floats, row after row.
    RtFloat v[16];
    if (!r.readFloats(16, v)) {
        badlyStructured(e);
        return;
    }
    RtMatrix m;
    std::memcpy(m, v, sizeof m);
    Proc(m);
}

// A name and a parameter list.
template <auto Proc>
void stringParams(RibReader& r, const RequestEntry& e) {
    RtToken arg;
    if (!r.readStringArgument(&arg)) {
        badlyStructured(e);
        return;
    }
    // The parameter list is read without a failure check. Proc receives its count, tokens and
    // values in that order.
    ParameterList list;
    r.readParameterList(list);
    Proc(arg, list.count, list.tokens, list.values);
}

// A quadric: N numbers and primitive variables of four vertices.
template <auto Proc, int N>
void quadric(RibReader& r, const RequestEntry& e) {
    RtFloat v[N];
    if (!r.readFloats(N, v)) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Bad arguments to %s", e.name);
        return;
    }
    ParameterList list;
    // Four vertices for every kind of variable. A true result from checkPrimitiveVariables is
    // taken as bad, and the quadric is dropped.
    bool hasPosition;
    r.readPrimitiveVariables(list, &hasPosition);
    if (RibReader::checkPrimitiveVariables(list, 4, 4, 1)) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Bad primitive variables on %s", e.name);
        return;
    }
    callWith<Proc>(v, std::make_index_sequence<N>(), list.count, list.tokens, list.values);
}

void parseMatte(RibReader& r, const RequestEntry& e) {
    // Any nonzero integer means true.
    RtInt v;
    if (!r.readInt(&v)) {
        reportError(RIE_SYNTAX, RIE_ERROR, "Integer expected after %s", e.name);
        return;
    }
    RiMatte(static_cast<RtBoolean>(v != 0));
}

void parseFormat(RibReader& r, const RequestEntry& e) {
    RtInt width, height;
    RtFloat aspect;
    // Width and height as integers, then the aspect as a float; the first failure stops the
    // reading.
    if (!r.readInt(&width) || !r.readInt(&height) || !r.readFloat(&aspect)) {
        badlyStructured(e);
        return;
    }
    RiFormat(width, height, aspect);
}

// The version number is read and ignored.
void parseVersion(RibReader& r, const RequestEntry& e) {
    RtFloat v;
    if (!r.readFloat(&v)) {
        badlyStructured(e);
    }
}

// Declared here and defined below with the handle maps, so the end routines can clear the maps
// after handing the request on.
void forgetWorldHandles();
void forgetFrameHandles();

void parseWorldEnd(RibReader&, const RequestEntry&) {
    // Before the render, which needs the memory more than the next world does; the pages freed
    // go back to the system.
    for (ParseBuffers* b : {&parseBuffers(), &geometryBuffers()}) {
        // The buffers are shrunk and malloc_trim(0) returns freed heap pages to the system. This
        // happens before RiWorldEnd starts the render.
        b->floats.shrink(2002, 1000);
        b->strings.shrink(202, 100);
        b->ints.shrink(1002, 500);
    }
    malloc_trim(0);
    RiWorldEnd();
    // Forgotten only after RiWorldEnd, which can still use the handles.
    forgetWorldHandles();
}

void parseFrameEnd(RibReader&, const RequestEntry&) {
    // Frame-level objects and all lights go after the frame ends.
    RiFrameEnd();
    forgetFrameHandles();
}

}  // namespace

// Found through the hash; the order is kept as it always was.
const RequestEntry requestTable[REQUEST_COUNT + 1] = {
    {"Translate", floats<RiTranslate, 3>},
    {"ConcatTransform", matrix<RiConcatTransform>},
    {"Polygon", parsePolygon},
    {"Cylinder", quadric<RiCylinderV, 4>},
    {"Sphere", quadric<RiSphereV, 4>},
    {"Cone", quadric<RiConeV, 3>},
    {"AttributeBegin", noArguments<RiAttributeBegin>},
    {"AttributeEnd", noArguments<RiAttributeEnd>},
    {"TransformBegin", noArguments<RiTransformBegin>},
    {"TransformEnd", noArguments<RiTransformEnd>},
    {"Color", floatArray<RiColor, 3>},
    {"Opacity", floatArray<RiOpacity, 3>},
    {"Rotate", floats<RiRotate, 4>},
    {"Surface", stringParams<RiSurfaceV>},
    {"Scale", floats<RiScale, 3>},
    {"Hyperboloid", parseHyperboloid},
    {"Paraboloid", quadric<RiParaboloidV, 4>},
    {"Disk", quadric<RiDiskV, 3>},
    {"Torus", parseTorus},
    {"Format", parseFormat},
    {"SolidBegin", oneString<RiSolidBegin>},
    {"SolidEnd", noArguments<RiSolidEnd>},
    {"LightSource", parseLightSource},
    {"AreaLightSource", parseAreaLightSource},
    {"Illuminate", parseIlluminate},
    {"Atmosphere", stringParams<RiAtmosphereV>},
    {"Interior", stringParams<RiInteriorV>},
    {"Exterior", stringParams<RiExteriorV>},
    {"TextureCoordinates", floats<RiTextureCoordinates, 8>},
    {"ShadingRate", floats<RiShadingRate, 1>},
    {"ShadingInterpolation", oneString<RiShadingInterpolation>},
    {"Matte", parseMatte},
    {"Bound", floatArray<RiBound, 6>},
    {"Detail", floatArray<RiDetail, 6>},
    {"DetailRange", floats<RiDetailRange, 4>},
    {"GeometricApproximation", parseGeometricApproximation},
    {"GeometricRepresentation", oneString<RiGeometricRepresentation>},
    {"Orientation", oneString<RiOrientation>},
    {"ReverseOrientation", noArguments<RiReverseOrientation>},
    {"Sides", oneInt<RiSides>},
    {"Identity", noArguments<RiIdentity>},
    {"Transform", matrix<RiTransform>},
    {"Perspective", floats<RiPerspective, 1>},
    {"Skew", parseSkew},
    {"Deformation", stringParams<RiDeformationV>},
    {"Displacement", stringParams<RiDisplacementV>},
    {"CoordinateSystem", oneString<RiCoordinateSystem>},
    {"TransformPoints", parseTransformPoints},
    {"Attribute", stringParams<RiAttributeV>},
    {"GeneralPolygon", parseGeneralPolygon},
    {"PointsPolygons", parsePointsPolygons},
    {"PointsGeneralPolygons", parsePointsGeneralPolygons},
    {"Basis", parseBasis},
    {"Patch", parsePatch},
    {"PatchMesh", parsePatchMesh},
    {"NuPatch", parseNuPatch},
    {"TrimCurve", parseTrimCurve},
    {"Geometry", stringParams<RiGeometryV>},
    {"ObjectBegin", parseObjectBegin},
    {"ObjectEnd", noArguments<RiObjectEnd>},
    {"ObjectInstance", parseObjectInstance},
    {"MotionBegin", parseMotionBegin},
    {"MotionEnd", noArguments<RiMotionEnd>},
    {"Declare", parseDeclare},
    {"ReadArchive", parseReadArchive},
    {"FrameBegin", oneInt<RiFrameBegin>},
    {"FrameEnd", parseFrameEnd},
    {"WorldBegin", noArguments<RiWorldBegin>},
    {"WorldEnd", parseWorldEnd},
    {"FrameAspectRatio", floats<RiFrameAspectRatio, 1>},
    {"ScreenWindow", floats<RiScreenWindow, 4>},
    {"CropWindow", floats<RiCropWindow, 4>},
    {"Projection", stringParams<RiProjectionV>},
    {"Clipping", floats<RiClipping, 2>},
    {"DepthOfField", floats<RiDepthOfField, 3>},
    {"Shutter", floats<RiShutter, 2>},
    {"PixelVariance", floats<RiPixelVariance, 1>},
    {"PixelSamples", floats<RiPixelSamples, 2>},
    {"PixelFilter", parsePixelFilter},
    {"Exposure", floats<RiExposure, 2>},
    {"Imager", stringParams<RiImagerV>},
    {"Quantize", parseQuantize},
    {"Display", parseDisplay},
    {"Hider", stringParams<RiHiderV>},
    {"ColorSamples", parseColorSamples},
    {"RelativeDetail", floats<RiRelativeDetail, 1>},
    {"Option", stringParams<RiOptionV>},
    {"MakeShadow", parseMakeShadow},
    {"MakeTexture", parseMakeTexture},
    {"MakeBump", parseMakeBump},
    {"MakeLatLongEnvironment", parseMakeLatLongEnvironment},
    {"MakeCubeFaceEnvironment", parseMakeCubeFaceEnvironment},
    {"version", parseVersion},
    {"ErrorHandler", parseErrorHandler},
    {"CoordSysTransform", oneString<RiCoordSysTransform>},
    {"Curves", parseCurves},
    {"Points", parsePoints},
    {"Procedural", parseProcedural},
    {"SubdivisionMesh", parseSubdivisionMesh},
    {nullptr, nullptr},
};

namespace {

// Open addressing with linear probing over a fixed slot array. An empty slot has a null name.
struct RequestHash {
    RequestEntry slots[REQUEST_HASH_SLOTS] = {};
    bool built = false;
};

RequestHash& requestHash() {
    // Built once per process on the first call, then reused by every reader.
    static RequestHash hash;
    return hash;
}

// Probes from the hashed slot until a match or an empty slot. It relies on REQUEST_HASH_SLOTS
// exceeding the number of requests, so that an empty slot always ends the search.
const RequestEntry* lookup(const RequestHash& h, const char* name) {
    uint32_t slot = hashRequestName(name) % REQUEST_HASH_SLOTS;
    while (h.slots[slot].name != nullptr) {
        if (std::strcmp(h.slots[slot].name, name) == 0) {
            return &h.slots[slot];
        }
        slot = (slot + 1) % REQUEST_HASH_SLOTS;
    }
    return nullptr;
}

}  // namespace

// The ELF-style shift-and-fold hash over the bytes; null gives 0. "ab": 97, then 97*16 + 98 =
// 1650.
uint32_t hashRequestName(const char* name) {
    uint32_t h = 0;
    if (name == nullptr) {
        return 0;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        // Whenever the top nibble fills, it is folded back into the low bits and cleared, keeping
        // the hash to 28 bits.
        if (g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

void buildRequestHash() {
    RequestHash& h = requestHash();
    // Idempotent: readStream and findRequest both call it, and only the first call fills the
    // slots.
    if (h.built) {
        return;
    }
    for (auto& slot : h.slots) {
        slot = RequestEntry{nullptr, nullptr};
    }
    // Walks the table to its null sentinel. Colliding names take the next free slot in table
    // order.
    for (const RequestEntry* e = requestTable; e->name != nullptr; ++e) {
        uint32_t slot = hashRequestName(e->name) % REQUEST_HASH_SLOTS;
        while (h.slots[slot].name != nullptr) {
            slot = (slot + 1) % REQUEST_HASH_SLOTS;
        }
        h.slots[slot] = *e;
    }
    h.built = true;
}

const RequestEntry* findRequest(const char* name) {
    buildRequestHash();
    return lookup(requestHash(), name);
}

// Exact, case-sensitive names. Any other name gives nullptr for the caller to handle.
RtFilterFunc filterByName(const char* name) {
    if (std::strcmp(name, "gaussian") == 0) {
        return RiGaussianFilter;
    }
    if (std::strcmp(name, "box") == 0) {
        return RiBoxFilter;
    }
    if (std::strcmp(name, "triangle") == 0) {
        return RiTriangleFilter;
    }
    if (std::strcmp(name, "catmull-rom") == 0) {
        return RiCatmullRomFilter;
    }
    if (std::strcmp(name, "sinc") == 0) {
        return RiSincFilter;
    }
    return nullptr;
}

// ---- handle maps ----

namespace {

// An id lives as long as the block that made its handle: the renderer frees every light at a
// world's end and object definitions with their world or frame, so a stale id reads as never
// defined instead of passing a freed handle on.
struct HandleEntry {
    RtPointer handle;
    // The block current when the handle was set; forgetBlock tests it as a bit mask.
    int block;  // NEST_WORLD, NEST_FRAME or 0
};

struct HandleMaps {
    std::map<RtInt, HandleEntry> lights;
    std::map<RtInt, HandleEntry> objects;
};

HandleMaps& handleMaps() {
    static HandleMaps maps;
    return maps;
}

int currentBlock() {
    // A world inside a frame counts as the world. Outside both blocks the entry gets 0 and
    // forgetBlock never removes it.
    int level = currentRenderer != nullptr ? currentRenderer->nestingLevel : 0;
    return (level & NEST_WORLD) ? NEST_WORLD : (level & NEST_FRAME) ? NEST_FRAME : 0;
}

RtPointer handleOf(const std::map<RtInt, HandleEntry>& map, RtInt id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second.handle;
}

void forgetBlock(std::map<RtInt, HandleEntry>& map, int mask) {
    // Removes every entry whose block shares a bit with the mask; the other entries keep their
    // ids.
    std::erase_if(map, [mask](const auto& item) { return (item.second.block & mask) != 0; });
}

// After a WorldEnd or FrameEnd was handed on.
void forgetWorldHandles() {
    HandleMaps& m = handleMaps();
    // All lights go whatever their block; of the objects only those defined inside the world go,
    // so frame-level definitions survive.
    m.lights.clear();
    forgetBlock(m.objects, NEST_WORLD);
}

void forgetFrameHandles() {
    HandleMaps& m = handleMaps();
    // Objects from the world or the frame go. Those defined outside both remain until
    // clearRibHandles.
    m.lights.clear();
    forgetBlock(m.objects, NEST_WORLD | NEST_FRAME);
}

}  // namespace

RtLightHandle lightHandleOf(RtInt id) {
    // An unknown or forgotten id gives nullptr.
    return handleOf(handleMaps().lights, id);
}
void setLightHandle(RtInt id, RtLightHandle handle) {
    // Defining an id again overwrites the handle and its block.
    handleMaps().lights[id] = HandleEntry{handle, currentBlock()};
}
// A linear scan in ascending id order, so the smallest id holding the handle is returned. A null
// handle is never matched.
bool lightIdOf(RtLightHandle handle, RtInt* id) {
    if (handle == nullptr) {
        return false;
    }
    for (const auto& [key, entry] : handleMaps().lights) {
        if (entry.handle == handle) {
            *id = key;
            return true;
        }
    }
    return false;
}
RtObjectHandle objectHandleOf(RtInt id) {
    return handleOf(handleMaps().objects, id);
}
void setObjectHandle(RtInt id, RtObjectHandle handle) {
    handleMaps().objects[id] = HandleEntry{handle, currentBlock()};
}
void clearRibHandles() {
    handleMaps().lights.clear();
    handleMaps().objects.clear();
}

// ---- dispatch ----

void RibReader::dispatchRequest(const char* requestName) {
    // Unknown names are reported and their arguments are left for the read loop. The entry is
    // passed on so shared routines can name the request in their reports.
    const RequestEntry* entry = findRequest(requestName);
    if (entry == nullptr) {
        reportError(RIE_SYNTAX, RIE_ERROR, "\"%s\" is not a valid RenderMan 3.1 RIB request",
                    requestName);
        return;
    }
    entry->parse(*this, *entry);
}

}  // namespace pavo::frontend
