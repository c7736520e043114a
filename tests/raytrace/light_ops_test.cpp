// The lighting and ray operations of the shading language, run one at a time on the
// evaluation stack with lights whose native run functions give known L and Cl.

#include "raytrace/light_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "frontend/gstate.h"
#include "frontend/string_table.h"
#include "geometry/shadervars.h"
#include "raytrace/attributes.h"
#include "raytrace/lights.h"
#include "geometry/ray.h"
#include "raytrace/trace_context.h"
#include "raytrace/traversal.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/vm.h"
#include "op_run.h"
#include "support/error_recorder.h"

namespace pavo::raytrace {
namespace {

using geometry::RAY_KIND_COLOR;
using geometry::RAY_KIND_TRANSMISSION;
using geometry::RayKind;
using shading::evalStack;
using shading::Op;

// Where each test light sits and what colour it gives; a light with position null is at
// infinity along `direction`. Each sample of a light may give its own colour.
struct TestLight {
    float position[3] = {0, 0, 0};
    std::vector<std::array<float, 3>> colours = {{1, 1, 1}};
    int runs = 0;
};
std::vector<TestLight> testLights;

// Light shader: Cl from its table entry (one colour per run, cycling), L = Ps - position.
// Parameter "index" picks the entry.
int tableLight(geometry::ShaderVars* sv, void* params, void*, uint32_t) {
    float index;
    std::memcpy(&index, params, 4);
    TestLight& t = testLights[size_t(index)];
    const auto& c = t.colours[size_t(t.runs) % t.colours.size()];
    ++t.runs;
    for (int k = 0; k < 3; ++k) {
        sv->Cl[k] = c[k];
        sv->L[k] = sv->Ps[k] - t.position[k];
    }
    return 1;
}

shading::ShaderPrototype* lightPrototype(const char* name, const char* extraParam) {
    static std::vector<std::vector<shading::ParamInfo>> tables;
    static std::vector<std::vector<uint8_t>> defaults;
    tables.push_back({{frontend::internString("index"), frontend::VT_FLOAT, 1, 4}});
    if (extraParam) {
        tables.back().push_back({frontend::internString(extraParam), frontend::VT_FLOAT, 1, 4});
    }
    tables.back().push_back({nullptr, 0, 0, 0});
    defaults.emplace_back(8, 0);
    return shading::registerShader(name, tableLight, nullptr, tables.back().data(),
                                   defaults.back().data(), shading::USES_ILLUMINATE);
}

// The scene's lights (made directly) and the attributes of the surface they light.
struct LightScene {
    LightScene() {
        testLights.clear();
        surface = frontend::retainGState(new frontend::GState);
        for (int w = 0; w < 4; ++w) {
            surface->lightSet[w] = 0xFFFFFFFFu;
        }
        traceContext() = TraceContext{};
        shading::registerOps();
        registerLightOps();
    }
    ~LightScene() {
        freeLightsTo(nullptr);
        frontend::releaseGState(surface);
        traceContext() = TraceContext{};
    }
    // A light of the given kind at `position` with per-sample colours; `extra` sets a float
    // parameter ("__nondiffuse" or "__nonspecular") when given.
    LightInstance* add(int kind, std::array<float, 3> position,
                       std::vector<std::array<float, 3>> colours, int samples = 1,
                       const char* extra = nullptr, float extraValue = 0) {
        static shading::ShaderPrototype* plain = lightPrototype("ops_light", nullptr);
        static shading::ShaderPrototype* nonDiffuse = lightPrototype("ops_nd", "__nondiffuse");
        static shading::ShaderPrototype* nonSpecular = lightPrototype("ops_ns", "__nonspecular");
        shading::ShaderPrototype* proto = plain;
        if (extra && std::strcmp(extra, "__nondiffuse") == 0) {
            proto = nonDiffuse;
        } else if (extra) {
            proto = nonSpecular;
        }
        TestLight t;
        std::memcpy(t.position, position.data(), 12);
        t.colours = std::move(colours);
        testLights.push_back(t);
        frontend::GState* gs = frontend::retainGState(new frontend::GState);
        gs->shadowRays = int16_t(samples);
        auto* l = new LightInstance(proto, kind, gs, nullptr);
        frontend::releaseGState(gs);
        const float index = float(testLights.size() - 1);
        std::memcpy(l->instance->block, &index, 4);
        if (extra) {
            std::memcpy(l->instance->block + 4, &extraValue, 4);
        }
        return l;
    }
    frontend::GState* surface = nullptr;
};

using testing::OpRun;

void expectColour(const float* got, float r, float g, float b, const char* what) {
    EXPECT_NEAR(got[0], r, 1e-5) << what;
    EXPECT_NEAR(got[1], g, 1e-5) << what;
    EXPECT_NEAR(got[2], b, 1e-5) << what;
}

// Operand lists put the first argument on top: N for diffuse; N, V, scalar for the others.
std::vector<float> triple(const float v[3]) {
    return {v[0], v[1], v[2]};
}

TEST(LightOps, IntegratorsWeighLightsByTheirOwnRules) {
    const float N[3] = {0, 0, 1};
    const float V[3] = {0, 0, 1};
    // The light at 60 degrees from the normal, at distance 2: diffuse cosine 0.5. The mirror
    // direction of -V about N is N, so phong's cosine is also 0.5; the half vector of V and the
    // direction to the light is 30 degrees off N.
    const float s60 = std::sqrt(3.0f) / 2;
    const std::array<float, 3> at60 = {2 * s60, 0, 1};
    const double halfCos = std::cos(M_PI / 6);
    const struct {
        const char* name;
        int kind;
        const char* extra;
        float extraValue;
        bool prman;
        float diffuse, specular, phong;  // per unit Cl, roughness 0.1, size 2
    } CASES[] = {
        {"ordinary", LIGHT_DIRECTIONAL, nullptr, 0, false, 0.5f, float(std::pow(halfCos, 10)),
         0.25f},
        {"prman roughness", LIGHT_DIRECTIONAL, nullptr, 0, true, 0.5f,
         float(std::pow(halfCos, 100)), 0.25f},
        {"non-specular", LIGHT_DIRECTIONAL, "__nonspecular", 1, false, 0.5f, 0, 0},
        {"half non-specular", LIGHT_DIRECTIONAL, "__nonspecular", 0.5f, false, 0.5f,
         0.5f * float(std::pow(halfCos, 10)), 0.125f},
        {"non-diffuse", LIGHT_DIRECTIONAL, "__nondiffuse", 1, false, 0,
         float(std::pow(halfCos, 10)), 0.25f},
        {"bouncer", LIGHT_BOUNCER, "__nonspecular", 1, false, 1, 1, 1},
    };
    for (const auto& c : CASES) {
        LightScene scene;
        traceContext().prmanSpecular = c.prman;
        scene.add(c.kind, at60, {{1, 1, 1}}, 1, c.extra, c.extraValue);
        scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 5}, {{7, 7, 7}});  // ambient: never here
        lastShadingId() = 1000;
        OpRun d(scene.surface);
        d.push(triple(N));
        d.run(Op::DIFFUSE);
        expectColour(d.top(), c.diffuse, c.diffuse, c.diffuse, c.name);
        EXPECT_EQ(d.depth(), 3) << c.name;

