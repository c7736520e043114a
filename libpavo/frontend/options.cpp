/*
 * Keeps the renderer's option record and a stack of saved copies, and derives the camera state
 * from the options when a world begins. setupCamera runs in a fixed order. It first settles the
 * display name and the ASCII override, then the frame aspect and effective resolution, then the
 * screen window and projection matrices. The crop and filter pixel rectangles come next, and last
 * the sample steps, shutter values, camera frame and strip height. It also writes the two global
 * screen-pixel extents.
 */
#include "frontend/options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/string_table.h"

namespace pavo::frontend {

float screenPixelWidth = 0;
float screenPixelHeight = 0;

namespace {

// Float to int without undefined behaviour for values out of range (a zero resolution or
// aspect gives infinities here).
int32_t toInt(float v) {
    // Only NaN fails v == v; it becomes 0. Values at or beyond the bounds saturate instead of
    // overflowing the cast.
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483520.0f)
        return INT32_MIN;
    return int32_t(v);
}

std::vector<RenderOptions>& optionStack() {
    static std::vector<RenderOptions> stack;
    return stack;
}

}  // namespace

void setDefaultOptions(RenderOptions& options) {
    options = RenderOptions();
    // Replaces the literal default with its interned copy.
    options.displayName = internString("ri.tif");
}

void pushOptions(const RenderOptions& options) {
    optionStack().push_back(options);
}

bool popOptions(RenderOptions& options) {
    std::vector<RenderOptions>& stack = optionStack();
    if (stack.empty())
        return false;
    options = std::move(stack.back());
    stack.pop_back();
    return true;
}

int optionStackDepth() {
    return int(optionStack().size());
}

