// Test helper: a Renderer that records every virtual call with its arguments and the attributes
// and transformation current at the call, and a session that makes it the renderer of RiBegin.
#pragma once

#include <string>
#include <vector>

#include "frontend/renderer.h"

namespace pavo::testsupport {

struct RecordedCall {
    std::string name;                 // the virtual operation, e.g. "sphere"
    std::string args;                 // its plain arguments, space separated ("%g" for floats)
    std::vector<std::string> tokens;  // parameter-list tokens as given
    frontend::GStateRef gstate;       // attributes current at the call (held like a primitive)
    frontend::TransformationRef transform;
    int nestingLevel;
};

class RecordingRenderer : public frontend::Renderer {
  public:
    RecordingRenderer();
    ~RecordingRenderer() override;

    const std::vector<RecordedCall>& calls() const { return calls_; }
    // The names of the recorded calls, in order.
    std::vector<std::string> names() const;
    // The last call of that name, or null.
    const RecordedCall* last(const std::string& name) const;
    void clear() { calls_.clear(); }

    // What maxMotionTimes answers (2 by default).
    int motionTimes = 2;
    // What objectBegin returns (a fresh non-null handle each time by default).
    bool nullObjectHandles = false;

    void render() override;
    RtLightHandle shader(RtToken name, frontend::ShaderKind kind, RtInt n, RtToken tokens[],
                         RtPointer values[]) override;
    void illuminate(RtLightHandle light, int on) override;
    void extraHook() override;
    void frameBegin(RtInt frame) override;
    void frameEnd() override;
    void worldBegin() override;
    void worldEnd() override;
    void attributeBegin() override;
    void attributeEnd() override;
    void color(const RtColor c) override;
    void sides(RtInt sides) override;
    void geometricRepresentation(RtInt code) override;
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
    int maxMotionTimes() override;
    int unknownOption(RtToken name, RtToken token, RtPointer value) override;

  private:
    void record(const char* name, const std::string& args, RtInt n = 0, RtToken tokens[] = nullptr);
    std::vector<RecordedCall> calls_;
    int nextHandle_ = 1;
};

// Makes RiBegin create a RecordingRenderer, calls RiBegin, and on destruction ends the renderer
// whatever state the test left it in (without the nesting report of RiEnd).
class RecordingSession {
  public:
    RecordingSession();
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    RecordingRenderer& renderer() const { return *renderer_; }

  private:
    RecordingRenderer* renderer_;
};

}  // namespace pavo::testsupport
