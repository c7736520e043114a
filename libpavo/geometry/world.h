#pragma once
// The ray tracer's world-building operations: each geometry request of the Renderer becomes
// primitives (meshes split into single pieces) linked into the renderer's current object list;
// solid blocks and object definitions nest through the renderer's object stack.
//
// Bad input (degenerate parameters, short polygons, bad indices or handles) is reported and
// nothing is made; a refused primitive is freed before it can join a list or an area light.

#include "frontend/renderer.h"
#include "frontend/ri.h"

namespace pavo::geometry {

using frontend::Renderer;

void addCone(Renderer& r, RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
             RtToken tokens[], RtPointer values[]);
void addCylinder(Renderer& r, RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                 RtToken tokens[], RtPointer values[]);
void addDisk(Renderer& r, RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
             RtToken tokens[], RtPointer values[]);
void addHyperboloid(Renderer& r, RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n,
                    RtToken tokens[], RtPointer values[]);
void addParaboloid(Renderer& r, RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                   RtToken tokens[], RtPointer values[]);
void addSphere(Renderer& r, RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
               RtToken tokens[], RtPointer values[]);
void addTorus(Renderer& r, RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin, RtFloat phimax,
              RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer values[]);
// A lone patch passes index 0 of 1 in u and v; a mesh passes each patch's place in it.
void addBilinearPatch(Renderer& r, RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                      RtInt uCount, RtInt vIndex, RtInt vCount);
void addBicubicPatch(Renderer& r, RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                     RtInt uCount, RtInt vIndex, RtInt vCount);
// Each patch goes through r.bilinearPatch / r.bicubicPatch (bicubic ones stepped by the
// attributes' basis steps).
void addPatchMesh(Renderer& r, RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                  RtInt n, RtToken tokens[], RtPointer values[]);
// Pieces halved alternately in v and u while they cover too much of the screen.
void addNuPatch(Renderer& r, RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax,
                RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                RtToken tokens[], RtPointer values[]);
void addPolygon(Renderer& r, RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]);
void addGeneralPolygon(Renderer& r, RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                       RtPointer values[]);
// Each face goes through r.polygon / r.generalPolygon.
void addPointsPolygons(Renderer& r, RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n,
                       RtToken tokens[], RtPointer values[]);
void addPointsGeneralPolygons(Renderer& r, RtInt npolys, RtInt nloops[], RtInt nverts[],
                              RtInt verts[], RtInt n, RtToken tokens[], RtPointer values[]);

// Kinds this renderer does not make yet: reported as unimplemented.
void refuseUnimplemented(const char* what);
// A deferred procedural under the current attributes and transformation; the data block is
// its own from here on (handed to freeData when it is deleted).
void addProcedural(Renderer& r, RtPointer data, RtBound bound, RtProcSubdivFunc subdivide,
                   RtProcFreeFunc freeData);
// Curves, Points and SubdivisionMesh: reported once per run, nothing made.
enum class UnsupportedKind { CURVES, POINTS, SUBDIVISION_MESH };
void reportUnsupported(UnsupportedKind kind);
// Forgets which kinds have been reported, so each reports again: for tests.
void resetUnsupportedReportsForTests();

void beginSolid(Renderer& r, RtToken type);
void endSolid(Renderer& r);
RtObjectHandle beginObject(Renderer& r);
void endObject(Renderer& r);
void instanceObject(Renderer& r, RtObjectHandle handle);

// World begin: an empty current list, the camera for raster bounds from the options, and the
// geometry hooks that read the renderer's state.
void beginWorld(Renderer& r);
// Render: the finished list becomes the world list (blocks left open are discarded).
void finishWorld(Renderer& r);
// World end: deletes the world's objects.
void deleteWorld(Renderer& r);
// Renderer end: frees the object definitions (their handles die with the renderer).
void releaseObjectDefinitions();

}  // namespace pavo::geometry
