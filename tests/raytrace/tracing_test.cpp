// Tracing with shaded hits: what camera and secondary rays keep, culling, matte, derivative
// runs and filter sizes, and the ray operations of the shading language that trace (trace with
// its volumes, rayhittest, fulltrace, visibility, the shadows of illuminate and solar).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "frontend/gstate.h"
#include "frontend/string_table.h"
#include "geometry/object.h"
#include "geometry/polygon.h"
#include "geometry/shadervars.h"
#include "raytrace/attributes.h"
#include "raytrace/light_ops.h"
#include "raytrace/lights.h"
#include "geometry/ray.h"
#include "raytrace/shade_hit.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/vm.h"
#include "op_run.h"

namespace pavo::raytrace {
namespace {

using geometry::GeomObject;
using geometry::RAY_KIND_COLOR;
using geometry::RAY_KIND_TRANSMISSION;
using geometry::RayKind;
using geometry::ShaderVars;
using shading::evalStack;
using shading::Op;

// What the paint shaders saw, run by run.
struct PaintRun {
    int pass;
    float du;
};
std::vector<PaintRun> paintRuns;

// Surface: Ci and Oi from its two colour parameters.
int paint(ShaderVars* sv, void* params, void*, uint32_t) {
    // Records the pass and du before anything else, so every call counts, derivative passes
    // included; paintRuns.size() is therefore the number of surface shader runs since the last
    // clear.
    paintRuns.push_back({sv->pass, sv->du});
    // The parameter block holds ci in its first 12 bytes and oi in the next 12, the same layout
    // paintedAttributes copies into; Ci and Oi are each three floats.
    std::memcpy(sv->Ci, params, 12);
    std::memcpy(sv->Oi, static_cast<uint8_t*>(params) + 12, 12);
    return 1;
}

// Volume: halves the colour it is given, and records what a trace from inside it gives.
float traceFromVolume[3] = {-1, -1, -1};
// Traces straight up from P into traceFromVolume before halving, so a test can tell whether this
// volume ran at all: the array keeps its seeded -1s when it did not.
int halve(ShaderVars* sv, void*, void*, uint32_t) {
    const float up[3] = {0, 0, 1};
    traceColor(sv, sv->P, up, traceFromVolume);
    // Halves each channel in place: a green (0, 1, 0) arriving through the volume leaves as (0,
    // 0.5, 0), the value the interior-volume test expects.
    for (float& c : sv->Ci) {
        c *= 0.5f;
    }
    return 1;
}

// Registers each prototype once, through function-local statics on the first call; later calls
// return the same two pointers. Any nonzero flags value selects the derivative prototype, whatever
// its bits.
shading::ShaderPrototype* paintPrototype(uint32_t flags) {
    // Two colour parameters, "ci" then "oi", matching the two 12-byte halves that paint reads; the
    // entry with a null name ends the table.
    static shading::ParamInfo table[] = {
        {frontend::internString("ci"), frontend::VT_COLOR, 1, 12},
        {frontend::internString("oi"), frontend::VT_COLOR, 1, 12},
        {nullptr, 0, 0, 0},
    };
    static uint8_t defaults[24] = {};
    static shading::ShaderPrototype* plain =
        shading::registerShader("trace_paint", paint, nullptr, table, defaults, 0);
    static shading::ShaderPrototype* deriv = shading::registerShader(
        "trace_paint_deriv", paint, nullptr, table, defaults, shading::USES_DERIVATIVES);
    return flags ? deriv : plain;
}

using Colour = std::array<float, 3>;

// Attributes binding a paint surface of the given colour and opacity.
frontend::GState* paintedAttributes(Colour ci, Colour oi, uint32_t shaderFlags = 0,
                                    uint32_t attributeFlags = frontend::GS_DEFAULT_FLAGS) {
    // Returns a new GState that every caller retains at once and releases at the end of its test;
    // square() takes a further reference for each object built on it.
    shading::ShaderPrototype* proto = paintPrototype(shaderFlags);
    auto* gs = new frontend::GState;
    gs->flags = attributeFlags;
    // Both the prototype slot and the instance slot of KIND_SURFACE are filled, and no other
    // shader kind is bound.
    gs->shaderPrototypes[KIND_SURFACE] = proto;
    shading::ShaderInstance* inst = shading::makeShaderInstance(proto);
    // ci goes to offset 0 and oi to offset 12, overwriting the registered defaults, so paint sees
    // exactly these two colours.
    std::memcpy(inst->block, ci.data(), 12);
    std::memcpy(inst->block + 12, oi.data(), 12);
    gs->shaders[KIND_SURFACE].assign(inst);
    return gs;
}

// A square facing the z axis at depth z (half size h) with the given attributes (counted).
GeomObject* square(float z, frontend::GState* gs, float h = 10) {
    // The 12 floats are four corners of x, y, z; ownership passes to the Polygon by the move
    // below.
    auto v = std::make_unique<float[]>(12);
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        v[3 * i] = corners[i][0];
        v[3 * i + 1] = corners[i][1];
        v[3 * i + 2] = z;
    }
    auto* p = new geometry::Polygon(4, std::move(v));
    // The object keeps a reference of its own, independent of the one the test holds and releases.
    p->gstate = frontend::retainGState(gs);
    return p;
}

// Objects in one list serving as every root; the trace context reset around the test.
struct Scene {
    // Registering ops, light ops and the reference hooks here means each test can build a Scene
    // first and then run shaders or ops.
    explicit Scene(std::vector<GeomObject*> objects) {
        frontend::setShaderInstanceRefHooks(shading::retainShaderInstance,
                                            shading::releaseShaderInstance);
        shading::registerOps();
        registerLightOps();
        // Each object is pushed on the front, so the list runs in reverse order: Scene({a, b})
        // gives list = b, then a. Tests that use scene.list or ->next rely on this.
        for (GeomObject* o : objects) {
            o->next = list;
            list = o;
        }
        TraceContext& ctx = traceContext();
        // Resets the context to its defaults, then points every root at the same list, so traceRay
        // with null roots searches these objects and nothing else.
        ctx = TraceContext{};
        ctx.primaryRoot = ctx.secondaryRoot = ctx.shadowRoot = ctx.worldList = list;
        // Starts the shader-run record empty for each scene.
        paintRuns.clear();
    }
    // Deletes the objects, then clears the context, the trace caches and the remembered blocker,
    // so no pointer into the deleted objects survives into the next test.
    ~Scene() {
        geometry::deleteObjectList(list);
        traceContext() = TraceContext{};
        forgetTraceCaches();
        lastBlocker() = nullptr;
    }
    GeomObject* list = nullptr;
};

// The depth goes in as the fourth argument of set; the tests use depth 0 for camera rays and 1 or
// more for secondary rays.
Ray rayFrom(std::array<float, 3> o, std::array<float, 3> d, int depth) {
    Ray r;
    r.set(o.data(), d.data(), 0, depth, 1, 0);
    return r;
}

// Compares three floats per channel within 1e-5, labelling any failure with what.
void expectColour(const float* got, Colour want, const char* what) {
    EXPECT_NEAR(got[0], want[0], 1e-5) << what;
    EXPECT_NEAR(got[1], want[1], 1e-5) << what;
    EXPECT_NEAR(got[2], want[2], 1e-5) << what;
}

// As an opacity, BLACK is fully transparent, so a surface with Oi = BLACK only glows; OPAQUE
// blocks everything behind it.
const Colour RED = {1, 0, 0}, GREEN = {0, 1, 0}, BLACK = {0, 0, 0}, OPAQUE = {1, 1, 1};

// A red glow with zero opacity: the camera ray (depth 0) shows the red, a reflection ray (depth 1)
// gets black, and alpha stays 0 for both.
TEST(Tracing, GlowingTransparentSurfaceShowsOnlyToCameraRays) {
    frontend::GState* glow = frontend::retainGState(paintedAttributes(RED, BLACK));
    Scene scene({square(5, glow)});
    const struct {
        int depth;
        Colour colour;
    } CASES[] = {{0, RED}, {1, BLACK}};
    for (const auto& c : CASES) {
        Ray ray = rayFrom({0, 0, 0}, {0, 0, 1}, c.depth);
        // Null roots make traceRay use the roots the Scene set in the trace context.
        traceRay(ray, nullptr, nullptr);
        expectColour(ray.colour, c.colour, c.depth ? "reflection ray" : "camera ray");
        EXPECT_EQ(ray.alpha, 0) << c.depth;
    }
    frontend::releaseGState(glow);
}

// Each path's own rules: a camera ray's likely hit is kept at exactly tmax and when it only
// glows, while the camera ray's hierarchy hits at exactly tmax are dropped; a deeper ray keeps
// a hit at tmax and never a glow.
TEST(Tracing, WhatEachPathKeepsAtTheRangeEndAndOfAGlow) {
    frontend::GState* red = frontend::retainGState(paintedAttributes(RED, OPAQUE));
    frontend::GState* glow = frontend::retainGState(paintedAttributes(RED, BLACK));
    GeomObject* solid = square(5, red);
    GeomObject* glowing = square(5, glow);
    // Two scenes are alive at once; the second constructor resets the context to the glowing list,
    // so each case passes its root explicitly. They are destroyed in reverse order.
    Scene scene({solid});
    Scene glowScene({glowing});
    Ray probe = rayFrom({0, 0, 0}, {0, 0, 1}, 0);
    // Measures the exact distance to the square, so tmax can be set to land precisely on the hit;
    // the hit list is cleared before any tracing.
    HitList found = probe.findAllHits(solid);
    ASSERT_EQ(found.count, 1);
    const float atSquare = found.head->distance;
    found.clear();
    const struct {
        const char* name;
        GeomObject* root;
        int depth;
        bool likely;
        float tmax;
        Colour colour;
    } CASES[] = {
        {"camera ray, hit at tmax", solid, 0, false, atSquare, BLACK},
        {"camera ray, hit inside the range", solid, 0, false, RAY_TMAX, RED},
        {"likely hit at tmax", solid, 0, true, atSquare, RED},
        {"deeper ray, hit at tmax", solid, 1, false, atSquare, RED},
        {"camera ray, glow", glowing, 0, false, RAY_TMAX, RED},
        {"likely hit, glow", glowing, 0, true, RAY_TMAX, RED},
        {"deeper ray, glow", glowing, 1, false, RAY_TMAX, BLACK},
    };
    for (const auto& c : CASES) {
        Ray ray = rayFrom({0, 0, 0}, {0, 0, 1}, c.depth);
        ray.tmax = c.tmax;
        // Depth 0 goes through tracePrimary, which gets the root as its likely object only in the
        // likely cases; deeper rays go through traceSecondary.
        if (c.depth == 0) {
            tracePrimary(ray, c.root, c.likely ? c.root : nullptr);
        } else {
            traceSecondary(ray, c.root, nullptr);
        }
        expectColour(ray.colour, c.colour, c.name);
    }
    frontend::releaseGState(red);
    frontend::releaseGState(glow);
}

// With a matte front square, the camera ray gives black with alpha 0 even though an opaque green
// wall lies behind it.
TEST(Tracing, MatteObjectHidesWhatIsBehindItFromCameraRays) {
    frontend::GState* matte = frontend::retainGState(
        paintedAttributes(RED, OPAQUE, 0, frontend::GS_DEFAULT_FLAGS | frontend::GS_MATTE));
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(3, matte), square(5, green)});
    Ray camera = rayFrom({0, 0, 0}, {0, 0, 1}, 0);
    traceRay(camera, nullptr, nullptr);
    expectColour(camera.colour, BLACK, "camera ray");
    EXPECT_EQ(camera.alpha, 0);
    // A secondary ray sees the matte object's own colour.
    Ray reflection = rayFrom({0, 0, 0}, {0, 0, 1}, 1);
    traceRay(reflection, nullptr, nullptr);
    expectColour(reflection.colour, RED, "reflection ray");
    EXPECT_EQ(reflection.alpha, 1);
    frontend::releaseGState(matte);
    frontend::releaseGState(green);
}

