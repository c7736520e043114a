#include "raytrace/raytrace_renderer.h"

#include <cstdio>

#include "geometry/object.h"
#include "geometry/world.h"

namespace pavo::frontend {

Renderer* makeRayTraceRenderer() {
    return new raytrace::RayTraceRenderer();
}

}  // namespace pavo::frontend

namespace pavo::raytrace {

using frontend::Renderer;

RayTraceRenderer::RayTraceRenderer() = default;

RayTraceRenderer::~RayTraceRenderer() {
    geometry::deleteWorld(*this);
    geometry::releaseObjectDefinitions();
    // Every slot carries the begun bit; then the storage goes.
    releaseMatrices(frontend::NEST_BEGUN);
    releaseMatrices(0);
}

void RayTraceRenderer::render() {
    geometry::finishWorld(*this);
}

RtLightHandle RayTraceRenderer::shader(RtToken, frontend::ShaderKind, RtInt, RtToken[],
                                       RtPointer[]) {
    return nullptr;
}

void RayTraceRenderer::illuminate(RtLightHandle, int) {}

void RayTraceRenderer::frameBegin(RtInt frame) {
    Renderer::frameBegin(frame);
}

void RayTraceRenderer::frameEnd() {
    Renderer::frameEnd();
}

void RayTraceRenderer::worldBegin() {
    Renderer::worldBegin();
    geometry::beginWorld(*this);
}

void RayTraceRenderer::worldEnd() {
    Renderer::worldEnd();
    if (options.verbosity & 8) {
        geometry::printGeometryStats(options.rayServer ? stderr : stdout);
    }
    geometry::deleteWorld(*this);
    releaseMatrices(frontend::NEST_WORLD);
}

// World building: the geometry module makes and links the objects.

void RayTraceRenderer::cone(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                            RtToken tokens[], RtPointer values[]) {
    geometry::addCone(*this, height, radius, thetamax, n, tokens, values);
}

void RayTraceRenderer::cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                RtInt n, RtToken tokens[], RtPointer values[]) {
    geometry::addCylinder(*this, radius, zmin, zmax, thetamax, n, tokens, values);
}

void RayTraceRenderer::disk(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                            RtToken tokens[], RtPointer values[]) {
    geometry::addDisk(*this, height, radius, thetamax, n, tokens, values);
}

void RayTraceRenderer::hyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n,
                                   RtToken tokens[], RtPointer values[]) {
    geometry::addHyperboloid(*this, point1, point2, thetamax, n, tokens, values);
}

void RayTraceRenderer::paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                  RtInt n, RtToken tokens[], RtPointer values[]) {
    geometry::addParaboloid(*this, rmax, zmin, zmax, thetamax, n, tokens, values);
}

void RayTraceRenderer::sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                              RtToken tokens[], RtPointer values[]) {
    geometry::addSphere(*this, radius, zmin, zmax, thetamax, n, tokens, values);
}

void RayTraceRenderer::torus(RtFloat, RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                             RtPointer[]) {
    geometry::refuseUnimplemented("Torus");
}

void RayTraceRenderer::polygon(RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]) {
    geometry::addPolygon(*this, nverts, n, tokens, values);
}

void RayTraceRenderer::generalPolygon(RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                                      RtPointer values[]) {
    geometry::addGeneralPolygon(*this, nloops, nverts, n, tokens, values);
}

void RayTraceRenderer::pointsPolygons(RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n,
                                      RtToken tokens[], RtPointer values[]) {
    geometry::addPointsPolygons(*this, npolys, nverts, verts, n, tokens, values);
}

void RayTraceRenderer::pointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[],
                                             RtInt verts[], RtInt n, RtToken tokens[],
                                             RtPointer values[]) {
    geometry::addPointsGeneralPolygons(*this, npolys, nloops, nverts, verts, n, tokens, values);
}

void RayTraceRenderer::bilinearPatch(RtInt, RtToken[], RtPointer[], RtInt, RtInt, RtInt, RtInt) {
    geometry::refuseUnimplemented("Bilinear patch");
}

void RayTraceRenderer::bicubicPatch(RtInt, RtToken[], RtPointer[], RtInt, RtInt, RtInt, RtInt) {
    geometry::refuseUnimplemented("Bicubic patch");
}

void RayTraceRenderer::patchMesh(RtToken, RtInt, RtToken, RtInt, RtToken, RtInt, RtToken[],
                                 RtPointer[]) {
    geometry::refuseUnimplemented("Patch mesh");
}

void RayTraceRenderer::nuPatch(RtInt, RtInt, RtFloat[], RtFloat, RtFloat, RtInt, RtInt, RtFloat[],
                               RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {
    geometry::refuseUnimplemented("NURBS patch");
}

void RayTraceRenderer::curves(RtToken, RtInt, RtInt[], RtToken, RtInt, RtToken[], RtPointer[]) {
    geometry::reportUnsupported(geometry::UnsupportedKind::CURVES);
}

void RayTraceRenderer::points(RtInt, RtInt, RtToken[], RtPointer[]) {
    geometry::reportUnsupported(geometry::UnsupportedKind::POINTS);
}

void RayTraceRenderer::subdivisionMesh(RtToken, RtInt, RtInt[], RtInt[], RtInt, RtToken[], RtInt[],
                                       RtInt[], RtFloat[], RtInt, RtToken[], RtPointer[]) {
    geometry::reportUnsupported(geometry::UnsupportedKind::SUBDIVISION_MESH);
}

void RayTraceRenderer::procedural(RtPointer data, RtBound, RtProcSubdivFunc,
                                  RtProcFreeFunc freeData) {
    geometry::refuseProcedural(data, freeData);
}

void RayTraceRenderer::solidBegin(RtToken type) {
    geometry::beginSolid(*this, type);
}

void RayTraceRenderer::solidEnd() {
    geometry::endSolid(*this);
}

RtObjectHandle RayTraceRenderer::objectBegin() {
    return geometry::beginObject(*this);
}

void RayTraceRenderer::objectEnd() {
    geometry::endObject(*this);
}

void RayTraceRenderer::objectInstance(RtObjectHandle handle) {
    geometry::instanceObject(*this, handle);
}

}  // namespace pavo::raytrace
