// The hand-written compiled shaders of fixtures/ found on the search path, bound and run on
// hand-made records.
#include <gtest/gtest.h>

#include <string>

#include "shading/loader.h"
#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/string_ids.h"
#include "shading/vm.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

// The fixtures directory is kept as a member so the pointer from c_str stays valid for as long as
// the services object is in scope.
class FixtureServices : public test::FakeServices {
  public:
    std::string path = std::string(PAVO_TEST_DATA_DIR) + "/shading/fixtures";
    const char* shaderSearchPath() override { return path.c_str(); }
};

// Looks up the prototype by name and retains a new instance. If the shader has init code, it runs
// once on a throwaway record so its defaults land in inst->block before any test sets parameters.
// If the name is not found, proto and inst are null and run() must not be called, which is why
// every test asserts proto first.
struct Bound {
    ShaderPrototype* proto;
    ShaderInstance* inst;
    geometry::ShaderVars sv = test::makeRecord();
    std::vector<float> scratch = std::vector<float>(256);
    explicit Bound(const char* name) {
        proto = findShader(name);
        inst = proto ? retainShaderInstance(makeShaderInstance(proto)) : nullptr;
        if (proto && proto->initCode) {
            geometry::ShaderVars tmp = test::makeRecord();
            runInitCode(proto, &tmp, inst->block, scratch.data(), 1024);
        }
    }
    ~Bound() { releaseShaderInstance(inst); }
    // Stamps the prototype into the record before each run and returns the prototype's result:
    // PointLight gets 1 when the light contributes and 0 once it falls below the threshold.
    int run() {
        sv.prototype = proto;
        return proto->run(&sv, inst->block, scratch.data(), 1024);
    }
};

void setTriple(float* t, float x, float y, float z) {
    t[0] = x;
    t[1] = y;
    t[2] = z;
}

TEST(Fixtures, ConstantSurface) {
    FixtureServices services;
    test::ScopedServices scope(&services);
    testsupport::ErrorRecorder errors;
    Bound s("constant");
    ASSERT_NE(s.proto, nullptr) << errors.summary();
    EXPECT_EQ(s.proto->type, SHADER_TYPE_SURFACE);
    EXPECT_EQ(s.proto->flags, uint32_t(NEED_COLOR));
    setTriple(s.sv.Cs, 0.5f, 1, 0.25f);
    setTriple(s.sv.Os, 1, 0.5f, 1);
    s.run();
    EXPECT_FLOAT_EQ(s.sv.Ci[0], 0.5f);
    EXPECT_FLOAT_EQ(s.sv.Ci[1], 0.5f);
    EXPECT_FLOAT_EQ(s.sv.Ci[2], 0.25f);
    EXPECT_FLOAT_EQ(s.sv.Oi[1], 0.5f);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

TEST(Fixtures, MatteSurface) {
    FixtureServices services;
    test::ScopedServices scope(&services);
    test::StandInLights lights;
    testsupport::ErrorRecorder errors;
    Bound s("matte");
    ASSERT_NE(s.proto, nullptr) << errors.summary();
    EXPECT_EQ(s.proto->paramBytes, 8u);
    EXPECT_EQ(s.proto->localBytes, 12u);
    // A normal facing away from the viewer is turned round by faceforward.
    setTriple(s.sv.N, 0, 0, -2);
    setTriple(s.sv.Ng, 0, 0, -1);
    setTriple(s.sv.I, 0, 0, -1);
    setTriple(s.sv.Cs, 1, 0.5f, 0);
    setTriple(s.sv.Os, 1, 1, 1);
    s.run();
    // Os * Cs * (Ka * 0.1 + Kd * 1)
    EXPECT_FLOAT_EQ(s.sv.Ci[0], 1.1f);
    EXPECT_FLOAT_EQ(s.sv.Ci[1], 0.55f);
    EXPECT_FLOAT_EQ(s.sv.Ci[2], 0.0f);
    const char* tokens[] = {"uniform float Kd"};
    float kd = 0.5f;
    const void* values[] = {&kd};
    // Setting Kd to 0.5 changes the factor to 0.1 + 0.5 = 0.6, and the red channel follows.
    setShaderParameters(s.inst, 1, tokens, values, nullptr);
    s.run();
    EXPECT_FLOAT_EQ(s.sv.Ci[0], 0.6f);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST(Fixtures, PointLight) {
    FixtureServices services;
    // The shader space is translated by 1 along z, so the init code puts "from" at (0, 0, 1). A
    // point at Ps = (0, 0, 3) then gives L = Ps - from = (0, 0, 2).
    services.shader = test::translation(0, 0, 1);
    test::ScopedServices scope(&services);
    test::StandInLights lights;
    testsupport::ErrorRecorder errors;
    Bound l("pointlight");
    ASSERT_NE(l.proto, nullptr) << errors.summary();
    EXPECT_EQ(l.proto->type, SHADER_TYPE_LIGHT);
    EXPECT_TRUE(l.proto->flags & USES_ILLUMINATE);
    // The init code put the shader-space origin into "from".
    uint32_t offset;
    int type;
    // paramOffset gives the byte offset of the parameter inside inst->block along with its type
    // code.
    ASSERT_TRUE(l.proto->paramOffset(internText("from"), offset, type));
    EXPECT_EQ(type, 2);
    const float* from = reinterpret_cast<const float*>(l.inst->block + offset);
    EXPECT_FLOAT_EQ(from[2], 1.0f);
    setTriple(l.sv.Ps, 0, 0, 3);
    EXPECT_EQ(l.run(), 1);
    EXPECT_FLOAT_EQ(l.sv.L[2], 2.0f);
    EXPECT_FLOAT_EQ(l.sv.Cl[0], 0.25f);
    // Far away the light falls below the contribution threshold.
    setTriple(l.sv.Ps, 0, 0, 101);
    EXPECT_EQ(l.run(), 0);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST(Fixtures, DefaultsAreWrittenByInitCodeBeforeTheParameterList) {
    FixtureServices services;
    test::ScopedServices scope(&services);
    testsupport::ErrorRecorder errors;
    Bound l("pointlight");
    ASSERT_NE(l.proto, nullptr);
    const char* tokens[] = {"point from", "color lightcolor"};
    float from[3] = {1, 2, 3}, color[3] = {0.5f, 0.5f, 0.5f};
    const void* values[] = {from, color};
    SpaceMatrices xf = test::translation(10, 0, 0);
    // The parameter list is applied after the init code. Its point is carried through xf, a
    // translation by 10 in x, so "from" goes from (1, 2, 3) to (11, 2, 3), while the color is
    // stored unchanged.
    setShaderParameters(l.inst, 2, tokens, values, &xf);
    uint32_t offset;
    int type;
    ASSERT_TRUE(l.proto->paramOffset(internText("from"), offset, type));
    const float* f = reinterpret_cast<const float*>(l.inst->block + offset);
    EXPECT_FLOAT_EQ(f[0], 11.0f);
    EXPECT_FLOAT_EQ(f[2], 3.0f);
    ASSERT_TRUE(l.proto->paramOffset(internText("lightcolor"), offset, type));
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(l.inst->block + offset)[1], 0.5f);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

}  // namespace
}  // namespace pavo::shading
