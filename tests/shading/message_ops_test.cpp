/*
 * Tests the shading VM's message-passing and query ops one at a time through OpHarness, against a
 * fake ShadingServices that the fixture installs in SetUp and removes in TearDown. TestShader
 * builds a prototype whose value block is sized from its parameter table, tests copy raw values
 * into that block at byte offsets, and the result is bound to an attribute slot or to the light.
 * The plain forms take a type code and default on the float stack and a name on the string stack,
 * and leave a found flag with the value (or the default) above it. The M forms write into a local
 * variable named by an operand and byte size, and push only the flag.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "deriv_harness.h"
#include "shading/ops_message.h"
#include "support/error_recorder.h"
#include "shading/registry.h"
#include "shading/services.h"

using namespace pavo::shading;
using pavo::shading::testing::OpHarness;

namespace {

// A prototype with a parameter table and its own block of values.
struct TestShader {
    // Parameter table; the constructor appends a null-named terminator, and proto.params points
    // into this vector's storage, so the table must not grow after construction.
    std::vector<ParamInfo> params;
    std::vector<uint8_t> block;
    ShaderPrototype proto;

    // The block holds the named entries' bytes back to back; for the fixture's surface that is 4 +
    // 12 + 4 + 64 = 84 bytes, with Kd at 0, Cs at 4, tex at 16 and M at 20.
    TestShader(std::initializer_list<ParamInfo> list) : params(list) {
        // A null name ends the table and adds no bytes to the block.
        params.push_back(ParamInfo{nullptr, 0, 0, 0});
        uint32_t bytes = 0;
        for (const ParamInfo& p : params) {
            bytes += p.name != nullptr ? uint32_t(p.bytes) : 0u;
        }
        block.assign(bytes, 0);
        proto.params = params.data();
        proto.paramBytes = bytes;
    }
    // The pair points into this object's own prototype and block, so it is valid only while the
    // TestShader lives.
    BoundShader bound() const { return {&proto, block.data()}; }
    template <class T>
    void set(uint32_t offset, const T& value) {
        std::memcpy(block.data() + offset, &value, sizeof value);
    }
};

// Services of a scene: one shader per attribute slot, one light, fixed option values.
class SceneServices : public ShadingServices {
  public:
    // Indexed by slot number; any slot outside 0..4 yields an empty BoundShader.
    BoundShader slots[5];
    BoundShader light;
    BoundShader attributeShader(const pavo::geometry::ShaderVars&, int slot) override {
        return slot >= 0 && slot < 5 ? slots[slot] : BoundShader{};
    }
    // Matches by address only, so a caller must hand over &light itself (as loopLight does) to get
    // the light shader.
    BoundShader lightShader(const void* l) override { return l == &light ? light : BoundShader{}; }
    // Answers exactly two option names with fixed numbers and reports false for every other name.
    bool optionQuery(const char* name, QueryValue& out) override {
        if (std::strcmp(name, "Shutter") == 0) {
            const float v[2] = {0.0f, 0.0f};
            out = QueryValue::numbers(2, v);
            return true;
        }
        if (std::strcmp(name, "Format") == 0) {
            const float v[3] = {640.0f, 480.0f, 1.0f};
            out = QueryValue::numbers(3, v);
            return true;
        }
        return false;
    }
    // Sides is a number and identifier:name a string, which lets tests check that a query's type
    // must match the variable it writes.
    bool attributeQuery(const pavo::geometry::ShaderVars&, const char* name,
                        QueryValue& out) override {
        if (std::strcmp(name, "Sides") == 0) {
            out = QueryValue::number(1.0f);
            return true;
        }
        if (std::strcmp(name, "identifier:name") == 0) {
            out = QueryValue::string("teapot");
            return true;
        }
        return false;
    }
};

class MessageOps : public ::testing::Test {
  protected:
    // Clearing the services in TearDown keeps later tests from reaching this destroyed fixture.
    void SetUp() override { setShadingServices(&scene); }
    void TearDown() override { setShadingServices(nullptr); }

    // Surface with Kd (float), Cs (colour), tex (string), M (matrix).
    TestShader surface{{internText("Kd"), 1, 1, 4},
                       {internText("Cs"), 3, 1, 12},
                       {internText("tex"), 4, 1, 4},
                       {internText("M"), 9, 1, 64}};
    // Each of these shaders holds only Kd, and tests give each a different value so the result
    // shows which slot an op read.
    TestShader interior{{internText("Kd"), 1, 1, 4}};
    TestShader exterior{{internText("Kd"), 1, 1, 4}};
    TestShader atmosphere{{internText("Kd"), 1, 1, 4}};
    TestShader light{{internText("intensity"), 1, 1, 4}};
    SceneServices scene;
};

// Plain form arguments: type code on top, the name on the string stack, then the default.
void pushPlain(OpHarness& h, const char* name, int type, std::initializer_list<float> dflt) {
    // The default goes in first and ends up deepest, with the type code above it; the name goes on
    // the separate string stack.
    h.pushTopFirst(dflt);
    h.pushTopFirst({float(type)});
    h.pushStringsTopFirst({name});
}

}  // namespace

TEST_F(MessageOps, SurfaceParameterByNameAndType) {
    surface.set(0, 0.8f);
    scene.slots[SLOT_SURFACE] = surface.bound();

    OpHarness h;
    pushPlain(h, "Kd", 1, {0.25f});
    h.run(Op::SURFACE);
    // Type code, default and name are consumed, so the stack ends with two floats: the flag and a
    // one-float value.
    ASSERT_EQ(h.floatDepth(), 2);
    EXPECT_EQ(h.top(0), 0.8f);  // value on top
    EXPECT_EQ(h.top(1), 1.0f);  // flag below it

    // A colour parameter of that name does not match a float request: 0 and the default.
    OpHarness wrong;
    // Cs is stored with type 3, so a type-1 request fails even though the name exists.
    pushPlain(wrong, "Cs", 1, {0.25f});
    wrong.run(Op::SURFACE);
    EXPECT_EQ(wrong.top(0), 0.25f);
    EXPECT_EQ(wrong.top(1), 0.0f);

    OpHarness missing;
    // An unknown name gives the same result as a type mismatch.
    pushPlain(missing, "Ka", 1, {0.5f});
    missing.run(Op::SURFACE);
    EXPECT_EQ(missing.top(0), 0.5f);
    EXPECT_EQ(missing.top(1), 0.0f);
}

TEST_F(MessageOps, ValuesOfEveryTypeTravelWhole) {
    const float cs[3] = {0.1f, 0.2f, 0.3f};
    // These offsets follow the packing worked out in the TestShader constructor.
    surface.set(4, cs);
    surface.set(16, stringId("grid.tx"));
    float m[16];
    for (int k = 0; k < 16; ++k) {
        m[k] = float(k);
    }
    surface.set(20, m);
    scene.slots[SLOT_SURFACE] = surface.bound();

    OpHarness c;
    pushPlain(c, "Cs", 3, {9, 9, 9});
    c.run(Op::SURFACE);
    // Three colour components plus the flag; the default nines are replaced by the stored values.
    ASSERT_EQ(c.floatDepth(), 4);
    EXPECT_EQ(c.top(0), 0.1f);
    EXPECT_EQ(c.top(2), 0.3f);
    EXPECT_EQ(c.top(3), 1.0f);

    OpHarness s;
    // A string request keeps its default on the string stack below the name, and the answer
    // replaces both there, leaving only the flag on the float stack.
    s.pushTopFirst({4.0f});
    s.pushStringsTopFirst({"tex", "default.tx"});
    s.run(Op::SURFACE);
    ASSERT_EQ(s.floatDepth(), 1);
    EXPECT_EQ(s.top(), 1.0f);
    ASSERT_EQ(s.stringDepth(), 1);
    EXPECT_STREQ(s.topString(), "grid.tx");

    OpHarness mm;
    std::vector<float> zeros(16, 0.0f);
    // A matrix request needs a 16-float default below its type code.
    for (float z : zeros) {
        mm.pushTopFirst({z});
    }
    mm.pushTopFirst({9.0f});
    mm.pushStringsTopFirst({"M"});
    mm.run(Op::SURFACE);
    // Sixteen values plus the flag; element 0 is on top and element 15 just above the flag.
    ASSERT_EQ(mm.floatDepth(), 17);
    EXPECT_EQ(mm.top(0), 0.0f);
    EXPECT_EQ(mm.top(15), 15.0f);
    EXPECT_EQ(mm.top(16), 1.0f);
}

TEST_F(MessageOps, IncidentAndOppositeChooseBySide) {
    interior.set(0, 1.0f);
    exterior.set(0, 2.0f);
    atmosphere.set(0, 3.0f);
    scene.slots[SLOT_INTERIOR] = interior.bound();
    scene.slots[SLOT_EXTERIOR] = exterior.bound();
    scene.slots[SLOT_ATMOSPHERE] = atmosphere.bound();
    // The want column picks out the slot by its Kd: 1 for interior, 2 for exterior, 3 for
    // atmosphere.
    const struct {
        const char* name;
        Op op;
        float ngDotI;  // sign of Ng . I
        int rayDepth;
        float want;
    } CASES[] = {
        {"incidentPrimaryFront", Op::INCIDENT, -1.0f, 0, 3.0f},
        {"incidentReflectedFront", Op::INCIDENT, -1.0f, 1, 2.0f},
        {"incidentInside", Op::INCIDENT, 1.0f, 0, 1.0f},
        {"oppositeFront", Op::OPPOSITE, -1.0f, 0, 1.0f},
        {"oppositeInside", Op::OPPOSITE, 1.0f, 2, 2.0f},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        h.sv.Ng[2] = 1.0f;
        h.sv.I[2] = c.ngDotI;
        h.sv.rayDepth = c.rayDepth;
        pushPlain(h, "Kd", 1, {0.0f});
        h.run(c.op);
        EXPECT_EQ(h.top(0), c.want) << c.name;
        EXPECT_EQ(h.top(1), 1.0f) << c.name;
    }
}

TEST_F(MessageOps, LightsourceReadsTheLightOfTheLoop) {
    light.set(0, 7.5f);
    scene.light = light.bound();

    // Before any illuminance loop the loop word is empty.
    OpHarness before;
    pushPlain(before, "intensity", 1, {0.5f});
    before.run(Op::LIGHTSOURCE);
    EXPECT_EQ(before.top(0), 0.5f);
    EXPECT_EQ(before.top(1), 0.0f);

    OpHarness inside;
    const float kept = -1.0f;
    // A -1 marker in the local shows whether the op wrote to it.
    std::memcpy(inside.locals.data(), &kept, 4);
    inside.pushTopFirst({1.0f});
    inside.pushStringsTopFirst({"intensity"});
    // Must be the same address that SceneServices::lightShader compares against.
    inside.loopLight = &scene.light;
    // Writes the light's 7.5 into the 4-byte local at offset 0 and leaves only the flag on the
    // stack.
    inside.run(Op::LIGHTSOURCEM, {makeOperand(SEGMENT_LOCALS, 0), 4u});
    float got;
    std::memcpy(&got, inside.locals.data(), 4);
    EXPECT_EQ(got, 7.5f);
    EXPECT_EQ(inside.top(), 1.0f);
}

TEST_F(MessageOps, IntoVariableOnlyWhenItFits) {
    const float cs[3] = {0.1f, 0.2f, 0.3f};
    surface.set(4, cs);
    scene.slots[SLOT_SURFACE] = surface.bound();
    // Cs is a 12-byte colour, so only type 3 into 12 or more bytes succeeds; a smaller variable,
    // another type or an unknown type code all fail.
    const struct {
        const char* name;
        int type;
        uint32_t bytes;
        float flag;
    } CASES[] = {
        {"fits", 3, 12, 1.0f},
        {"variableTooSmall", 3, 4, 0.0f},
        {"typeDiffers", 2, 12, 0.0f},
        {"noSuchType", 12, 64, 0.0f},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        const float marker[3] = {-1.0f, -1.0f, -1.0f};
        // Marker floats at byte 32; a failed op must leave all of them as -1.
        std::memcpy(h.locals.data() + 32, marker, 12);
        h.pushTopFirst({float(c.type)});
        h.pushStringsTopFirst({"Cs"});
        h.run(Op::SURFACEM, {makeOperand(SEGMENT_LOCALS, 32), c.bytes});
        ASSERT_EQ(h.floatDepth(), 1) << c.name;
        EXPECT_EQ(h.top(), c.flag) << c.name;
        float got[3];
        std::memcpy(got, h.locals.data() + 32, 12);
        EXPECT_EQ(got[0], c.flag == 1.0f ? 0.1f : -1.0f) << c.name;
        EXPECT_EQ(got[2], c.flag == 1.0f ? 0.3f : -1.0f) << c.name;
    }
}

// The type code gives the element type and the byte size gives the count, e.g. two Shutter numbers
// fit a type-1 variable of 8 bytes, but four version numbers do not fit a 4-byte float.
TEST_F(MessageOps, QueriesWriteOnlyFittingVariables) {
    const struct {
        const char* name;
        Op op;
        const char* query;
        int type;
        uint32_t bytes;
        float flag;
        std::vector<float> want;  // expected floats when written
    } CASES[] = {
        {"versionIntoArray", Op::RENDERERINFOM, "version", 1, 16, 1.0f, {2, 4, 0, 8}},
        {"versionIntoFloat", Op::RENDERERINFOM, "version", 1, 4, 0.0f, {}},
        {"versionIntoPoint", Op::RENDERERINFOM, "version", 2, 12, 0.0f, {}},
        {"rendererIntoFloat", Op::RENDERERINFOM, "renderer", 1, 4, 0.0f, {}},
        {"unknownInfo", Op::RENDERERINFOM, "colour", 1, 64, 0.0f, {}},
        {"shutterIntoArray", Op::OPTIONM, "Shutter", 1, 8, 1.0f, {0, 0}},
        {"formatIntoPoint", Op::OPTIONM, "Format", 2, 12, 1.0f, {640, 480, 1}},
        {"formatIntoString", Op::OPTIONM, "Format", 4, 4, 0.0f, {}},
        {"unknownOption", Op::OPTIONM, "Tiles", 1, 64, 0.0f, {}},
        {"sidesIntoFloat", Op::ATTRIBUTEM, "Sides", 1, 4, 1.0f, {1}},
        {"sidesIntoString", Op::ATTRIBUTEM, "Sides", 4, 4, 0.0f, {}},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        // Sixteen -1 floats fill the first 64 bytes, so a zero answer such as Shutter's can be
        // told apart from no write.
        std::vector<float> marker(16, -1.0f);
        std::memcpy(h.locals.data(), marker.data(), 64);
        h.pushTopFirst({float(c.type)});
        h.pushStringsTopFirst({c.query});
        h.run(c.op, {makeOperand(SEGMENT_LOCALS, 0), c.bytes});
        ASSERT_EQ(h.floatDepth(), 1) << c.name;
        EXPECT_EQ(h.top(), c.flag) << c.name;
        float got[16];
        std::memcpy(got, h.locals.data(), 64);
        for (size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(got[k], c.want[k]) << c.name << " " << k;
        }
        // On a zero flag, the first float must still hold the marker.
        if (c.flag == 0.0f) {
            EXPECT_EQ(got[0], -1.0f) << c.name;
        }
    }
}

TEST_F(MessageOps, StringQueries) {
    OpHarness h;
    h.pushTopFirst({4.0f});
    h.pushStringsTopFirst({"versionstring"});
    // Type 4 with a 4-byte variable receives a StringId, which is read back through stringText.
    h.run(Op::RENDERERINFOM, {makeOperand(SEGMENT_LOCALS, 0), 4u});
    EXPECT_EQ(h.top(), 1.0f);
    EXPECT_STREQ(stringText(*reinterpret_cast<StringId*>(h.locals.data())), "2.4.0.8");

    OpHarness a;
    a.pushTopFirst({4.0f});
    a.pushStringsTopFirst({"identifier:name"});
    a.run(Op::ATTRIBUTEM, {makeOperand(SEGMENT_LOCALS, 8), 4u});
    EXPECT_EQ(a.top(), 1.0f);
    EXPECT_STREQ(stringText(*reinterpret_cast<StringId*>(a.locals.data() + 8)), "teapot");
}

TEST_F(MessageOps, HostileStacksNeverCrash) {
    // Collects the errors the fuzzed ops raise so they do not fail the test.
    pavo::testsupport::ErrorRecorder errors;
    surface.set(0, 0.8f);
    scene.slots[SLOT_SURFACE] = surface.bound();
    // Each op gets its own seed, 400 up to 406 across both loops.
    unsigned seed = 400;
    for (Op op : {Op::SURFACE, Op::INCIDENT, Op::LIGHTSOURCE}) {
        pavo::shading::testing::fuzzOperation(op, {}, seed++);
    }
    // Into a 12-byte variable.
    const uint32_t var = makeOperand(SEGMENT_LOCALS, 0);
    for (Op op : {Op::SURFACEM, Op::OPTIONM, Op::ATTRIBUTEM, Op::RENDERERINFOM}) {
        pavo::shading::testing::fuzzOperation(op, {var, 12u}, seed++);
    }
}
