/*
 * Drives one frame from options to finished image. render opens the display, builds the sample
 * tables and pixel store, fills the global trace context and the camera frame, and builds the
 * secondary and shadow hierarchies. It can then solve radiosity and shoot photons before either
 * serving rays or running the image loops, and finishFrame closes the display and frees the
 * hierarchies. The image loops call back into beginRegion (camera hierarchy per region),
 * traceSample (one camera ray), endPixel and redraw. The file-level RenderState and traceContext()
 * carry mirrored copies of strata, seed and radiosity flags, so both are updated together.
 */
#include "raytrace/frame.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <ctime>

#include <unistd.h>

#include "frontend/command_line.h"
#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/string_table.h"
#include "geometry/hierarchy.h"
#include "geometry/object.h"
#include "raytrace/attributes.h"
#include "raytrace/light_ops.h"
#include "raytrace/lights.h"
#include "raytrace/photon_map.h"
#include "raytrace/radiosity.h"
#include "raytrace/radiosity_mesh.h"
#include "geometry/random.h"
#include "raytrace/ray_server.h"
#include "geometry/ray.h"
#include "raytrace/scratch.h"
#include "shading/registry.h"
#include "geometry/shadervars.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::HierarchyNode;

namespace {

// The one render state of the process, handed out by renderState(); render and traceSample write
// its interlace, strata, seed and pixel fields.
RenderState state;

void copy3(float out[3], const frontend::Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Seconds since `start`, added to the hierarchy time of the ray statistics.
void addHierarchyTime(std::chrono::steady_clock::time_point start) {
    rayStats().hierarchySeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The frame's display name, interned.
const char* displayName(const frontend::RenderOptions& o) {
    // Falls back to "ri.tif" when the options name no display.
    return frontend::internString(o.displayName ? o.displayName : "ri.tif");
}

}  // namespace

// Builds a shading record for the screen point (x, y), with P = (x, y, 1), u/s and v/t set to the
// pixel coordinates, and du, dv one over the resolution (xres 640 gives du = 0.0015625). It runs
// the imager and writes the final colour, opacity and alpha back through the arguments.
void runImager(shading::ShaderPrototype* prototype, shading::ShaderInstance* instance, float xres,
               float yres, uint32_t scratchBytes, float x, float y, float colour[3],
               float opacity[3], float& alpha) {
    geometry::ShaderVars rec{};
    rec.P[0] = x;
    rec.P[1] = y;
    rec.P[2] = 1;
    rec.u = rec.s = rec.primU = x;
    rec.v = rec.t = rec.primV = y;
    rec.rawDPdu[0] = rec.dPdu[0] = xres;
    rec.rawDPdv[1] = rec.dPdv[1] = yres;
    rec.du = rec.uFootprint = 1 / xres;
    rec.dv = rec.vFootprint = 1 / yres;
    std::copy(colour, colour + 3, rec.Ci);
    std::copy(opacity, opacity + 3, rec.Oi);
    rec.alpha = alpha;
    rec.ncomps = 3;
    rec.shaderSlot = KIND_IMAGER;
    rec.prototype = prototype;
    void* block = instance ? instance->block : nullptr;
    // One scratch area of scratchBytes serves all three runs.
    ScratchArea scratch(scratchBytes);
    // Always three runs, so that derivatives of the imager work: moved by du, by dv, real.
    geometry::ShaderVars moved = rec;
    moved.P[0] += 1;
    moved.u += rec.du;
    moved.s += rec.du;
    moved.pass = 1;
    prototype->run(&moved, block, scratch.data(), scratch.size());
    moved = rec;
    moved.P[1] += 1;
    moved.v += rec.dv;
    moved.t += rec.dv;
    moved.pass = 2;
    prototype->run(&moved, block, scratch.data(), scratch.size());
    // Only this pass-0 run's results are copied out; passes 1 and 2 exist for the derivatives.
    rec.pass = 0;
    prototype->run(&rec, block, scratch.data(), scratch.size());
    std::copy(rec.Ci, rec.Ci + 3, colour);
    std::copy(rec.Oi, rec.Oi + 3, opacity);
    alpha = rec.alpha;
}

RenderState& renderState() {
    return state;
}

FrameRoad::FrameRoad() = default;

// Frees the three hierarchies and clears the trace context's roots, so no dangling root outlives
// the object.
FrameRoad::~FrameRoad() {
    deleteHierarchies();
}

// The hierarchies are held untyped and cast back here. The trace context's roots are nulled so no
// later ray walks a freed tree, and the camera object list is cleared so the next beginRegion
// collects it again.
void FrameRoad::deleteHierarchies() {
    delete static_cast<HierarchyNode*>(primary_);
    delete static_cast<HierarchyNode*>(secondary_);
    delete static_cast<HierarchyNode*>(shadow_);
    primary_ = secondary_ = shadow_ = nullptr;
    cameraObjects_.clear();
    traceContext().primaryRoot = traceContext().secondaryRoot = traceContext().shadowRoot = nullptr;
}

// Drops the remembered shading object, the last-hit hint and the trace and light caches. render,
// finishFrame and worldEnd call this so that no pointer into an earlier world is reused.
void FrameRoad::forgetObjects() {
    remembered_ = nullptr;
    lastHit_ = nullptr;
    forgetTraceCaches();
    forgetLightCaches();
}

// Copies the options into the global trace context and the camera frame. Radiosity and photon
// fields are reset here, and solveGlobalIllumination and render's photon branch set them later, so
// this must run before both. maxRayLevel gets the same value as maxRayDepth, and a negative
// derivMemory becomes 0.
void FrameRoad::setupTraceContext(const frontend::RenderOptions& o) {
    traceContext().worldList = world_;
    traceContext().maxRayDepth = o.maxRayDepth;
    traceContext().maxRayLevel = o.maxRayDepth;
    traceContext().minShadowBias = o.minShadowBias;
    traceContext().maxShadowBias = o.maxShadowBias;
    traceContext().derivMemory = uint32_t(std::max(o.derivMemory, 0));
    traceContext().displayMode = o.displayMode;
    traceContext().radiositySolved = false;
    traceContext().radiosityLookup = nullptr;
    // ambient() turns to the photon estimate only once photons have been shot.
    traceContext().photonsWanted = false;
    traceContext().photonEstimate = nullptr;
    traceContext().prmanSpecular = o.specularModel != 0;
    copy3(traceContext().cameraPosition, o.cameraPosition);
    traceContext().orthographic = o.orthographic != 0;
    traceContext().pixelWidth = frontend::screenPixelWidth;
    traceContext().pixelHeight = frontend::screenPixelHeight;
    traceContext().shutterOpen = o.shutterOpen;
    traceContext().shutterClose = o.shutterClose;

    // Reset to defaults so that a previous frame's frameAt does not survive when this camera is
    // still.
    camera_ = CameraFrame{};
    copy3(camera_.position, o.cameraPosition);
    copy3(camera_.zAxis, o.cameraDirection);
    copy3(camera_.xAxis, o.cameraRight);
    copy3(camera_.yAxis, o.cameraUp);
    camera_.orthographic = o.orthographic != 0;
    camera_.screenLeft = o.screenWindow[0];
    // Left and top of the screen window; primaryRay maps pixel X rightward from screenLeft and
    // pixel Y downward from screenTop.
    camera_.screenTop = o.screenWindow[3];
    camera_.pixelWidth = frontend::screenPixelWidth;
    camera_.pixelHeight = frontend::screenPixelHeight;
    camera_.nearClip = o.nearClip;
    camera_.farClip = o.farClip;
    camera_.depthOfField = o.depthOfField != 0;
    camera_.focalDistance = o.focalDistance;
    camera_.lensRadius = o.lensRadius;
    camera_.shutterOpen = o.shutterOpen;
    camera_.shutterClose = o.shutterClose;
    frontend::Transformation* cam = o.camera.get();
    // For a moving camera, frameAt maps the camera-space origin and unit axes back to world space
    // at time t. The lambda keeps the raw pointer, so the transformation must live as long as
    // camera_ uses it.
    if (cam && cam->moving()) {
        camera_.frameAt = [cam](float t, float p[3], float z[3], float x[3], float y[3]) {
            const float origin[3] = {0, 0, 0}, ez[3] = {0, 0, 1}, ex[3] = {1, 0, 0},
                        ey[3] = {0, 1, 0};
            frontend::inverseTransformPoint(origin, cam, t, p);
            frontend::inverseTransformVector(ez, cam, t, z);
            frontend::inverseTransformVector(ex, cam, t, x);
            frontend::inverseTransformVector(ey, cam, t, y);
        };
    }
}

// Fills the display settings from the options and returns true only when the display opened. A
// framebuffer display also sets up the window and the row conversion that redraw uses, and an
// imager shader, when present, is wrapped as a callback.
bool FrameRoad::openDisplay(frontend::RenderOptions& o) {
    DisplaySettings s;
    // The camera set-up has already applied a command-line output name.
    s.name = displayName(o);
    s.type = o.displayType;
    s.mode = o.displayMode;
    s.fullWidth = o.xResolution;
    s.fullHeight = o.yResolution;
    s.cropX0 = o.cropPixels[0];
    s.cropX1 = o.cropPixels[1];
    s.cropY0 = o.cropPixels[2];
    s.cropY1 = o.cropPixels[3];
    s.xSamples = o.xSamples;
    s.ySamples = o.ySamples;
    s.quantize.exposureSet = o.exposureSet != 0;
    s.quantize.gain = o.gain;
    s.quantize.gamma = o.gamma;
    s.quantize.one = o.colorOne;
    s.quantize.min = o.colorMin;
    s.quantize.max = o.colorMax;
    s.quantize.ditherAmplitude = o.colorDither;
    s.compress = o.tiffCompression != 0;
    s.xResolution = o.tiffXResolution;
    s.yResolution = o.tiffYResolution;
    s.resolutionUnit = o.resolutionUnit;
    s.rowsPerStrip = o.rowsPerStrip;
    s.memory = o.frameBufferAddress;
    s.callback = reinterpret_cast<ScanlineCallback>(o.scanlineCallback);
    // The settings only point at these arrays, so they are static to stay valid after return; each
    // call overwrites them. worldToScreen is the camera matrix times cameraToScreen, flattened row
    // by row (index r * 4 + c).
    static float worldToScreen[16], worldToCamera[16];
    if (frontend::Transformation* cam = o.camera.get()) {
        for (int i = 0; i < 16; ++i) {
            worldToCamera[i] = cam->matrix[i / 4][i % 4];
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int k = 0; k < 4; ++k) {
                    sum += cam->matrix[r][k] * o.cameraToScreen[k][c];
                }
                worldToScreen[r * 4 + c] = sum;
            }
        }
        s.worldToScreen = worldToScreen;
        s.worldToCamera = worldToCamera;
    }
    s.safetyFile = state.safetyFile;
    s.uniform = randomUniform;
    const DisplayOutput::OpenResult r = display_.open(s);
    // Only a framebuffer display keeps its settings (for writeShownImage) and builds a conversion.
    if (r == DisplayOutput::OpenResult::OPENED && s.type == frontend::DISPLAY_FRAMEBUFFER) {
        framebufferSettings_ = s;
        // A window that cannot be set up fails the open even though the display itself opened.
        if (!framebuffer_.setUp(s.name, display_.outputWidth(), display_.outputHeight(),
                                state.windowZoom)) {
            return false;
        }
        conversion_ = RowConversion{};
        conversion_.cropX0 = s.cropX0;
        conversion_.cropY0 = s.cropY0;
        conversion_.cropY1 = s.cropY1;
        conversion_.sampleY0 = o.filterPixels[2];
        conversion_.adaptive = o.pixelVariance != 0;
        conversion_.quantize = s.quantize;
        conversion_.uniform = randomUniform;
        // Points at the display's imager member, so it sees the callback installed below.
        conversion_.imager = &display_.imager;
    }
    // Cleared first, so an imager from an earlier frame does not run when the options have none.
    display_.imager = nullptr;
    shading::ShaderPrototype* imager = o.imagerPrototype;
    if (imager && imager->run) {
        shading::ShaderInstance* instance = o.imager.get();
        const float xres = float(o.xResolution), yres = float(o.yResolution);
        const uint32_t scratchBytes = uint32_t(std::max(o.derivMemory, 0));
        // The callback captures copies of the prototype, instance, resolutions and scratch size.
        display_.imager = [=](float x, float y, float colour[3], float opacity[3], float& alpha) {
            runImager(imager, instance, xres, yres, scratchBytes, x, y, colour, opacity, alpha);
        };
    }
    return r == DisplayOutput::OpenResult::OPENED;
}

