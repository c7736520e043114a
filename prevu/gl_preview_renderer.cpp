/*
 * Drives an OpenGL preview of a RenderMan-style scene: the front end calls these renderer hooks in
 * nesting order, and each one maps its state onto GL. frameBegin paces frames to a target rate.
 * worldBegin opens the window or offscreen target once, builds the projection from the screen
 * window and crop, resets GL state, re-creates the lights stored before the world and pushes a
 * modelview matrix that worldEnd pops. In between, light shaders become GL lights and attributes
 * become material, culling and polygon modes. worldEnd either writes the picture to TIFF, and
 * optionally a depth file, or keeps a copy and presents it; the destructor can go on showing that
 * copy until the window is closed.
 */
#include "prevu/gl_preview_renderer.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <algorithm>

#include "frontend/errors.h"
#include "frontend/gstate.h"
#include "frontend/ri_support.h"
#include "frontend/rib/reader.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"
#include "frontend/vecmath.h"
#include "image/tiff_io.h"
#include "raytrace/output.h"

namespace pavo::prevu {

using frontend::reportError;

// Process-wide switches read by every renderer instance: frame rate, per-frame command, unlit
// previews and waiting at exit.
PreviewSettings previewSettings;

namespace {

double steadySeconds() {
    using namespace std::chrono;
    // Monotonic seconds from steady_clock, so frame pacing is unaffected by changes to the wall
    // clock.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool tokenIs(RtToken token, const char* name) {
    // Names are compared after frontend::bareToken; a null token never matches.
    return token != nullptr && std::strcmp(frontend::bareToken(token), name) == 0;
}

// Bytes of a w x h image of `channels` bytes per pixel; 0 when it would not fit a size_t.
size_t imageBytes(int w, int h, size_t channels) {
    if (w <= 0 || h <= 0) {
        return 0;
    }
    const size_t sw = size_t(w), sh = size_t(h);
    // The product is checked against the size_t maximum by division before multiplying, so it
    // cannot wrap. For example, a 4-channel 8000 × 6000 image passes and gives 192000000 bytes.
    if (sw > std::numeric_limits<size_t>::max() / sh / channels) {
        return 0;
    }
    return sw * sh * channels;
}

void setIdentityPixelTransfer() {
    // Sets pixel transfer back to scale 1, bias 0 and no colour map, so pixels read back or drawn
    // pass through unchanged.
    glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    const GLenum scales[] = {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE};
    const GLenum biases[] = {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS};
    for (int i = 0; i < 4; ++i) {
        glPixelTransferf(scales[i], 1.0f);
        glPixelTransferf(biases[i], 0.0f);
    }
}

}  // namespace

// The depth-file name: the display name with the extension of its last path component
// replaced by ".zfile" (appended when that component has none).
std::string depthFileName(const char* displayName) {
    std::string name = displayName != nullptr ? displayName : "";
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // Only a dot after the last slash counts: "out/pic.tif" gives "out/pic.zfile", "dir.v2/pic"
    // gives "dir.v2/pic.zfile", and a null name gives ".zfile".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        name.erase(dot);
    }
    return name + ".zfile";
}

frontend::Renderer* makeGLPreviewRenderer() {
    return new GLPreviewRenderer();
}

GLPreviewRenderer::GLPreviewRenderer() {
    // The size starts as the full resolution; setViewport replaces it with the crop size at each
    // WorldBegin.
    width_ = options.xResolution;
    height_ = options.yResolution;
}

GLPreviewRenderer::~GLPreviewRenderer() {
    // Image dumps never wait, since they are drawn off screen.
    if (previewSettings.waitAtExit && options.dumpImage == 0) {
        waitForExit(width_, height_);
    }
    if (options.dumpImage != 0) {
        reportError(RIE_UNIMPLEMENT, RIE_WARNING, "should be freeing windows bitmap here...");
    }
    releaseMatrices(frontend::NEST_BEGUN);
    releaseMatrices(0);
    // Display lists live in the GL context, so they are deleted only when it can be made current;
    // the target is released in either case.
    if (target_ != nullptr && target_->makeCurrent()) {
        for (unsigned list : displayLists_) {
            glDeleteLists(list, 1);
        }
    }
    target_.reset();
    windowReady_ = false;
}