// Remembered blue (0, 0, 0.5) at opacity 0.5 over the opaque green wall (0, 1, 0) composes to (0,
// 0.5, 0.5). Only the wall runs paint, so one run is recorded.
TEST(Tracing, ReusedShadingServesTheFirstHitOnly) {
    frontend::GState* glass = frontend::retainGState(paintedAttributes(RED, {0.5f, 0.5f, 0.5f}));
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(3, glass), square(5, green)});
    const uint64_t reused = rayStats().shadingReused;
    GeomObject* glassObject = nullptr;
    // The list is green then glass, so the loop finds the glass at the tail.
    for (GeomObject* o = scene.list; o; o = o->next) {
        if (static_cast<geometry::Gprim*>(o)->gstate == glass) {
            glassObject = o;
        }
    }
    ASSERT_NE(glassObject, nullptr);
    Ray camera = rayFrom({0, 0, 0}, {0, 0, 1}, 0);
    camera.reuseShading = 1;
    camera.reusedObject = glassObject;
    const float blue[3] = {0, 0, 0.5f}, half[3] = {0.5f, 0.5f, 0.5f};
    std::memcpy(camera.reusedColour, blue, 12);
    std::memcpy(camera.reusedOpacity, half, 12);
    traceRay(camera, nullptr, nullptr);
    // The glass takes the remembered half-transparent blue; the wall behind is shaded.
    expectColour(camera.colour, {0, 0.5f, 0.5f}, "colour");
    ASSERT_EQ(paintRuns.size(), 1u);
    EXPECT_EQ(rayStats().shadingReused, reused + 1);
    // The depth of the reused hit is its distance along the ray.
    EXPECT_FLOAT_EQ(camera.hitDepth, 3);

    // Remembered on another object: the glass is shaded, nothing is reused.
    paintRuns.clear();
    Ray other = rayFrom({0, 0, 0}, {0, 0, 1}, 0);
    other.reuseShading = 1;
    // The glass is the tail, so its next is null and the fallback gives scene.list, the green
    // wall.
    other.reusedObject = glassObject->next ? glassObject->next : scene.list;
    ASSERT_NE(other.reusedObject, glassObject);
    std::memcpy(other.reusedColour, blue, 12);
    std::memcpy(other.reusedOpacity, half, 12);
    traceRay(other, nullptr, nullptr);
    // Both the glass and the wall are shaded this time, and the reuse counter stays where it was.
    EXPECT_EQ(paintRuns.size(), 2u);
    EXPECT_EQ(rayStats().shadingReused, reused + 1);
    EXPECT_GT(other.colour[0], 0.0f);  // the glass's own red
    EXPECT_EQ(other.colour[2], 0.0f);  // no remembered blue
    frontend::releaseGState(glass);
    frontend::releaseGState(green);
}