void FrameRoad::render(frontend::RenderOptions& o, GeomObject* worldList) {
    world_ = worldList;
    cameraObjects_.clear();
    forgetObjects();
    state.rowStep = 1;
    state.interlaceActive = 0;
    // Interlacing forces a framebuffer display and steps rows by the interlace count (a count of 4
    // gives rowStep 4).
    if (state.interlaceCount) {
        o.displayType = frontend::DISPLAY_FRAMEBUFFER;
        state.interlaceActive = state.interlaceCount;
        state.rowStep = state.interlaceCount;
    }
    // The ray server writes replies, not an image.
    if (!o.rayServer && !openDisplay(o)) {
        return;
    }
    const bool verbose = o.verbosity > 0;

    // Sample tables.
    if (o.pixelVariance != 0) {
        // A non-zero pixel variance selects adaptive sampling; otherwise a fixed xSamples by
        // ySamples grid is used.
        tables_.initAdaptive(o.pixelVariance, o.minSamples, o.maxSamples, o.filter, o.filterXWidth,
                             o.filterYWidth, randomUniform);
    } else {
        tables_.initFiltered(o.xSamples, o.ySamples, o.filter, o.filterXWidth, o.filterYWidth,
                             jitter_);
    }
    // Adaptive sampling uses 4 time strata, fixed sampling one per sample. Each stratum is the
    // shutter interval divided by the count: a shutter of 0..1 with 4 strata gives 0.25, and
    // primaryRay takes open + (permuted stratum + uniform) * 0.25.
    state.timeStrata = o.pixelVariance != 0 ? 4 : tables_.samplesPerPixel();
    state.pixelSeed = 0;
    state.stratumWidth = (o.shutterClose - o.shutterOpen) / float(state.timeStrata);
    const PixelRect crop{o.cropPixels[0], o.cropPixels[1], o.cropPixels[2], o.cropPixels[3]};
    pixels_.init(&tables_, state.timeStrata, o.xResolution, o.yResolution, crop);

    setupTraceContext(o);
    // Set after setupTraceContext, which does not fill it.
    traceContext().timeStrata = state.timeStrata;
    sampling_.tables = &tables_;
    sampling_.timeStrata = state.timeStrata;
    sampling_.stratumWidth = state.stratumWidth;
    sampling_.pixelSeed = 0;
    sampling_.jitter = jitter_;

    times_[0] = std::time(nullptr);
    if (verbose) {
        std::printf("Building secondary hierarchy...");
        std::fflush(stdout);
    }
    // Only the secondary and shadow hierarchies are built here; the camera hierarchy is built per
    // region in beginRegion. The build time goes into the ray statistics.
    const auto buildStart = std::chrono::steady_clock::now();
    secondary_ = new HierarchyNode(geometry::HIER_SECONDARY, world_);
    if (verbose) {
        std::printf("\rBuilding shadow hierarchy...   ");
        std::fflush(stdout);
    }
    shadow_ = new HierarchyNode(geometry::HIER_SHADOW, world_);
    addHierarchyTime(buildStart);
    traceContext().secondaryRoot = secondary_;
    traceContext().shadowRoot = shadow_;
    // times_[0] and times_[1] bracket the build for printTraceStatistics.
    times_[1] = std::time(nullptr);
    if (verbose) {
        std::printf("\rRendering \"%s\" ...       \n", displayName(o));
        std::fflush(stdout);
    }

    if (o.radiositySteps > 0) {
        solveGlobalIllumination(o);
    }
    // Photons are shot only when the options ask and at least one light wants them; only then does
    // the trace context get the photon estimate.
    if (o.photonsWanted && anyLightWantsPhotons()) {
        PhotonSettings ps;
        ps.verbosity = o.verbosity;
        ps.shutterOpen = o.shutterOpen;
        ps.minShadowBias = o.minShadowBias;
        shootPhotons(world_, ps);
        traceContext().photonsWanted = true;
        traceContext().photonEstimate = photonEstimate;
    }
    // The solve and the shooting use their own strata; the image starts afresh.
    state.timeStrata = o.pixelVariance != 0 ? 4 : tables_.samplesPerPixel();
    state.pixelSeed = 0;
    traceContext().timeStrata = state.timeStrata;
    traceContext().pixelSampleIndex = 0;

    // A ray server answers requests from the configured streams, or stdin and stdout, instead of
    // running image loops.
    if (o.rayServer) {
        RayServerSettings server;
        server.shutterOpen = o.shutterOpen;
        server.shutterClose = o.shutterClose;
        server.minShadowBias = o.minShadowBias;
        const RayServerStreams& streams = rayServerStreams();
        serveRays(streams.in ? streams.in : stdin, streams.out ? streams.out : stdout, server);
        finishFrame(o);
        return;
    }

    LoopSettings loop;
    loop.samples = {o.filterPixels[0], o.filterPixels[1], o.filterPixels[2], o.filterPixels[3]};
    loop.crop = crop;
    loop.bucketSize = std::max(o.bucketSize, 1);
    loop.rowStep = state.rowStep;
    loop.verbosity = o.verbosity;
    loop.progressMode = state.progressMode;
    ImageLoops loops(*this, pixels_, tables_, &display_, loop);
    // The order of the tests gives interlacing or a framebuffer display precedence over a scanline
    // callback, with buckets as the default.
    if (state.interlaceActive || o.displayType == frontend::DISPLAY_FRAMEBUFFER) {
        loops.renderInterlaced();
    } else if (o.scanlineCallback) {
        loops.renderScanlines();
    } else {
        loops.renderBuckets();
    }

    finishFrame(o);
}