// ---- the frame road ---------------------------------------------------------------------

void GLPreviewRenderer::frameBegin(RtInt frame) {
    // The light count at frame start is saved so that frameEnd can drop every light declared
    // inside the frame.
    lightsAtFrameBegin_ = declaredLights_;
    Renderer::frameBegin(frame);
    const int rate = previewSettings.framesPerSecond;
    if (rate <= 0) {
        return;
    }
    double now = steadySeconds();
    // The first paced frame anchors the schedule at the current time.
    if (framePeriod_ == 0) {
        frameTarget_ = now;
        framePeriod_ = 1.0 / rate;
    }
    // Each target is one period after the previous target, not after the frame's real start, so
    // delays do not pile up. At 25 frames per second the period is 0.04 s, and a frame that
    // reaches its start more than 0.02 s late is skipped.
    frameTarget_ += framePeriod_;
    // Sleep, not spin, until the frame's start time.
    if (now < frameTarget_) {
        std::this_thread::sleep_for(std::chrono::duration<double>(frameTarget_ - now));
        now = steadySeconds();
    }
    // A frame that starts more than half a period late is skipped by the reader up to its
    // FrameEnd, so that later frames catch up.
    frontend::inSelectedFrame = !(now > frameTarget_ + framePeriod_ / 2);
}

void GLPreviewRenderer::frameEnd() {
    // Both the stored and the declared light counts return to their frame-start value, so lights
    // declared during the frame do not reach the next one.
    storedLightCount_ = declaredLights_ = lightsAtFrameBegin_;
    Renderer::frameEnd();
    if (previewSettings.frameCommand != nullptr) {
        // The user's own command text, given on purpose: the one place a shell runs.
        int status = std::system(previewSettings.frameCommand);
        (void)status;
    }
}

