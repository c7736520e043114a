/*
 * Checks the option procedures by reading the fixture renderer's RenderOptions fields and the
 * reports the error recorder caught. The first group covers the fixed-argument procedures such as
 * RiFormat, RiClipping, RiDisplay, RiHider and RiProjection. RiOptionTest covers keyed RiOption
 * classes, where each value is read by its declared type, narrow fields are clamped, and unknown
 * classes go to the renderer's unknownOption. Several tests write process-wide globals
 * (debugLevel, currentRibLine, safetyFileMode, motionCallCount through motion blocks,
 * currentRenderer, declarations) and restore them before they end. Some table cases depend on the
 * state an earlier case left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "frontend/errors.h"
#include "frontend/options.h"
#include "frontend/ri_options.h"
#include "frontend/string_table.h"
#include "ri_fixture.h"

using namespace pavo::frontend;
using pavo::testsupport::RiFixture;

namespace {

// Plain fixture: each test starts from a fresh session's default options, outside the world.
class RiOptionsTest : public RiFixture {};

// Zero and negative arguments leave each field as it was, silently, so the second call changes
// nothing.
TEST_F(RiOptionsTest, FormatChangesOnlyPositiveValues) {
    RiFormat(320, 240, 2.0f);
    RiFormat(0, 0, -1.0f);
    EXPECT_EQ(options().xResolution, 320);
    EXPECT_EQ(options().yResolution, 240);
    EXPECT_EQ(options().pixelAspect, 2.0f);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// The refusal covers the whole call: the acceptable height 8 is not applied either, and 320 x 240
// stays.
TEST_F(RiOptionsTest, FormatRefusesResolutionsTooLarge) {
    RiFormat(320, 240, 1.0f);
    RiFormat(2147483647, 8, 1.0f);
    expectOnlyError(RIE_LIMIT, RIE_ERROR,
                    "RiFormat: resolution 2147483647 x 8 too large (at most 1048576)");
    EXPECT_EQ(options().xResolution, 320);
    EXPECT_EQ(options().yResolution, 240);
    errors.clear();
    // The limit itself is accepted.
    RiFormat(MAX_RESOLUTION, MAX_RESOLUTION, 1.0f);
    EXPECT_EQ(options().xResolution, MAX_RESOLUTION);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Each value is clamped into [0, 1] on its own: -1 becomes 0, 2 becomes 1, 0.25 is kept and NaN
// becomes 1. The single warning lists the values as given.
TEST_F(RiOptionsTest, CropWindowOutsideUnitSquareIsClamped) {
    RiCropWindow(-1, 2, 0.25f, NAN);
    expectOnlyError(RIE_RANGE, RIE_WARNING,
                    "RiCropWindow: window (-1, 2, 0.25, nan) outside [0, 1]; clamped");
    const float crop[4] = {0, 1, 0.25f, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options().cropWindow[i], crop[i]) << i;
    }
}

TEST_F(RiOptionsTest, WindowsAndAspect) {
    RiFrameAspectRatio(1.5f);
    RiScreenWindow(-2, 2, -1, 1);
    RiCropWindow(0.25f, 0.75f, 0, 0.5f);
    EXPECT_EQ(options().frameAspect, 1.5f);
    const float screen[4] = {-2, 2, -1, 1};
    const float crop[4] = {0.25f, 0.75f, 0, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options().screenWindow[i], screen[i]);
        EXPECT_EQ(options().cropWindow[i], crop[i]);
    }
}

// Hither values of 0 or below are replaced by 1e-6 and reported; hither equal to yon is reported
// but stored as given.
TEST_F(RiOptionsTest, Clipping) {
    const struct {
        float hither, yon;
        bool reported;
        float storedNear, storedFar;
    } CASES[] = {
        {0.1f, 100, false, 0.1f, 100},
        {0, 10, true, 1e-6f, 10},
        {5, 5, true, 5, 5},
        {-1, 10, true, 1e-6f, 10},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.hither);
        // Only reports are cleared; each case sets both clip fields itself.
        errors.clear();
        RiClipping(c.hither, c.yon);
        EXPECT_EQ(options().nearClip, c.storedNear);
        EXPECT_EQ(options().farClip, c.storedFar);
        if (c.reported) {
            expectOnlyError(RIE_CONSISTENCY, RIE_ERROR, "Bad values for RiClipping");
        } else {
            EXPECT_EQ(errors.count(), 0u);
        }
    }
}

TEST_F(RiOptionsTest, DepthOfField) {
    // f-stop 2 and focal length 0.1 give a lens diameter of 0.1 / 2 = 0.05 and a radius of half
    // that, 0.025.
    RiDepthOfField(2, 0.1f, 5);
    EXPECT_EQ(options().depthOfField, 1);
    EXPECT_FLOAT_EQ(options().lensDiameter, 0.05f);
    EXPECT_FLOAT_EQ(options().lensRadius, 0.025f);
    EXPECT_EQ(options().focalDistance, 5);
    // A huge f-stop turns depth of field off without recomputing the lens, so the diameter from
    // the first call stays.
    RiDepthOfField(1e38f, 0.5f, 1);
    EXPECT_EQ(options().depthOfField, 0);
    EXPECT_FLOAT_EQ(options().lensDiameter, 0.05f);  // kept from before
}

TEST_F(RiOptionsTest, SamplingShutterExposure) {
    // Fractional rates are cut to whole samples, with at least one: 0.5 gives 1, 2.7 gives 2.
    RiPixelSamples(0.5f, 2.7f);
    EXPECT_EQ(options().xSamples, 1);
    EXPECT_EQ(options().ySamples, 2);
    // Very large rates stop at 65536, and NaN gives 1.
    RiPixelSamples(1e30f, NAN);
    EXPECT_EQ(options().xSamples, 65536);
    EXPECT_EQ(options().ySamples, 1);
    RiPixelVariance(0.02f);
    EXPECT_EQ(options().pixelVariance, 0.02f);
    RiShutter(0.25f, 0.75f);
    EXPECT_EQ(options().shutterOpen, 0.25f);
    EXPECT_EQ(options().shutterClose, 0.75f);
    // Gain 1 with gamma 2.2 marks exposure as set; gain 1 with gamma 1 clears the mark.
    RiExposure(1, 2.2f);
    EXPECT_EQ(options().exposureSet, 1);
    RiExposure(1, 1);
    EXPECT_EQ(options().exposureSet, 0);
    RiRelativeDetail(0.5f);
    EXPECT_EQ(options().relativeDetail, 0.5f);
}

TEST_F(RiOptionsTest, PixelFilter) {
    RiPixelFilter(RiBoxFilter, 3, 4);
    EXPECT_EQ(options().filter, &RiBoxFilter);
    EXPECT_EQ(options().filterXWidth, 3);
    EXPECT_EQ(options().filterYWidth, 4);
    // A null filter function keeps the previous filter and its widths, with a missing-data report.
    RiPixelFilter(nullptr, 1, 1);
    EXPECT_EQ(options().filter, &RiBoxFilter);
    EXPECT_TRUE(errors.has(RIE_MISSINGDATA)) << errors.summary();
}

TEST_F(RiOptionsTest, Quantize) {
    RiQuantize("rgba", 1023, 1, 1000, 0.25f);
    EXPECT_EQ(options().colorOne, 1023);
    EXPECT_EQ(options().colorMin, 1);
    EXPECT_EQ(options().colorMax, 1000);
    EXPECT_EQ(options().colorDither, 0.25f);
    RiQuantize("z", 255, 0, 255, 0);
    EXPECT_EQ(options().depthOne, 255);
    EXPECT_EQ(errors.count(), 0u);
    // Type names are case-sensitive: "Z" is refused with a warning and depth quantizing keeps 255.
    RiQuantize("Z", 1, 1, 1, 1);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "RiQuantize given bad type \"Z\"");
    EXPECT_EQ(options().depthOne, 255);
}

// Cases run in order against the same options, so a refused case shows what the previous one left.
TEST_F(RiOptionsTest, DisplayTypesAndModes) {
    const struct {
        const char* type;
        const char* mode;
        int displayType, displayMode;
        // Expected numbers per case; "TIFF" maps like "file", "framebuffer" like "x11", and mode
        // names are matched without regard to case.
        const char* message;  // the one report, or null
    } CASES[] = {
        {"file", "rgb", 2, 1, nullptr},
        {"TIFF", "RGBA", 2, 3, nullptr},
        {"framebuffer", "rgbz", 4, 7, nullptr},
        {"x11", "rgbaz", 4, 7, nullptr},
        {"zfile", "z", 8, 4, nullptr},
        {"floatdump", "RGBZ", 32, 7, nullptr},
        {"memory", "rgba", 65, 3, nullptr},
        {"RGBA", "rgb", 65, 1, "RiDisplay given invalid type: \"RGBA\""},
        {"file", "N", 2, 3, "No support for arbitrary output variables: display mode \"N\""},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.type) + " " + c.mode);
        errors.clear();
        // The name is stored on every case, even when the type or mode is refused.
        RiDisplayV("out.tif", c.type, c.mode, 0, nullptr, nullptr);
        EXPECT_EQ(options().displayType, c.displayType);
        EXPECT_EQ(options().displayMode, c.displayMode);
        EXPECT_EQ(options().displayName, internString("out.tif"));
        if (c.message != nullptr) {
            ASSERT_EQ(errors.count(), 1u) << errors.summary();
            EXPECT_EQ(errors.errors()[0].message, c.message);
        } else {
            EXPECT_EQ(errors.count(), 0u) << errors.summary();
        }
    }
}

// The "ascii" type also sets verbosity to 0.
TEST_F(RiOptionsTest, AsciiDisplaySilencesProgress) {
    RiDisplay("pic", "ascii", "rgb", RI_NULL);
    EXPECT_EQ(options().displayType, 64);
    EXPECT_EQ(options().verbosity, 0);
}

// A name starting with '+' is refused as a whole and the stored display name stays as before.
TEST_F(RiOptionsTest, DisplayNameWithPlusIsRefused) {
    const char* before = options().displayName;
    RiDisplay("+extra", "file", "rgba", RI_NULL);
    EXPECT_EQ(options().displayName, before);
    expectOnlyError(RIE_UNIMPLEMENT, RIE_WARNING,
                    "No support for arbitrary output variables: display name \"+extra\"");
}

TEST_F(RiOptionsTest, DisplayParameters) {
    RtInt origin[2] = {10, 20};
    RtFloat resolution[2] = {300, 150};
    RtString unit[] = {"inch"};
    RtString none[] = {"none"};
    RtString zero[] = {"0"};
    RtInt merge = 1;
    // Integer pairs and floats are read as arrays; compression, unit and rows per strip arrive as
    // strings.
    RiDisplay("a.tif", "file", "rgba", "origin", origin, "resolution", resolution, "resolutionunit",
              unit, "compression", none, "rowsperstrip", zero, "merge", &merge, RI_NULL);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(options().windowX, 10);
    EXPECT_EQ(options().windowY, 20);
    EXPECT_EQ(options().tiffXResolution, 300);
    EXPECT_EQ(options().tiffYResolution, 150);
    EXPECT_EQ(options().resolutionUnit, internString("inch"));
    // "none" gives compression 0, and rows per strip "0" is stored as 1.
    EXPECT_EQ(options().tiffCompression, 0);
    EXPECT_EQ(options().rowsPerStrip, 1);

    RtString lzw[] = {"lzw"};
    RtString twelve[] = {"12"};
    // "lzw" still leaves compression 0 and "12" is parsed to 12; the unknown "bogus" gives one
    // warning without stopping the other parameters.
    RiDisplay("a.tif", "file", "rgba", "compression", lzw, "rowsperstrip", twelve, "bogus", &merge,
              RI_NULL);
    EXPECT_EQ(options().tiffCompression, 0);
    EXPECT_EQ(options().rowsPerStrip, 12);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "RiDisplay: Unknown parameter \"bogus\"");
}

// Values that mean memory are honoured from a program and ignored when they come from RIB text.
TEST_F(RiOptionsTest, DisplayAddressesOnlyFromPrograms) {
    // Static so the address stays valid after the call; from a program the string pointer itself
    // is taken as the frame buffer address.
    static unsigned char memory[16];
    RtString address[] = {reinterpret_cast<const char*>(memory)};
    RiDisplay("m", "memory", "rgba", "framebufferaddr", address, RI_NULL);
    EXPECT_EQ(options().frameBufferAddress, memory);
    EXPECT_EQ(errors.count(), 0u);

    // A non-zero RIB line makes the call count as read from RIB, where both address-like
    // parameters are ignored with one report each; the global is reset right after.
    currentRibLine = 7;
    RtString text[] = {"12345678"};
    RiDisplay("m", "memory", "rgba", "framebufferaddr", text, "scanlinecallback", text, RI_NULL);
    currentRibLine = 0;
    EXPECT_EQ(options().frameBufferAddress, memory);
    EXPECT_EQ(options().scanlineCallback, nullptr);
    EXPECT_EQ(errors.count(), 2u) << errors.summary();
    EXPECT_TRUE(errors.has(RIE_BADTOKEN,
                           "RiDisplay: parameter \"framebufferaddr\" ignored: an "
                           "address cannot be given in RIB"));
}

// A parameter whose declared type differs from what is read is not read at all.
TEST_F(RiOptionsTest, DisplayParameterOfWrongTypeIsIgnored) {
    // The inline "float" declaration makes the value a float where a string is read, so rows per
    // strip keeps its starting 0.
    RtFloat number = 3;
    RiDisplay("a.tif", "file", "rgba", "float rowsperstrip", &number, RI_NULL);
    EXPECT_EQ(options().rowsPerStrip, 0);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING,
                    "RiDisplay: parameter \"float rowsperstrip\" ignored: value must be string");
}

TEST_F(RiOptionsTest, Hider) {
    // "NULL" gives hider 0, "hidden" 1, and a null type 0, all silently.
    RiHider("NULL", RI_NULL);
    EXPECT_EQ(options().hider, 0);
    RiHider("hidden", RI_NULL);
    EXPECT_EQ(options().hider, 1);
    RiHiderV(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(options().hider, 0);
    EXPECT_EQ(errors.count(), 0u);
    // "paint" is stored as 2 but warned about.
    RiHider("paint", RI_NULL);
    EXPECT_EQ(options().hider, 2);
    expectOnlyError(RIE_UNIMPLEMENT, RIE_WARNING,
                    "Painter's algorithm for hidden surface not supported");
    errors.clear();
    // An unknown hider is an error and keeps the 2 from "paint".
    RiHider("zbuffer", RI_NULL);
    EXPECT_EQ(options().hider, 2);
    expectOnlyError(RIE_BADTOKEN, RIE_ERROR, "RiHider given bad type \"zbuffer\"");
}

TEST_F(RiOptionsTest, ColorSamplesIsNotImplemented) {
    RtFloat m[3] = {1, 1, 1};
    RiColorSamples(1, m, m);
    expectOnlyError(RIE_UNIMPLEMENT, RIE_WARNING, "ColorSamples not currently implemented");
}

TEST_F(RiOptionsTest, Projection) {
    RtFloat fov = 45;
    // The fov value is read from the parameter list for a perspective projection.
    RiProjection("perspective", "fov", &fov, RI_NULL);
    EXPECT_EQ(options().orthographic, 0);
    EXPECT_EQ(options().fov, 45);
    RiProjection("orthographic", "fov", &fov, RI_NULL);
    EXPECT_EQ(options().orthographic, 1);
    EXPECT_EQ(errors.count(), 0u);

    // An unknown projection is an error and the orthographic flag keeps its previous value.
    RiProjection("fisheye", RI_NULL);
    expectOnlyError(RIE_BADTOKEN, RIE_ERROR, "RiProjection: Invalid projection \"fisheye\"");
    EXPECT_EQ(options().orthographic, 1);

    errors.clear();
    RiProjection("perspective", "Kd", &fov, RI_NULL);
    expectOnlyError(RIE_BADTOKEN, RIE_ERROR,
                    "RiProjection: Invalid parameter for \"perspective\": \"Kd\"");

    errors.clear();
    RtString text[] = {"wide"};
    // An inline string declaration of fov is ignored with a warning, and the stored 45 stays.
    RiProjection("perspective", "string fov", text, RI_NULL);
    EXPECT_EQ(options().fov, 45);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING,
                    "RiProjection: parameter \"string fov\" ignored: value must be float");
}

// Inside a motion block only the first projection is applied, so the orthographic one is dropped.
TEST_F(RiOptionsTest, ProjectionTakesTheFirstCallOfAMotionBlock) {
    RtFloat times[2] = {0, 1};
    RiMotionBeginV(2, times);
    RiProjection("perspective", RI_NULL);
    RiProjection("orthographic", RI_NULL);
    RiMotionEnd();
    EXPECT_EQ(options().orthographic, 0);
}

// Inside the world options still apply, but each gives an RIE_NOTOPTIONS warning with no message
// text, which compares as "".
TEST_F(RiOptionsTest, OptionsInsideTheWorldWarnAndApply) {
    enterWorld();
    RiFormat(100, 50, 1);
    expectOnlyError(RIE_NOTOPTIONS, RIE_WARNING, "");
    EXPECT_FALSE(errors.errors()[0].hasMessage);
    EXPECT_EQ(options().xResolution, 100);
}

// RiFrameEnd brings back the options saved at RiFrameBegin, here the session's starting width of
// 640.
TEST_F(RiOptionsTest, FrameRestoresOptions) {
    RiFrameBegin(1);
    RiFormat(10, 10, 1);
    RiFrameEnd();
    EXPECT_EQ(options().xResolution, 640);
}

// No renderer is current: each option procedure reports RIE_NOTSTARTED, severe and without text.
TEST(RiOptionsWithoutRenderer, ReportNotStarted) {
    pavo::testsupport::ErrorRecorder errors;
    RiFormat(1, 1, 1);
    RiOption("render", RI_NULL);
    RiDisplay("x", "file", "rgb", RI_NULL);
    ASSERT_EQ(errors.count(), 3u);
    for (const auto& e : errors.errors()) {
        EXPECT_EQ(e.code, RIE_NOTSTARTED);
        EXPECT_EQ(e.severity, RIE_SEVERE);
        EXPECT_FALSE(e.hasMessage);
    }
}

// ---- the renderer's own options --------------------------------------------------------

class RiOptionTest : public RiFixture {
  protected:
    // Each helper passes the address of its own parameter, which stays valid for the whole
    // RiOption call.
    void intOption(const char* cls, const char* key, RtInt value) {
        RiOption(cls, key, &value, RI_NULL);
    }
    void floatOption(const char* cls, const char* key, RtFloat value) {
        RiOption(cls, key, &value, RI_NULL);
    }
    void stringOption(const char* cls, const char* key, const char* value) {
        RtString v[] = {value};
        RiOption(cls, key, v, RI_NULL);
    }
};

// The cases run in sequence, so each sees the limits the last one left. maxsamples 2 gives both 4;
// 1000 stops at 256; minsamples 1 leaves 4.
TEST_F(RiOptionTest, RenderSampling) {
    const struct {
        const char* key;
        RtInt value;
        int minSamples, maxSamples;
    } CASES[] = {
        {"maxsamples", 2, 4, 4},  {"maxsamples", 1000, 4, 256}, {"maxsamples", 16, 4, 16},
        {"minsamples", 1, 4, 16}, {"minsamples", 8, 8, 16},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        intOption("render", c.key, c.value);
        EXPECT_EQ(options().minSamples, c.minSamples);
        EXPECT_EQ(options().maxSamples, c.maxSamples);
    }
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiOptionTest, RenderKeys) {
    // max_raylevel stops at 15; 15 itself is kept.
    intOption("render", "max_raylevel", 20);
    EXPECT_EQ(options().maxRayDepth, 15);
    intOption("render", "max_raylevel", 15);
    EXPECT_EQ(options().maxRayDepth, 15);
    // use_hierarchy 2 sets the first two flags but not the third; 3 sets the third as well.
    intOption("render", "use_hierarchy", 2);
    EXPECT_EQ(options().hierarchyFlags[0], 1);
    EXPECT_EQ(options().hierarchyFlags[1], 1);
    EXPECT_EQ(options().hierarchyFlags[2], 0);
    intOption("render", "use_hierarchy", 3);
    EXPECT_EQ(options().hierarchyFlags[2], 1);
    intOption("render", "look_behind", 0);
    EXPECT_EQ(options().lookBehind, 0);
    intOption("render", "cooktorrancespecular", 0);
    EXPECT_EQ(options().specularModel, 0);
    intOption("render", "prmanspecular", 1);
    EXPECT_EQ(options().specularModel, 1);
    floatOption("render", "minshadowbias", 0.5f);
    floatOption("render", "maxshadowbias", 0.75f);
    EXPECT_EQ(options().minShadowBias, 0.5f);
    EXPECT_EQ(options().maxShadowBias, 0.75f);
    // Accepted without a report even though no field is checked.
    floatOption("render", "branch_ratio", 3);
    // The shadow class writes the same two bias fields as the render keys, overwriting 0.5 and
    // 0.75.
    floatOption("shadow", "bias0", 0.125f);
    floatOption("shadow", "bias1", 0.25f);
    EXPECT_EQ(options().minShadowBias, 0.125f);
    EXPECT_EQ(options().maxShadowBias, 0.25f);
    // "goldsal" is read only after it is declared; 0 then clears the second hierarchy flag set by
    // use_hierarchy above.
    RiDeclare("goldsal", "integer");
    intOption("render", "goldsal", 0);
    EXPECT_EQ(options().hierarchyFlags[1], 0);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiOptionTest, DebugLevelIsProcessWide) {
    // debugLevel is a process-wide global, so it is saved here and restored at the end for later
    // tests.
    const int saved = debugLevel;
    intOption("render", "debug", 3);
    EXPECT_EQ(debugLevel, 3);
    // "verbose" writes the same global as "debug".
    intOption("render", "verbose", 1);
    EXPECT_EQ(debugLevel, 1);
    debugLevel = saved;
}

TEST_F(RiOptionTest, Limits) {
    // Values are in kilobytes, and texture memory is held between 500 and 100000 KB: 10 gives 500
    // KB, 1 << 30 gives 100000 KB.
    intOption("limits", "texturememory", 10);
    EXPECT_EQ(options().textureMemory, 500 * 1024);
    intOption("limits", "texturememory", 1 << 30);
    EXPECT_EQ(options().textureMemory, 100000 * 1024);
    // derivmemory 0 gives 2 KB and 4096 gives 1024 KB.
    intOption("limits", "derivmemory", 0);
    EXPECT_EQ(options().derivMemory, 2 * 1024);
    intOption("limits", "derivmemory", 4096);
    EXPECT_EQ(options().derivMemory, 1024 * 1024);
    intOption("limits", "geommemory", 20000);
    EXPECT_EQ(options().geometryMemory, 20000 * 1024);
    // geommemory keeps 20000 KB, raises 5 to 10000 KB and caps 1 << 30 at 1048576 KB.
    intOption("limits", "geommemory", 5);
    EXPECT_EQ(options().geometryMemory, 10000 * 1024);
    intOption("limits", "geommemory", 1 << 30);
    EXPECT_EQ(options().geometryMemory, 1048576 * 1024);
    // Worked pairs: 100, 20 give 128; 8, 8 give 16; 64, 64 stay 64; 1, 2000000000 give 1 << 30.
    const struct {
        RtInt a, b;
        int size;
    } BUCKETS[] = {{100, 20, 128}, {8, 8, 16}, {64, 64, 64}, {1, 2000000000, 1 << 30}};
    for (const auto& c : BUCKETS) {
        RtInt v[2] = {c.a, c.b};
        RiOption("limits", "bucketsize", v, RI_NULL);
        EXPECT_EQ(options().bucketSize, c.size) << c.a << " " << c.b;
    }
    // gridsize is accepted silently.
    intOption("limits", "gridsize", 4);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiOptionTest, SearchPaths) {
    stringOption("searchpath", "shader", "base");
    // '&' stands for the path already set, so "&;extra" after "base" gives "base;extra".
    stringOption("searchpath", "shader", "&;extra");
    EXPECT_STREQ(options().shaderPath, "base;extra");
    // The texture path starts empty here, so the same input gives ";extra".
    stringOption("searchpath", "texture", "&;extra");
    EXPECT_STREQ(options().texturePath, ";extra");
    // "resource" sets the texture, shader and archive paths to the same interned string.
    stringOption("searchpath", "resource", "x");
    EXPECT_EQ(options().texturePath, internString("x"));
    EXPECT_EQ(options().shaderPath, internString("x"));
    EXPECT_EQ(options().archivePath, internString("x"));
    // Both $ARCH and %ARCH become "linux"; the lowercase $arch is left as written.
    stringOption("searchpath", "archive", "/lib/$ARCH:%ARCH/a:$arch");
    EXPECT_STREQ(options().archivePath, "/lib/linux:linux/a:$arch");
    // "include" writes the archive path, and its '&' expands to the archive path set above.
    stringOption("searchpath", "include", "first:&:last");
    EXPECT_STREQ(options().archivePath, "first:/lib/linux:linux/a:$arch:last");
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiOptionTest, RuntimeVerbosity) {
    // Sequence matters: "stats" sets statistics level 100, which the "silent" and "debug" cases
    // after it leave in place.
    const struct {
        const char* word;
        int verbosity, statisticsLevel;
    } CASES[] = {
        {"silent", 0, 0},   {"normal", 1, 0},   {"verbose", 3, 0},
        {"stats", 11, 100}, {"silent", 0, 100}, {"debug", 14, 100},
    };
    const int saved = debugLevel;
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.word);
        stringOption("runtime", "verbosity", c.word);
        EXPECT_EQ(options().verbosity, c.verbosity);
        EXPECT_EQ(options().statisticsLevel, c.statisticsLevel);
    }
    // "debug" also sets the global debugLevel to 2, which is restored here.
    EXPECT_EQ(debugLevel, 2);
    debugLevel = saved;
    EXPECT_EQ(errors.count(), 0u) << errors.summary();

    // An unknown verbosity word gives one warning.
    stringOption("runtime", "verbosity", "loud");
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "Unknown runtime verbosity option \"loud\"");
}

TEST_F(RiOptionTest, RayServerSilencesStatistics) {
    // With rayServer set, neither a "stats" verbosity nor an endofframe statistics level changes
    // verbosity or statistics.
    options().rayServer = 1;
    stringOption("runtime", "verbosity", "stats");
    EXPECT_EQ(options().verbosity, 0);
    EXPECT_EQ(options().statisticsLevel, 0);
    intOption("statistics", "endofframe", 5);
    EXPECT_EQ(options().verbosity, 0);
    EXPECT_EQ(options().statisticsLevel, 0);
}

TEST_F(RiOptionTest, Statistics) {
    // endofframe 2 sets bit 8 of verbosity along with the level; 0 clears both.
    intOption("statistics", "endofframe", 2);
    EXPECT_EQ(options().verbosity & 8, 8);
    EXPECT_EQ(options().statisticsLevel, 2);
    intOption("statistics", "endofframe", 0);
    EXPECT_EQ(options().verbosity & 8, 0);
    EXPECT_EQ(options().statisticsLevel, 0);
}

TEST_F(RiOptionTest, RadiosityAndWindow) {
    intOption("radiosity", "steps", 12);
    intOption("radiosity", "minpatchsamples", 3);
    floatOption("radiosity", "patchsize", 2);
    EXPECT_EQ(options().radiositySteps, 12);
    EXPECT_EQ(options().minPatchSamples, 3);
    RtInt location[2] = {30, 40};
    RtFloat pick[4] = {1, 2, 3, 4};
    RtColor clear = {0.5f, 0.25f, 1};
    RtInt on = 1;
    // Window keys read pairs, four-float regions and a colour from one parameter list; pickregion
    // also sets pickRegionSet.
    RiOption("window", "windowlocation", location, "pickregion", pick, "clearcolor", clear,
             "doublebuffer", &on, "clearfb", &on, RI_NULL);
    EXPECT_EQ(options().windowLocation[1], 40);
    EXPECT_EQ(options().pickRegion[3], 4);
    EXPECT_EQ(options().pickRegionSet, 1);
    EXPECT_EQ(options().clearColor[1], 0.25f);
    EXPECT_EQ(options().doubleBuffer, 1);
    EXPECT_EQ(options().clearFrameBuffer, 1);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Options kept in fewer bits than an RtInt take the nearest value of their field, with one
// warning, never the wrapped one: 100000 steps must not turn radiosity off, 65536 samples must
// not become 0, 256 must not turn a window flag off.
TEST_F(RiOptionTest, NarrowOptionsAreClampedNotWrapped) {
    using Field = int (*)(const RenderOptions&);
    // Each lambda widens one narrow field to int so all cases share one NarrowSetting type.
    const Field steps = [](const RenderOptions& o) { return int(o.radiositySteps); };
    const Field samples = [](const RenderOptions& o) { return int(o.minPatchSamples); };
    const Field doubleBuffer = [](const RenderOptions& o) { return int(o.doubleBuffer); };
    const Field dumpImage = [](const RenderOptions& o) { return int(o.dumpImage); };
    const Field offscreen = [](const RenderOptions& o) { return int(o.offscreen); };
    const Field clearFb = [](const RenderOptions& o) { return int(o.clearFrameBuffer); };
    // The radiosity values show a clamp to [-32768, 32767] and the window flags one to [-128,
    // 127]; values at a limit are kept without a report.
    const NarrowSetting<RenderOptions> CASES[] = {
        {"radiosity", "steps", 100000, steps, 32767,
         "Option radiosity \"steps\" 100000 out of range: 32767 used"},
        {"radiosity", "steps", 32767, steps, 32767, nullptr},
        {"radiosity", "steps", -70000, steps, -32768,
         "Option radiosity \"steps\" -70000 out of range: -32768 used"},
        {"radiosity", "minpatchsamples", 65536, samples, 32767,
         "Option radiosity \"minpatchsamples\" 65536 out of range: 32767 used"},
        {"radiosity", "minpatchsamples", 2147483647, samples, 32767,
         "Option radiosity \"minpatchsamples\" 2147483647 out of range: 32767 used"},
        {"window", "doublebuffer", 256, doubleBuffer, 127,
         "Option window \"doublebuffer\" 256 out of range: 127 used"},
        {"window", "doublebuffer", 0, doubleBuffer, 0, nullptr},
        {"window", "dumpimage", -129, dumpImage, -128,
         "Option window \"dumpimage\" -129 out of range: -128 used"},
        // "offscreen" is not among the standard declarations.
        {"window", "integer offscreen", 512, offscreen, 127,
         "Option window \"offscreen\" 512 out of range: 127 used"},
        {"window", "clearfb", 127, clearFb, 127, nullptr},
        {"window", "clearfb", 65536, clearFb, 127,
         "Option window \"clearfb\" 65536 out of range: 127 used"},
    };
    // Each case clears the recorder so expectNarrowed sees only its own warning.
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.given));
        errors.clear();
        intOption(c.cls, c.key, c.given);
        expectNarrowed(c, options());
    }
}

TEST_F(RiOptionTest, WindowHandlesOnlyFromPrograms) {
    // From a program a window id is taken as given.
    intOption("window", "windowid", 77);
    EXPECT_EQ(options().windowId, 77);
    // Set as though the call came from RIB: windowid and windowdpy are ignored with one report
    // each, while windowstyle is still applied.
    currentRibLine = 3;
    intOption("window", "windowid", 99);
    intOption("window", "windowdpy", 5);
    intOption("window", "windowstyle", 6);
    currentRibLine = 0;
    EXPECT_EQ(options().windowId, 77);
    EXPECT_EQ(options().windowDpy, 0);
    EXPECT_EQ(options().windowStyle, 6);
    EXPECT_EQ(errors.count(), 2u) << errors.summary();
    EXPECT_TRUE(errors.has(RIE_BADTOKEN,
                           "Option window \"windowid\" ignored: a window handle "
                           "cannot be given in RIB"));
}

TEST_F(RiOptionTest, UnknownKeysAndClasses) {
    // An unknown key in a known class warns with the class name in the message.
    intOption("radiosity", "bogus", 1);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "Unknown radiosity option \"bogus\"");

    errors.clear();
    // The texture and rib classes take any key silently.
    intOption("texture", "anything", 1);
    intOption("rib", "format", 1);
    EXPECT_EQ(errors.count(), 0u);

    // An unknown class goes to the renderer's unknownOption, recorded as "class key", with no
    // report when the renderer accepts it.
    intOption("myrenderer", "knob", 1);
    const auto* call = renderer().last("unknownOption");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args, "myrenderer knob");
    EXPECT_EQ(errors.count(), 0u);

    // safetyFileMode is a global, so it is saved and restored around the call.
    const int saved = safetyFileMode;
    RiOption("safetyfile", RI_NULL);
    EXPECT_EQ(safetyFileMode, 1);
    safetyFileMode = saved;
}

// Every key reads its value by the type it expects; a declaration of another type is refused.
TEST_F(RiOptionTest, ValuesOfTheWrongTypeAreIgnored) {
    // Each token's inline type differs from what its key reads, except texturememory, which
    // matches and is accepted.
    const struct {
        const char* cls;
        const char* token;
        const char* expected;
    } CASES[] = {
        {"render", "float maxsamples", "integer"},      {"searchpath", "float shader", "string"},
        {"limits", "integer texturememory", "integer"},  // accepted: shown for contrast
        {"limits", "bucketsize", "integer[2]"},         {"window", "float clearcolor", "color"},
        {"runtime", "integer verbosity", "string"},     {"render", "undeclaredkey", nullptr},
    };
    // bucketsize redeclared with a single integer, where two are read, so it is refused as
    // "integer[2]".
    RiDeclare("bucketsize", "integer");  // one value where two are read
    // Sixteen zero floats, static and long enough for any of the reads.
    static RtFloat values[16] = {};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.token);
        errors.clear();
        // A copy of the options before the call, to show the refused value changed nothing.
        const RenderOptions before = options();
        RiOption(c.cls, c.token, values, RI_NULL);
        if (std::string(c.token) == "integer texturememory") {
            EXPECT_EQ(errors.count(), 0u) << errors.summary();
            continue;
        }
        // An undeclared key carries no type, so it is reported as unknown rather than as the wrong
        // type.
        if (c.expected == nullptr) {
            expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "Unknown render option \"undeclaredkey\"");
            continue;
        }
        expectOnlyError(RIE_BADTOKEN, RIE_WARNING,
                        std::string("Option ") + c.cls + " \"" + c.token +
                            "\" ignored: value must be " + c.expected);
        EXPECT_EQ(options().maxSamples, before.maxSamples);
        EXPECT_EQ(options().shaderPath, before.shaderPath);
        EXPECT_EQ(options().bucketSize, before.bucketSize);
        EXPECT_EQ(options().verbosity, before.verbosity);
    }
    // Puts back the two-value declaration changed above.
    RiDeclare("bucketsize", "integer[2]");
}

TEST_F(RiOptionTest, UndeclaredKnownKeyIsRefused) {
    RtInt v = 1;
    RiOption("render", "goldsal_undeclared", &v, RI_NULL);
    RiOption("light", "x", &v, RI_NULL);  // unknown class goes to the renderer
    EXPECT_TRUE(errors.has(RIE_BADTOKEN, "Unknown render option \"goldsal_undeclared\""));
    // "offscreen" has no standard declaration, so without an inline one its value is refused and
    // the field stays 0.
    RiOption("window", "offscreen", &v, RI_NULL);  // needs a declaration of its own
    EXPECT_TRUE(
        errors.has(RIE_BADTOKEN, "Option window \"offscreen\" ignored: value must be integer"))
        << errors.summary();
    EXPECT_EQ(options().offscreen, 0);
}

TEST_F(RiOptionTest, AppliedInsideTheWorldAfterWarning) {
    enterWorld();
    intOption("render", "max_raylevel", 7);
    EXPECT_EQ(options().maxRayDepth, 7);
    expectOnlyError(RIE_NOTOPTIONS, RIE_WARNING, "");
}

// A renderer whose unknownOption returns -1, which RiOption treats as refusing the option.
class RefusingRenderer : public pavo::testsupport::RecordingRenderer {
  public:
    int unknownOption(RtToken, RtToken, RtPointer) override { return -1; }
};

TEST(RiOptionUnknown, RefusedByTheRendererIsReported) {
    pavo::testsupport::ErrorRecorder errors;
    RefusingRenderer r;
    // The current renderer is swapped in directly, without RiBegin, and put back before the
    // assertions so a failing ASSERT cannot leave it pointing at this stack object.
    Renderer* saved = currentRenderer;
    currentRenderer = &r;
    RtInt v = 1;
    RiOption("elsewhere", "knob", &v, RI_NULL);
    currentRenderer = saved;
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.errors()[0].message, "RiOption: Unknown option \"elsewhere\" \"knob\"");
}

TEST(ExpandArchName, ReplacesBothMarkers) {
    // Both markers become "linux", while a partial "$ARC" is left alone.
    EXPECT_STREQ(expandArchName("a/$ARCH/b/%ARCH"), "a/linux/b/linux");
    EXPECT_STREQ(expandArchName("$ARC"), "$ARC");
    // The result is interned, so it is the same pointer internString returns.
    EXPECT_EQ(expandArchName("plain"), internString("plain"));
}

}  // namespace