// Closes the display before freeing the hierarchies, and clears the radiosity flag in both the
// render state and the trace context so the next frame starts unsolved.
void FrameRoad::finishFrame(const frontend::RenderOptions& o) {
    display_.close();
    deleteHierarchies();
    if (o.verbosity > 0) {
        std::printf("\rDone computing image.               \n");
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // End time of the frame.
    times_[2] = std::time(nullptr);
    state.radiositySolved = false;
    traceContext().radiositySolved = false;
    forgetObjects();
}

// Meshes the world, solves and optionally dumps the result. The solved flags stay false until
// solveRadiosity returns, and only then is the lookup installed.
void FrameRoad::solveGlobalIllumination(const frontend::RenderOptions& o) {
    state.radiositySolved = false;
    traceContext().radiositySolved = false;
    if (o.verbosity > 0) {
        std::printf("Meshing for radiosity...");
        std::fflush(stdout);
    }
    geometry::meshObjectListForRadiosity(world_);
    RadiositySettings rs;
    rs.steps = o.radiositySteps;
    rs.minPatchSamples = o.minPatchSamples;
    rs.verbosity = o.verbosity;
    rs.shutterOpen = o.shutterOpen;
    solveRadiosity(world_, rs);
    if (frontend::dumpRadiosity) {
        writeRadiosityRibFile(world_, "rad.out", 3);
    }
    state.radiositySolved = true;
    traceContext().radiositySolved = true;
    traceContext().radiosityLookup = radiosityLookup;
}

// Build time comes from whole-second time() stamps, so a fast build prints 0.
void FrameRoad::printTraceStatistics(FILE* out) const {
    std::fprintf(out, "Bounding volume construction time = %g s\n", double(times_[1] - times_[0]));
    std::fflush(out);
    printRayStats(out);
}

// Only adaptive sampling fills the histogram; each index is a sample count. 100 pixels at 4
// samples and 50 at 8 over a 150-pixel crop give (400 + 400) / 150 ≈ 5.33, and the crop size is
// clamped to at least 1.
void FrameRoad::printSamplingHistogram(const frontend::RenderOptions& o, FILE* out) const {
    if (o.pixelVariance == 0) {
        return;
    }
    const auto& histogram = pixels_.histogram();
    std::fprintf(out, "Variance sampling histogram:\n");
    double sum = 0;
    for (size_t s = 0; s < histogram.size(); ++s) {
        if (histogram[s]) {
            std::fprintf(out, "%8" PRIu64 " pixels had %d samples\n", histogram[s], int(s));
            sum += double(histogram[s]) * double(s);
        }
    }
    const double pixels = double(std::max(o.cropWidth, 1)) * std::max(o.cropHeight, 1);
    std::fprintf(out, "Average samples per pixel: %g\n", sum / pixels);
}

// Releases the sample tables and pixel rows and forgets the world, here and in the trace context.
void FrameRoad::worldEnd(frontend::RenderOptions&) {
    tables_.clear();
    pixels_.releaseRows();
    world_ = nullptr;
    traceContext().worldList = nullptr;
    forgetObjects();
}

void FrameRoad::freeHistogram() {
    pixels_.clear();
}

// Replaces the camera hierarchy with one for the region x0..x1, y0..y1. The camera object list is
// collected once per frame and reused for each region.
void FrameRoad::beginRegion(int x0, int x1, int y0, int y1) {
    const auto buildStart = std::chrono::steady_clock::now();
    delete static_cast<HierarchyNode*>(primary_);
    if (!cameraObjects_.ready()) {
        cameraObjects_.collect(world_);
    }
    primary_ = new HierarchyNode(cameraObjects_, x0, x1, y0, y1);
    addHierarchyTime(buildStart);
    traceContext().primaryRoot = primary_;
    // A new camera hierarchy: the likely hit may not be in it.
    lastHit_ = nullptr;
}

// Records the pixel and sample in the render state and trace context, builds the camera ray,
// offers remembered shading for reuse, traces, and returns the ray's colour, opacity, alpha and
// depth.
SampleValue FrameRoad::traceSample(int x, int y, int s) {
    state.pixelX = x;
    state.pixelY = y;
    state.sampleIndex = s;
    traceContext().pixelSampleIndex = s;
    Ray ray;
    float X, Y;
    primaryRay(camera_, sampling_, ray, x, y, s, X, Y);

    // Reuse is offered only within radius = 0.5 * sqrt(shading rate) pixels of where the object
    // was remembered: a rate of 4 gives 1 pixel, and 0.3 pixels for an area-lit object. Farther
    // away, the memory is dropped.
    if (remembered_ && (remembered_->flags & geometry::REUSE_SHADING)) {
        const frontend::GState* gs = geometry::isPrimitiveType(remembered_->type)
                                         ? static_cast<geometry::Gprim*>(remembered_)->gstate
                                         : nullptr;
        // A negative shading rate is clamped to 0, giving radius 0 and no reuse.
        float radius = 0.5f * std::sqrt(std::max(attrShadingRate(gs), 0.0f));
        if (remembered_->flags & geometry::AREA_LIT) {
            radius *= 0.3f;
        }
        if (std::fabs(X - rememberedX_) < radius && std::fabs(Y - rememberedY_) < radius) {
            ray.reuseShading = 1;
            ray.reusedObject = remembered_;
            std::copy(rememberedColour_, rememberedColour_ + 3, ray.reusedColour);
            std::copy(rememberedOpacity_, rememberedOpacity_ + 3, ray.reusedOpacity);
        } else {
            remembered_ = nullptr;
        }
    }
    // The previous hit is passed as a hint for where this ray may land.
    traceRay(ray, lastHit_, nullptr);
    // Only a different hit object replaces the memory, so the reuse anchor stays at the first
    // sample that hit it.
    if (ray.hitObject && ray.hitObject != remembered_) {
        remembered_ = ray.hitObject;
        std::copy(ray.colour, ray.colour + 3, rememberedColour_);
        std::copy(ray.opacity, ray.opacity + 3, rememberedOpacity_);
        rememberedX_ = X;
        rememberedY_ = Y;
    }
    lastHit_ = ray.hitObject;

    SampleValue v;
    std::copy(ray.colour, ray.colour + 3, v.colour);
    std::copy(ray.opacity, ray.opacity + 3, v.opacity);
    v.alpha = ray.alpha;
    v.depth = ray.hitDepth;
    return v;
}

// Does nothing without an opened window; otherwise it converts the rows traced so far, up to y1,
// at the given row step and redraws.
void FrameRoad::redraw(int, int y1, int rowStep) {
    if (!framebuffer_.opened()) {
        return;
    }
    conversion_.rowStep = rowStep;
    conversion_.tracedRow = y1;
    framebuffer_.convertRows(pixels_, conversion_);
    framebuffer_.draw();
}

// Writes the window's image as an 8-bit RGBA TIFF using the framebuffer's settings, with the crop
// widened to the image size. Under the safety file setting, an existing file is reported and kept.
void FrameRoad::writeShownImage() {
    DisplaySettings s = framebufferSettings_;
    s.type = DISPLAY_TIFF;
    s.mode = MODE_RGB | MODE_ALPHA;
    s.quantize.max = 255;
    s.rowsPerStrip = 8;
    s.cropX1 = s.cropX0 + framebuffer_.imageWidth() - 1;
    s.cropY1 = s.cropY0 + framebuffer_.imageHeight() - 1;
    s.callback = nullptr;
    if (s.safetyFile && access(s.name.c_str(), F_OK) == 0) {
        frontend::reportError(RIE_BADFILE, RIE_INFO,
                              "file \"%s\" exists; the shown image is not written", s.name.c_str());
        return;
    }
    DisplayOutput out;
    if (out.open(s) != DisplayOutput::OpenResult::OPENED) {
        return;  // reported by open (an existing file under "-safe" is kept)
    }
    const std::vector<uint8_t>& image = framebuffer_.image();
    // Four bytes per pixel, RGBA.
    const size_t rowBytes = size_t(framebuffer_.imageWidth()) * 4;
    for (int y = 0; y < framebuffer_.imageHeight(); ++y) {
        out.writeBytesRow(image.data() + size_t(y) * rowBytes, y);
    }
    out.close();
}

void FrameRoad::closeWindow() {
    // The closing loop is given the write-out as a callback.
    framebuffer_.closingLoop([this] { writeShownImage(); });
}

// Advances the per-pixel seed so the next pixel's stratum permutations differ; traceSample never
// changes it, so the loops must call this after each pixel.
void FrameRoad::endPixel() {
    ++state.pixelSeed;
    sampling_.pixelSeed = state.pixelSeed;
}

}  // namespace pavo::raytrace
