/*
 * Puts the ray tracer behind the RenderMan C API: RiBegin installs makeRayTraceRenderer as the
 * factory, and RayTraceRenderer receives the front end's calls. Primitive, solid and object calls
 * go straight to the geometry module with the renderer as the world. shader() either makes a
 * LightInstance or fills a shader instance and binds it into the graphics state or the options.
 * Lifetimes follow nesting: frameBegin marks the light list, frameEnd and worldEnd free lights
 * back to their marks and delete the world, and the destructor clears all remaining state.
 * render() finishes the world, then hands tracing to road_ unless the frame is out of range or
 * over the work limit.
 */
#include "raytrace/raytrace_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/command_line.h"
#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/ri_options.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"
#include "geometry/object.h"
#include "geometry/ray.h"
#include "geometry/shadervars.h"
#include "geometry/trim.h"
#include "geometry/world.h"
#include "raytrace/attributes.h"
#include "raytrace/bouncer.h"
#include "raytrace/grid_shading.h"
#include "raytrace/light_ops.h"
#include "raytrace/lights.h"
#include "raytrace/photon_map.h"
#include "raytrace/radiosity.h"
#include "raytrace/radiosity_mesh.h"
#include "geometry/random.h"
#include "raytrace/scratch.h"
#include "raytrace/traversal.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/texture.h"
#include "shading/vm.h"

extern "C" {

// The C API begins with the ray tracer unless a program installed another renderer.
RtVoid RiBegin(RtToken) {
    // The name token is ignored; the ray tracer's factory goes to beginRendering.
    pavo::frontend::beginRendering(pavo::raytrace::makeRayTraceRenderer);
}

}  // extern "C"

