// The abstract renderer behind the Ri procedures. Exactly one is current (currentRenderer); the
// Ri procedures hand it requests through its virtual operations. The base keeps the nesting
// level, the option record, the current attributes and transformation with their stacks, the
// object-list state that world building fills, the matrix pool and the start time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "frontend/checked_memory.h"
#include "frontend/gstate.h"
#include "frontend/options.h"
#include "frontend/ri.h"
#include "frontend/transformation.h"

namespace pavo::geometry {
class GeomObject;
}

namespace pavo::frontend {

// Nesting level bits.
constexpr int32_t NEST_BEGUN = 1;
constexpr int32_t NEST_FRAME = 2;
constexpr int32_t NEST_WORLD = 4;
constexpr int32_t NEST_MOTION = 8;
constexpr int32_t NEST_OBJECT = 16;

// Depth of the attribute, transform and object stacks.
constexpr int32_t STACK_DEPTH = 128;

// The slot a shader request binds (the first five are the GState's shader slots).
enum ShaderKind {
    SHADER_SURFACE = 0,
    SHADER_INTERIOR = 1,
    SHADER_EXTERIOR = 2,
    SHADER_ATMOSPHERE = 3,
    SHADER_DISPLACEMENT = 4,
    SHADER_DEFORMATION = 5,
    SHADER_IMAGER = 6,
    SHADER_LIGHT = 7,
    SHADER_AREALIGHT = 8,
};

class Renderer {
  public:
    Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The virtual operations, in slot order.
    virtual ~Renderer();
    virtual void render();
    // Returns the light handle for the light kinds.
    virtual RtLightHandle shader(RtToken name, ShaderKind kind, RtInt n, RtToken tokens[],
                                 RtPointer values[]);
    virtual void illuminate(RtLightHandle light, int on);
    virtual void extraHook();
    virtual void frameBegin(RtInt frame);
    virtual void frameEnd();
    virtual void worldBegin();
    virtual void worldEnd();
    virtual void attributeBegin();
    virtual void attributeEnd();
    virtual void color(const RtColor color);
    virtual void sides(RtInt sides);
    // 0 primitive, 1 lines, 2 points, 3 sketch.
    virtual void geometricRepresentation(RtInt code);
    virtual void cone(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
                      RtPointer values[]) = 0;
    virtual void cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                          RtToken tokens[], RtPointer values[]) = 0;
    virtual void disk(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n, RtToken tokens[],
                      RtPointer values[]) = 0;
    virtual void hyperboloid(RtPoint point1, RtPoint point2, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer values[]) = 0;
    virtual void paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                            RtToken tokens[], RtPointer values[]) = 0;
    virtual void sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax, RtInt n,
                        RtToken tokens[], RtPointer values[]) = 0;
    virtual void torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin, RtFloat phimax,
                       RtFloat thetamax, RtInt n, RtToken tokens[], RtPointer values[]) = 0;
    virtual void polygon(RtInt nverts, RtInt n, RtToken tokens[], RtPointer values[]) = 0;
    virtual void generalPolygon(RtInt nloops, RtInt nverts[], RtInt n, RtToken tokens[],
                                RtPointer values[]) = 0;
    virtual void pointsPolygons(RtInt npolys, RtInt nverts[], RtInt verts[], RtInt n,
                                RtToken tokens[], RtPointer values[]) = 0;
    virtual void pointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[],
                                       RtInt n, RtToken tokens[], RtPointer values[]) = 0;
    // A single RiPatchV passes index 0 of 1 patch in u and in v; a mesh passes each sub-patch's
    // place in it.
    virtual void bilinearPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                               RtInt uPatches, RtInt vIndex, RtInt vPatches) = 0;
    virtual void bicubicPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                              RtInt uPatches, RtInt vIndex, RtInt vPatches) = 0;
    virtual void patchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap, RtInt n,
                           RtToken tokens[], RtPointer values[]) = 0;
    virtual void nuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax,
                         RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax,
                         RtInt n, RtToken tokens[], RtPointer values[]) = 0;
    virtual void curves(RtToken type, RtInt ncurves, RtInt nvertices[], RtToken wrap, RtInt n,
                        RtToken tokens[], RtPointer values[]) = 0;
    virtual void points(RtInt npoints, RtInt n, RtToken tokens[], RtPointer values[]) = 0;
    virtual void subdivisionMesh(RtToken scheme, RtInt nfaces, RtInt nvertices[], RtInt vertices[],
                                 RtInt ntags, RtToken tags[], RtInt nargs[], RtInt intargs[],
                                 RtFloat floatargs[], RtInt n, RtToken tokens[],
                                 RtPointer values[]) = 0;
    virtual void procedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivide,
                            RtProcFreeFunc freeData) = 0;
    virtual void solidBegin(RtToken type) = 0;
    virtual void solidEnd() = 0;
    virtual RtObjectHandle objectBegin() = 0;
    virtual void objectEnd() = 0;
    virtual void objectInstance(RtObjectHandle handle) = 0;
    // Number of motion times the renderer uses.
    virtual int maxMotionTimes();
    virtual int extraQueryA();
    virtual int extraQueryB();
    virtual void startTimer();
    virtual void printStatistics(FILE* stream);
    virtual void printRuntimeStats(FILE* stream);
    virtual void flushStatistics(FILE* stream);
    // Called once per token of an option name the procedures do not know; 0 accepts it.
    virtual int unknownOption(RtToken name, RtToken token, RtPointer value);

    // ---- non-virtual services ----
    GState* currentGState() const { return attributes_.get(); }
    Transformation* currentTransformation() const { return transform_.get(); }
    // The current attributes made private (copied when shared), ready to change.
    GState* writableGState();
    // Replaces the current attributes (a deferred procedural restores those of its request).
    void setCurrentGState(GState* g) { attributes_.assign(g); }
    // Replaces the current transformation (the old reference is released).
    void setCurrentTransformation(Transformation* t) { transform_.assign(t); }
    // The current transformation made private (copied when shared), ready to change.
    Transformation* writableTransformation();
    // Pushes and pops the transform stack (RiTransformBegin/End). Push reports an overflow and
    // pushes nothing; pop reports an underflow and changes nothing.
    void pushTransform();
    void popTransform();
    int attributeDepth() const { return attributeDepth_; }
    int transformDepth() const { return transformDepth_; }

    // A matrix-pool slot holding a copy of source (identity when null), freed with the scope it
    // was taken in. Null after a report when the pool is full.
    RtFloat (*allocMatrix(const RtFloat source[4][4]))[4];
    void releaseMatrices(int mask) { matrixPool.release(mask); }

    int32_t nestingLevel = NEST_BEGUN;
    int32_t solidDepth = 0;
    // Deferred procedurals being expanded: the world cannot end inside one.
    int32_t proceduralExpansions = 0;
    RenderOptions options;

    struct ObjectStack {
        int32_t depth = 0;
        geometry::GeomObject* heads[STACK_DEPTH] = {};
        int32_t kinds[STACK_DEPTH] = {};
    } objectStack;
    geometry::GeomObject* currentList = nullptr;  // the list new primitives join
    geometry::GeomObject* worldList = nullptr;    // the finished world
    geometry::GeomObject* openDefinition = nullptr;
    time_t startTime = 0;
    MatrixPool matrixPool;

  private:
    GStateRef attributes_;
    GStateRef attributeStack_[STACK_DEPTH];
    int32_t attributeDepth_ = 0;
    TransformationRef transform_;
    TransformationRef transformStack_[STACK_DEPTH];
    int32_t transformDepth_ = 0;
};

