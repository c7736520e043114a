// Light sources: camera-space parameters taken to world space at WorldBegin, numbering and
// light sets, the iterator's visits and weights, and the per-depth cache of light runs.

#include "raytrace/lights.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/gstate.h"
#include "frontend/renderer.h"
#include "frontend/ri.h"
#include "frontend/string_table.h"
#include "geometry/shadervars.h"
#include "shading/registry.h"
#include "support/error_recorder.h"

namespace pavo::raytrace {
namespace {

// RtToken is a non-const pointer, so the interned string has its const cast away to be passed to
// the Ri calls.
RtToken tok(const char* s) {
    return const_cast<RtToken>(frontend::internString(s));
}

// Counts runs of countingLight across all tests; the cache test resets it to 0 and then checks the
// running total after each step.
int lightRuns = 0;

// Counts its runs; Cl = (1, 2, 3), L = Ps - (0, 0, 0).
int countingLight(geometry::ShaderVars* sv, void*, void*, uint32_t) {
    ++lightRuns;
    sv->Cl[0] = 1;
    sv->Cl[1] = 2;
    sv->Cl[2] = 3;
    // L takes Ps unchanged (12 bytes, three floats), so L equals the shaded point minus the
    // origin.
    std::memcpy(sv->L, sv->Ps, 12);
    return 1;
}

// A light prototype with one parameter of each spatial type, an array of two points, a float
// and a string between them (so offsets are not all multiples of 12).
shading::ShaderPrototype* spatialLight(const char* name, uint32_t flags) {
    // Static so the parameter tables and default blocks handed to registerShader by pointer stay
    // alive after this call; each call appends its own table and block.
    static std::vector<std::vector<uint8_t>> defaults;
    static std::vector<std::vector<shading::ParamInfo>> tables;
    tables.push_back({
        {frontend::internString("f"), frontend::VT_FLOAT, 1, 4},
        {frontend::internString("from"), frontend::VT_POINT, 1, 12},
        {frontend::internString("s"), frontend::VT_STRING, 1, 4},
        {frontend::internString("dir"), frontend::VT_VECTOR, 1, 12},
        {frontend::internString("nrm"), frontend::VT_NORMAL, 1, 12},
        {frontend::internString("mat"), frontend::VT_MATRIX, 1, 64},
        {frontend::internString("pts"), frontend::VT_POINT, 2, 24},
        {nullptr, 0, 0, 0},
    });
    // 4 + 12 + 4 + 12 + 12 + 64 + 24 = 132 zeroed bytes, one per byte of the parameters in table
    // order; this matches the size of Block asserted below.
    defaults.emplace_back(4 + 12 + 4 + 12 + 12 + 64 + 24, 0);
    return shading::registerShader(name, countingLight, nullptr, tables.back().data(),
                                   defaults.back().data(), flags);
}

// Mirrors the instance parameter block in table order: f at 0, from at 4, the 4-byte string slot
// at 16, dir at 20, nrm at 32, mat at 44, pts at 108.
struct Block {
    float f;
    float from[3];
    uint32_t s;
    float dir[3];
    float nrm[3];
    float mat[16];
    float pts[2][3];
};
static_assert(sizeof(Block) == 132);

// Copies the raw bytes out of the instance block so the fields can be read by name.
Block blockOf(const LightInstance* l) {
    Block b;
    std::memcpy(&b, l->instance->block, sizeof b);
    return b;
}

void expectTriple(const float got[3], float x, float y, float z, const char* what) {
    EXPECT_NEAR(got[0], x, 1e-5) << what;
    EXPECT_NEAR(got[1], y, 1e-5) << what;
    EXPECT_NEAR(got[2], z, 1e-5) << what;
}

// Memory output of an empty 2 x 2 frame, so WorldEnd has somewhere to render.
void quietOutput(std::vector<uint8_t>& pixels) {
    // Must run after RiBegin, since it writes the options of the current renderer; a 2 x 2 RGBA
    // frame needs 16 bytes.
    frontend::RenderOptions& o = frontend::currentRenderer->options;
    pixels.assign(2 * 2 * 4, 0);
    o.xResolution = o.yResolution = 2;
    o.displayType = frontend::DISPLAY_MEMORY;
    o.displayMode = frontend::MODE_RGBA;
    o.frameBufferAddress = pixels.data();
    o.verbosity = 0;
}

TEST(Lights, CameraSpaceParametersMoveToWorldAtWorldBegin) {
    testsupport::ErrorRecorder errors;
    spatialLight("wb_directional", shading::USES_ILLUMINATE);
    spatialLight("wb_ambient", 0);
    std::vector<uint8_t> pixels;
    RiBegin(RI_NULL);
    quietOutput(pixels);
    RiDeclare("dir", "uniform vector");
    RiDeclare("nrm", "uniform normal");
    RiDeclare("mat", "uniform matrix");
    RiDeclare("pts", "uniform point[2]");
    RiDeclare("f", "uniform float");
    float f = 7;
    float from[3] = {0, 0, 0};
    float dir[3] = {1, 1, 1};
    float nrm[3] = {1, 1, 1};
    // A translation by (1, 2, 3).
    float mat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float pts[6] = {1, 1, 1, 2, 0, 4};
    RtToken tokens[6] = {tok("f"), tok("from"), tok("dir"), tok("nrm"), tok("mat"), tok("pts")};
    RtPointer values[6] = {&f, from, dir, nrm, mat, pts};
    // The ambient light is made first, so the directional one ends up at the list head and the
    // ambient one follows it.
    RiLightSourceV(tok("wb_ambient"), 6, tokens, values);
    RiLightSourceV(tok("wb_directional"), 6, tokens, values);
    // Camera: world to camera is a translation by (0, 0, 5), then a scale by (2, 1, 1).
    RiScale(2, 1, 1);
    RiTranslate(0, 0, 5);
    RiWorldBegin();

    const LightInstance* directional = lightListHead();
    ASSERT_NE(directional, nullptr);
    ASSERT_EQ(directional->kind, LIGHT_DIRECTIONAL);
    // A cameraSpace of 0 marks the light as already taken to world space.
    EXPECT_EQ(directional->cameraSpace, 0);
    const Block b = blockOf(directional);
    // Plain floats are not transformed.
    EXPECT_EQ(b.f, 7);
    // The camera's own origin lies at (0, 0, -5) in the world.
    expectTriple(b.from, 0, 0, -5, "from");
    expectTriple(b.pts[0], 0.5f, 1, -4, "pts[0]");
    // (2, 0, 4) unscaled is (1, 0, 4), and moved by -5 in z it is (1, 0, -1).
    expectTriple(b.pts[1], 1, 0, -1, "pts[1]");
    // Vectors undo the scale; normals take the transpose of the camera matrix, so they stay
    // perpendicular to the surfaces they belong to: (2, 1, 1), not (0.5, 1, 1).
    expectTriple(b.dir, 0.5f, 1, 1, "dir");
    expectTriple(b.nrm, 2, 1, 1, "nrm");
    // m x camera^-1: the translation (1, 2, 3) becomes (0.5, 2, -2) after the inverse.
    const float expectedMat[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 2, -2, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(b.mat[i], expectedMat[i], 1e-5) << "mat[" << i << "]";
    }

    // A light without illuminate or solar keeps its parameters as given.
    const LightInstance* ambient = directional->next;
    ASSERT_NE(ambient, nullptr);
    ASSERT_EQ(ambient->kind, LIGHT_NONDIRECTIONAL);
    const Block a = blockOf(ambient);
    expectTriple(a.nrm, 1, 1, 1, "ambient nrm");
    // The matrix is compared bitwise with the input, which shows no conversion touched it.
    EXPECT_EQ(std::memcmp(a.mat, mat, sizeof mat), 0);
    RiWorldEnd();

    // A second world does not convert the same light again.
    RiWorldBegin();
    const Block again = blockOf(lightListHead());
    // A second conversion would have moved from to (0, 0, -10), so an unchanged (0, 0, -5) shows
    // the light is converted only once.
    expectTriple(again.from, 0, 0, -5, "from after the second WorldBegin");
    expectTriple(again.nrm, 2, 1, 1, "nrm after the second WorldBegin");
    RiWorldEnd();
    RiEnd();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    // RiEnd frees the lights made before the world as well.
    EXPECT_EQ(lightListHead(), nullptr);
}

TEST(Lights, LightsInsideTheWorldAreNotConverted) {
    testsupport::ErrorRecorder errors;
    spatialLight("wb_inside", shading::USES_SOLAR);
    std::vector<uint8_t> pixels;
    RiBegin(RI_NULL);
    quietOutput(pixels);
    RiScale(2, 1, 1);
    RiWorldBegin();
    float from[3] = {1, 1, 1};
    RtToken tokens[1] = {tok("from")};
    RtPointer values[1] = {from};
    // The scale is in force here, yet from is kept as given because the light was made after
    // WorldBegin.
    RiLightSourceV(tok("wb_inside"), 1, tokens, values);
    expectTriple(blockOf(lightListHead()).from, 1, 1, 1, "from");
    RiWorldEnd();
    // World lights die at world end.
    EXPECT_EQ(lightListHead(), nullptr);
    RiEnd();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST(Lights, LightsLiveUntilTheEndOfTheirBlock) {
    testsupport::ErrorRecorder errors;
    spatialLight("lifetime", shading::USES_ILLUMINATE);
    std::vector<uint8_t> pixels;
    RiBegin(RI_NULL);
    quietOutput(pixels);
    // RiLightSource returns the light handle, which the test uses directly as the instance.
    LightInstance* outside = static_cast<LightInstance*>(RiLightSource(tok("lifetime"), RI_NULL));
    for (int frame = 1; frame <= 2; ++frame) {
        RiFrameBegin(frame);
        LightInstance* inFrame =
            static_cast<LightInstance*>(RiLightSource(tok("lifetime"), RI_NULL));
        RiWorldBegin();
        LightInstance* inWorld =
            static_cast<LightInstance*>(RiLightSource(tok("lifetime"), RI_NULL));
        // The newest light heads the list, so inWorld is first while the world is open.
        EXPECT_EQ(lightListHead(), inWorld) << frame;
        // Numbers follow the list: the frame's light reuses the number of last frame's.
        EXPECT_EQ(inFrame->number, 1) << frame;
        EXPECT_EQ(inWorld->number, 2) << frame;
        RiWorldEnd();
        // Ending the world frees only the lights made inside it, and ending the frame frees the
        // frame light.
        EXPECT_EQ(lightListHead(), inFrame) << frame;
        RiFrameEnd();
        EXPECT_EQ(lightListHead(), outside) << frame;
    }
    RiEnd();
    EXPECT_EQ(lightListHead(), nullptr);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST(Lights, NumbersBeyondTheLightSetStayOn) {
    testsupport::ErrorRecorder errors;
    spatialLight("numbered", shading::USES_ILLUMINATE);
    std::vector<uint8_t> pixels;
    RiBegin(RI_NULL);
    quietOutput(pixels);
    RiWorldBegin();
    // The 129 lights take numbers 0 to 128. The four 32-bit words of lightSet cover only 0 to 127,
    // and all their bits start set.
    for (int i = 0; i < 129; ++i) {
        RiLightSourceV(tok("numbered"), 0, nullptr, nullptr);
    }
    const LightInstance* newest = lightListHead();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->number, 128);
    EXPECT_EQ(newest->next->number, 127);
    const frontend::GState* gs = frontend::currentRenderer->currentGState();
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(gs->lightSet[w], 0xFFFFFFFFu) << w;
    }
    EXPECT_TRUE(gs->lightOn(128));
    // Switching light 128 off changes nothing: it has no bit.
    RiIlluminate(const_cast<LightInstance*>(newest), RI_FALSE);
    EXPECT_TRUE(frontend::currentRenderer->currentGState()->lightOn(128));
    // Light 127 has a bit, so switching it off clears that bit and lightOn reports false.
    RiIlluminate(newest->next, RI_FALSE);
    EXPECT_FALSE(frontend::currentRenderer->currentGState()->lightOn(127));
    RiWorldEnd();
    RiEnd();
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

// Lights made directly, outside any renderer.
struct LightList {
    // freeLightsTo(nullptr) frees every light in the list, so each test case starts from an empty
    // list.
    ~LightList() { freeLightsTo(nullptr); }
    LightInstance* add(shading::ShaderPrototype* proto, int kind, int samples) {
        frontend::GState* gs = frontend::retainGState(new frontend::GState);
        // The shadowRays of the gstate gives the light's sample count. The test drops its own
        // reference once the light is built.
        gs->shadowRays = int16_t(samples);
        auto* l = new LightInstance(proto, kind, gs, nullptr);
        frontend::releaseGState(gs);
        return l;
    }
};

TEST(Lights, IteratorVisitsEachLightOfItsClassPerSample) {
    auto* proto = spatialLight("iterated", shading::USES_ILLUMINATE);
    LightList lights;
    LightInstance* a = lights.add(proto, -1, 4);  // directional, 4 samples
    LightInstance* amb = lights.add(proto, LIGHT_NONDIRECTIONAL, 2);
    LightInstance* b = lights.add(proto, LIGHT_AREA, 1);  // directional class too
    const struct {
        const char* name;
        bool nonDirectional;
        int indirectLevel;
        std::vector<std::pair<LightInstance*, float>> visits;
    } CASES[] = {
        {"camera hit", false, 0, {{b, 1}, {a, 0.25f}, {a, 0.25f}, {a, 0.25f}, {a, 0.25f}}},
        {"gathered hit", false, 1, {{b, 1}, {a, 1}}},
        {"ambient class", true, 0, {{amb, 0.5f}, {amb, 0.5f}}},
        {"ambient gathered", true, 2, {{amb, 1}}},
    };
    for (const auto& c : CASES) {
        geometry::ShaderVars sv{};
        sv.indirectLevel = c.indirectLevel;
        std::vector<std::pair<LightInstance*, float>> seen;
        std::vector<int> indices;
        // The iterator is exhausted when light() returns null, and advance() moves to the next
        // sample or light.
        for (LightIterator it(lightListHead(), &sv, c.nonDirectional); it.light(); it.advance()) {
            seen.emplace_back(it.light(), it.weight());
            indices.push_back(it.sampleIndex());
        }
        EXPECT_EQ(seen, c.visits) << c.name;
        // Sample indices count up within each light.
        for (size_t i = 0; i < indices.size(); ++i) {
            // The sample index restarts at 0 whenever the visited light changes.
            const bool sameAsBefore = i > 0 && seen[i].first == seen[i - 1].first;
            EXPECT_EQ(indices[i], sameAsBefore ? indices[i - 1] + 1 : 0) << c.name << " " << i;
        }
    }
}

TEST(Lights, SampleCacheRunsTheShaderOncePerPointAndDepth) {
    auto* proto = spatialLight("cached", shading::USES_ILLUMINATE);
    LightList lights;
    LightInstance* l = lights.add(proto, -1, 2);
    geometry::ShaderVars sv{};
    const float P[3] = {1, 2, 3}, N[3] = {0, 0, 1}, otherN[3] = {0, 1, 0};
    float L[3], pos[3], Cl[3];
    lastShadingId() = 41;
    lightRuns = 0;
    const struct {
        const char* name;
        int shadingId;
        int depth;
        const float* normal;
        float angle;
        int sampleIndex;
        // This is a running total, so each step adds at most one run.
        int expectedRuns;  // after this call
    } STEPS[] = {
        {"first ask", 41, 0, N, 1.5f, 0, 1},
        {"same point again", 41, 0, N, 1.5f, 0, 1},
        {"second sample", 41, 0, N, 1.5f, 1, 2},
        {"second sample again", 41, 0, N, 1.5f, 1, 2},
        {"other depth", 41, 1, N, 1.5f, 0, 3},
        {"first depth still cached", 41, 0, N, 1.5f, 0, 3},
        {"other normal", 41, 0, otherN, 1.5f, 0, 4},
        {"other angle", 41, 0, otherN, 3.0f, 0, 5},
        {"new hit", 42, 0, otherN, 3.0f, 0, 6},
    };
    for (const auto& s : STEPS) {
        lastShadingId() = s.shadingId;
        sv.rayDepth = s.depth;
        // The final flag set to true asks the light to store its result. A repeat with the same
        // shading id, depth, normal, angle and sample index is then served from the cache, while a
        // change in any one of them runs the shader again. For example, the step to depth 1 moves
        // the count from 2 to 3, and depth 0 stays cached.
        l->sample(P, s.normal, s.angle, L, pos, Cl, nullptr, true, s.sampleIndex, 2, &sv);
        EXPECT_EQ(lightRuns, s.expectedRuns) << s.name;
        // Cached and fresh results are identical. Cl comes from countingLight, L is P (1, 2, 3)
        // less the origin, and pos stays at the origin.
        expectTriple(Cl, 1, 2, 3, s.name);
        expectTriple(L, 1, 2, 3, s.name);
        expectTriple(pos, 0, 0, 0, s.name);
    }
    // Without the store flag nothing is remembered.
    lastShadingId() = 43;
    // With the store flag false, both calls run the shader, so the count rises from 6 to 8.
    l->sample(P, N, 1.0f, L, pos, Cl, nullptr, false, 0, 2, &sv);
    l->sample(P, N, 1.0f, L, pos, Cl, nullptr, false, 0, 2, &sv);
    EXPECT_EQ(lightRuns, 8);
}

}  // namespace
}  // namespace pavo::raytrace