// The interval [0.25, 0.5] lets a flagged square be seen only by samples in it: 0.25 and 0.4 see
// red, while 0.1, 0.5 and 0.75 pass through to green. With the flag cleared, 0.75 sees red again.
TEST(Tracing, SampleVisibilityIntervalHidesAPrimitiveFromOtherSamples) {
    frontend::GState* half = frontend::retainGState(paintedAttributes(RED, OPAQUE));
    half->sampleVisibility[0] = 0.25f;
    half->sampleVisibility[1] = 0.5f;
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    GeomObject* front = square(3, half);
    Scene scene({front, square(5, green)});
    const struct {
        float sampleValue;
        bool flagged;
        Colour colour;
    } CASES[] = {
        {0.1f, true, GREEN}, {0.25f, true, RED},   {0.4f, true, RED},
        {0.5f, true, GREEN}, {0.75f, true, GREEN}, {0.75f, false, RED},
    };
    for (const auto& c : CASES) {
        if (c.flagged) {
            front->flags |= geometry::SAMPLE_VISIBILITY;
        } else {
            front->flags &= ~geometry::SAMPLE_VISIBILITY;
        }
        // Camera and secondary rays follow the same rule.
        for (int depth : {0, 1}) {
            Ray ray = rayFrom({0, 0, 0}, {0, 0, 1}, depth);
            ray.sampleValue = c.sampleValue;
            traceRay(ray, nullptr, nullptr);
            expectColour(ray.colour, c.colour, "sample value");
        }
    }
    frontend::releaseGState(half);
    frontend::releaseGState(green);
}

