#include "raytrace/raytrace_renderer.h"

namespace pavo::frontend {

Renderer* makeRayTraceRenderer() {
    return new raytrace::RayTraceRenderer();
}

}  // namespace pavo::frontend

namespace pavo::raytrace {

using frontend::Renderer;

RayTraceRenderer::RayTraceRenderer() = default;

RayTraceRenderer::~RayTraceRenderer() {
    // Every slot carries the begun bit; then the storage goes.
    releaseMatrices(frontend::NEST_BEGUN);
    releaseMatrices(0);
}

void RayTraceRenderer::render() {}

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
}

void RayTraceRenderer::worldEnd() {
    Renderer::worldEnd();
    releaseMatrices(frontend::NEST_WORLD);
}

void RayTraceRenderer::cone(RtFloat, RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::cylinder(RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {
}

void RayTraceRenderer::disk(RtFloat, RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::hyperboloid(RtPoint, RtPoint, RtFloat, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::paraboloid(RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                                  RtPointer[]) {}

void RayTraceRenderer::sphere(RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::torus(RtFloat, RtFloat, RtFloat, RtFloat, RtFloat, RtInt, RtToken[],
                             RtPointer[]) {}

void RayTraceRenderer::polygon(RtInt, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::generalPolygon(RtInt, RtInt[], RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::pointsPolygons(RtInt, RtInt[], RtInt[], RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::pointsGeneralPolygons(RtInt, RtInt[], RtInt[], RtInt[], RtInt, RtToken[],
                                             RtPointer[]) {}

void RayTraceRenderer::bilinearPatch(RtInt, RtToken[], RtPointer[], RtInt, RtInt, RtInt, RtInt) {}

void RayTraceRenderer::bicubicPatch(RtInt, RtToken[], RtPointer[], RtInt, RtInt, RtInt, RtInt) {}

void RayTraceRenderer::patchMesh(RtToken, RtInt, RtToken, RtInt, RtToken, RtInt, RtToken[],
                                 RtPointer[]) {}

void RayTraceRenderer::nuPatch(RtInt, RtInt, RtFloat[], RtFloat, RtFloat, RtInt, RtInt, RtFloat[],
                               RtFloat, RtFloat, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::curves(RtToken, RtInt, RtInt[], RtToken, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::points(RtInt, RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::subdivisionMesh(RtToken, RtInt, RtInt[], RtInt[], RtInt, RtToken[], RtInt[],
                                       RtInt[], RtFloat[], RtInt, RtToken[], RtPointer[]) {}

void RayTraceRenderer::procedural(RtPointer, RtBound, RtProcSubdivFunc, RtProcFreeFunc) {}

void RayTraceRenderer::solidBegin(RtToken) {}

void RayTraceRenderer::solidEnd() {}

RtObjectHandle RayTraceRenderer::objectBegin() {
    return nullptr;
}

void RayTraceRenderer::objectEnd() {}

void RayTraceRenderer::objectInstance(RtObjectHandle) {}

}  // namespace pavo::raytrace