void GLPreviewRenderer::worldBegin() {
    // The vertical resolution is read before the base worldBegin runs; the crop rows below use
    // this value.
    const int fullHeight = options.yResolution;
    Renderer::worldBegin();
    options.offscreen = 0;
    // The window is tried at most once: windowReady_ is set before opening, so a failed open is
    // not retried in later worlds.
    if (!windowReady_) {
        windowReady_ = true;
        if (openWindow()) {
            glClearColor(options.clearColor[0], options.clearColor[1], options.clearColor[2], 0);
            glClear(GL_COLOR_BUFFER_BIT);
            // With double buffering, the cleared buffer is presented and the new back buffer is
            // cleared too, so both start with the clear colour.
            if (target_->doubleBuffered() && options.dumpImage == 0) {
                if (!target_->makeCurrent()) {
                    contextLines();
                }
                target_->present();
                glClear(GL_COLOR_BUFFER_BIT);
            }
        }
    }
    // Screen-window box of the crop rectangle, pixel exact; rows count from the top.
    const float L = options.screenWindow[0], R = options.screenWindow[1];
    const float B = options.screenWindow[2], T = options.screenWindow[3];
    const float xres = float(options.xResolution), yres = float(fullHeight);
    // Pixel edges map linearly across the screen window. With a window of -1..1 and xres 640, crop
    // pixels 0..639 give left -1 and right -1 + 2·640/640 = 1; rows run down from T.
    cropLeft_ = L + (R - L) * float(options.cropPixels[0]) / xres;
    cropRight_ = L + (R - L) * float(options.cropPixels[1] + 1) / xres;
    cropTop_ = T - (T - B) * float(options.cropPixels[2]) / yres;
    cropBottom_ = T - (T - B) * float(options.cropPixels[3] + 1) / yres;

    tessellationLevel_ = tessellationLevel(options.relativeDetail);
    viewportReady_ = false;
    // Without a target no GL call below may run, so the world is read but not drawn.
    if (target_ == nullptr) {
        return;
    }
    if (target_->isWindow()) {
        glDrawBuffer(target_->doubleBuffered() ? GL_BACK : GL_FRONT);
    }
    setViewport(options.cropWidth, options.cropHeight);
    // drawing() is checked after the viewport is set; when it is false, no GL state is touched for
    // this world.
    if (!drawing()) {
        return;
    }

    const GLenum off[] = {GL_ALPHA_TEST, GL_BLEND,         GL_FOG,        GL_SCISSOR_TEST,
                          GL_LOGIC_OP,   GL_STENCIL_TEST,  GL_TEXTURE_1D, GL_TEXTURE_2D};
    for (GLenum cap : off) {
        glDisable(cap);
    }
    setIdentityPixelTransfer();
    // Depth, scissor and dither are turned off before the clear so the whole buffer takes the
    // clear colour and depth 1.
    if (options.clearFrameBuffer) {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DITHER);
        glClearColor(options.clearColor[0], options.clearColor[1], options.clearColor[2], 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Dithering is used only at relative detail 0.75 or more and never for dumps, so dumped images
    // are not dithered.
    if (options.relativeDetail >= 0.75f && options.dumpImage == 0) {
        glEnable(GL_DITHER);
    } else {
        glDisable(GL_DITHER);
    }
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    // Back-face culling is set up but left off; sides() turns it on for one-sided attributes.
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    const GLfloat noAmbient[4] = {0, 0, 0, 0};
    // Global ambient is zero, so ambient light comes only from ambientlight shaders; two-sided
    // lighting also lights back faces.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    // All GL lights start off; addLight enables them one by one from glLightIndex_, which is reset
    // to 0 below.
    for (int i = 0; i < MAX_PREVIEW_LIGHTS; ++i) {
        glDisable(GLenum(GL_LIGHT0 + i));
    }
    options.frameAspect = float(options.xResolution) / float(options.yResolution);
    glMatrixMode(GL_MODELVIEW);
    // This push, over the camera matrix loaded by setViewport, is popped in worldEnd.
    glPushMatrix();
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    // With colour material on, glColor sets ambient and diffuse, so color() changes apply to later
    // geometry.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    geometricRepresentation(currentGState()->geometricRepresentation);
    glLightIndex_ = 0;
    // Stored lights were moved by the transformation current when they were declared. The inverse
    // camera transform is applied to them before addLight sets them under the modelview, which
    // already holds the camera.
    for (int i = 0; i < storedLightCount_; ++i) {
        PreviewLight light = storedLights_[i];
        const frontend::Transformation* camera = options.camera.get();
        frontend::inverseTransformPointInPlace(light.from, camera, options.shutterOpen);
        frontend::inverseTransformPointInPlace(light.to, camera, options.shutterOpen);
        addLight(light, false);
    }
}

void GLPreviewRenderer::worldEnd() {
    // Lights declared inside the world are dropped from the count; only lights stored outside it
    // remain.
    declaredLights_ = storedLightCount_;
    if (drawing()) {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        // glFinish completes all drawing before dumpImage or keepPicture reads the buffer back.
        glFinish();
        if (options.dumpImage != 0) {
            dumpImage();
        } else if (!options.pickRegionSet) {
            // keepPicture must run before present, while the back buffer still holds the picture.
            keepPicture();
            if (!target_->makeCurrent()) {
                contextLines();
            }
            target_->present();
        }
    }
    Renderer::worldEnd();
    releaseMatrices(frontend::NEST_WORLD);
    // Bit 8 of verbosity prints renderer, polygon, graphics-state and transformation statistics.
    if (options.verbosity & 8) {
        printStatistics(stdout);
        std::printf("Geometry:\n");
        std::printf("    Total GL polygons: %ld\n", polygonCount_);
        std::fflush(stdout);
        std::printf("\n");
        frontend::printGStateStats(stdout);
        frontend::printTransformationStats(stdout);
        std::fflush(stdout);
    }
}

void GLPreviewRenderer::contextLines() const {
    std::fprintf(stderr, "problem making our GL context current!\n");
    std::fprintf(stderr, "last error code was: %u\n", unsigned(glGetError()));
    std::fprintf(stderr, "last error was : the context could not be made current\n");
}

bool GLPreviewRenderer::openWindow() {
    gl::SurfaceOptions o;
    // The window takes the crop size when one is set, and the full resolution otherwise.
    o.width = options.cropWidth > 0 ? options.cropWidth : options.xResolution;
    o.height = options.cropHeight > 0 ? options.cropHeight : options.yResolution;
    o.title = options.displayName != nullptr ? options.displayName : "";
    o.doubleBuffer = options.doubleBuffer != 0;
    o.depthBits = 24;
    o.x = options.windowLocation[0];
    o.y = options.windowLocation[1];
    std::string error;
    if (options.dumpImage != 0) {
        // Dumps are drawn off screen, with or without a display.
        o.offscreen = true;
        target_ = gl::openOffscreen(o, &error);
        if (target_ == nullptr) {
            reportError(RIE_SYSTEM, RIE_SEVERE, "Unable to get the requested pixel format (%s)",
                        error.c_str());
            return false;
        }
        return true;
    }
    // Without a display, the warning is given once per renderer and worldBegin draws nothing.
    if (!gl::displayAvailable()) {
        if (!noWindowReported_) {
            noWindowReported_ = true;
            reportError(RIE_SYSTEM, RIE_WARNING,
                        "cannot open a window: no display (DISPLAY is not set); the scene is "
                        "read but not drawn");
        }
        return false;
    }
    target_ = gl::openWindow(o, &error);
    if (target_ == nullptr) {
        reportError(RIE_NESTING, RIE_SEVERE, "couldn't create a window! (%s)", error.c_str());
        return false;
    }
    return true;
}

void GLPreviewRenderer::setViewport(int width, int height) {
    width_ = width;
    height_ = height;
    windowX_ = options.windowLocation[0];
    windowY_ = options.windowLocation[1];
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    // The viewport is ready only if both sides fit GL_MAX_VIEWPORT_DIMS and the target accepts the
    // size; && stops at the first failure, so resize is never tried for an oversized picture.
    viewportReady_ = width <= largest[0] && height <= largest[1] && target_->resize(width, height);
    if (!viewportReady_) {
        reportError(RIE_UNIMPLEMENT, RIE_WARNING, "unable to adjust window rectangle...");
        reportError(RIE_LIMIT, RIE_ERROR, "a picture of %d x %d pixels cannot be drawn here; "
                    "the frame is not drawn", width, height);
        return;
    }
    target_->move(windowX_, windowY_);
    glViewport(0, 0, width, height);
    glFlush();
    std::fflush(stdout);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The pick matrix is loaded before the projection is multiplied in, so it narrows the view to
    // the pick region given in window pixels.
    if (options.pickRegionSet) {
        GLint viewport[4] = {0, 0, width, height};
        gluPickMatrix(options.pickRegion[0], options.pickRegion[1], options.pickRegion[2],
                      options.pickRegion[3], viewport);
    }
    // Near is raised to at least 0.05 and far capped at 100000, so near 0.01 and far 1e6 become
    // 0.05 and 100000. dumpImage reuses these values to turn depths back into distances.
    near_ = options.nearClip > 0.05f ? options.nearClip : 0.05f;
    far_ = options.farClip < 100000.0f ? options.farClip : 100000.0f;
    if (!(far_ > near_)) {
        far_ = near_ * 2;  // an empty depth range would make a singular projection
    }
    if (options.orthographic) {
        glOrtho(cropLeft_, cropRight_, cropBottom_, cropTop_, near_, far_);
    } else {
        // glFrustum takes its edges on the near plane, so the screen-window box, which lies at
        // distance 1, is scaled by near_.
        glFrustum(near_ * cropLeft_, near_ * cropRight_, near_ * cropBottom_, near_ * cropTop_,
                  near_, far_);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1, 1, -1);  // RenderMan cameras look along +z, GL along -z
    // Without a camera transformation, only the z flip is applied.
    if (const frontend::Transformation* camera = options.camera.get()) {
        glMultMatrixf(&camera->matrix[0][0]);
    }
}

// ---- attributes, shaders, lights ---------------------------------------------------------

RtLightHandle GLPreviewRenderer::shader(RtToken name, frontend::ShaderKind kind, RtInt n,
                                        RtToken tokens[], RtPointer values[]) {
    // Imagers only feed the clear colour: a "background" imager copies the first three floats of
    // its "background" parameter. Every imager returns a null handle.
    if (kind == frontend::SHADER_IMAGER) {
        if (name != nullptr && std::strcmp(name, "background") == 0) {
            for (RtInt i = 0; i < n; ++i) {
                if (tokenIs(tokens[i], "background") && values[i] != nullptr) {
                    const float* c = static_cast<const float*>(values[i]);
                    for (int k = 0; k < 3; ++k) options.clearColor[k] = c[k];
                }
            }
        }
        return nullptr;
    }
    // Other shaders, such as surfaces, are not previewed and return a null handle.
    if (kind != frontend::SHADER_LIGHT && kind != frontend::SHADER_AREALIGHT) {
        return nullptr;
    }
    // Every light gets the same non-null handle, so handles cannot tell lights apart. With unlit
    // previews the light is accepted, but nothing is stored or drawn.
    RtLightHandle handle = reinterpret_cast<RtLightHandle>(1);
    if (previewSettings.unlit) {
        return handle;
    }
    PreviewLight light;
    light.shaderName = frontend::internString(name != nullptr ? name : "");
    float intensity = 1;
    // Parameters with null values and unknown names are skipped; missing parameters keep the
    // PreviewLight defaults.
    for (RtInt i = 0; i < n; ++i) {
        const float* v = static_cast<const float*>(values[i]);
        if (v == nullptr) {
            continue;
        }
        RtToken t = tokens[i];
        if (tokenIs(t, "intensity")) {
            intensity = v[0];
        } else if (tokenIs(t, "lightcolor")) {
            std::memcpy(light.color, v, sizeof light.color);
        } else if (tokenIs(t, "from") || tokenIs(t, "lightfrom")) {
            std::memcpy(light.from, v, sizeof light.from);
        } else if (tokenIs(t, "to") || tokenIs(t, "lightto")) {
            std::memcpy(light.to, v, sizeof light.to);
        } else if (tokenIs(t, "coneangle")) {
            light.coneAngle = v[0];
        } else if (tokenIs(t, "conedeltaangle")) {
            light.coneDeltaAngle = v[0];
        } else if (tokenIs(t, "beamdistribution")) {
            light.beamDistribution = v[0];
        }
    }
    // Intensity scales the colour: lightcolor (1, 0.5, 0) at intensity 2 gives (2, 1, 0).
    for (float& c : light.color) c *= intensity;
    // Inside a world, the light is set at once under the current transformation but not stored.
    // Outside, its points are moved by the current transformation and stored for each later
    // WorldBegin. A light that finds all MAX_PREVIEW_LIGHTS slots taken is dropped and not
    // counted.
    if (nestingLevel & frontend::NEST_WORLD) {
        ++declaredLights_;
        if (drawing()) {
            addLight(light, true);
        }
    } else if (storedLightCount_ < MAX_PREVIEW_LIGHTS) {
        const frontend::Transformation* t = currentTransformation();
        frontend::transformPointInPlace(light.from, t, options.shutterOpen);
        frontend::transformPointInPlace(light.to, t, options.shutterOpen);
        storedLights_[storedLightCount_++] = light;
        ++declaredLights_;
    }
    return handle;
}

void GLPreviewRenderer::addLight(const PreviewLight& light, bool useCurrentTransformation) {
    // The index advances even past the limit, so extra lights are skipped until worldBegin resets
    // it.
    const int index = glLightIndex_++;
    if (index >= MAX_PREVIEW_LIGHTS) {
        return;
    }
    const GLenum id = GLenum(GL_LIGHT0 + index);
    glMatrixMode(GL_MODELVIEW);
    // GL transforms light positions by the modelview when they are set; the push and pop keep the
    // current transformation to this light.
    glPushMatrix();
    if (useCurrentTransformation) {
        glMultMatrixf(&currentTransformation()->matrix[0][0]);
    }
    glEnable(id);
    const GLfloat zero[4] = {0, 0, 0, 0};
    const GLfloat colour[4] = {light.color[0], light.color[1], light.color[2], 1};
    const char* name = light.shaderName != nullptr ? light.shaderName : "";
    // An ambient light contributes only its ambient term; its position, cutoff and attenuation are
    // still given fixed values.
    if (std::strcmp(name, "ambientlight") == 0) {
        glLightfv(id, GL_AMBIENT, colour);
        glLightfv(id, GL_DIFFUSE, zero);
        glLightfv(id, GL_SPECULAR, zero);
        const GLfloat overhead[4] = {0, 0, 1, 0};
        glLightfv(id, GL_POSITION, overhead);
        glLightf(id, GL_SPOT_CUTOFF, 180);
        glLightf(id, GL_CONSTANT_ATTENUATION, 1);
        glLightf(id, GL_LINEAR_ATTENUATION, 0);
        glLightf(id, GL_QUADRATIC_ATTENUATION, 0);
    } else {
        const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1};
        glLightfv(id, GL_DIFFUSE, colour);
        glLightfv(id, GL_SPECULAR, specular);
        glLightfv(id, GL_AMBIENT, zero);
        const float d[3] = {light.to[0] - light.from[0], light.to[1] - light.from[1],
                            light.to[2] - light.from[2]};
        // A cutoff of 180 means no spot cone; only spotlight narrows it.
        glLightf(id, GL_SPOT_CUTOFF, 180);
        glLightf(id, GL_CONSTANT_ATTENUATION, 1);
        if (std::strcmp(name, "pointlight") == 0) {
            const GLfloat position[4] = {light.from[0], light.from[1], light.from[2], 1};
            glLightfv(id, GL_POSITION, position);
            glLightf(id, GL_LINEAR_ATTENUATION, 0);
            // Point and spot lights fall off with the square of distance, through GL's quadratic
            // term of 1.
            glLightf(id, GL_QUADRATIC_ATTENUATION, 1);
        } else if (std::strcmp(name, "spotlight") == 0) {
            const GLfloat position[4] = {light.from[0], light.from[1], light.from[2], 1};
            glLightfv(id, GL_POSITION, position);
            glLightfv(id, GL_SPOT_DIRECTION, d);
            // The cone angles are in radians, and 57.29578 converts them to degrees. GL accepts
            // only 0..90 here, so any other result becomes 90: 0.5236 + 0.0873 gives about 35
            // degrees.
            float cutoff = (light.coneAngle + light.coneDeltaAngle) * 57.29578f;
            glLightf(id, GL_SPOT_CUTOFF, cutoff >= 0 && cutoff <= 90 ? cutoff : 90);
            glLightf(id, GL_LINEAR_ATTENUATION, 0);
            glLightf(id, GL_QUADRATIC_ATTENUATION, 1);
        } else {
            // "distantlight" and every other light: shining from `from` towards `to`.
            float dir[3] = {-d[0], -d[1], -d[2]};
            const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            if (len >= 1e-12f) {
                for (float& c : dir) c /= len;
            }
            // w = 0 makes the light directional. GL wants the direction towards the light, so from
            // minus to is used, normalised unless its length is under 1e-12.
            const GLfloat position[4] = {dir[0], dir[1], dir[2], 0};
            glLightfv(id, GL_POSITION, position);
            glLightf(id, GL_LINEAR_ATTENUATION, 0);
            glLightf(id, GL_QUADRATIC_ATTENUATION, 0);
        }
    }
    glPopMatrix();
}