TEST(Tracing, RaysBeyondTheMaximumDepthAreBlack) {
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(5, green)});
    // With the maximum at 2, depth 2 is still traced and hits, while depth 3 gives black, alpha 0
    // and no hit object; rays[depth] counts both.
    traceContext().maxRayDepth = 2;
    const struct {
        int depth;
        Colour colour;
        float alpha;
    } CASES[] = {{2, GREEN, 1}, {3, BLACK, 0}};
    for (const auto& c : CASES) {
        const uint64_t counted = rayStats().rays[c.depth];
        Ray ray = rayFrom({0, 0, 0}, {0, 0, 1}, c.depth);
        traceRay(ray, nullptr, nullptr);
        expectColour(ray.colour, c.colour, "depth");
        EXPECT_EQ(ray.alpha, c.alpha) << c.depth;
        EXPECT_EQ(ray.hitObject != nullptr, c.alpha > 0) << c.depth;
        EXPECT_EQ(rayStats().rays[c.depth], counted + 1) << c.depth;
    }
    frontend::releaseGState(green);
}

TEST(Tracing, OneSidedSurfaceSeenFromBehindLetsTheRayThrough) {
    frontend::GState* oneSided = frontend::retainGState(
        paintedAttributes(RED, OPAQUE, 0, frontend::GS_DEFAULT_FLAGS & ~frontend::GS_TWO_SIDED));
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    // Walls at z = 2, 5 and 8. Each ray starts 1.5 from the red square and 4.5 from the green wall
    // beyond it: 3.5 to 8 going up, 6.5 to 2 going down.
    Scene scene({square(2, green), square(5, oneSided), square(8, green)});
    // From between the walls, one way meets the red square's front, the other its back.
    Ray up = rayFrom({0, 0, 3.5f}, {0, 0, 1}, 1);
    Ray down = rayFrom({0, 0, 6.5f}, {0, 0, -1}, 1);
    traceRay(up, nullptr, nullptr);
    traceRay(down, nullptr, nullptr);
    // Which face is the front is not fixed here. The test only requires that exactly one of the
    // two directions sees red.
    const bool upSeesRed = up.colour[0] == 1;
    expectColour(up.colour, upSeesRed ? RED : GREEN, "up");
    expectColour(down.colour, upSeesRed ? GREEN : RED, "down");
    // The culled side gives the wall behind at its own distance.
    EXPECT_FLOAT_EQ(upSeesRed ? down.hitDepth : up.hitDepth, 4.5f);
    frontend::releaseGState(oneSided);
    frontend::releaseGState(green);
}

