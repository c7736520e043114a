// The renderer of lumtrace: world building goes to the geometry module, lights and shaders to
// the shading engine, and the road of a frame (display, hierarchies, image loop) to FrameRoad.
#pragma once

#include "frontend/renderer.h"
#include "raytrace/frame.h"
#include "shading/frontend_services.h"

namespace pavo::raytrace {

// Largest frame traced: pixels x samples x filter footprint (0: no limit). Fuzzing sets it so
// that a mutated resolution cannot turn one input into minutes of tracing; a larger frame is
// built but not traced.
extern double renderWorkLimit;

// A new ray tracer: RiBegin's renderer when no other factory is installed.
frontend::Renderer* makeRayTraceRenderer();

class RayTraceRenderer : public frontend::Renderer {
  public:
    RayTraceRenderer();
    ~RayTraceRenderer() override;

    // What shaders ask of the renderer. Spaces (named coordinate systems, matrices at the
    // record's time) come from the front end's services; the renderer adds its random
    // generator, its search path default and its lights.
    class Services : public shading::FrontendShadingServices {
      public:
        explicit Services(RayTraceRenderer& renderer) : renderer_(renderer) {}
        float randomUniform() override;
        const char* shaderSearchPath() override;
        // The light an illuminance loop is on, for the lightsource() message.
        shading::BoundShader lightShader(const void* light) override;

      private:
        RayTraceRenderer& renderer_;
    };

    void render() override;
    RtLightHandle shader(RtToken name, frontend::ShaderKind kind, RtInt n, RtToken tokens[],
                         RtPointer values[]) override;
    void illuminate(RtLightHandle light, int on) override;
    void frameBegin(RtInt frame) override;
    void frameEnd() override;
    void worldBegin() override;
    void worldEnd() override;

    void cone(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
              RtPointer values[]) override;
    void cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                  RtToken tokens[], RtPointer values[]) override;
    void disk(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
              RtPointer values[]) override;
    void hyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n, RtToken tokens[],
                     RtPointer values[]) override;
    void paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                    RtToken tokens[], RtPointer values[]) override;
    void sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                RtToken tokens[], RtPointer values[]) override;
    void torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin, RtFloat phimax,
               RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer values[]) override;
    void polygon(RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]) override;
    void generalPolygon(RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                        RtPointer values[]) override;
    void pointsPolygons(RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n, RtToken tokens[],
                        RtPointer values[]) override;
    void pointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], RtInt n,
                               RtToken tokens[], RtPointer values[]) override;
    void bilinearPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex, RtInt uPatches,
                       RtInt vIndex, RtInt vPatches) override;
    void bicubicPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex, RtInt uPatches,
                      RtInt vIndex, RtInt vPatches) override;
    void patchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, RtInt n,
                   RtToken tokens[], RtPointer values[]) override;
    void nuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                 RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                 RtToken tokens[], RtPointer values[]) override;
    void curves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, RtInt n,
                RtToken tokens[], RtPointer values[]) override;
    void points(RtInt npoints, RtInt n, RtToken tokens[], RtPointer values[]) override;
    void subdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                         RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                         RtFloat floatargs[], RtInt n, RtToken tokens[],
                         RtPointer values[]) override;
    void procedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivide,
                    RtProcFreeFunc freeData) override;
    void solidBegin(RtToken type) override;
    void solidEnd() override;
    RtObjectHandle objectBegin() override;
    void objectEnd() override;
    void objectInstance(RtObjectHandle handle) override;

  private:
    FrameRoad road_;
    bool frameEnabled_ = true;  // false for a frame outside the "-frames" range
    Services services_{*this};
};

}  // namespace pavo::raytrace
