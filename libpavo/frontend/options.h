// The option record of a renderer, the option stack that frames save it on, and the camera
// set-up run when a world begins.
//
// Adding an option: declare the field here with its default as a member initialiser; the
// defaults, the frame save and restore and the copies need no change.
#pragma once

#include <cstdint>

#include "frontend/gstate.h"
#include "frontend/refcount.h"
#include "frontend/ri.h"
#include "frontend/transformation.h"
#include "frontend/vecmath.h"

namespace pavo::frontend {

// Display types and modes.
constexpr int8_t DISPLAY_FILE = 2;
constexpr int8_t DISPLAY_FRAMEBUFFER = 4;
constexpr int8_t DISPLAY_ZFILE = 8;
constexpr int8_t DISPLAY_FLOATDUMP = 32;
constexpr int8_t DISPLAY_ASCII = 64;
constexpr int8_t DISPLAY_MEMORY = 65;
constexpr int8_t MODE_RGB = 1;
constexpr int8_t MODE_RGBA = 3;
constexpr int8_t MODE_Z = 4;
constexpr int8_t MODE_RGBZ = 7;  // also rgbaz
// Largest image side RiFormat accepts: a row of floats per scanline must stay allocatable and
// pixel coordinates grown by the filter radius must fit an int.
constexpr int32_t MAX_RESOLUTION = 1 << 20;
// Widest pixel filter the image code honours, in pixels (the sample tables stop there too).
constexpr float MAX_FILTER_WIDTH = 512.0f;

// Crop-window edge i (xmin, xmax, ymin, ymax) clamped into [0, 1]; NaN becomes the edge's
// full-window value (0 for a minimum, 1 for a maximum).
inline float clampCropEdge(float c, int i) {
    return c >= 0 ? (c < 1.0f ? c : 1.0f) : (c < 0 ? 0.0f : float(i % 2));
}

struct RenderOptions {
    int32_t xResolution = 640, yResolution = 480;
    int32_t windowX = 0, windowY = 0;
    float pixelAspect = 1.0f;
    float frameAspect = -1.0f;           // negative: not given
    float cropWindow[4] = {0, 1, 0, 1};  // xmin, xmax, ymin, ymax
    // left, right, bottom, top; a left below -90000 means not given.
    float screenWindow[4] = {-100000.0f, 0, 0, 0};
    int32_t orthographic = 1;
    float fov = 90.0f;
    TransformationRef camera;  // set at world begin
    float nearClip = 1e-6f, farClip = 1e38f;
    float fStop = 1e38f, focalLength = 0, focalDistance = 0;
    float shutterOpen = 0, shutterClose = 0;
    RtMatrix cameraToScreen = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    RtMatrix cameraToClip = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    RtMatrix screenToNdc = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    RtMatrix ndcToRaster = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float pixelVariance = 0;
    int32_t xSamples = 2, ySamples = 2;
    RtFilterFunc filter = RiGaussianFilter;
    float filterXWidth = 2.0f, filterYWidth = 2.0f;
    float gain = 1.0f, gamma = 1.0f;
    shading::ShaderPrototype* imagerPrototype = nullptr;
    ShaderInstanceRef imager;
    float colorOne = 255, colorMin = 0, colorMax = 255, colorDither = 0.5f;
    float depthOne = 0, depthMin = 0, depthMax = 0, depthDither = 0;
    const char* displayName = "ri.tif";  // interned by setDefaultOptions
    const char* outputName = nullptr;    // command-line override of the display name
    int8_t displayType = DISPLAY_FILE;
    int8_t displayMode = MODE_RGBA;
    int8_t hider = 1;  // 0 none, 1 hidden, 2 paint
    float relativeDetail = 1.0f;
    int32_t lookBehind = 1;
    int32_t hierarchyFlags[3] = {2, 1, 0};
    int32_t specularModel = 1;
    int8_t verbosity = 1;  // 1 normal, 2 verbose, 4 debug, 8 statistics at frame end
    int32_t statisticsLevel = 0;
    int32_t minSamples = 4, maxSamples = 64;
    int32_t maxRayDepth = 4;
    int16_t minPatchSamples = 1;
    int16_t radiositySteps = 0;
    float minShadowBias = 0.01f, maxShadowBias = 0.2f;
    const char* archivePath = nullptr;  // interned search paths
    const char* texturePath = nullptr;
    const char* shaderPath = nullptr;
    int32_t bucketSize = 64;
    int32_t textureMemory = 10485760;
    int32_t geometryMemory = 1073741824;
    int32_t tiffCompression = 1;
    float tiffXResolution = 72.0f, tiffYResolution = 72.0f;
    const char* resolutionUnit = nullptr;
    int32_t rowsPerStrip = 0;  // below 1: computed at world begin
    int32_t photonsWanted = 0;
    int32_t derivMemory = 2048;
    int32_t windowId = 0;
    int32_t windowLocation[2] = {0, 0};
    int32_t windowDpy = 0, windowRc = 0, windowStyle = 0, windowVi = 0, windowCmap = 0;
    int32_t waitForLastFrame = 1;
    float pickRegion[4] = {-1000.0f, 0, 0, 0};
    int8_t pickRegionSet = 0, clearFrameBuffer = 1;
    RtColor clearColor = {0, 0, 0};
    void* frameBufferAddress = nullptr;
    void* scanlineCallback = nullptr;
    int8_t doubleBuffer = 1, dumpImage = 0, offscreen = 0, rayServer = 0, asciiOutput = 0;
    int32_t depthOfField = 0, exposureSet = 0;

    // Derived at world begin (setupCamera).
    int32_t motionBlur = 0;
    float shutterMid = 0, shutterLength = 0;
    int32_t effectiveXResolution = 0, effectiveYResolution = 0;
    float screenScale = 1.0f;
    float xSampleStep = 0, ySampleStep = 0;
    float pixelSize = 0;
    Vector3 cameraPosition, cameraDirection, cameraUp, cameraRight;
    float lensRadius = 0, lensDiameter = 0;
    int32_t cropPixels[4] = {0, 0, 0, 0};  // xmin, xmax, ymin, ymax
    int32_t cropWidth = 0, cropHeight = 0;
    int32_t filterPixels[4] = {0, 0, 0, 0};
};

// Screen extent of one pixel in x and y, written at world begin.
extern float screenPixelWidth;
extern float screenPixelHeight;

// Every field to its default (the camera and imager references are released).
void setDefaultOptions(RenderOptions& options);
// Saves a copy (with its own counts on camera and imager) on the option stack.
void pushOptions(const RenderOptions& options);
// Restores the newest saved copy into options and drops it. False, changing nothing, when the
// stack is empty.
bool popOptions(RenderOptions& options);
// Number of saved copies.
int optionStackDepth();

// Fixes the camera (the given current transformation) and derives the projection matrices,
// the effective resolution, the crop and filter rectangles and the camera frame.
void setupCamera(RenderOptions& options, Transformation* current);

}  // namespace pavo::frontend