// The one current renderer, or null before RiBegin and after RiEnd.
extern Renderer* currentRenderer;

// Makes the renderer RiBegin installs. Programs other than the ray tracer (the previewer,
// tests) install their own; without one RiBegin makes the ray tracer.
using RendererFactory = Renderer* (*)();
void setRendererFactory(RendererFactory factory);
RendererFactory rendererFactory();
// RiBegin's work: makes the installed factory's renderer, else the fallback's, and makes it
// current. RiBegin itself is defined with the ray tracer, its fallback, so that the front end
// never calls up into it.
void beginRendering(RendererFactory fallback);

// The current renderer; when there is none, reports RIE_NOTSTARTED (severe, no message) and
// returns null.
Renderer* requireRenderer();

// Renderer::allocMatrix on the current renderer (null without one).
RtFloat (*allocRendererMatrix(const RtFloat source[4][4]))[4];

// The matrix taking points of the from-space to the to-space (both interned names, compared by
// pointer). 1 on success; 0 without a report for an unknown space, 0 after RIE_MATH for a
// singular chain. The time is not used: the shutter-open matrices are taken.
int spaceToSpaceMatrix(const char* fromSpace, const char* toSpace, float time,
                       const Transformation* shaderSpace, const Transformation* object,
                       RtMatrix result);

}  // namespace pavo::frontend
