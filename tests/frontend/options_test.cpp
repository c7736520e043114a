/*
 * Checks how setupCamera turns the values from setDefaultOptions into derived camera and image
 * settings: frame aspect, screen window, effective and cropped resolution, pixel bounds grown by
 * the filter, strip height and the camera, screen, NDC and raster matrices. Each test starts from
 * a fresh defaults() copy, changes a few fields, calls setupCamera and reads the results,
 * including the global screenPixelWidth. Out-of-range crop and filter values come out clamped
 * rather than passed through. pushOptions and popOptions keep a global stack of whole option sets
 * whose camera references are counted.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frontend/string_table.h"

using namespace pavo::frontend;

namespace {

// Returns a fresh default set by value, so no test sees another's changes.
RenderOptions defaults() {
    RenderOptions o;
    setDefaultOptions(o);
    return o;
}

TEST(SetupCamera, Defaults) {
    RenderOptions o = defaults();
    EXPECT_STREQ(o.displayName, "ri.tif");
    // Comparing pointers shows displayName holds the interned copy, the same pointer internString
    // returns for equal text.
    EXPECT_EQ(o.displayName, internString("ri.tif"));
    TransformationRef current(new Transformation());
    setupCamera(o, current.get());
    // The given transformation becomes the camera, shared between o.camera and current.
    EXPECT_EQ(o.camera.get(), current.get());
    // With no frame aspect given it comes from 640x480: 640 / 480 = 1.333333, and the window spans
    // that in x and ±1 in y.
    EXPECT_NEAR(o.frameAspect, 1.333333f, 1e-5f);
    EXPECT_NEAR(o.screenWindow[0], -1.333333f, 1e-5f);
    EXPECT_NEAR(o.screenWindow[1], 1.333333f, 1e-5f);
    EXPECT_EQ(o.screenWindow[2], -1);
    EXPECT_EQ(o.screenWindow[3], 1);
    EXPECT_EQ(o.effectiveXResolution, 640);
    EXPECT_EQ(o.effectiveYResolution, 480);
    // Crop pixels are inclusive, 0..639 and 0..479; the default filter grows them by one pixel on
    // each side, the same growth a width of 2 gives in the range test below.
    const int crop[4] = {0, 639, 0, 479}, filter[4] = {-1, 640, -1, 480};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o.cropPixels[i], crop[i]) << i;
        EXPECT_EQ(o.filterPixels[i], filter[i]) << i;
    }
    EXPECT_EQ(o.cropWidth, 640);
    EXPECT_EQ(o.cropHeight, 480);
    // 480 rows at the defaults give strips of 25 rows.
    EXPECT_EQ(o.rowsPerStrip, 25);
    EXPECT_EQ(o.screenScale, 1);
    // The screen window is 2 × 1.333333 = 2.666666 wide, spread over 640 pixels.
    EXPECT_FLOAT_EQ(screenPixelWidth, 2.666666f / 640);
    EXPECT_FLOAT_EQ(o.xSampleStep, 0.5f);
    EXPECT_EQ(o.motionBlur, 0);
    // Orthographic projection of the default clipping range; raster maps NDC by the resolution.
    EXPECT_FLOAT_EQ(o.cameraToScreen[0][0], 1);
    EXPECT_FLOAT_EQ(o.ndcToRaster[0][0], 640);
    EXPECT_FLOAT_EQ(o.ndcToRaster[1][1], 480);
    // The screen window's top-left corner is NDC (0, 0), its bottom-right (1, 1).
    const float corners[2][4] = {{-1.333333f, 1, 0, 0}, {1.333333f, -1, 1, 1}};
    for (const auto& c : corners) {
        // Only the scale diagonal and translation row 3 are applied, treating points as row
        // vectors: x uses scale 0.375 and offset 0.5, so -1.333333 maps to 0 and 1.333333 to 1,
        // while y uses scale -0.5 and offset 0.5, so the top edge 1 becomes 0.
        float x = c[0] * o.screenToNdc[0][0] + o.screenToNdc[3][0];
        float y = c[1] * o.screenToNdc[1][1] + o.screenToNdc[3][1];
        EXPECT_NEAR(x, c[2], 1e-5f);
        EXPECT_NEAR(y, c[3], 1e-5f);
    }
}

TEST(SetupCamera, FrameAspectAndCrop) {
    const struct {
        const char* name;
        float frameAspect;
        float crop[4];
        int effX, effY, yRes, cropYmax;
        float window[4];
    } CASES[] = {
        {"squareFrame", 1, {0, 1, 0, 1}, 480, 480, 480, 479, {-1, 1, -1, 1}},
        {"wideFrame", 2, {0, 1, 0, 1}, 640, 320, 480, 479, {-2, 2, -1, 1}},
        {"tallFrame", 0.5f, {0, 1, 0, 1}, 240, 480, 480, 479, {-1, 1, -2, 2}},
        {"cropHalf", -1, {0, 1, 0, 0.5f}, 640, 480, 240, 239, {-1.333333f, 1.333333f, -1, 1}},
    };
    // The shorter side follows the aspect: 2 keeps 640 columns and uses 640 / 2 = 320 rows, 0.5
    // keeps 480 rows and uses 240 columns, 1 uses 480 both ways, and a negative aspect falls back
    // to 640 / 480. The window is ±aspect by ±1 when the aspect is at least 1, and ±1 by ±1/aspect
    // below that.
    for (const auto& c : CASES) {
        RenderOptions o = defaults();
        o.frameAspect = c.frameAspect;
        for (int i = 0; i < 4; ++i) o.cropWindow[i] = c.crop[i];
        // A null camera is accepted.
        setupCamera(o, nullptr);
        EXPECT_EQ(o.effectiveXResolution, c.effX) << c.name;
        EXPECT_EQ(o.effectiveYResolution, c.effY) << c.name;
        // Cropping y to 0..0.5 halves yResolution itself to 240, so the last crop row is 239.
        EXPECT_EQ(o.yResolution, c.yRes) << c.name;
        EXPECT_EQ(o.cropPixels[3], c.cropYmax) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(o.screenWindow[i], c.window[i], 1e-5f) << c.name;
    }
}

// Hostile crop windows and filter widths keep every pixel coordinate inside the image and
// the filter growth within the widest filter the sample tables honour.
TEST(SetupCamera, OutOfRangeCropAndFilterAreBounded) {
    const float inf = INFINITY, nan = NAN;
    const struct {
        const char* name;
        float crop[4];
        float filterWidth;
        int cropPixels[4], filterPixels[4];
    } CASES[] = {
        {"negativeCrop", {-1, 1, -2, 1}, 2, {0, 639, 0, 479}, {-1, 640, -1, 480}},
        {"hugeCrop", {0, 1000, 0, 4e9f}, 2, {0, 639, 0, 479}, {-1, 640, -1, 480}},
        {"nanCrop", {nan, nan, nan, nan}, 2, {0, 639, 0, 479}, {-1, 640, -1, 480}},
        {"hugeFilter", {0, 1, 0, 1}, 2147483647.0f, {0, 639, 0, 479}, {-256, 895, -256, 735}},
        {"infiniteFilter", {0, 1, 0, 1}, inf, {0, 639, 0, 479}, {-256, 895, -256, 735}},
        {"nanFilter", {0, 1, 0, 1}, nan, {0, 639, 0, 479}, {0, 639, 0, 479}},
    };
    // Negative, oversized and NaN crop values all end as the full image; an oversized or infinite
    // filter width grows the bounds by 256 on each side (639 + 256 = 895, 479 + 256 = 735), and a
    // NaN width grows them not at all.
    for (const auto& c : CASES) {
        RenderOptions o = defaults();
        for (int i = 0; i < 4; ++i) o.cropWindow[i] = c.crop[i];
        o.filterXWidth = c.filterWidth;
        setupCamera(o, nullptr);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(o.cropPixels[i], c.cropPixels[i]) << c.name << " " << i;
            EXPECT_EQ(o.filterPixels[i], c.filterPixels[i]) << c.name << " " << i;
        }
    }
}

TEST(SetupCamera, PerspectiveScalesTheWindow) {
    // The scale is tan(fov / 2): tan 45° = 1 and tan 30° = 0.57735.
    const struct { float fov, scale; } CASES[] = {{90, 1}, {60, 0.57735f}};
    for (const auto& c : CASES) {
        RenderOptions o = defaults();
        o.orthographic = 0;
        o.fov = c.fov;
        o.frameAspect = 1;
        setupCamera(o, nullptr);
        EXPECT_NEAR(o.screenScale, c.scale, 1e-5f) << c.fov;
        EXPECT_NEAR(o.screenWindow[1], c.scale, 1e-5f) << c.fov;
        EXPECT_NEAR(o.cameraToScreen[0][0], 1 / c.scale, 1e-4f) << c.fov;
        // A 1 at [2][3] copies z into w, the divide a perspective projection needs.
        EXPECT_EQ(o.cameraToScreen[2][3], 1) << c.fov;
        // A square frame makes the effective resolution 480, so one pixel spans 2 × scale / 480 of
        // the window.
        EXPECT_NEAR(screenPixelWidth, 2 * c.scale / 480, 1e-6f) << c.fov;
    }
}

TEST(SetupCamera, OutputNameAndAscii) {
    RenderOptions o = defaults();
    // A name starting with "+" appends the rest to the default display name; any other name
    // replaces it.
    o.outputName = internString("+.extra");
    setupCamera(o, nullptr);
    EXPECT_STREQ(o.displayName, "ri.tif.extra");
    // o is reset between cases so each starts from "ri.tif".
    o = defaults();
    o.outputName = internString("other.tif");
    setupCamera(o, nullptr);
    EXPECT_STREQ(o.displayName, "other.tif");

    o = defaults();
    o.xResolution = 1000;
    o.asciiOutput = 1;
    // ASCII output overrides the requested resolution with 78 by 39, sets pixel aspect 0.667 and
    // the ASCII display, and turns verbosity to 0.
    setupCamera(o, nullptr);
    EXPECT_EQ(o.xResolution, 78);
    EXPECT_EQ(o.yResolution, 39);
    EXPECT_FLOAT_EQ(o.pixelAspect, 0.667f);
    EXPECT_EQ(o.displayType, DISPLAY_ASCII);
    EXPECT_EQ(o.verbosity, 0);
}

TEST(SetupCamera, CameraFrame) {
    RenderOptions o = defaults();
    TransformationRef camera(new Transformation());
    camera->inverse[3][2] = -5;  // the camera sits at z = -5 in the world
    camera->matrix[3][2] = 5;
    o.orthographic = 0;
    setupCamera(o, camera.get());
    // The position comes from the inverse's translation row; the camera looks down +z with +y up.
    EXPECT_EQ(o.cameraPosition, Vector3(0, 0, -5));
    EXPECT_EQ(o.cameraDirection, Vector3(0, 0, 1));
    EXPECT_EQ(o.cameraUp, Vector3(0, 1, 0));
}

TEST(SetupCamera, DegenerateInputsDoNotCrash) {
    RenderOptions o = defaults();
    o.xResolution = 0;
    o.yResolution = 0;
    o.frameAspect = 0;
    // Zero sizes and a zero aspect must not crash, and the strip height stays at least 8.
    setupCamera(o, nullptr);
    EXPECT_GE(o.rowsPerStrip, 8);
}

TEST(OptionStack, PushAndPopKeepCounts) {
    RenderOptions o = defaults();
    TransformationRef first(new Transformation());
    o.camera = first;
    pushOptions(o);
    EXPECT_EQ(optionStackDepth(), 1);
    // Three holders of first: the local handle, o.camera and the pushed copy.
    EXPECT_EQ(first->refCount, 3);
    o.camera.assign(new Transformation());
    o.xResolution = 10;
    // Popping restores the whole saved set: xResolution goes back to 640, the camera to first, and
    // the replacement transformation's reference is dropped, leaving first at 2.
    EXPECT_TRUE(popOptions(o));
    EXPECT_EQ(o.xResolution, 640);
    EXPECT_EQ(o.camera.get(), first.get());
    EXPECT_EQ(first->refCount, 2);
    // The global stack is empty again, so popping returns false and leaves o as it was.
    EXPECT_FALSE(popOptions(o));
    EXPECT_EQ(o.camera.get(), first.get());
}

}  // namespace
