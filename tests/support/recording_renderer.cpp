/*
 * Stands in for the renderer so tests can check what the interface layer passes on. Each
 * overridden call appends a RecordedCall with its name, its arguments as text and its parameter
 * tokens. Every call also takes a snapshot of the graphics state, the transformation and the
 * nesting level at that moment. Light shaders and objects get small integer handles from one
 * counter. RecordingSession installs the recorder only for the length of its own RiBegin, then
 * restores the earlier factory. Its destructor deletes the recorder and clears the shared option
 * stack, motion counters and coordinate-system table.
 */
#include "support/recording_renderer.h"

#include <cstdio>
#include <cstdint>

#include "frontend/ri_transforms.h"

namespace pavo::testsupport {

using namespace frontend;

namespace {

// Numbers are printed with %g and joined by single spaces: {1, 0.5, 360} gives "1 0.5 360".
std::string fmt(std::initializer_list<double> values) {
    std::string out;
    char buf[32];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%g", v);
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

// A null token is recorded as "(null)" instead of being dereferenced.
std::string str(const char* s) {
    return s ? s : "(null)";
}

// This is the factory that RecordingSession installs around its RiBegin.
Renderer* makeRecordingRenderer() {
    return new RecordingRenderer();
}

}  // namespace

RecordingRenderer::RecordingRenderer() = default;

RecordingRenderer::~RecordingRenderer() {
    calls_.clear();
    releaseMatrices(0);
}

// The names come back in call order.
std::vector<std::string> RecordingRenderer::names() const {
    std::vector<std::string> out;
    for (const RecordedCall& c : calls_) out.push_back(c.name);
    return out;
}

// The search runs from the back, so it returns the most recent call with that name, or null when
// there is none. The pointer goes stale once a later call is recorded and the vector reallocates.
const RecordedCall* RecordingRenderer::last(const std::string& name) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

void RecordingRenderer::record(const char* name, const std::string& args, RtInt n,
                               RtToken tokens[]) {
    // The state, transformation and nesting level are taken at record time, so they show the state
    // as it was at this call.
    RecordedCall c{name, args, {}, currentGState(), currentTransformation(), nestingLevel};
    // A null token array records no tokens, even when n is positive.
    for (RtInt i = 0; tokens != nullptr && i < n; ++i) c.tokens.push_back(str(tokens[i]));
    calls_.push_back(std::move(c));
}

void RecordingRenderer::render() {
    record("render", "");
}

RtLightHandle RecordingRenderer::shader(RtToken name, ShaderKind kind, RtInt n, RtToken tokens[],
                                        RtPointer[]) {
    record("shader", str(name) + " " + std::to_string(int(kind)), n, tokens);
    // Only light and area-light shaders get a handle. The counter is shared with objectBegin, so a
    // light followed by an object gets consecutive numbers.
    return kind == SHADER_LIGHT || kind == SHADER_AREALIGHT
               ? reinterpret_cast<RtLightHandle>(intptr_t(nextHandle_++))
               : nullptr;
}

void RecordingRenderer::illuminate(RtLightHandle light, int on) {
    record("illuminate", std::to_string(intptr_t(light)) + " " + std::to_string(on));
}

void RecordingRenderer::extraHook() {
    record("extraHook", "");
}

// Opening calls run the base first and then record, so the snapshot shows the new frame. Closing
// calls record first, so their snapshot still shows the frame being closed. The world and
// attribute pairs below follow the same order.
void RecordingRenderer::frameBegin(RtInt frame) {
    Renderer::frameBegin(frame);
    record("frameBegin", std::to_string(frame));
}

void RecordingRenderer::frameEnd() {
    record("frameEnd", "");
    Renderer::frameEnd();
}

void RecordingRenderer::worldBegin() {
    Renderer::worldBegin();
    record("worldBegin", "");
}

void RecordingRenderer::worldEnd() {
    record("worldEnd", "");
    Renderer::worldEnd();
}

void RecordingRenderer::attributeBegin() {
    Renderer::attributeBegin();
    record("attributeBegin", "");
}

void RecordingRenderer::attributeEnd() {
    record("attributeEnd", "");
    Renderer::attributeEnd();
}

void RecordingRenderer::color(const RtColor c) {
    // Three components are recorded.
    record("color", fmt({c[0], c[1], c[2]}));
}

void RecordingRenderer::sides(RtInt sides) {
    record("sides", std::to_string(sides));
}

void RecordingRenderer::geometricRepresentation(RtInt code) {
    record("geometricRepresentation", std::to_string(code));
}

void RecordingRenderer::cone(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer[]) {
    record("cone", fmt({height, radius, thetamax}), n, tokens);
}

void RecordingRenderer::cylinder(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                 RtInt n, RtToken tokens[], RtPointer[]) {
    record("cylinder", fmt({radius, zmin, zmax, thetamax}), n, tokens);
}

void RecordingRenderer::disk(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                             RtToken tokens[], RtPointer[]) {
    record("disk", fmt({height, radius, thetamax}), n, tokens);
}

void RecordingRenderer::hyperboloid(RtPoint p1, RtPoint p2, RtFloat thetamax, RtInt n,
                                    RtToken tokens[], RtPointer[]) {
    // Both points are recorded coordinate by coordinate, followed by thetamax.
    record("hyperboloid", fmt({p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], thetamax}), n, tokens);
}

void RecordingRenderer::paraboloid(RtFloat rmax, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                                   RtInt n, RtToken tokens[], RtPointer[]) {
    record("paraboloid", fmt({rmax, zmin, zmax, thetamax}), n, tokens);
}

void RecordingRenderer::sphere(RtFloat radius, RtFloat zmin, RtFloat zmax, RtFloat thetamax,
                               RtInt n, RtToken tokens[], RtPointer[]) {
    record("sphere", fmt({radius, zmin, zmax, thetamax}), n, tokens);
}

void RecordingRenderer::torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin,
                              RtFloat phimax, RtFloat thetamax, RtInt n, RtToken tokens[],
                              RtPointer[]) {
    record("torus", fmt({majorRadius, minorRadius, phimin, phimax, thetamax}), n, tokens);
}