void GLPreviewRenderer::attributeEnd() {
    // GL state is not saved per attribute block, so after the base class restores the graphics
    // state, its sides, colour and representation are reapplied to GL.
    Renderer::attributeEnd();
    const frontend::GState* gs = currentGState();
    sides((gs->flags & frontend::GS_TWO_SIDED) ? 2 : 1);
    color(gs->color);
    geometricRepresentation(gs->geometricRepresentation);
}

void GLPreviewRenderer::color(const RtColor c) {
    if (!drawing()) {
        return;
    }
    // Alpha is always 1, and white specular with shininess 80 gives every surface the same
    // highlight.
    const GLfloat colour[4] = {c[0], c[1], c[2], 1};
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 80);
    glColor3fv(c);
}

void GLPreviewRenderer::sides(RtInt n) {
    if (!drawing()) {
        return;
    }
    // Only a count of exactly 1 culls back faces (GL_BACK, set in worldBegin); any other count
    // draws both sides.
    if (n == 1) {
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void GLPreviewRenderer::geometricRepresentation(RtInt code) {
    // Code 3 only swaps in the sketch drawers, touches no GL state, and does so even when not
    // drawing. Every other code restores the normal drawers first.
    if (code == 3) {
        gridHook_ = &GLPreviewRenderer::drawSketchGrid;
        polygonHook_ = &GLPreviewRenderer::drawSketchPolygons;
        return;
    }
    gridHook_ = &GLPreviewRenderer::drawGrid;
    polygonHook_ = &GLPreviewRenderer::drawPolygons;
    if (!drawing()) {
        return;
    }
    // Code 1 draws outlines, unlit and two-sided; code 2 draws vertices as points; any other code
    // draws filled, lit polygons.
    if (code == 1) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDisable(GL_LIGHTING);
        sides(2);
    } else if (code == 2) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    } else {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glEnable(GL_LIGHTING);
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
    }
}

