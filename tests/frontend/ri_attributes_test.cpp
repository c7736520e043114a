/*
 * Tests the attribute calls through a RiFixture that provides the recording renderer, an
 * ErrorRecorder and the current graphics state. Graphics-state records are shared by reference: a
 * call that would store what is already there leaves a shared record in place and sends nothing to
 * the renderer, while a real change to a shared record first makes a private copy and records the
 * call. Refused values are reported and leave the record as it was. Trim curve tests install
 * makeFake as the loop maker, and the RiAttribute tests go class by class through keys, value
 * types and narrow fields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/gstate.h"
#include "frontend/ri_attributes.h"
#include "frontend/rib/frontend_glue.h"
#include "frontend/string_table.h"
#include "ri_fixture.h"

using namespace pavo::frontend;
using pavo::testsupport::RiFixture;

namespace {

class RiAttributesTest : public RiFixture {
  protected:
    // Holds the current record the way a primitive would, so the next change must copy it.
    void shareCurrent() { held.assign(renderer().currentGState()); }
    GStateRef held;
};

TEST_F(RiAttributesTest, ColorUnchangedMakesNoCopyAndNoCall) {
    shareCurrent();
    RtColor white = {1, 1, 1};
    RiColor(white);
    // White is the starting colour, so nothing changes: the shared record stays current and no
    // color call is recorded.
    EXPECT_EQ(renderer().currentGState(), held.get());
    EXPECT_EQ(renderer().last("color"), nullptr);
}

TEST_F(RiAttributesTest, ColorCopiesASharedRecordAndTellsTheRenderer) {
    shareCurrent();
    RtColor red = {1, 0, 0};
    RiColor(red);
    EXPECT_NE(renderer().currentGState(), held.get());
    // held still sees the white it had.
    EXPECT_EQ(held->color[1], 1.0f);  // the shared record keeps its colour
    EXPECT_EQ(gstate().color[1], 0.0f);
    // Without an explicit one, averageColor follows the colour.
    EXPECT_EQ(gstate().averageColor[1], 0.0f);
    ASSERT_NE(renderer().last("color"), nullptr);
    // The recorded arguments are the three components as text.
    EXPECT_EQ(renderer().last("color")->args, "1 0 0");

    // A second change finds the record private (once the recorded call lets go of it).
    renderer().clear();
    GState* own = renderer().currentGState();
    RtColor blue = {0, 0, 1};
    RiColor(blue);
    // Unshared now, the record is changed in place.
    EXPECT_EQ(renderer().currentGState(), own);
}

TEST_F(RiAttributesTest, MissingColourIsReported) {
    // A null colour and a null opacity each report an error and reach the renderer not at all.
    RiColor(nullptr);
    RiOpacity(nullptr);
    ASSERT_EQ(errors.count(), 2u);
    EXPECT_EQ(errors.errors()[0].message, "RiColor: no value");
    EXPECT_EQ(errors.errors()[1].message, "RiOpacity: no value");
    EXPECT_TRUE(renderer().calls().empty());
}

TEST_F(RiAttributesTest, ExplicitAverageColorIsKept) {
    RtColor grey = {0.5f, 0.5f, 0.5f};
    // Setting averagecolor marks GS_AVERAGE_SET, after which RiColor leaves the average alone.
    RiAttribute("radiosity", "averagecolor", grey, RI_NULL);
    RtColor red = {1, 0, 0};
    RiColor(red);
    EXPECT_EQ(gstate().color[0], 1.0f);
    EXPECT_EQ(gstate().averageColor[0], 0.5f);
    EXPECT_NE(gstate().flags & GS_AVERAGE_SET, 0u);
}

TEST_F(RiAttributesTest, OpacityAndTextureCoordinates) {
    shareCurrent();
    RtColor same = {1, 1, 1};
    // Opacity equal to the starting white and coordinates equal to the starting unit square change
    // nothing, so the record stays shared and GS_ST_SET stays clear.
    RiOpacity(same);
    RiTextureCoordinates(0, 0, 1, 0, 0, 1, 1, 1);
    EXPECT_EQ(renderer().currentGState(), held.get());
    EXPECT_EQ(gstate().flags & GS_ST_SET, 0u);

    RtColor half = {0.5f, 0.5f, 0.5f};
    RiOpacity(half);
    // Any other set stores all eight values and sets GS_ST_SET; index 2 holds the third argument,
    // 2.
    RiTextureCoordinates(0, 0, 2, 0, 0, 2, 2, 2);
    EXPECT_EQ(gstate().opacity[2], 0.5f);
    EXPECT_EQ(gstate().textureCoords[2], 2.0f);
    EXPECT_NE(gstate().flags & GS_ST_SET, 0u);
}

TEST_F(RiAttributesTest, ShadingRate) {
    // A rate of 0.01 is stored as 0.125, with shadingRateRoot = sqrt(0.125) = 0.3535534.
    RiShadingRate(0.01f);
    EXPECT_EQ(gstate().shadingRate, 0.125f);
    EXPECT_FLOAT_EQ(gstate().shadingRateRoot, 0.3535534f);
    // 0.01 differs from the stored 0.125, so a shared record is copied again.
    shareCurrent();
    // The change test compares the given 0.01 with the stored 0.125, so repeating 0.01 copies
    // again; only 0.125 itself leaves the record shared.
    RiShadingRate(0.01f);
    EXPECT_NE(renderer().currentGState(), held.get());
    shareCurrent();
    RiShadingRate(0.125f);
    EXPECT_EQ(renderer().currentGState(), held.get());
}

TEST_F(RiAttributesTest, InterpolationMatteSides) {
    RiShadingInterpolation("smooth");
    EXPECT_NE(gstate().flags & GS_SMOOTH, 0u);
    RiShadingInterpolation("constant");
    EXPECT_EQ(gstate().flags & GS_SMOOTH, 0u);
    EXPECT_EQ(errors.count(), 0u);
    // Names are case-sensitive: "Smooth" is refused with a warning.
    RiShadingInterpolation("Smooth");
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "RiShadingInterpolation(): bad type");

    RiMatte(1);
    EXPECT_NE(gstate().flags & GS_MATTE, 0u);
    RiMatte(0);
    EXPECT_EQ(gstate().flags & GS_MATTE, 0u);

    for (RtInt sides : {0, 3, 2}) {
        // RiSides(1) first makes each case a real change to two-sided.
        RiSides(1);
        RiSides(sides);
        // 0, 3 and 2 all set two-sided, and the renderer receives the raw value.
        EXPECT_NE(gstate().flags & GS_TWO_SIDED, 0u) << sides;
        EXPECT_EQ(renderer().last("sides")->args, std::to_string(sides));
    }
    RiSides(1);
    // Only 1 gives one-sided.
    EXPECT_EQ(gstate().flags & GS_TWO_SIDED, 0u);
}

TEST_F(RiAttributesTest, GeometricRepresentation) {
    RiGeometricRepresentation("points");
    // "points" is stored and sent as 2.
    EXPECT_EQ(gstate().geometricRepresentation, 2);
    EXPECT_EQ(renderer().last("geometricRepresentation")->args, "2");
    RiGeometricRepresentation("wireframe");
    // An unknown name is an error; the stored value stays 2 and the last recorded call is still
    // the earlier one, so nothing was sent.
    expectOnlyError(RIE_BADTOKEN, RIE_ERROR, "Bad GeometricRepresentation: \"wireframe\"");
    EXPECT_EQ(gstate().geometricRepresentation, 2);
    EXPECT_EQ(renderer().calls().back().name, "geometricRepresentation");
    EXPECT_EQ(renderer().calls().back().args, "2");
}

TEST_F(RiAttributesTest, LevelOfDetail) {
    RtBound b = {0, 1, 0, 1, 0, 1};
    RiBound(b);
    RiGeometricApproximation("flatness", 0.5f);
    // Bound and geometric approximation are accepted silently.
    EXPECT_EQ(errors.count(), 0u);
    RiDetail(b);
    RiDetailRange(0, 1, 2, 3);
    // Detail and detail range each give one info message.
    ASSERT_EQ(errors.count(), 2u);
    for (const auto& e : errors.errors()) {
        EXPECT_EQ(e.code, RIE_INCAPABLE);
        EXPECT_EQ(e.severity, RIE_INFO);
        EXPECT_EQ(e.message, "Level of Detail not currently supported");
    }
}

TEST_F(RiAttributesTest, BasisStandardTablesAndPoolCopies) {
    RiBasis(RiBSplineBasis, 1, RiCatmullRomBasis, 1);
    // Standard tables are stored by pointer, with their steps.
    EXPECT_EQ(gstate().uBasis, RiBSplineBasis);
    EXPECT_EQ(gstate().vBasis, RiCatmullRomBasis);
    EXPECT_EQ(gstate().uStep, 1);

    RtBasis copy;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            copy[i][j] = RiBezierBasis[i][j];
        }
    }
    RiBasis(copy, 3, RiPowerBasis, 4);
    EXPECT_NE(gstate().uBasis, RiBezierBasis);  // equal contents still get a pool copy
    // The pool copy is not the caller's array either, yet holds the same values.
    EXPECT_NE(gstate().uBasis, copy);
    EXPECT_EQ(gstate().uBasis[3][0], RiBezierBasis[3][0]);
    // A standard table given for v is still kept by pointer, here with step 4.
    EXPECT_EQ(gstate().vBasis, RiPowerBasis);
    EXPECT_EQ(gstate().vStep, 4);
    EXPECT_EQ(errors.count(), 0u);
}

// A step that does not fit its one-byte field is refused.
TEST_F(RiAttributesTest, BasisStepsOutsideTheByteAreRefused) {
    // 0, -1 and 256 are refused with RIE_RANGE and the whole call dropped, so the starting Bézier
    // basis with step 3 stays.
    for (RtInt step : {0, -1, 256}) {
        errors.clear();
        RiBasis(RiBSplineBasis, step, RiBSplineBasis, 1);
        EXPECT_TRUE(errors.has(RIE_RANGE)) << step;
        EXPECT_EQ(gstate().uBasis, RiBezierBasis);
        EXPECT_EQ(gstate().uStep, 3);
    }
    // 255 and 200 fit the byte and are stored.
    RiBasis(RiBSplineBasis, 255, RiBSplineBasis, 200);
    EXPECT_EQ(gstate().uStep, 255);
    // Readers see the whole byte, not a negative step.
    int u = 0, v = 0;
    ribCurrentBasisSteps(&u, &v);
    EXPECT_EQ(u, 255);
    EXPECT_EQ(v, 200);
}

TEST_F(RiAttributesTest, MotionBlockTakesTheFirstAttributeCall) {
    RtFloat times[2] = {0, 1};
    RiMotionBeginV(2, times);
    RtColor red = {1, 0, 0};
    RtColor half = {0.5f, 0.5f, 0.5f};
    // Inside a motion block only the first attribute call takes effect: red is applied, the half
    // opacity that follows is not.
    RiColor(red);
    RiOpacity(half);
    RiMotionEnd();
    EXPECT_EQ(gstate().color[1], 0.0f);
    EXPECT_EQ(gstate().opacity[0], 1.0f);
}

// ---- trim curves --------------------------------------------------------------------------

struct FakeTrimLoops {
    int refCount = 0;
    int loops = 0;
    int curves = 0;
};
// lastMade is global so makeFake can return its address and the tests can read its totals.
FakeTrimLoops lastMade;

// Records the loop count and the sum of ncurves, ignores the other arrays, and returns lastMade's
// address cast to a TrimLoops pointer; the tests only compare that pointer.
pavo::geometry::TrimLoops* makeFake(RtInt nloops, const RtInt ncurves[], const RtInt[],
                                    const RtFloat[], const RtFloat[], const RtFloat[],
                                    const RtInt[], const RtFloat[], const RtFloat[],
                                    const RtFloat[]) {
    // Reset on each call so totals never carry over.
    lastMade = FakeTrimLoops();
    lastMade.loops = nloops;
    for (RtInt i = 0; i < nloops; ++i) {
        lastMade.curves += ncurves[i];
    }
    return reinterpret_cast<pavo::geometry::TrimLoops*>(&lastMade);
}

class RiTrimCurveTest : public RiAttributesTest {
  protected:
    // makeFake is installed before each trim test and removed after, so no other test reaches it.
    void SetUp() override { setTrimLoopsMaker(makeFake); }
    void TearDown() override { setTrimLoopsMaker(nullptr); }
};

TEST_F(RiTrimCurveTest, ValidLoopsReachTheGState) {
    RtInt ncurves[1] = {2};
    RtInt order[2] = {2, 2};
    RtFloat knot[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    RtFloat amin[2] = {0, 0}, amax[2] = {1, 1};
    RtInt n[2] = {2, 2};
    RtFloat u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1}, w[4] = {1, 1, 1, 1};
    // One loop of two order-2 curves, each with two control points and four knots.
    RiTrimCurve(1, ncurves, order, knot, amin, amax, n, u, v, w);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // The graphics state holds exactly the pointer makeFake returned.
    EXPECT_EQ(reinterpret_cast<FakeTrimLoops*>(gstate().trimLoops.get()), &lastMade);
    EXPECT_EQ(lastMade.curves, 2);
}

// Counts are checked before anything reads the arrays.
TEST_F(RiTrimCurveTest, BadCountsAreRefused) {
    // f, 64 zeros, serves for every float array.
    RtFloat f[64] = {};
    RtInt one[1] = {1};
    RtInt two[1] = {2};
    RtInt negative[1] = {-1};
    RtInt huge[1] = {40000};
    const struct {
        const char* name;
        RtInt nloops;
        RtInt* ncurves;
        RtInt* order;
        RtInt* n;
        int code;
        const char* message;
    } CASES[] = {
        {"negativeLoops", -1, one, two, two, RIE_RANGE, "RiTrimCurve: bad loop count -1"},
        {"negativeCurves", 1, negative, two, two, RIE_RANGE,
         "RiTrimCurve: bad curve count -1 in loop 0"},
        {"tooManyCurves", 1, huge, two, two, RIE_RANGE,
         "RiTrimCurve: bad curve count 40000 in loop 0"},
        {"orderZero", 1, one, negative, two, RIE_RANGE,
         "RiTrimCurve: curve 0 has order -1 and 2 control points"},
        {"orderAbovePoints", 1, one, two, one, RIE_RANGE,
         "RiTrimCurve: curve 0 has order 2 and 1 control points"},
        {"missingCounts", 1, nullptr, two, two, RIE_MISSINGDATA,
         "RiTrimCurve: curve counts missing"},
        {"missingOrders", 1, one, nullptr, two, RIE_MISSINGDATA, "RiTrimCurve: curve data missing"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        errors.clear();
        RiTrimCurve(c.nloops, c.ncurves, c.order, f, f, f, c.n, f, f, f);
        expectOnlyError(c.code, RIE_ERROR, c.message);
        // No refused call leaves loops in the graphics state.
        EXPECT_EQ(gstate().trimLoops.get(), nullptr);
    }
}

// ---- the renderer's own attributes --------------------------------------------------------

class RiAttributeTest : public RiAttributesTest {
  protected:
    void intAttr(const char* cls, const char* key, RtInt value) {
        // Each helper passes one value through a RI_NULL-terminated list, giving its address as
        // the value pointer.
        RiAttribute(cls, key, &value, RI_NULL);
    }
    void floatAttr(const char* cls, const char* key, RtFloat value) {
        RiAttribute(cls, key, &value, RI_NULL);
    }
    void stringAttr(const char* cls, const char* key, const char* value) {
        // A string value is passed as an array of RtString, one element here.
        RtString v[] = {value};
        RiAttribute(cls, key, v, RI_NULL);
    }
    void colorAttr(const char* cls, const char* key, float a, float b, float c) {
        RtColor v = {a, b, c};
        RiAttribute(cls, key, v, RI_NULL);
    }
};

TEST_F(RiAttributeTest, Radiosity) {
    colorAttr("radiosity", "emissioncolor", 1, 2, 3);
    // emissioncolor stores the colour and sets GS_EMISSION_SET.
    EXPECT_EQ(gstate().emissionColor[2], 3.0f);
    EXPECT_NE(gstate().flags & GS_EMISSION_SET, 0u);
    colorAttr("radiosity", "specularcolor", 0.0003f, 0.0003f, 0.0003f);
    EXPECT_EQ(gstate().specularColor[0], 0.0003f);
    // A specular colour of 0.0003 in every channel is stored but leaves GS_SPECULAR clear; 0.001
    // in one channel sets it.
    EXPECT_EQ(gstate().flags & GS_SPECULAR, 0u);
    colorAttr("radiosity", "specularcolor", 0.001f, 0, 0.0001f);
    EXPECT_NE(gstate().flags & GS_SPECULAR, 0u);
    colorAttr("radiosity", "refractioncolor", 0.5f, 0, 0);
    EXPECT_NE(gstate().flags & GS_REFRACTION, 0u);
    floatAttr("radiosity", "refractionindex", 1.5f);
    EXPECT_EQ(gstate().refractionIndex, 1.5f);
    intAttr("radiosity", "has_caustics", 1);
    EXPECT_NE(gstate().flags & GS_CAUSTICS, 0u);
    intAttr("radiosity", "has_shadows", 0);
    EXPECT_EQ(gstate().flags & GS_HAS_SHADOWS, 0u);
    stringAttr("radiosity", "zonal", "zonal_shoots");
    // "zonal_shoots" stores 2; an unknown word warns and keeps 2.
    EXPECT_EQ(gstate().zonal, 2);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    stringAttr("radiosity", "zonal", "bogus");
    EXPECT_EQ(gstate().zonal, 2);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "Unknown radiosity zonal attribute: \"bogus\"");
}

TEST_F(RiAttributeTest, RadiositySizesAreWorldLengthsInsideTheWorld) {
    floatAttr("radiosity", "patchsize", 2);
    // Outside the world the size is stored as given.
    EXPECT_EQ(gstate().patchSize, 2.0f);
    enterWorld();
    // Inside the world sizes are scaled by the current transform: with a scale of 3, 2 becomes 6,
    // 1 becomes 3 and 0.5 becomes 1.5.
    RiScale(3, 3, 3);
    floatAttr("radiosity", "patchsize", 2);
    floatAttr("radiosity", "elemsize", 1);
    floatAttr("radiosity", "minsize", 0.5f);
    EXPECT_FLOAT_EQ(gstate().patchSize, 6.0f);
    EXPECT_FLOAT_EQ(gstate().elementSize, 3.0f);
    EXPECT_FLOAT_EQ(gstate().minSize, 1.5f);
}

TEST_F(RiAttributeTest, Visibility) {
    const struct {
        RtInt bits;
        ShadowMode castsBefore;
        bool primaryHidden, secondaryHidden;
        ShadowMode castsAfter;
    } CASES[] = {
        {7, ShadowMode::NONE, false, false, ShadowMode::BY_OPACITY},
        {0, ShadowMode::BY_OPACITY, true, true, ShadowMode::NONE},
        {4, ShadowMode::BY_SHADING, true, true, ShadowMode::BY_SHADING},
        {1, ShadowMode::BY_SHADING, false, true, ShadowMode::NONE},
        {2, ShadowMode::OPAQUE, true, false, ShadowMode::NONE},
    };
    // Bit 1 shows the object to primary rays and bit 2 to secondary rays; with bit 4 set an
    // existing shadow mode stays and NONE becomes BY_OPACITY (case 7), while without it the mode
    // becomes NONE.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.bits);
        // Each case sets its starting mode directly on the writable record.
        renderer().writableGState()->castsShadows = c.castsBefore;
        intAttr("render", "visibility", c.bits);
        EXPECT_EQ((gstate().flags & GS_INVISIBLE_PRIMARY) != 0, c.primaryHidden);
        EXPECT_EQ((gstate().flags & GS_INVISIBLE_SECONDARY) != 0, c.secondaryHidden);
        EXPECT_EQ(gstate().castsShadows, c.castsAfter);
    }
}

TEST_F(RiAttributeTest, RenderKeys) {
    stringAttr("render", "casts_shadows", "shade");
    EXPECT_EQ(gstate().castsShadows, ShadowMode::BY_SHADING);
    intAttr("render", "use_shadingrate", 0);
    // use_shadingrate 0 clears GS_USE_SHADING_RATE.
    EXPECT_EQ(gstate().flags & GS_USE_SHADING_RATE, 0u);
    intAttr("render", "patch_maxlevel", 12);
    intAttr("render", "patch_minlevel", 2);
    intAttr("render", "patch_splitdepth", 5);
    floatAttr("render", "patch_multiplier", 0.5f);
    intAttr("render", "truedisplacement", 1);
    EXPECT_EQ(gstate().patchMaxLevel, 12);
    EXPECT_EQ(gstate().patchMinLevel, 2);
    EXPECT_EQ(gstate().patchSplitDepth, 5);
    EXPECT_EQ(gstate().patchMultiplier, 0.5f);
    EXPECT_NE(gstate().flags & GS_TRUE_DISPLACEMENT, 0u);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    stringAttr("render", "casts_shadows", "always");
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING,
                    "Unknown render casts_shadows attribute: \"always\"");
    // An unknown casts_shadows word warns and leaves BY_SHADING in place.
    EXPECT_EQ(gstate().castsShadows, ShadowMode::BY_SHADING);
}

TEST_F(RiAttributeTest, CastsShadowsTakesEachWord) {
    const struct {
        const char* word;
        ShadowMode mode;
    } WORDS[] = {
        {"none", ShadowMode::NONE},
        {"opaque", ShadowMode::OPAQUE},
        {"Os", ShadowMode::BY_OPACITY},
        {"shade", ShadowMode::BY_SHADING},
    };
    // each from a mode it is not, so a word that changed nothing would show
    for (const auto& w : WORDS) {
        renderer().writableGState()->castsShadows =
            w.mode == ShadowMode::NONE ? ShadowMode::BY_SHADING : ShadowMode::NONE;
        stringAttr("render", "casts_shadows", w.word);
        EXPECT_EQ(gstate().castsShadows, w.mode) << w.word;
    }
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiAttributeTest, LightKeys) {
    const struct {
        const char* cls;
        const char* key;
        RtInt value;
        int stored;
    } RAYS[] = {
        {"light", "shadowrays", 0, 1},
        {"light", "shadowrays", 1000, 255},
        {"lightsource", "nsamples", 16, 16},
    };
    for (const auto& c : RAYS) {
        intAttr(c.cls, c.key, c.value);
        // shadowrays stores 0 as 1 and 1000 as 255, and lightsource nsamples writes the same
        // field.
        EXPECT_EQ(gstate().shadowRays, c.stored) << c.key << " " << c.value;
    }
    stringAttr("light", "shadows", "on");
    EXPECT_NE(gstate().flags & GS_LIGHT_SHADOWS, 0u);
    stringAttr("lightsource", "shadows", "off");
    EXPECT_EQ(gstate().flags & GS_LIGHT_SHADOWS, 0u);
    // nphotons must be declared as integer before it is read.
    RiDeclare("nphotons", "integer");
    intAttr("light", "nphotons", 5000);
    EXPECT_EQ(gstate().photons, 5000);
    // Setting photons on a light also marks the options as wanting photons.
    EXPECT_EQ(options().photonsWanted, 1);
    // cache is accepted whatever its value, with no message.
    stringAttr("light", "cache", "anything");
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiAttributeTest, InvisibleDiceDivisions) {
    intAttr("invisible", "primary", 1);
    EXPECT_NE(gstate().flags & GS_INVISIBLE_PRIMARY, 0u);
    intAttr("invisible", "secondary", 1);
    EXPECT_NE(gstate().flags & GS_INVISIBLE_SECONDARY, 0u);
    renderer().writableGState()->castsShadows = ShadowMode::BY_SHADING;
    // shadow 0 sets BY_OPACITY even from BY_SHADING; shadow 1 sets NONE.
    intAttr("invisible", "shadow", 0);
    EXPECT_EQ(gstate().castsShadows, ShadowMode::BY_OPACITY);
    intAttr("invisible", "shadow", 1);
    EXPECT_EQ(gstate().castsShadows, ShadowMode::NONE);
    intAttr("dice", "binary", 1);
    EXPECT_NE(gstate().flags & GS_DICE_BINARY, 0u);
    intAttr("divisions", "udivisions", 8);
    intAttr("divisions", "vdivisions", 4);
    EXPECT_EQ(gstate().uDivisions, 8);
    EXPECT_EQ(gstate().vDivisions, 4);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Attributes kept in 16 bits take the nearest value of their field with one warning, never the
// wrapped one (65536 divisions would become 0, the "choose for me" value).
TEST_F(RiAttributeTest, NarrowAttributesAreClampedNotWrapped) {
    using Field = int (*)(const GState&);
    // Each lambda widens one narrow field to int so all cases share one type.
    const Field maxLevel = [](const GState& g) { return int(g.patchMaxLevel); };
    const Field minLevel = [](const GState& g) { return int(g.patchMinLevel); };
    const Field splitDepth = [](const GState& g) { return int(g.patchSplitDepth); };
    const Field uDivisions = [](const GState& g) { return int(g.uDivisions); };
    const Field vDivisions = [](const GState& g) { return int(g.vDivisions); };
    // Values beyond -32768..32767 take the nearest end with one warning that names the value used;
    // in-range values, including -32768 and 32767, carry a null message and are stored as given.
    const NarrowSetting<GState> CASES[] = {
        {"render", "patch_maxlevel", 70000, maxLevel, 32767,
         "Attribute render \"patch_maxlevel\" 70000 out of range: 32767 used"},
        {"render", "patch_minlevel", 65537, minLevel, 32767,
         "Attribute render \"patch_minlevel\" 65537 out of range: 32767 used"},
        {"render", "patch_splitdepth", -40000, splitDepth, -32768,
         "Attribute render \"patch_splitdepth\" -40000 out of range: -32768 used"},
        {"render", "patch_splitdepth", -32768, splitDepth, -32768, nullptr},
        {"divisions", "udivisions", 65536, uDivisions, 32767,
         "Attribute divisions \"udivisions\" 65536 out of range: 32767 used"},
        {"divisions", "vdivisions", 32767, vDivisions, 32767, nullptr},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.given));
        // Errors are cleared per case so each warning is counted alone.
        errors.clear();
        intAttr(c.cls, c.key, c.given);
        expectNarrowed(c, gstate());
    }
}

TEST_F(RiAttributeTest, IdentifierBoundsTrimSense) {
    stringAttr("identifier", "name", "teapot");
    EXPECT_EQ(gstate().identifier, internString("teapot"));
    RtToken nameToken[] = {"name"};
    RtPointer noValue[] = {nullptr};
    // A null value pointer clears the identifier.
    RiAttributeV("identifier", 1, nameToken, noValue);
    EXPECT_EQ(gstate().identifier, nullptr);

    stringAttr("displacementbound", "coordinatesystem", "shader");
    floatAttr("displacementbound", "sphere", 0.25f);
    EXPECT_EQ(gstate().displacementSpace, internString("shader"));
    EXPECT_EQ(gstate().displacementBound, 0.25f);
    // bound displacement sets the bound and clears the displacement space.
    floatAttr("bound", "displacement", 0.5f);
    EXPECT_EQ(gstate().displacementBound, 0.5f);
    EXPECT_EQ(gstate().displacementSpace, nullptr);

    stringAttr("trimcurve", "sense", "outside");
    // outside sets GS_TRIM_OUTSIDE and inside clears it.
    EXPECT_NE(gstate().flags & GS_TRIM_OUTSIDE, 0u);
    stringAttr("trimcurve", "sense", "inside");
    EXPECT_EQ(gstate().flags & GS_TRIM_OUTSIDE, 0u);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(RiAttributeTest, UnknownClassStillCopiesTheRecord) {
    shareCurrent();
    intAttr("bogus", "x", 1);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "Unknown Attribute type: \"bogus\"");
    // Even an unknown class copies the shared record.
    EXPECT_NE(renderer().currentGState(), held.get());
}

TEST_F(RiAttributeTest, UnknownKeysAndWholeClasses) {
    intAttr("render", "bogus", 1);
    expectOnlyError(RIE_BADTOKEN, RIE_WARNING, "Unknown render attribute: \"bogus\"");
    errors.clear();
    // These classes are taken silently whatever the key.
    intAttr("shadow", "anything", 1);
    intAttr("tinygrids", "anything", 1);
    intAttr("sides", "doubleshaded", 1);
    intAttr("limits", "eyesplits", 1);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Every key reads its value by the type it expects; a declaration of another type is refused.
TEST_F(RiAttributeTest, ValuesOfTheWrongTypeAreIgnored) {
    const struct {
        const char* cls;
        const char* token;
        const char* expected;
    } CASES[] = {
        {"identifier", "float name", "string"},     {"radiosity", "float averagecolor", "color"},
        {"render", "string visibility", "integer"}, {"light", "float shadowrays", "integer"},
        {"trimcurve", "integer sense", "string"},   {"bound", "integer displacement", "float"},
        {"light", "nphotons_undeclared", nullptr},
    };
    // Static floats of 3 give every case a value to read.
    static RtFloat values[4] = {3, 3, 3, 3};
    const GState before = gstate();
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.token);
        errors.clear();
        // Each token names a type other than the key expects; the warning names the type wanted
        // and nothing is stored.
        RiAttribute(c.cls, c.token, values, RI_NULL);
        if (c.expected == nullptr) {
            // An undeclared key without an inline type is an unknown key of its class.
            expectOnlyError(RIE_BADTOKEN, RIE_WARNING,
                            "Unknown light attribute: \"nphotons_undeclared\"");
            continue;
        }
        expectOnlyError(RIE_BADTOKEN, RIE_WARNING,
                        std::string("Attribute ") + c.cls + " \"" + c.token +
                            "\" ignored: value must be " + c.expected);
    }
    // The fields those keys would set are unchanged.
    EXPECT_EQ(gstate().identifier, before.identifier);
    EXPECT_EQ(gstate().flags, before.flags);
    EXPECT_EQ(gstate().shadowRays, before.shadowRays);
    EXPECT_EQ(gstate().displacementBound, before.displacementBound);

    errors.clear();
    intAttr("invisible", "reflection", 1);  // a key that needs a declaration of its own
    EXPECT_TRUE(errors.has(RIE_BADTOKEN,
                           "Attribute invisible \"reflection\" ignored: value must be integer"))
        << errors.summary();
    // Refused, so the secondary flag stays clear.
    EXPECT_EQ(gstate().flags & GS_INVISIBLE_SECONDARY, 0u);
}

TEST(RiAttributesWithoutRenderer, ReportNotStarted) {
    // With no renderer running, each of the four calls below reports RIE_NOTSTARTED at RIE_SEVERE.
    pavo::testsupport::ErrorRecorder errors;
    RtColor c = {0, 0, 0};
    RiColor(c);
    RiAttribute("render", RI_NULL);
    RiBasis(RiBezierBasis, 3, RiBezierBasis, 3);
    RiTrimCurve(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(errors.count(), 4u);
    for (const auto& e : errors.errors()) {
        EXPECT_EQ(e.code, RIE_NOTSTARTED);
        EXPECT_EQ(e.severity, RIE_SEVERE);
    }
}

}  // namespace