TEST(Tracing, DerivativeShadersRunThreeTimesWithGrazingFootprintsClamped) {
    frontend::GState* plain = frontend::retainGState(paintedAttributes(RED, OPAQUE));
    frontend::GState* deriv =
        frontend::retainGState(paintedAttributes(RED, OPAQUE, shading::USES_DERIVATIVES));
    // The scene is rebuilt for each mode. Without derivatives, paint runs once per hit with pass
    // 0; with derivatives it runs pass 1, pass 2 and then the real pass 0.
    for (bool derivatives : {false, true}) {
        Scene scene({square(5, derivatives ? deriv : plain)});
        TraceContext& ctx = traceContext();
        ctx.pixelWidth = ctx.pixelHeight = 0.01f;
        // Head-on at (1, 0, 5), then nearly along dPdu = (20, 0, 0) to the same point.
        Ray headOn = rayFrom({1, 0, 0}, {0, 0, 1}, 1);
        traceRay(headOn, nullptr, nullptr);
        // Starts 10 units back along x and climbs 0.1 in z over that run, so it reaches (1, 0, 5),
        // the same point the head-on ray hits.
        Ray grazing = rayFrom({-9, 0, 4.9f}, {1, 0, 0.01f}, 1);
        traceRay(grazing, nullptr, nullptr);
        if (!derivatives) {
            ASSERT_EQ(paintRuns.size(), 2u);
            EXPECT_EQ(paintRuns[0].pass, 0);
            EXPECT_EQ(paintRuns[1].pass, 0);
            continue;
        }
        ASSERT_EQ(paintRuns.size(), 6u);
        for (int hit = 0; hit < 2; ++hit) {
            EXPECT_EQ(paintRuns[3 * hit].pass, 1) << hit;
            EXPECT_EQ(paintRuns[3 * hit + 1].pass, 2) << hit;
            EXPECT_EQ(paintRuns[3 * hit + 2].pass, 0) << hit;
        }
        // du = pixel footprint at the point's distance from the camera / |dPdu| / sine,
        // the sine clamped at 0.1 for the grazing ray.
        const float M = 0.01f * std::sqrt(26.0f);
        EXPECT_NEAR(paintRuns[2].du, M / 20, 1e-6);
        EXPECT_NEAR(paintRuns[5].du, 10 * M / 20, 1e-5);
    }
    frontend::releaseGState(plain);
    frontend::releaseGState(deriv);
}

// ---- Ray operations ----------------------------------------------------------------------

using testing::OpRun;