        OpRun s(scene.surface);
        s.push({0.1f});
        s.push(triple(V));
        s.push(triple(N));
        s.run(Op::SPECULAR);
        EXPECT_EQ(s.depth(), 3) << c.name;
        expectColour(s.top(), c.specular, c.specular, c.specular, c.name);

        OpRun p(scene.surface);
        p.push({2});
        p.push(triple(V));
        p.push(triple(N));
        p.run(Op::PHONG);
        EXPECT_EQ(p.depth(), 3) << c.name;
        expectColour(p.top(), c.phong, c.phong, c.phong, c.name);
        // The light ran once: later asks at the same point came from its cache.
        EXPECT_EQ(testLights[0].runs, 1) << c.name;
    }
}

TEST(LightOps, AmbientAveragesTheSamplesOfAmbientLights) {
    LightScene scene;
    scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}}, 2);
    scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 0}, {{0, 0, 0.25f}});
    scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{9, 9, 9}});  // not ambient
    lastShadingId() = 2000;
    OpRun a(scene.surface);
    a.run(Op::AMBIENT);
    EXPECT_EQ(a.depth(), 3);
    expectColour(a.top(), 0.5f, 0.5f, 0.25f, "ambient");
    EXPECT_EQ(testLights[2].runs, 0);
}