void setupCamera(RenderOptions& o, Transformation* current) {
    if (o.outputName != nullptr && o.outputName[0] != '\0') {
        // A leading '+' appends the rest to the current display name: "ri.tif" with "+_a" gives
        // "ri.tif_a".
        if (o.outputName[0] == '+') {
            std::string joined =
                std::string(o.displayName ? o.displayName : "") + (o.outputName + 1);
            o.displayName = internString(joined.c_str());
        } else {
            o.displayName = o.outputName;
        }
    }
    // Runs before the aspect is computed, so the forced 78 by 39 resolution and aspect drive every
    // derived value.
    if (o.asciiOutput) {
        o.xResolution = 78;
        o.yResolution = 39;
        o.pixelAspect = 0.667f;
        o.verbosity = 0;
        o.displayType = DISPLAY_ASCII;
    }
    // For 640 by 480 with pixel aspect 1, a is 1.333. A missing frame aspect takes this value and
    // leaves the effective resolution unchanged.
    float a = float(o.xResolution) * o.pixelAspect / float(o.yResolution);
    o.camera.assign(current);

    o.effectiveXResolution = o.xResolution;
    o.effectiveYResolution = o.yResolution;
    if (o.frameAspect < 0) {
        o.frameAspect = a;
    } else if (o.frameAspect > a) {
        o.effectiveYResolution =
            toInt(std::floor(float(o.xResolution) * o.pixelAspect / o.frameAspect + 0.5f));
    } else {
        o.effectiveXResolution =
            toInt(std::floor(float(o.yResolution) * o.frameAspect / o.pixelAspect + 0.5f));
    }
    if (o.screenWindow[0] < -90000.0f) {
        // Default window: the shorter side spans -1 to 1. Aspect 1.333 gives [-1.333, 1.333, -1,
        // 1]; aspect 0.5 gives [-1, 1, -2, 2].
        if (o.frameAspect >= 1) {
            o.screenWindow[0] = -o.frameAspect;
            o.screenWindow[1] = o.frameAspect;
            o.screenWindow[2] = -1;
            o.screenWindow[3] = 1;
        } else {
            o.screenWindow[0] = -1;
            o.screenWindow[1] = 1;
            o.screenWindow[2] = -1 / o.frameAspect;
            o.screenWindow[3] = 1 / o.frameAspect;
        }
    }
    float L = o.screenWindow[0], R = o.screenWindow[1], B = o.screenWindow[2],
          T = o.screenWindow[3];
    // Uses the effective resolution: a 2.666-wide window over 640 pixels gives 0.004167 per pixel,
    // before the perspective scaling below.
    screenPixelWidth = std::fabs(R - L) / float(o.effectiveXResolution);
    screenPixelHeight = std::fabs(T - B) / float(o.effectiveYResolution);
    float n = o.nearClip, f = o.farClip, d = f - n;

    std::memset(o.cameraToScreen, 0, sizeof(RtMatrix));
    // In both branches depth n maps to 0 and depth f to 1 (after the divide by z in perspective),
    // with the same d = f - n.
    if (o.orthographic == 0) {
        float t = std::tan(o.fov * 0.008726646f);
        o.screenScale = t;
        for (float& w : o.screenWindow) w *= t;
        screenPixelWidth *= t;
        screenPixelHeight *= t;
        o.cameraToScreen[0][0] = 1 / t;
        o.cameraToScreen[1][1] = 1 / t;
        o.cameraToScreen[2][2] = f / d;
        o.cameraToScreen[2][3] = 1;
        o.cameraToScreen[3][2] = -n * f / d;
    } else {
        o.screenScale = 1;
        o.cameraToScreen[0][0] = 1;
        o.cameraToScreen[1][1] = 1;
        o.cameraToScreen[2][2] = 1 / d;
        o.cameraToScreen[3][2] = -n / d;
        o.cameraToScreen[3][3] = 1;
    }

    float W = R - L, H = T - B;
    // Maps x from L..R to 0..1 and y from T..B to 0..1, so y grows downward.
    RtMatrix toNdc = {{1 / W, 0, 0, 0}, {0, -1 / H, 0, 0}, {0, 0, 1, 0}, {-L / W, T / H, 0, 1}};
    copyMatrix(toNdc, o.screenToNdc);
    RtMatrix toClip = {
        {2 / W, 0, 0, 0}, {0, 2 / H, 0, 0}, {0, 0, 1, 0}, {-2 * L / W - 1, 2 * T / H - 1, 0, 1}};
    multiplyMatrices(o.cameraToScreen, toClip, o.cameraToClip);
    float res[3] = {float(o.xResolution), float(o.yResolution), 1};
    // Scales by the full resolution, taken before yResolution may be cut below.
    makeMatrix(o.ndcToRaster, res, MATRIX_SCALE);

    // The filter radius and crop rectangle are bounded so that pixel coordinates stay inside
    // the image rows and fit an int, whatever the options hold.
    float widest = std::max(o.filterXWidth, o.filterYWidth);
    widest = widest > 0 ? std::min(widest, MAX_FILTER_WIDTH) : 0.0f;
    int r = toInt(std::ceil(0.5f * widest));
    float crop[4];
    for (int i = 0; i < 4; ++i) {
        crop[i] = clampCropEdge(o.cropWindow[i], i);
    }
    // Full crop on 640 columns gives 0..639. Crop 0.25 to 0.75 gives ceil(160) = 160 to ceil(480 -
    // 1) = 479, a width of 320. The max keeps a rectangle at least one pixel wide.
    int xmin = toInt(std::ceil(float(o.xResolution) * crop[0]));
    int xmax = std::max(xmin, toInt(std::ceil(float(o.xResolution) * crop[1] - 1)));
    int ymin = toInt(std::ceil(float(o.yResolution) * crop[2]));
    int ymax = std::max(ymin, toInt(std::ceil(float(o.yResolution) * crop[3] - 1)));
    o.cropPixels[0] = xmin;
    o.cropPixels[1] = xmax;
    o.cropPixels[2] = ymin;
    o.cropPixels[3] = ymax;
    o.cropWidth = xmax - xmin + 1;
    o.cropHeight = ymax - ymin + 1;
    // The image height ends at the crop's last row; the width is never cut.
    if (ymax < o.yResolution - 1)
        o.yResolution = ymax + 1;
    // Grows the rectangle only when pixelVariance is 0. A filter width of 2 gives r = 1, so a full
    // 640-column crop filters columns -1 to 640.
    int grow = o.pixelVariance == 0 ? r : 0;
    o.filterPixels[0] = xmin - grow;
    o.filterPixels[1] = xmax + grow;
    o.filterPixels[2] = ymin - grow;
    o.filterPixels[3] = ymax + grow;

    o.xSampleStep = 1.0f / float(o.xSamples);
    o.ySampleStep = 1.0f / float(o.ySamples);
    o.pixelSize = std::max(screenPixelWidth, screenPixelHeight);
    o.shutterLength = o.shutterClose - o.shutterOpen;
    o.shutterMid = (o.shutterOpen + o.shutterClose) * 0.5f;
    o.motionBlur = o.shutterOpen != o.shutterClose;

    Transformation* cam = o.camera.get();
    float t0 = o.shutterOpen;
    // The camera frame is taken at shutter open. In orthographic mode right and up keep their
    // transformed lengths.
    o.cameraPosition = inverseTransformPoint(Vector3(0, 0, 0), cam, t0);
    o.cameraDirection = inverseTransformVector(Vector3(0, 0, 1), cam, t0);
    o.cameraDirection.normalize();
    o.cameraRight = inverseTransformVector(Vector3(1, 0, 0), cam, t0);
    o.cameraUp = inverseTransformVector(Vector3(0, 1, 0), cam, t0);
    if (o.orthographic == 0) {
        o.cameraRight.normalize();
        o.cameraUp.normalize();
    }

    if (o.rowsPerStrip < 1) {
        // A 640-pixel crop gives 65536 / 640 / 4 = 25 rows; the result is clamped to 8 through
        // 256.
        int rows = o.cropWidth > 0 ? (65536 / o.cropWidth) / 4 : 8;
        o.rowsPerStrip = std::min(256, std::max(8, rows));
    }
}

}  // namespace pavo::frontend