// P is pushed last and so lies on top. Both vectors are consumed and three floats of colour are
// left. Only the real colour run traces a depth-1 ray, so rays[1] grows by one there alone.
TEST(RayOps, TraceGivesBlackInDerivativePassesAndShadowShading) {
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(5, green)});
    const struct {
        const char* name;
        int pass;
        RayKind rayKind;
        Colour colour;
    } CASES[] = {
        {"real run", 0, RAY_KIND_COLOR, GREEN},
        {"u pass", 1, RAY_KIND_COLOR, BLACK},
        {"v pass", 2, RAY_KIND_COLOR, BLACK},
        {"shadow shading", 0, RAY_KIND_TRANSMISSION, BLACK},
    };
    for (const auto& c : CASES) {
        const uint64_t rays = rayStats().rays[1];
        OpRun r;
        r.sv.pass = c.pass;
        r.sv.rayKind = c.rayKind;
        r.push({0, 0, 1});  // R
        r.push({0, 0, 0});  // P
        r.run(Op::TRACE);
        EXPECT_EQ(r.depth(), 3) << c.name;
        expectColour(r.top(), c.colour, c.name);
        EXPECT_EQ(rayStats().rays[1], rays + (c.pass == 0 && c.rayKind == RAY_KIND_COLOR))
            << c.name;
    }
    frontend::releaseGState(green);
}

// The wall at z = 5 is reached along +z and the wall at -5 along -z. Only the trace toward -z runs
// the shaded state's interior volume, which gives green halved to (0, 0.5, 0).
TEST(RayOps, TraceRunsTheInteriorVolumeOnlyWhenEnteringAgainstNg) {
    static uint8_t noDefaults[1];
    static shading::ShaderPrototype* halver =
        shading::registerShader("trace_halve", halve, nullptr, nullptr, noDefaults, 0);
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    // The object being shaded binds only an interior volume.
    frontend::GState* shaded = frontend::retainGState(new frontend::GState);
    shaded->shaderPrototypes[KIND_INTERIOR] = halver;
    Scene scene({square(5, green), square(-5, green)});
    const struct {
        const char* name;
        float dz;
        Colour colour;
    } CASES[] = {{"along Ng", 1, GREEN}, {"against Ng", -1, {0, 0.5f, 0}}};
    for (const auto& c : CASES) {
        OpRun r;
        r.sv.gstate = shaded;  // borrowed
        // scene.list is the square at -5, the last one given to Scene.
        r.sv.object = scene.list;
        // All three: an earlier run of the volume (a repeat of this test) leaves black in them.
        std::fill(std::begin(traceFromVolume), std::end(traceFromVolume), -1.0f);
        r.push({0, 0, c.dz});
        r.push({0, 0, 0});
        r.run(Op::TRACE);
        expectColour(r.top(), c.colour, c.name);
        // A trace from the volume shader itself (a pass-1 record) gives black.
        expectColour(traceFromVolume, c.dz > 0 ? Colour{-1, -1, -1} : BLACK, c.name);
    }
    frontend::releaseGState(green);
    frontend::releaseGState(shaded);
}

// The result is seven floats: hit point, normal and distance. A miss, or any derivative pass,
// gives 1e38 and zero vectors. The normal is compared by absolute value, so its sign is left open.
TEST(RayOps, RayHitTestGivesTheNearestHitOrNothing) {
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(5, green), square(7, green)});
    const struct {
        const char* name;
        float dz;
        int pass;
        float distance;
        Colour point, normalAbs;
    } CASES[] = {
        {"hit", 1, 0, 5, {0, 0, 5}, {0, 0, 1}},
        {"miss", -1, 0, 1e38f, BLACK, BLACK},
        {"derivative pass", 1, 1, 1e38f, BLACK, BLACK},
    };
    for (const auto& c : CASES) {
        OpRun r;
        r.sv.pass = c.pass;
        r.push({0, 0, c.dz});  // D
        r.push({0, 0, 0});     // P
        r.run(Op::RAYHITTEST);
        ASSERT_EQ(r.depth(), 7) << c.name;
        // From the top: hit point, normal, distance.
        expectColour(r.top(), c.point, c.name);
        const float* n = r.top() + 3;
        expectColour(Colour{std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])}.data(), c.normalAbs,
                     c.name);
        EXPECT_EQ(r.top()[6], c.distance) << c.name;
    }
    // Nothing was shaded.
    EXPECT_TRUE(paintRuns.empty());
    frontend::releaseGState(green);
}

