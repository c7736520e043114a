#pragma once

#include <cstdint>

#include "frontend/ri.h"

namespace pavo::frontend {

// How a request's arguments are read.
enum RequestShape : int {
    SHAPE_NONE = 0,
    SHAPE_INT = 1,
    SHAPE_STRING = 2,
    SHAPE_FLOAT3_ARRAY = 3,
    SHAPE_FLOAT6_ARRAY = 4,
    SHAPE_MATRIX = 5,
    SHAPE_FLOAT = 6,
    SHAPE_FLOAT2 = 7,
    SHAPE_FLOAT3 = 8,
    SHAPE_FLOAT4 = 9,
    SHAPE_FLOAT8 = 10,
    SHAPE_INT2_FLOAT = 11,
    SHAPE_STRING_PARAMS = 12,
    SHAPE_QUADRIC3 = 13,
    SHAPE_QUADRIC4 = 14,
    SHAPE_TEXTURE = 15,
    SHAPE_GEOMETRY = 16,
    SHAPE_SPECIAL = 17,
};

using AnyProcedure = void (*)();

// One row of the request table: the request name, its Ri procedure (called through the type
// its shape implies; none for requests that are read and ignored) and its argument shape.
struct RequestEntry {
    const char* name;
    AnyProcedure procedure;
    int shape;
};

constexpr int REQUEST_COUNT = 99;
constexpr int REQUEST_HASH_SLOTS = 1013;

// The 99 requests in table order, ended by an entry with a null name.
extern const RequestEntry requestTable[REQUEST_COUNT + 1];

uint32_t hashRequestName(const char* name);
void buildRequestHash();
// The hashed entry of a request name, or null (builds the hash on first use).
const RequestEntry* findRequest(const char* name);

// Hashed entries the dispatcher compares by identity.
struct CachedRequests {
    const RequestEntry* worldEnd;
    const RequestEntry* frameEnd;
    const RequestEntry* polygon;
    const RequestEntry* hyperboloid;
    const RequestEntry* curves;
    const RequestEntry* points;
    const RequestEntry* procedural;
    const RequestEntry* subdivisionMesh;
};
const CachedRequests& cachedRequests();

// The filter function of a filter name, or none.
RtFilterFunc filterByName(const char* name);

// Process-wide RIB handle maps: light and object ids of the RIB to the renderer's handles.
RtLightHandle lightHandleOf(RtInt id);
void setLightHandle(RtInt id, RtLightHandle handle);
// The id under which the RIB declared a light that is still current; false for a light the
// RIB did not declare (made through the C interface) or whose id a later light took.
bool lightIdOf(RtLightHandle handle, RtInt* id);
RtObjectHandle objectHandleOf(RtInt id);
void setObjectHandle(RtInt id, RtObjectHandle handle);
// Forgets every id (at the end of the run and in tests).
void clearRibHandles();

}  // namespace pavo::frontend