void RecordingRenderer::polygon(RtInt nverts, RtInt n, RtToken tokens[], RtPointer[]) {
    record("polygon", std::to_string(nverts), n, tokens);
}

// The loop vertex counts are not recorded, only the number of loops.
void RecordingRenderer::generalPolygon(RtInt nloops, RtInt[], RtInt n, RtToken tokens[],
                                       RtPointer[]) {
    record("generalPolygon", std::to_string(nloops), n, tokens);
}

void RecordingRenderer::pointsPolygons(RtInt npolys, RtInt[], RtInt[], RtInt n, RtToken tokens[],
                                       RtPointer[]) {
    // Only the polygon count is kept; the vertex counts and indices are dropped.
    record("pointsPolygons", std::to_string(npolys), n, tokens);
}

void RecordingRenderer::pointsGeneralPolygons(RtInt npolys, RtInt[], RtInt[], RtInt[], RtInt n,
                                              RtToken tokens[], RtPointer[]) {
    record("pointsGeneralPolygons", std::to_string(npolys), n, tokens);
}

void RecordingRenderer::bilinearPatch(RtInt n, RtToken tokens[], RtPointer[], RtInt uIndex,
                                      RtInt uPatches, RtInt vIndex, RtInt vPatches) {
    // The integer patch indices go through fmt as doubles, so they print as plain integers.
    record("bilinearPatch",
           fmt({double(uIndex), double(uPatches), double(vIndex), double(vPatches)}), n, tokens);
}

void RecordingRenderer::bicubicPatch(RtInt n, RtToken tokens[], RtPointer[], RtInt uIndex,
                                     RtInt uPatches, RtInt vIndex, RtInt vPatches) {
    record("bicubicPatch",
           fmt({double(uIndex), double(uPatches), double(vIndex), double(vPatches)}), n, tokens);
}

void RecordingRenderer::patchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                                  RtInt n, RtToken tokens[], RtPointer[]) {
    record("patchMesh",
           str(type) + " " + std::to_string(nu) + " " + str(uwrap) + " " + std::to_string(nv) +
               " " + str(vwrap),
           n, tokens);
}