// Seventeen floats: colour (3), distance, hit point (3), normal (3), origin (3), direction (3) and
// the escape level. From P at z = 0.5 the wall at 5 lies 4.5 away. Both reported levels are one
// above sv.rayDepth: depth 2 gives 3 and depth 0 gives 1.
TEST(RayOps, FullTraceReportsItsHitOrTheLevelWhereTheRayEscaped) {
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(5, green)});
    const struct {
        const char* name;
        float dz;
        int depth, maxLevel;
        RayKind rayKind;
        float level;
        Colour colour;
        float distance;
        Colour point;
    } CASES[] = {
        {"hit", 1, 0, 10, RAY_KIND_COLOR, 0, GREEN, 4.5f, {0, 0, 5}},
        {"escape", -1, 2, 10, RAY_KIND_COLOR, 3, BLACK, 1e38f, BLACK},
        {"beyond max_raylevel", 1, 0, 0, RAY_KIND_COLOR, 1, BLACK, 1e38f, BLACK},
        // Not a camera-ray hit, so the stored level stays; the call itself reports 0.
        {"shadow shading", 1, 1, 10, RAY_KIND_TRANSMISSION, 0, BLACK, 1e38f, BLACK},
    };
    for (const auto& c : CASES) {
        traceContext().maxRayLevel = c.maxLevel;
        // Seeded with 99 on every case, so the transmission case can show that the stored level
        // was left alone.
        fullTraceEscape().level = 99;
        OpRun r;
        r.sv.rayDepth = c.depth;
        r.sv.rayKind = c.rayKind;
        r.push({0, 0, c.dz});  // D
        r.push({0, 0, 0.5f});  // P
        r.run(Op::FULLTRACE);
        ASSERT_EQ(r.depth(), 17) << c.name;
        if (c.rayKind == RAY_KIND_TRANSMISSION) {
            EXPECT_EQ(fullTraceEscape().level, 99) << c.name;
        }
        const float* t = r.top();
        // From the top: colour, distance, hit point, normal, last origin, last direction,
        // escape level.
        expectColour(t, c.colour, c.name);
        EXPECT_EQ(t[3], c.distance) << c.name;
        expectColour(t + 4, c.point, c.name);
        // The last origin and direction echo the P and D operands.
        expectColour(t + 10, {0, 0, 0.5f}, c.name);
        expectColour(t + 13, {0, 0, c.dz}, c.name);
        EXPECT_EQ(t[16], c.level) << c.name;
    }
    frontend::releaseGState(green);
}

TEST(RayOps, RayLevelAndShadowFlag) {
    OpRun r;
    r.sv.rayDepth = 3;
    r.sv.rayKind = RAY_KIND_TRANSMISSION;
    // The two results stack in run order, so the shadow flag ends on top with the level 3 under
    // it; a default OpRun reports 0 for the flag.
    r.run(Op::RAYLEVEL);
    r.run(Op::ISSHADOWRAY);
    ASSERT_EQ(r.depth(), 2);
    EXPECT_EQ(r.top()[0], 1);  // shadow shading
    EXPECT_EQ(r.top()[1], 3);
    OpRun plain;
    plain.run(Op::ISSHADOWRAY);
    EXPECT_EQ(plain.top()[0], 0);
}

// A light whose shadows are on, for the block statements of its shader.
struct ShadowLight {
    // The prototype is registered once, with a do-nothing function and USES_ILLUMINATE, and
    // shadows are switched on in its GState. The constructor drops its own GState reference once
    // the light is built.
    ShadowLight() {
        static uint8_t none[1];
        static shading::ShaderPrototype* proto = shading::registerShader(
            "trace_shadowlight", [](ShaderVars*, void*, void*, uint32_t) { return 1; }, nullptr,
            nullptr, none, shading::USES_ILLUMINATE);
        frontend::GState* gs = frontend::retainGState(new frontend::GState);
        gs->flags |= frontend::GS_LIGHT_SHADOWS;
        light = new LightInstance(proto, -1, gs, nullptr);
        frontend::releaseGState(gs);
    }
    ~ShadowLight() { freeLightsTo(nullptr); }
    LightInstance* light;
};