namespace pavo::raytrace {

frontend::Renderer* makeRayTraceRenderer() {
    return new RayTraceRenderer();
}

// Compared against an estimate in render(); 0 or less disables the check.
double renderWorkLimit = 0;

using frontend::Renderer;

namespace {

// Likely-hit tries of geometry's findHits go into the tracer's statistics.
void countLikelyHit(int32_t depth, bool hit) {
    RayStats& st = rayStats();
    // A negative or too-large depth is counted in the last bucket, so any depth is safe to pass.
    const int d = depth >= 0 && depth < RayStats::DEPTHS ? depth : RayStats::DEPTHS - 1;
    ++st.likelyTries[d];
    if (hit) {
        ++st.likelyHits[d];
    }
}

// Runs the prototype's init code on the fresh block, then writes the request's values over it.
void fillInstance(shading::ShaderPrototype* proto, shading::ShaderInstance* instance, int kind,
                  frontend::Transformation* space, float time, uint32_t scratchBytes, RtInt n,
                  RtToken tokens[], RtPointer values[]) {
    // Without an instance nothing runs, not even the init code.
    if (!instance) {
        return;
    }
    // A zeroed record giving the init code its space, time, prototype and slot.
    geometry::ShaderVars rec{};
    rec.shaderSpace = space;  // borrowed for the run
    rec.time = time;
    rec.prototype = proto;
    rec.shaderSlot = kind;
    ScratchArea scratch(scratchBytes);
    // The init code runs before the parameters are set, so values from the request replace the
    // defaults it writes.
    shading::runInitCode(proto, &rec, instance->block, scratch.data(), scratch.size());
    shading::SpaceMatrices matrices;
    const shading::SpaceMatrices* xform = nullptr;
    if (space) {
        RtMatrix m, inv;
        // The two queries sample the space at the record's time; the second fills the inverse
        // field below.
        const RtFloat(*at)[4] = frontend::matrixAtTime(space, 0, time, m);
        const RtFloat(*atInverse)[4] = frontend::matrixAtTime(space, 1, time, inv);
        for (int i = 0; i < 16; ++i) {
            // Flattened row by row: i = 6 reads row 1, column 2.
            matrices.matrix[i] = at[i / 4][i % 4];
            matrices.inverse[i] = atInverse[i / 4][i % 4];
        }
        xform = &matrices;
    }
    shading::setShaderParameters(instance, n, tokens, values, xform);
}

// A float parameter of an instance, or the fallback when it has none.
float instanceFloat(const shading::ShaderInstance* instance, const char* name, float fallback) {
    if (!instance || !instance->block || !instance->prototype) {
        return fallback;
    }
    uint32_t offset = 0;
    int type = 0;
    if (!instance->prototype->paramOffset(frontend::internString(name), offset, type) ||
        type != 1 || offset + 4 > instance->size) {
        return fallback;
    }
    float v;
    std::memcpy(&v, instance->block + offset, 4);
    return v;
}

// True when the handle is a light of the current scene (handles of freed lights are not).
bool isSceneLight(const LightInstance* light) {
    // A linear walk of the light list, so each check costs time proportional to the number of
    // lights.
    for (const LightInstance* l = lightListHead(); l; l = l->next) {
        if (l == light) {
            return true;
        }
    }
    return false;
}

}  // namespace

RayTraceRenderer::RayTraceRenderer() {
    frontend::setShaderInstanceRefHooks(shading::retainShaderInstance,
                                        shading::releaseShaderInstance);
    // Seeding and built-in light registration happen only for the first renderer in the process;
    // the hooks below are installed by every construction.
    static bool first = true;
    if (first) {
        first = false;
        seedRandom(5234);
        registerBuiltinLights();
    }
    installRadiosityHooks();
    shading::registerOps();
    registerLightOps();
    // Points at this renderer's member, so the destructor resets it to null before the renderer
    // goes.
    shading::setShadingServices(&services_);
    geometry::installTrimHooks();
    installGridShading();
    shading::installBindingHooks();
    // Routes geometry's likely-hit tries into the tracer's per-depth statistics.
    geometry::rayHooks().likelyHitTried = countLikelyHit;
}

RayTraceRenderer::~RayTraceRenderer() {
    // The road drops its object references before the photon tree, the world and the object
    // definitions are freed.
    road_.forgetObjects();
    photonTree().clear();
    geometry::deleteWorld(*this);
    geometry::releaseObjectDefinitions();
    // With a null mark the light list is freed without stopping at any frame or world mark.
    freeLightsTo(nullptr);
    // A framebuffer window stays until the user closes it.
    road_.closeWindow();
    shading::setShadingServices(nullptr);
    // Every slot carries the begun bit; then the storage goes.
    releaseMatrices(frontend::NEST_BEGUN);
    releaseMatrices(0);
}

void RayTraceRenderer::render() {
    // The world is finished even when the frame is then skipped.
    geometry::finishWorld(*this);
    if (options.rayServer) {
        // A ray-server run silences verbose output and statistics.
        options.verbosity = 0;
        options.statisticsLevel = 0;
    }
    if (!frameEnabled_) {
        return;  // a frame outside the "-frames" range renders nothing
    }
    if (renderWorkLimit > 0) {
        const frontend::RenderOptions& o = options;
        // Example: 640 x 480 pixels, 2 x 2 samples plus maxSamples 0, filter widths 2 x 2 giving 3
        // x 3 = 9, estimate 307200 x 4 x 9 = 11,059,200; with a limit of 1e7 the frame is built
        // but not traced.
        const double samples = double(o.xSamples) * o.ySamples + o.maxSamples;
        const double footprint = (double(o.filterXWidth) + 1) * (double(o.filterYWidth) + 1);
        if (double(o.xResolution) * o.yResolution * samples * footprint > renderWorkLimit) {
            return;
        }
    }
    RenderState& state = renderState();
    // Command-line display settings are copied into the render state before the road starts.
    state.interlaceCount = frontend::displayOverride;
    state.progressMode = frontend::progressMode;
    state.windowZoom = frontend::zoomFactor;
    state.safetyFile = frontend::safetyFileMode != 0;
    road_.render(options, worldList);
}

RtLightHandle RayTraceRenderer::shader(RtToken name, frontend::ShaderKind kind, RtInt n,
                                       RtToken tokens[], RtPointer values[]) {
    // A null name returns no handle and reports nothing; an unknown name is reported by the
    // lookup.
    shading::ShaderPrototype* proto = name ? shading::findShaderOrReport(name) : nullptr;
    if (!proto) {
        return nullptr;
    }
    const float time = options.shutterOpen;
    // A negative derivMemory becomes a zero-byte scratch area.
    const uint32_t scratchBytes = uint32_t(std::max(options.derivMemory, 0));
    frontend::Transformation* space = currentTransformation();
    if (kind == frontend::SHADER_LIGHT || kind == frontend::SHADER_AREALIGHT) {
        // Area lights get LIGHT_AREA and other lights -1, unless the shader is named "bouncer".
        auto* light = new LightInstance(proto, kind == frontend::SHADER_AREALIGHT ? LIGHT_AREA : -1,
                                        currentGState(), space);
        if (std::strcmp(name, "bouncer") == 0) {
            light->kind = LIGHT_BOUNCER;
        }
        // A light declared outside the world block (NEST_WORLD bit unset) gets cameraSpace 1.
        light->cameraSpace = (nestingLevel & frontend::NEST_WORLD) ? 0 : 1;
        fillInstance(proto, light->instance, KIND_LIGHT, space, time, scratchBytes, n, tokens,
                     values);
        frontend::GState* gs = writableGState();
        // A new light is switched on in the current graphics state; an area light is also
        // remembered for the surfaces that follow.
        gs->setLight(light->number, true);
        if (kind == frontend::SHADER_AREALIGHT) {
            gs->areaLight = light;
        }
        return light;
    }
    shading::ShaderInstance* instance = shading::makeShaderInstance(proto);
    // Retained for the length of this call and released at its end.
    shading::retainShaderInstance(instance);
    fillInstance(proto, instance, kind, space, time, scratchBytes, n, tokens, values);
    // Imagers go to the options, slot kinds to the graphics state; any other kind is filled but
    // bound nowhere.
    if (kind == frontend::SHADER_IMAGER) {
        options.imagerPrototype = proto;
        options.imager.assign(instance);
    } else if (kind >= 0 && kind < frontend::GS_SHADER_SLOTS) {
        frontend::GState* gs = writableGState();
        gs->shaderPrototypes[kind] = proto;
        gs->shaders[kind].assign(instance);
        gs->shaderSpaces[kind].assign(space);
        if (kind == frontend::SHADER_SURFACE) {
            // Ka and Kd are cached on the state, 1 when the surface shader has no such float
            // parameter.
            gs->surfaceKa = instanceFloat(instance, "Ka", 1);
            gs->surfaceKd = instanceFloat(instance, "Kd", 1);
        }
    }
    shading::releaseShaderInstance(instance);
    return nullptr;
}

void RayTraceRenderer::illuminate(RtLightHandle light, int on) {
    // Only lights of the scene are honoured; a stale or foreign handle changes nothing.
    if (!light || !isSceneLight(static_cast<LightInstance*>(light))) {
        frontend::reportError(RIE_BADHANDLE, RIE_ERROR, "Bad handle for RiIlluminate()");
        return;
    }
    // A nonzero `on` turns the light on.
    writableGState()->setLight(static_cast<LightInstance*>(light)->number, on != 0);
}

void RayTraceRenderer::frameBegin(RtInt frame) {
    Renderer::frameBegin(frame);
    // Lights added after this point are the frame's own and are freed back to this mark in
    // frameEnd.
    frameLightMark() = lightListHead();
    // The range is inclusive: with first 2 and last 5, frame 5 renders and frame 6 does not.
    frameEnabled_ = frame >= frontend::firstFrame && frame <= frontend::lastFrame;
}

void RayTraceRenderer::frameEnd() {
    // The tree points into the lights' photon arrays.
    photonTree().clear();
    freeLightsTo(frameLightMark());
    road_.forgetObjects();
    geometry::deleteWorld(*this);
    // Reset so that a render outside a frame block is not skipped.
    frameEnabled_ = true;
    Renderer::frameEnd();
}

void RayTraceRenderer::worldBegin() {
    Renderer::worldBegin();
    geometry::beginWorld(*this);
    // Lights see the camera and the shutter-open time as the world starts.
    lightsWorldBegin(options.camera.get(), options.shutterOpen);
    // A world with no surface shader gets "plastic", bound through shader() like any other.
    if (!currentGState()->shaderPrototypes[frontend::SHADER_SURFACE]) {
        shader(frontend::internString("plastic"), frontend::SHADER_SURFACE, 0, nullptr, nullptr);
    }
}

void RayTraceRenderer::worldEnd() {
    Renderer::worldEnd();
    // The tables and rows go first; the adaptive histogram stays for the statistics.
    road_.worldEnd(options);
    // Cleared before lights are freed, as in frameEnd.
    photonTree().clear();
    // Frees lights back to the world's mark, keeping those declared before the world.
    freeLightsTo(worldLightMark());
    geometry::deleteWorld(*this);
    releaseMatrices(frontend::NEST_WORLD);
    if (options.verbosity & 8) {
        // In a ray-server run most statistics go to standard error.
        FILE* out = options.rayServer ? stderr : stdout;
        printStatistics(out);
        printRadiosityStats(out, options.radiositySteps);
        road_.printTraceStatistics(out);
        geometry::printGeometryStats(out);
        frontend::printGStateStats(stdout);
        frontend::printTransformationStats(out);
        shading::printShaderStats();
        road_.printSamplingHistogram(options, out);
    }
    // The histogram is freed only after it may have been printed.
    road_.freeHistogram();
    // Textures last only as long as their world.
    shading::printTextureStats(options.rayServer ? stderr : stdout, (options.verbosity & 8) != 0);
}

// ---- Services -------------------------------------------------------------------------------

float RayTraceRenderer::Services::randomUniform() {
    // Draws from the generator seeded by the first renderer.
    return raytrace::randomUniform();
}

// Without a "searchpath" "shader" option the default shader directory is searched.
const char* RayTraceRenderer::Services::shaderSearchPath() {
    return renderer_.options.shaderPath ? renderer_.options.shaderPath : "&";
}

shading::BoundShader RayTraceRenderer::Services::lightShader(const void* light) {
    const auto* l = static_cast<const LightInstance*>(light);
    // A null light, or one without a prototype, gives an empty binding; a light without an
    // instance gives its prototype with a null block.
    if (l == nullptr || l->prototype == nullptr) {
        return {};
    }
    return {l->prototype, l->instance != nullptr ? l->instance->block : nullptr};
}

// World building: the geometry module makes and links the objects.

void RayTraceRenderer::cone(RtFloat height, RtFloat radius, RtFloat thetamax, RtInt n,
                            RtToken tokens[], RtPointer values[]) {
    // Each primitive call passes its arguments unchanged to the geometry module, which makes the
    // objects and links them into this renderer's world.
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

void RayTraceRenderer::torus(RtFloat majorRadius, RtFloat minorRadius, RtFloat phimin,
                             RtFloat phimax, RtFloat thetamax, RtInt n, RtToken tokens[],
                             RtPointer values[]) {
    geometry::addTorus(*this, majorRadius, minorRadius, phimin, phimax, thetamax, n, tokens,
                       values);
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

void RayTraceRenderer::bilinearPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                                     RtInt uPatches, RtInt vIndex, RtInt vPatches) {
    geometry::addBilinearPatch(*this, n, tokens, values, uIndex, uPatches, vIndex, vPatches);
}

void RayTraceRenderer::bicubicPatch(RtInt n, RtToken tokens[], RtPointer values[], RtInt uIndex,
                                    RtInt uPatches, RtInt vIndex, RtInt vPatches) {
    geometry::addBicubicPatch(*this, n, tokens, values, uIndex, uPatches, vIndex, vPatches);
}

void RayTraceRenderer::patchMesh(RtToken type, RtInt nu, RtToken uwrap, RtInt nv, RtToken vwrap,
                                 RtInt n, RtToken tokens[], RtPointer values[]) {
    geometry::addPatchMesh(*this, type, nu, uwrap, nv, vwrap, n, tokens, values);
}

void RayTraceRenderer::nuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax,
                               RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax,
                               RtInt n, RtToken tokens[], RtPointer values[]) {
    geometry::addNuPatch(*this, nu, uorder, uknot, umin, umax, nv, vorder, vknot, vmin, vmax, n,
                         tokens, values);
}

void RayTraceRenderer::curves(RtToken, RtInt, RtInt[], RtToken, RtInt, RtToken[], RtPointer[]) {
    // Curves, points and subdivision meshes only report that they are unsupported; their arguments
    // are not read.
    geometry::reportUnsupported(geometry::UnsupportedKind::CURVES);
}

void RayTraceRenderer::points(RtInt, RtInt, RtToken[], RtPointer[]) {
    geometry::reportUnsupported(geometry::UnsupportedKind::POINTS);
}

void RayTraceRenderer::subdivisionMesh(RtToken, RtInt, RtInt[], RtInt[], RtInt, RtToken[], RtInt[],
                                       RtInt[], RtFloat[], RtInt, RtToken[], RtPointer[]) {
    geometry::reportUnsupported(geometry::UnsupportedKind::SUBDIVISION_MESH);
}

void RayTraceRenderer::procedural(RtPointer data, RtBound bound, RtProcSubdivFunc subdivide,
                                  RtProcFreeFunc freeData) {
    // The procedural's data and free function are passed on together to the geometry module.
    geometry::addProcedural(*this, data, bound, subdivide, freeData);
}

void RayTraceRenderer::solidBegin(RtToken type) {
    // Solid and object calls keep their nesting in the geometry module.
    geometry::beginSolid(*this, type);
}

void RayTraceRenderer::solidEnd() {
    geometry::endSolid(*this);
}

RtObjectHandle RayTraceRenderer::objectBegin() {
    // The handle comes from the geometry module and is the one objectInstance later receives.
    return geometry::beginObject(*this);
}

void RayTraceRenderer::objectEnd() {
    geometry::endObject(*this);
}

void RayTraceRenderer::objectInstance(RtObjectHandle handle) {
    geometry::instanceObject(*this, handle);
}

}  // namespace pavo::raytrace
