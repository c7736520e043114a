#pragma once
// GLPreviewRenderer: the renderer behind prevu. It draws every primitive with OpenGL as it
// arrives (no world is kept), in a window or off screen, and can dump each finished picture as
// a TIFF file and a depth file.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "frontend/renderer.h"
#include "platform/gl/surface.h"
#include "prevu/tessellation.h"

namespace pavo::prevu {

// Program-wide settings that the command line sets and the renderer reads.
struct PreviewSettings {
    int framesPerSecond = 0;            // 0: no pacing
    const char* frameCommand = nullptr;  // shell command run after every frame (the argv word)
    bool waitAtExit = true;
    bool unlit = false;  // the scene's own lights are ignored
};
extern PreviewSettings previewSettings;

// A light kept as GL needs it; positions in world space once stored.
struct PreviewLight {
    float from[3] = {0, 0, 0};
    float to[3] = {0, 0, 1};
    float color[3] = {1, 1, 1};
    float coneAngle = 0.5236f;       // radians
    float coneDeltaAngle = 0.0873f;  // radians
    float beamDistribution = 2.0f;   // kept, not drawn
    RtToken shaderName = nullptr;
};

// GL lights per world, and lights kept from outside the world.
constexpr int MAX_PREVIEW_LIGHTS = 8;

class GLPreviewRenderer : public frontend::Renderer {
  public:
    GLPreviewRenderer();
    ~GLPreviewRenderer() override;

    void render() override {}
    RtLightHandle shader(RtToken name, frontend::ShaderKind kind, RtInt n, RtToken tokens[],
                         RtPointer values[]) override;
    void extraHook() override {}
    void frameBegin(RtInt frame) override;
    void frameEnd() override;
    void worldBegin() override;
    void worldEnd() override;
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
    void pointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[],
                               RtInt n, RtToken tokens[], RtPointer values[]) override;
    void bilinearPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                       RtInt uPatches, RtInt vIndex, RtInt vPatches) override;
    void bicubicPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                      RtInt uPatches, RtInt vIndex, RtInt vPatches) override;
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
    void solidBegin(RtToken) override {}
    void solidEnd() override {}
    RtObjectHandle objectBegin() override;
    void objectEnd() override {}
    void objectInstance(RtObjectHandle handle) override;
    int maxMotionTimes() override { return 1; }
    int extraQueryA() override { return 1; }
    int extraQueryB() override { return 1; }
    int unknownOption(RtToken name, RtToken token, RtPointer value) override;

    // Window placement, viewport and the projection and model-view matrices.
    void setViewport(int width, int height);
    // Makes the drawing target: a window, or off-screen buffers when dumping. False (after a
    // report) when there is none.
    bool openWindow();
    // Turns one light into the next GL light (GL lights 0 to 7 only).
    void addLight(const PreviewLight& light, bool useCurrentTransformation);
    // Writes the TIFF picture and, when asked, the depth file of the finished frame.
    void dumpImage();
    // Keeps the last picture on screen until Esc or Q.
    void waitForExit(int width, int height);

    // The two drawing hooks and their sketch forms.
    void drawGrid(int nu, int nv, bool flip, bool compute);
    void drawSketchGrid(int nu, int nv, bool flip, bool compute);
    void drawPolygons(int count, const RtInt* nverts, const RtInt* indices, const float* P,
                      const float* N, const float* Cs);
    void drawSketchPolygons(int count, const RtInt* nverts, const RtInt* indices, const float* P,
                            const float* N, const float* Cs);

    long polygonCount() const { return polygonCount_; }
    int tessellation() const { return tessellationLevel_; }
    int storedLightCount() const { return storedLightCount_; }
    int glLightCount() const { return glLightIndex_ < 8 ? glLightIndex_ : 8; }
    bool hasTarget() const { return target_ != nullptr; }
    // Number of stored display lists this renderer made.
    size_t displayListCount() const { return displayLists_.size(); }

  private:
    using GridHook = void (GLPreviewRenderer::*)(int, int, bool, bool);
    using PolygonHook = void (GLPreviewRenderer::*)(int, const RtInt*, const RtInt*,
                                                    const float*, const float*, const float*);

    // Common frame of a surface: matrix push, optional display list. False when the list was
    // replayed (the caller draws nothing more) or GL is not there.
    bool beginSurface(RtInt* displayListSlot);
    void endSurface();
    // GL is there and the current frame's buffers have the frame's size.
    bool drawing() const { return target_ != nullptr && viewportReady_; }
    void callGrid(const GridDraw& d);
    void drawPatch(bool bilinear, int uIndex, int uCount, int vIndex, int vCount,
                   const char* token, const float* values, const float* normals);
    int patchDivisions() const;
    unsigned frontFace() const;
    void sketchLineColor();
    void sketchEye(float eye[3], float dir[3], float* scale) const;
    void sketchEdge(const float* a, const float* b, const float eye[3], const float dir[3],
                    float scale);
    void sketchGridLines(int nu, int nv);
    void sketchPolygonLines(int count, const RtInt* nverts, const RtInt* indices, const float* P);
    void keepPicture();
    void contextLines() const;

    long polygonCount_ = 0;
    int declaredLights_ = 0;
    int glLightIndex_ = 0;
    int lightsAtFrameBegin_ = 0;
    int storedLightCount_ = 0;
    PreviewLight storedLights_[MAX_PREVIEW_LIGHTS];
    bool windowReady_ = false;
    bool noWindowReported_ = false;
    bool viewportReady_ = false;
    int width_ = 0, height_ = 0;
    int windowX_ = 0, windowY_ = 0;
    // Frame pacing on the steady clock, in seconds since its epoch.
    double frameTarget_ = 0, framePeriod_ = 0;
    int tessellationLevel_ = 1;
    float near_ = 0.05f, far_ = 100000.0f;
    // Clipping box of the crop window in screen-window units.
    float cropLeft_ = 0, cropRight_ = 0, cropBottom_ = 0, cropTop_ = 0;
    GridHook gridHook_ = &GLPreviewRenderer::drawGrid;
    PolygonHook polygonHook_ = &GLPreviewRenderer::drawPolygons;
    Grid grid_;
    // Reused vertex lists of the polygon slots (no allocation per vertex).
    std::vector<RtInt> indices_;
    std::vector<float> points_, normals_, colours_;
    NurbsScratch nurbsScratch_;
    std::unique_ptr<gl::Surface> target_;
    std::unordered_set<unsigned> displayLists_;
    bool foreignListReported_ = false;
    bool compilingList_ = false;
    // The last finished picture, read before the swap, for the wait at exit.
    std::vector<uint8_t> kept_;
    int keptWidth_ = 0, keptHeight_ = 0;
};

// The depth file beside a dumped picture: the display name with the extension of its last path
// component replaced by ".zfile" (appended when it has none).
std::string depthFileName(const char* displayName);

// The factory that prevu installs for RiBegin.
frontend::Renderer* makeGLPreviewRenderer();

}  // namespace pavo::prevu