// The wall is only 2 wide (half size 1) at z = 5. A light at (4, 0, 8) is clear of it, because the
// segment from the origin crosses z = 5 at x = 2.5. solar2 along (1, 0, -1) looks back toward (-1,
// 0, 1), which crosses z = 5 at x = -5, also clear.
TEST(RayOps, IlluminateAndSolarTestTheRequestConeTheirOwnConeAndShadows) {
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    // An opaque wall at z = 5 between the lit point (origin) and lights beyond it.
    Scene scene({square(5, green, 1)});
    ShadowLight lamp;
    const float HALF_PI = 1.5707964f;
    const struct {
        const char* name;
        Op op;
        std::vector<float> operands;  // top first
        bool runs;
        Colour transmission;
    } CASES[] = {
        {"illuminate above", Op::ILLUMINATE1, {0, 0, 3}, true, OPAQUE},
        {"illuminate below the surface", Op::ILLUMINATE1, {0, 0, -3}, false, {-1, -1, -1}},
        {"illuminate behind the wall", Op::ILLUMINATE1, {0, 0, 8}, false, BLACK},
        {"illuminate beside the wall", Op::ILLUMINATE1, {4, 0, 8}, true, OPAQUE},
        {"illuminate3 pointing at the point",
         Op::ILLUMINATE3,
         {0, 0, 3, 0, 0, -1, 0.1f},
         true,
         OPAQUE},
        {"illuminate3 pointing away",
         Op::ILLUMINATE3,
         {0, 0, 3, 1, 0, 0, 0.1f},
         false,
         {-1, -1, -1}},
        {"solar0", Op::SOLAR0, {}, true, {-1, -1, -1}},
        {"solar2 narrow, from above", Op::SOLAR2, {1, 0, -1, 0.001f}, true, OPAQUE},
        {"solar2 from below", Op::SOLAR2, {0, 0, 1, 0.001f}, false, {-1, -1, -1}},
        {"solar2 through the wall", Op::SOLAR2, {0, 0, -1, 0.001f}, false, BLACK},
    };
    for (const auto& c : CASES) {
        OpRun r;
        r.sv.light = lamp.light;
        // The hemisphere about +z with a cosine of about zero rejects lights below the lit point
        // before any shadow test.
        r.sv.illuminateAxis[2] = 1;  // the lit point's normal, with a hemisphere request
        r.sv.illuminateCosAngle = std::cos(HALF_PI);
        // Seeded with -1, so cases that skip the shadow test, or never make one, such as solar0,
        // show the value untouched.
        r.sv.transmission[0] = r.sv.transmission[1] = r.sv.transmission[2] = -1;
        // Operands go on in reverse so the first ends on top.
        std::vector<float> reversed(c.operands.rbegin(), c.operands.rend());
        for (float v : reversed) {
            r.push({v});
        }
        r.run(c.op);
        // Every case consumes all its operands.
        EXPECT_EQ(r.depth(), 0) << c.name;
        EXPECT_EQ(r.ranBlock(), c.runs) << c.name;
        EXPECT_EQ(r.skippedBlock(), !c.runs) << c.name;
        expectColour(r.sv.transmission, c.transmission, c.name);
    }
    // The wall was remembered as the light's likely occluder.
    EXPECT_EQ(lamp.light->likelyOccluder, scene.list);
    frontend::releaseGState(green);
}

// The blocked segment from the origin to (0, 0, 8) gives black and remembers the wall. The clear
// one to (4, 0, 8), run after it, gives full transmission and resets the remembered occluder to
// null.
TEST(RayOps, VisibilityMeasuresTransmissionAndRemembersTheBlocker) {
    frontend::GState* green = frontend::retainGState(paintedAttributes(GREEN, OPAQUE));
    Scene scene({square(5, green, 1)});
    ShadowLight lamp;
    const struct {
        const char* name;
        Colour p2;
        Colour transmission;
    } CASES[] = {{"through the wall", {0, 0, 8}, BLACK}, {"beside it", {4, 0, 8}, OPAQUE}};
    for (const auto& c : CASES) {
        OpRun r;
        r.sv.light = lamp.light;
        r.push({c.p2[0], c.p2[1], c.p2[2]});  // P2
        r.push({0, 0, 0});                    // P1
        r.run(Op::VISIBILITY);
        // The two points are consumed and three floats of transmission remain.
        ASSERT_EQ(r.depth(), 3) << c.name;
        expectColour(r.top(), c.transmission, c.name);
        EXPECT_EQ(lamp.light->likelyOccluder, c.transmission[0] == 0 ? scene.list : nullptr)
            << c.name;
    }
    frontend::releaseGState(green);
}

}  // namespace
}  // namespace pavo::raytrace