TEST(LightOps, DiffuseAveragesTheSamplesOfEachLightAndGatheredPointsTakeOne) {
    // Lights straight above the point (cosine 1, |L| 1), newest first in the walk: a
    // four-sample light, an ambient light (other class), a light switched off and a
    // two-sample light. A point reached by a gathering ray visits each light once, weight 1.
    const struct {
        const char* name;
        int indirectLevel;
        float r, g, b;
        int runsTwo, runsFour;
    } CASES[] = {
        {"camera point", 0, 0.5f, 0.5f + 0.25f, 0.5f, 2, 4},
        {"gathered point", 1, 1, 1, 0, 1, 1},
    };
    for (const auto& c : CASES) {
        LightScene scene;
        scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{1, 0, 0}, {0, 1, 0}}, 2);
        LightInstance* off = scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{5, 5, 5}});
        scene.surface->setLight(off->number, false);
        scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 1}, {{7, 7, 7}});
        scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}}, 4);
        lastShadingId() = 4000;
        OpRun d(scene.surface);
        d.sv.indirectLevel = c.indirectLevel;
        d.push({0, 0, 1});
        d.run(Op::DIFFUSE);
        expectColour(d.top(), c.r, c.g, c.b, c.name);
        EXPECT_EQ(testLights[0].runs, c.runsTwo) << c.name;
        EXPECT_EQ(testLights[1].runs + testLights[2].runs, 0) << c.name;
        EXPECT_EQ(testLights[3].runs, c.runsFour) << c.name;
    }
}

TEST(LightOps, IntegratorsGiveBlackInDerivativePassesAndShadowShading) {
    const struct {
        const char* name;
        int pass;
        RayKind rayKind;
    } CASES[] = {{"u pass", 1, RAY_KIND_COLOR},
                 {"v pass", 2, RAY_KIND_COLOR},
                 {"shadow shading", 0, RAY_KIND_TRANSMISSION}};
    for (const auto& c : CASES) {
        LightScene scene;
        scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 0}, {{1, 1, 1}});
        scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{1, 1, 1}});
        for (Op op : {Op::AMBIENT, Op::DIFFUSE, Op::SPECULAR, Op::PHONG}) {
            OpRun r(scene.surface);
            r.sv.pass = c.pass;
            r.sv.rayKind = c.rayKind;
            if (op == Op::SPECULAR || op == Op::PHONG) {
                r.push({0.1f, 0, 0, 1});
            }
            if (op != Op::AMBIENT) {
                r.push({0, 0, 1});
            }
            r.run(op);
            EXPECT_EQ(r.depth(), 3) << c.name;
            expectColour(r.top(), 0, 0, 0, c.name);
        }
        EXPECT_EQ(testLights[0].runs + testLights[1].runs, 0) << c.name;
    }
}

TEST(LightOps, LightsSwitchedOffAreNeverSampled) {
    LightScene scene;
    LightInstance* off = scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{1, 0, 0}});
    LightInstance* on = scene.add(LIGHT_DIRECTIONAL, {0, 0, 1}, {{0, 1, 0}});
    scene.surface->setLight(off->number, false);
    lastShadingId() = 3000;
    OpRun d(scene.surface);
    d.push({0, 0, 1});
    d.run(Op::DIFFUSE);
    expectColour(d.top(), 0, 1, 0, "diffuse");
    EXPECT_EQ(testLights[0].runs, 0);
    // A light numbered 128 or more has no bit: it is always on.
    on->number = 128;
    scene.surface->lightSet[0] = scene.surface->lightSet[1] = 0;
    scene.surface->lightSet[2] = scene.surface->lightSet[3] = 0;
    lastShadingId() = 3001;
    OpRun again(scene.surface);
    again.push({0, 0, 1});
    again.run(Op::DIFFUSE);
    expectColour(again.top(), 0, 1, 0, "light 128");
    EXPECT_EQ(testLights[0].runs, 0);
}

TEST(LightOps, IlluminanceLoopVisitsEachSampleOfTheLightsThatAreOn) {
    LightScene scene;
    // Oldest first in the list walk: newest lights come first.
    LightInstance* two = scene.add(LIGHT_DIRECTIONAL, {0, 0, 2}, {{1, 0, 0}, {0, 1, 0}}, 2);
    LightInstance* off = scene.add(LIGHT_DIRECTIONAL, {0, 0, 2}, {{5, 5, 5}});
    scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 2}, {{5, 5, 5}});
    scene.surface->setLight(off->number, false);
    lastShadingId() = 4000;
    OpRun r(scene.surface);
    r.push({0, 0, 0});  // P, left on the stack for the whole loop
    r.run(Op::ILLUMINANCE_START);
    EXPECT_EQ(r.c.loopLight, two);
    std::vector<std::array<float, 6>> visits;
    for (int guard = 0; guard < 10; ++guard) {
        r.c.pc = r.code;
        r.run(Op::ILLUMINANCE1);
        if (!r.ranBlock()) {
            EXPECT_TRUE(r.skippedBlock());
            break;
        }
        EXPECT_EQ(r.depth(), 3);
        visits.push_back({r.sv.Cl[0], r.sv.Cl[1], r.sv.Cl[2], r.sv.L[0], r.sv.L[1], r.sv.L[2]});
    }
    // Two visits of the two-sample light with weight 1/2; L points from the surface to it.
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0], (std::array<float, 6>{0.5f, 0, 0, 0, 0, 2}));
    EXPECT_EQ(visits[1], (std::array<float, 6>{0, 0.5f, 0, 0, 0, 2}));
    // The loop's end pops the operand.
    EXPECT_EQ(r.depth(), 0);
    EXPECT_EQ(testLights[1].runs + testLights[2].runs, 0);
}