void RecordingRenderer::nuPatch(RtInt nu, RtInt uorder, RtFloat[], RtFloat umin, RtFloat umax,
                                RtInt nv, RtInt vorder, RtFloat[], RtFloat vmin, RtFloat vmax,
                                RtInt n, RtToken tokens[], RtPointer[]) {
    // The knot vectors are not recorded, only the counts, orders and parameter ranges.
    record("nuPatch",
           fmt({double(nu), double(uorder), umin, umax, double(nv), double(vorder), vmin, vmax}), n,
           tokens);
}

void RecordingRenderer::curves(RtToken type, RtInt ncurves, RtInt[], RtToken wrap, RtInt n,
                               RtToken tokens[], RtPointer[]) {
    record("curves", str(type) + " " + std::to_string(ncurves) + " " + str(wrap), n, tokens);
}

void RecordingRenderer::points(RtInt npoints, RtInt n, RtToken tokens[], RtPointer[]) {
    record("points", std::to_string(npoints), n, tokens);
}

void RecordingRenderer::subdivisionMesh(RtToken scheme, RtInt nfaces, RtInt[], RtInt[], RtInt ntags,
                                        RtToken[], RtInt[], RtInt[], RtFloat[], RtInt n,
                                        RtToken tokens[], RtPointer[]) {
    // The crease tags and their values are dropped; only the scheme, face count and tag count are
    // kept.
    record("subdivisionMesh",
           str(scheme) + " " + std::to_string(nfaces) + " " + std::to_string(ntags), n, tokens);
}

void RecordingRenderer::procedural(RtPointer, RtBound bound, RtProcSubdivFunc, RtProcFreeFunc) {
    // A null bound records empty arguments.
    record("procedural",
           bound ? fmt({bound[0], bound[1], bound[2], bound[3], bound[4], bound[5]}) : "");
}

void RecordingRenderer::solidBegin(RtToken type) {
    record("solidBegin", str(type));
}

void RecordingRenderer::solidEnd() {
    record("solidEnd", "");
}

RtObjectHandle RecordingRenderer::objectBegin() {
    record("objectBegin", "");
    // With nullObjectHandles set, the call is still recorded but hands back a null handle.
    if (nullObjectHandles)
        return nullptr;
    return reinterpret_cast<RtObjectHandle>(intptr_t(nextHandle_++));
}

void RecordingRenderer::objectEnd() {
    record("objectEnd", "");
}

void RecordingRenderer::objectInstance(RtObjectHandle handle) {
    record("objectInstance", std::to_string(intptr_t(handle)));
}

int RecordingRenderer::maxMotionTimes() {
    // The motion-time limit is whatever the test set in motionTimes.
    return motionTimes;
}

int RecordingRenderer::unknownOption(RtToken name, RtToken token, RtPointer) {
    // Every unknown option is recorded and answered with 0.
    record("unknownOption", str(name) + " " + str(token));
    return 0;
}

// ---- session ----

RecordingSession::RecordingSession() {
    // Swapping the factory only around RiBegin means later RiBegin calls get the usual renderer
    // again.
    RendererFactory previous = rendererFactory();
    setRendererFactory(&makeRecordingRenderer);
    RiBegin(nullptr);
    setRendererFactory(previous);
    // The cast holds because the factory just installed built this renderer.
    renderer_ = static_cast<RecordingRenderer*>(currentRenderer);
}

RecordingSession::~RecordingSession() {
    // The recorder is deleted only while it is still current, and currentRenderer is cleared first
    // so nothing keeps pointing at the deleted object.
    if (currentRenderer == renderer_) {
        currentRenderer = nullptr;
        delete renderer_;
    }
    RenderOptions discard;
    // Saved option sets are popped until none remain, so no options carry over to the next
    // session.
    while (popOptions(discard)) {
    }
    motionCallCount = 0;
    motionTimeCount = 0;
    // The motion counters and the coordinate-system table are shared state, reset here so the next
    // session starts from zero.
    CoordSysTable::clear();
}

}  // namespace pavo::testsupport