int GLPreviewRenderer::unknownOption(RtToken, RtToken, RtPointer) {
    // The option procedure reports the unknown name and token when this refuses them.
    return -1;
}

// ---- pictures ------------------------------------------------------------------------------

void GLPreviewRenderer::keepPicture() {
    // A copy is kept only for windows that will wait at exit, which is the only reader of kept_.
    if (!target_->isWindow() || !previewSettings.waitAtExit) {
        return;
    }
    const size_t bytes = imageBytes(width_, height_, 4);
    if (bytes == 0) {
        return;
    }
    // kept_ is sized and its dimensions recorded before the read; a failed read empties it, which
    // makes waitForExit return at once.
    kept_.resize(bytes);
    keptWidth_ = width_;
    keptHeight_ = height_;
    // The back buffer, before the swap: a double-buffered front buffer reads back black.
    if (!target_->readColour(kept_.data(), false)) {
        kept_.clear();
    }
}

void GLPreviewRenderer::dumpImage() {
    const int w = options.cropWidth, h = options.cropHeight;
    // A size the drawing buffers could not take was reported when it was asked for.
    if (target_->width() != w || target_->height() != h) {
        reportError(RIE_SYSTEM, RIE_ERROR, "Could not read the GL buffer of %d x %d pixels", w, h);
        return;
    }
    const size_t colourBytes = imageBytes(w, h, 4);
    std::vector<uint8_t> colour;
    std::vector<float> depth;
    if (colourBytes == 0) {
        reportError(RIE_NOMEM, RIE_ERROR, "Could not allocate memory for dumping the GL buffer");
        return;
    }
    // Rows top first, as the files want them.
    colour.resize(colourBytes);
    // One depth float per pixel, in the same w × h order as the colour bytes.
    depth.resize(size_t(w) * size_t(h));
    if (!target_->readColour(colour.data(), true) || !target_->readDepth(depth.data(), true)) {
        reportError(RIE_SYSTEM, RIE_ERROR, "Could not read the GL buffer");
        return;
    }

    // Window depths in [0, 1] become camera distances. In perspective, A/(d - B - 0.5) inverts
    // GL's depth mapping: with near 1 and far 3, A = -1.5 and B = 1, so d = 0 gives 1 and d = 0.75
    // gives 2. Orthographic depths are linear between near and far.
    const double n = near_, f = far_;
    const double A = -f * n / (f - n), B = (f + n) / (2 * (f - n));
    for (size_t i = 0; i < depth.size(); ++i) {
        const double d = depth[i];
        // Pixels still at the cleared depth 1 were never drawn; they get depth 1e30 and alpha 0.
        if (d >= 1) {
            depth[i] = 1e30f;
            colour[4 * i + 3] = 0;
        } else if (options.orthographic) {
            depth[i] = float(n + (f - n) * d);
        } else {
            depth[i] = float(A / (d - B - 0.5));
        }
    }

    // Without a display name, the picture goes to "ri.tif".
    const char* name = options.displayName != nullptr ? options.displayName : "ri.tif";
    TIFF* t = image::openTiffForWrite(name, w, h, 4, 8, 1, COMPRESSION_LZW, 0, 0);
    if (t == nullptr) {
        reportError(RIE_BADFILE, RIE_SEVERE, "Could not open file \"%s\"", name);
        return;
    }
    image::TiffOutputTags tags;
    tags.rowsPerStrip = options.rowsPerStrip > 0 ? options.rowsPerStrip : 8;
    tags.xResolution = options.tiffXResolution;
    tags.yResolution = options.tiffYResolution;
    tags.resolutionUnit = options.resolutionUnit;
    const float* crop = options.cropWindow;
    // Position tags are written only when the crop window is not the full 0..1 range; the position
    // is the crop's first pixel column and row.
    tags.positioned = crop[0] != 0 || crop[1] != 1 || crop[2] != 0 || crop[3] != 1;
    tags.xPosition = float(options.cropPixels[0]);
    tags.yPosition = float(options.cropPixels[2]);
    char software[100];
    std::snprintf(software, sizeof software, "Pavonis prevu %s", raytrace::PAVO_RELEASE);
    tags.software = software;
    tags.dateTime = true;
    image::setTiffOutputTags(t, tags);
    for (int row = 0; row < h; ++row) {
        uint8_t* line = colour.data() + size_t(row) * size_t(w) * 4;
        // Writing stops at the first failing row, and the file is still closed.
        if (TIFFWriteScanline(t, line, uint32_t(row), 0) < 0) {
            break;
        }
    }
    image::closeTiff(t);

    // Bit 4 of dumpImage adds a depth file named by depthFileName, so "ri.tif" gets "ri.zfile".
    if (options.dumpImage & 4) {
        const std::string zname = depthFileName(name);
        RtMatrix worldToScreen;
        const frontend::Transformation* camera = options.camera.get();
        RtMatrix identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // Without a camera transformation, the identity is used as the camera matrix.
        const RtFloat(*cam)[4] = camera != nullptr ? camera->matrix : identity;
        // World to screen is the camera matrix multiplied with camera-to-screen; both it and the
        // camera matrix go into the depth file's header.
        frontend::multiplyMatrices(cam, options.cameraToScreen, worldToScreen);
        FILE* z = raytrace::openZFile(zname.c_str(), w, h, &worldToScreen[0][0], &cam[0][0]);
        if (z == nullptr) {
            reportError(RIE_SYSTEM, RIE_ERROR, "Could not open zfile \"%s\" for writing\n",
                        zname.c_str());
            return;
        }
        for (int row = 0; row < h; ++row) {
            raytrace::writeZFileRow(z, w, depth.data() + size_t(row) * size_t(w));
        }
        raytrace::closeZFile(z);
    }
}