TEST(LightOps, IlluminanceWithOnlyAmbientLightsRunsNoBody) {
    const struct {
        const char* name;
        Op op;
        int operands;
        int pass;
        RayKind rayKind;
        bool directional;
        int slot = KIND_SURFACE;
        size_t warnings = 0;
    } CASES[] = {
        {"ambient only, illuminance1", Op::ILLUMINANCE1, 3, 0, RAY_KIND_COLOR, false},
        {"ambient only, illuminance3", Op::ILLUMINANCE3, 7, 0, RAY_KIND_COLOR, false},
        {"shadow shading", Op::ILLUMINANCE1, 3, 0, RAY_KIND_TRANSMISSION, true},
        {"derivative pass", Op::ILLUMINANCE3, 7, 1, RAY_KIND_COLOR, true},
        // A light lighting itself would recurse without end.
        {"light shader, illuminance1", Op::ILLUMINANCE1, 3, 1, RAY_KIND_COLOR, true, KIND_LIGHT, 1},
        {"light shader, illuminance3", Op::ILLUMINANCE3, 7, 1, RAY_KIND_COLOR, true, KIND_LIGHT, 0},
    };
    shading::ShaderPrototype lightProto;
    lightProto.name = "selflit";
    // The report is once per shader, kept by address: a repeat of this test may find its
    // prototype where the last one was.
    resetIlluminanceReportsForTests();
    for (const auto& c : CASES) {
        LightScene scene;
        scene.add(LIGHT_NONDIRECTIONAL, {0, 0, 2}, {{1, 1, 1}});
        if (c.directional) {
            scene.add(LIGHT_DIRECTIONAL, {0, 0, 2}, {{1, 1, 1}});
        }
        testsupport::ErrorRecorder errors;
        OpRun r(scene.surface);
        r.sv.pass = c.pass;
        r.sv.rayKind = c.rayKind;
        r.sv.shaderSlot = c.slot;
        r.c.prototype = &lightProto;
        r.push({42});  // something of the shader's below the loop
        r.push(std::vector<float>(size_t(c.operands), 0.5f));
        r.run(Op::ILLUMINANCE_START);
        r.run(c.op);
        EXPECT_TRUE(r.skippedBlock()) << c.name;
        EXPECT_EQ(r.depth(), 1) << c.name;
        EXPECT_EQ(r.top()[0], 42) << c.name;
        // Reported once per shader, at its first loop.
        ASSERT_EQ(errors.count(), c.warnings) << c.name << errors.summary();
        if (c.warnings) {
            EXPECT_EQ(errors.errors()[0].code, RIE_INCAPABLE);
            EXPECT_EQ(errors.errors()[0].severity, RIE_WARNING);
            EXPECT_EQ(errors.errors()[0].message,
                      "illuminance in light shader \"selflit\" visits no lights");
        }
        for (const TestLight& t : testLights) {
            EXPECT_EQ(t.runs, 0) << c.name;
        }
    }
}

TEST(LightOps, SpecularWithoutItsScalarReportsOneUnderflow) {
    for (Op op : {Op::SPECULAR, Op::PHONG}) {
        LightScene scene;
        testsupport::ErrorRecorder errors;
        OpRun r(scene.surface);
        r.push({0, 0, 1});  // V
        r.push({0, 0, 1});  // N; the roughness or size is missing
        r.run(op);
        ASSERT_EQ(errors.count(), 1u) << errors.summary();
        EXPECT_EQ(errors.errors()[0].code, RIE_LIMIT);
        EXPECT_EQ(errors.errors()[0].severity, RIE_SEVERE);
        EXPECT_EQ(errors.errors()[0].message, "SL interpreter stack underflow");
    }
}

}  // namespace
}  // namespace pavo::raytrace
