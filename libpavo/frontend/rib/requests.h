#pragma once

#include <cstdint>

#include "frontend/ri.h"

namespace pavo::frontend {

class RibReader;
struct RequestEntry;

// Reads one request's arguments and hands them to its Ri procedure with their real types, or
// reports what it could not read; the entry gives the name the reports use.
using ParseRoutine = void (*)(RibReader& reader, const RequestEntry& entry);

// One row of the request table: the request name and its parse routine.
struct RequestEntry {
    const char* name;
    ParseRoutine parse;
};

constexpr int REQUEST_COUNT = 99;
constexpr int REQUEST_HASH_SLOTS = 1013;

// The 99 requests in table order, ended by an entry with a null name.
extern const RequestEntry requestTable[REQUEST_COUNT + 1];

uint32_t hashRequestName(const char* name);
void buildRequestHash();
// The hashed entry of a request name, or null (builds the hash on first use).
const RequestEntry* findRequest(const char* name);

// Parse routines of the geometry requests that are not quadrics (geometry_requests.cpp).
void parsePolygon(RibReader& r, const RequestEntry& e);
void parsePoints(RibReader& r, const RequestEntry& e);
void parseHyperboloid(RibReader& r, const RequestEntry& e);
void parseTorus(RibReader& r, const RequestEntry& e);
void parseGeneralPolygon(RibReader& r, const RequestEntry& e);
void parsePointsPolygons(RibReader& r, const RequestEntry& e);
void parsePointsGeneralPolygons(RibReader& r, const RequestEntry& e);
void parsePatch(RibReader& r, const RequestEntry& e);
void parsePatchMesh(RibReader& r, const RequestEntry& e);
void parseNuPatch(RibReader& r, const RequestEntry& e);
void parseTrimCurve(RibReader& r, const RequestEntry& e);
void parseCurves(RibReader& r, const RequestEntry& e);
void parseProcedural(RibReader& r, const RequestEntry& e);
void parseSubdivisionMesh(RibReader& r, const RequestEntry& e);

// Parse routines of the requests with readers of their own (special_requests.cpp).
void parseBasis(RibReader& r, const RequestEntry& e);
void parseDeclare(RibReader& r, const RequestEntry& e);
void parseDisplay(RibReader& r, const RequestEntry& e);
void parsePixelFilter(RibReader& r, const RequestEntry& e);
void parseQuantize(RibReader& r, const RequestEntry& e);
void parseLightSource(RibReader& r, const RequestEntry& e);
void parseAreaLightSource(RibReader& r, const RequestEntry& e);
void parseMotionBegin(RibReader& r, const RequestEntry& e);
void parseObjectBegin(RibReader& r, const RequestEntry& e);
void parseObjectInstance(RibReader& r, const RequestEntry& e);
void parseIlluminate(RibReader& r, const RequestEntry& e);
void parseSkew(RibReader& r, const RequestEntry& e);
void parseGeometricApproximation(RibReader& r, const RequestEntry& e);
void parseErrorHandler(RibReader& r, const RequestEntry& e);
void parseColorSamples(RibReader& r, const RequestEntry& e);
void parseReadArchive(RibReader& r, const RequestEntry& e);
void parseTransformPoints(RibReader& r, const RequestEntry& e);
void parseMakeTexture(RibReader& r, const RequestEntry& e);
void parseMakeBump(RibReader& r, const RequestEntry& e);
void parseMakeCubeFaceEnvironment(RibReader& r, const RequestEntry& e);
void parseMakeLatLongEnvironment(RibReader& r, const RequestEntry& e);
void parseMakeShadow(RibReader& r, const RequestEntry& e);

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