void GLPreviewRenderer::waitForExit(int width, int height) {
    // Nothing is shown unless a window exists and keepPicture kept a non-empty copy.
    if (width == 0 || height == 0 || target_ == nullptr || !target_->isWindow() ||
        kept_.empty()) {
        return;
    }
    if (!target_->makeCurrent()) {
        return;
    }
    // Everything that could alter the drawn pixels is switched off, so the kept bytes reach the
    // window as stored.
    const GLenum off[] = {GL_ALPHA_TEST, GL_BLEND,    GL_DEPTH_TEST,    GL_DITHER,
                          GL_FOG,        GL_LIGHTING, GL_LOGIC_OP,      GL_STENCIL_TEST,
                          GL_TEXTURE_1D, GL_TEXTURE_2D};
    for (GLenum cap : off) {
        glDisable(cap);
    }
    setIdentityPixelTransfer();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    auto redraw = [&]() {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A pixel-unit orthographic projection puts raster position (0, 0) at the window's
        // bottom-left corner, where the first kept row is drawn.
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Only the part of the window that the kept picture covers is drawn from it.
        const int w = std::min(width, keptWidth_), h = std::min(height, keptHeight_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The unpack row length stays the kept width, so a window narrower than the picture still
        // steps through kept_ one full row at a time; it is reset to 0 afterwards.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, keptWidth_);
        glRasterPos2i(0, 0);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, kept_.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        target_->present();
    };
    redraw();
    bool waiting = true;
    // Loops while processEvents(0.5) and alive() both hold, and stops on a close event, Escape or
    // 'Q'; a repaint event redraws the picture.
    while (waiting && target_->processEvents(0.5) && target_->alive()) {
        gl::Event e;
        while (waiting && target_->nextEvent(e)) {
            if (e.kind == gl::Event::Kind::CLOSE ||
                (e.kind == gl::Event::Kind::KEY && (e.key == gl::KEY_ESCAPE || e.key == 'Q'))) {
                waiting = false;
            } else if (e.kind == gl::Event::Kind::REPAINT) {
                redraw();
            }
        }
    }
    // The copy and its memory are freed, so a later call returns at once.
    kept_.clear();
    kept_.shrink_to_fit();
}

}  // namespace pavo::prevu
