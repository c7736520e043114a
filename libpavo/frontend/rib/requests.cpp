// The request table, its hash, and the dispatch of one request by its argument shape.
#include "frontend/rib/requests.h"

#include <cstring>
#include <malloc.h>
#include <map>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/rib/rib_reader.h"

namespace pavo::frontend {

namespace {

template <typename F>
AnyProcedure proc(F f) {
    return reinterpret_cast<AnyProcedure>(f);
}

}  // namespace

const RequestEntry requestTable[REQUEST_COUNT + 1] = {
    {"Translate", proc(RiTranslate), SHAPE_FLOAT3},
    {"ConcatTransform", proc(RiConcatTransform), SHAPE_MATRIX},
    {"Polygon", proc(RiPolygonV), SHAPE_GEOMETRY},
    {"Cylinder", proc(RiCylinderV), SHAPE_QUADRIC4},
    {"Sphere", proc(RiSphereV), SHAPE_QUADRIC4},
    {"Cone", proc(RiConeV), SHAPE_QUADRIC3},
    {"AttributeBegin", proc(RiAttributeBegin), SHAPE_NONE},
    {"AttributeEnd", proc(RiAttributeEnd), SHAPE_NONE},
    {"TransformBegin", proc(RiTransformBegin), SHAPE_NONE},
    {"TransformEnd", proc(RiTransformEnd), SHAPE_NONE},
    {"Color", proc(RiColor), SHAPE_FLOAT3_ARRAY},
    {"Opacity", proc(RiOpacity), SHAPE_FLOAT3_ARRAY},
    {"Rotate", proc(RiRotate), SHAPE_FLOAT4},
    {"Surface", proc(RiSurfaceV), SHAPE_STRING_PARAMS},
    {"Scale", proc(RiScale), SHAPE_FLOAT3},
    {"Hyperboloid", proc(RiHyperboloidV), SHAPE_GEOMETRY},
    {"Paraboloid", proc(RiParaboloidV), SHAPE_QUADRIC4},
    {"Disk", proc(RiDiskV), SHAPE_QUADRIC3},
    {"Torus", proc(RiTorusV), SHAPE_GEOMETRY},
    {"Format", proc(RiFormat), SHAPE_INT2_FLOAT},
    {"SolidBegin", proc(RiSolidBegin), SHAPE_STRING},
    {"SolidEnd", proc(RiSolidEnd), SHAPE_NONE},
    {"LightSource", proc(RiLightSourceV), SHAPE_SPECIAL},
    {"AreaLightSource", proc(RiAreaLightSourceV), SHAPE_SPECIAL},
    {"Illuminate", proc(RiIlluminate), SHAPE_SPECIAL},
    {"Atmosphere", proc(RiAtmosphereV), SHAPE_STRING_PARAMS},
    {"Interior", proc(RiInteriorV), SHAPE_STRING_PARAMS},
    {"Exterior", proc(RiExteriorV), SHAPE_STRING_PARAMS},
    {"TextureCoordinates", proc(RiTextureCoordinates), SHAPE_FLOAT8},
    {"ShadingRate", proc(RiShadingRate), SHAPE_FLOAT},
    {"ShadingInterpolation", proc(RiShadingInterpolation), SHAPE_STRING},
    {"Matte", proc(RiMatte), SHAPE_INT},
    {"Bound", proc(RiBound), SHAPE_FLOAT6_ARRAY},
    {"Detail", proc(RiDetail), SHAPE_FLOAT6_ARRAY},
    {"DetailRange", proc(RiDetailRange), SHAPE_FLOAT4},
    {"GeometricApproximation", proc(RiGeometricApproximation), SHAPE_SPECIAL},
    {"GeometricRepresentation", proc(RiGeometricRepresentation), SHAPE_STRING},
    {"Orientation", proc(RiOrientation), SHAPE_STRING},
    {"ReverseOrientation", proc(RiReverseOrientation), SHAPE_NONE},
    {"Sides", proc(RiSides), SHAPE_INT},
    {"Identity", proc(RiIdentity), SHAPE_NONE},
    {"Transform", proc(RiTransform), SHAPE_MATRIX},
    {"Perspective", proc(RiPerspective), SHAPE_FLOAT},
    {"Skew", proc(RiSkew), SHAPE_SPECIAL},
    {"Deformation", proc(RiDeformationV), SHAPE_STRING_PARAMS},
    {"Displacement", proc(RiDisplacementV), SHAPE_STRING_PARAMS},
    {"CoordinateSystem", proc(RiCoordinateSystem), SHAPE_STRING},
    {"TransformPoints", nullptr, SHAPE_SPECIAL},
    {"Attribute", proc(RiAttributeV), SHAPE_STRING_PARAMS},
    {"GeneralPolygon", proc(RiGeneralPolygonV), SHAPE_GEOMETRY},
    {"PointsPolygons", proc(RiPointsPolygonsV), SHAPE_GEOMETRY},
    {"PointsGeneralPolygons", proc(RiPointsGeneralPolygonsV), SHAPE_GEOMETRY},
    {"Basis", proc(RiBasis), SHAPE_SPECIAL},
    {"Patch", proc(RiPatchV), SHAPE_GEOMETRY},
    {"PatchMesh", proc(RiPatchMeshV), SHAPE_GEOMETRY},
    {"NuPatch", proc(RiNuPatchV), SHAPE_GEOMETRY},
    {"TrimCurve", proc(RiTrimCurve), SHAPE_GEOMETRY},
    {"Geometry", proc(RiGeometryV), SHAPE_STRING_PARAMS},
    {"ObjectBegin", proc(RiObjectBegin), SHAPE_SPECIAL},
    {"ObjectEnd", proc(RiObjectEnd), SHAPE_NONE},
    {"ObjectInstance", proc(RiObjectInstance), SHAPE_SPECIAL},
    {"MotionBegin", proc(RiMotionBeginV), SHAPE_SPECIAL},
    {"MotionEnd", proc(RiMotionEnd), SHAPE_NONE},
    {"Declare", proc(RiDeclare), SHAPE_SPECIAL},
    {"ReadArchive", proc(RiReadArchive), SHAPE_SPECIAL},
    {"FrameBegin", proc(RiFrameBegin), SHAPE_INT},
    {"FrameEnd", proc(RiFrameEnd), SHAPE_NONE},
    {"WorldBegin", proc(RiWorldBegin), SHAPE_NONE},
    {"WorldEnd", proc(RiWorldEnd), SHAPE_NONE},
    {"FrameAspectRatio", proc(RiFrameAspectRatio), SHAPE_FLOAT},
    {"ScreenWindow", proc(RiScreenWindow), SHAPE_FLOAT4},
    {"CropWindow", proc(RiCropWindow), SHAPE_FLOAT4},
    {"Projection", proc(RiProjectionV), SHAPE_STRING_PARAMS},
    {"Clipping", proc(RiClipping), SHAPE_FLOAT2},
    {"DepthOfField", proc(RiDepthOfField), SHAPE_FLOAT3},
    {"Shutter", proc(RiShutter), SHAPE_FLOAT2},
    {"PixelVariance", proc(RiPixelVariance), SHAPE_FLOAT},
    {"PixelSamples", proc(RiPixelSamples), SHAPE_FLOAT2},
    {"PixelFilter", proc(RiPixelFilter), SHAPE_SPECIAL},
    {"Exposure", proc(RiExposure), SHAPE_FLOAT2},
    {"Imager", proc(RiImagerV), SHAPE_STRING_PARAMS},
    {"Quantize", proc(RiQuantize), SHAPE_SPECIAL},
    {"Display", proc(RiDisplayV), SHAPE_SPECIAL},
    {"Hider", proc(RiHiderV), SHAPE_STRING_PARAMS},
    {"ColorSamples", proc(RiColorSamples), SHAPE_SPECIAL},
    {"RelativeDetail", proc(RiRelativeDetail), SHAPE_FLOAT},
    {"Option", proc(RiOptionV), SHAPE_STRING_PARAMS},
    {"MakeShadow", proc(RiMakeShadowV), SHAPE_TEXTURE},
    {"MakeTexture", proc(RiMakeTextureV), SHAPE_TEXTURE},
    {"MakeBump", nullptr, SHAPE_TEXTURE},
    {"MakeLatLongEnvironment", proc(RiMakeLatLongEnvironmentV), SHAPE_TEXTURE},
    {"MakeCubeFaceEnvironment", proc(RiMakeCubeFaceEnvironmentV), SHAPE_TEXTURE},
    {"version", nullptr, SHAPE_FLOAT},
    {"ErrorHandler", proc(RiErrorHandler), SHAPE_SPECIAL},
    {"CoordSysTransform", proc(RiCoordSysTransform), SHAPE_STRING},
    {"Curves", proc(RiCurvesV), SHAPE_GEOMETRY},
    {"Points", proc(RiPointsV), SHAPE_GEOMETRY},
    {"Procedural", proc(RiProcedural), SHAPE_GEOMETRY},
    {"SubdivisionMesh", proc(RiSubdivisionMeshV), SHAPE_GEOMETRY},
    {nullptr, nullptr, 0},
};

namespace {

struct RequestHash {
    RequestEntry slots[REQUEST_HASH_SLOTS] = {};
    CachedRequests cached = {};
    bool built = false;
};

RequestHash& requestHash() {
    static RequestHash hash;
    return hash;
}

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

uint32_t hashRequestName(const char* name) {
    uint32_t h = 0;
    if (name == nullptr) {
        return 0;
    }
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

void buildRequestHash() {
    RequestHash& h = requestHash();
    if (h.built) {
        return;
    }
    for (auto& slot : h.slots) {
        slot = RequestEntry{nullptr, nullptr, 0};
    }
    for (const RequestEntry* e = requestTable; e->name != nullptr; ++e) {
        uint32_t slot = hashRequestName(e->name) % REQUEST_HASH_SLOTS;
        while (h.slots[slot].name != nullptr) {
            slot = (slot + 1) % REQUEST_HASH_SLOTS;
        }
        h.slots[slot] = *e;
    }
    h.cached.worldEnd = lookup(h, "WorldEnd");
    h.cached.frameEnd = lookup(h, "FrameEnd");
    h.cached.polygon = lookup(h, "Polygon");
    h.cached.hyperboloid = lookup(h, "Hyperboloid");
    h.cached.curves = lookup(h, "Curves");
    h.cached.points = lookup(h, "Points");
    h.cached.procedural = lookup(h, "Procedural");
    h.cached.subdivisionMesh = lookup(h, "SubdivisionMesh");
    h.built = true;
}

const RequestEntry* findRequest(const char* name) {
    buildRequestHash();
    return lookup(requestHash(), name);
}

const CachedRequests& cachedRequests() {
    buildRequestHash();
    return requestHash().cached;
}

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
    int level = currentRenderer != nullptr ? currentRenderer->nestingLevel : 0;
    return (level & NEST_WORLD) ? NEST_WORLD : (level & NEST_FRAME) ? NEST_FRAME : 0;
}

RtPointer handleOf(const std::map<RtInt, HandleEntry>& map, RtInt id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second.handle;
}

void forgetBlock(std::map<RtInt, HandleEntry>& map, int mask) {
    std::erase_if(map, [mask](const auto& item) { return (item.second.block & mask) != 0; });
}

// Called after a WorldEnd or FrameEnd request was handed on.
void endBlock(const RequestEntry* entry) {
    HandleMaps& m = handleMaps();
    if (entry == cachedRequests().worldEnd) {
        m.lights.clear();
        forgetBlock(m.objects, NEST_WORLD);
    } else if (entry == cachedRequests().frameEnd) {
        m.lights.clear();
        forgetBlock(m.objects, NEST_WORLD | NEST_FRAME);
    }
}

}  // namespace

RtLightHandle lightHandleOf(RtInt id) {
    return handleOf(handleMaps().lights, id);
}
void setLightHandle(RtInt id, RtLightHandle handle) {
    handleMaps().lights[id] = HandleEntry{handle, currentBlock()};
}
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
    const RequestEntry* entry = findRequest(requestName);
    if (entry == nullptr) {
        reportError(RIE_SYNTAX, RIE_ERROR, "\"%s\" is not a valid RenderMan 3.1 RIB request",
                    requestName);
        return;
    }
    const char* name = entry->name;
    ParseBuffers& pb = parseBuffers();
    bool ok = true;
    switch (entry->shape) {
        case SHAPE_NONE:
            if (entry == cachedRequests().worldEnd) {
                // Before the render, which needs the memory more than the next world does; the
                // pages freed go back to the system.
                for (ParseBuffers* b : {&pb, &geometryBuffers()}) {
                    b->floats.shrink(2002, 1000);
                    b->strings.shrink(202, 100);
                    b->ints.shrink(1002, 500);
                }
                malloc_trim(0);
            }
            reinterpret_cast<void (*)()>(entry->procedure)();
            endBlock(entry);
            return;
        case SHAPE_INT: {
            RtInt v;
            if (!readInt(&v)) {
                reportError(RIE_SYNTAX, RIE_ERROR, "Integer expected after %s", name);
                return;
            }
            if (entry->procedure == proc(RiMatte)) {
                RiMatte(static_cast<RtBoolean>(v != 0));
            } else {
                reinterpret_cast<void (*)(RtInt)>(entry->procedure)(v);
            }
            return;
        }
        case SHAPE_STRING: {
            if (getToken() != TOKEN_STRING) {
                reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
                reportError(RIE_SYNTAX, RIE_ERROR, "String expected after %s", name);
                return;
            }
            reinterpret_cast<void (*)(RtToken)>(entry->procedure)(ribIntern(text_.c_str()));
            return;
        }
        case SHAPE_FLOAT3_ARRAY:
        case SHAPE_FLOAT6_ARRAY:
        case SHAPE_MATRIX: {
            int n = entry->shape == SHAPE_FLOAT3_ARRAY   ? 3
                    : entry->shape == SHAPE_FLOAT6_ARRAY ? 6
                                                         : 16;
            RtFloat v[16];
            ok = readFloats(n, v);
            if (ok) {
                if (entry->shape == SHAPE_MATRIX) {
                    RtMatrix m;
                    std::memcpy(m, v, sizeof m);
                    reinterpret_cast<void (*)(RtFloat(*)[4])>(entry->procedure)(m);
                } else {
                    reinterpret_cast<void (*)(RtFloat*)>(entry->procedure)(v);
                }
            }
            break;
        }
        case SHAPE_FLOAT: {
            RtFloat v;
            ok = readFloat(&v);
            if (ok && entry->procedure != nullptr) {
                reinterpret_cast<void (*)(RtFloat)>(entry->procedure)(v);
            }
            break;
        }
        case SHAPE_FLOAT2:
        case SHAPE_FLOAT3:
        case SHAPE_FLOAT4:
        case SHAPE_FLOAT8: {
            int n = entry->shape == SHAPE_FLOAT2   ? 2
                    : entry->shape == SHAPE_FLOAT3 ? 3
                    : entry->shape == SHAPE_FLOAT4 ? 4
                                                   : 8;
            RtFloat v[8];
            if (n == 2) {
                ok = readFloat(&v[0]) && readFloat(&v[1]);
            } else {
                ok = readFloats(n, v);
            }
            if (!ok) {
                break;
            }
            switch (n) {
                case 2:
                    reinterpret_cast<void (*)(RtFloat, RtFloat)>(entry->procedure)(v[0], v[1]);
                    break;
                case 3:
                    reinterpret_cast<void (*)(RtFloat, RtFloat, RtFloat)>(entry->procedure)(
                        v[0], v[1], v[2]);
                    break;
                case 4:
                    reinterpret_cast<void (*)(RtFloat, RtFloat, RtFloat, RtFloat)>(
                        entry->procedure)(v[0], v[1], v[2], v[3]);
                    break;
                default:
                    reinterpret_cast<void (*)(RtFloat, RtFloat, RtFloat, RtFloat, RtFloat, RtFloat,
                                              RtFloat, RtFloat)>(entry->procedure)(
                        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
                    break;
            }
            break;
        }
        case SHAPE_INT2_FLOAT: {
            RtInt a, b;
            RtFloat c;
            ok = readInt(&a) && readInt(&b) && readFloat(&c);
            if (ok) {
                reinterpret_cast<void (*)(RtInt, RtInt, RtFloat)>(entry->procedure)(a, b, c);
            }
            break;
        }
        case SHAPE_STRING_PARAMS: {
            if (getToken() != TOKEN_STRING) {
                reportError(RIE_SYNTAX, RIE_ERROR, "Quoted string expected");
                ok = false;
                break;
            }
            RtToken arg = ribIntern(text_.c_str());
            ParameterList list;
            readParameterList(list);
            reinterpret_cast<void (*)(RtToken, RtInt, RtToken*, RtPointer*)>(entry->procedure)(
                arg, list.count, list.tokens, list.values);
            break;
        }
        case SHAPE_QUADRIC3:
        case SHAPE_QUADRIC4:
            parseQuadricRequest(*entry);
            return;
        case SHAPE_GEOMETRY:
            parseGeometryRequest(*entry);
            return;
        case SHAPE_TEXTURE:
            parseTextureRequest(*entry);
            return;
        case SHAPE_SPECIAL:
            parseSpecialRequest(*entry);
            return;
        default:
            reportError(RIE_BUG, RIE_ERROR, "Badly structured %s", name);
            return;
    }
    if (!ok) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "Badly structured %s", name);
    }
}

}  // namespace pavo::frontend
