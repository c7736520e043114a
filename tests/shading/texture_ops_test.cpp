// The texture operations of the machine: how they read their arguments off the stacks, the
// footprint they hand to the lookup, and the constant results of shadow, bump and
// textureinfo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deriv_harness.h"
#include "frontend/errors.h"
#include "shading/maketexture.h"
#include "shading/texture.h"
#include "support/error_recorder.h"
#include "support/pictures.h"

namespace pavo::shading {
namespace {

using testing::OpHarness;
using testsupport::ErrorRecorder;

class TextureOps : public ::testing::Test {
  protected:
    void SetUp() override {
        resetTexturesForTests();
        // One channel of 0.2 (51) and a checker of one-texel squares for the footprints.
        grey = makeTexture(
            "grey", [](int, int, int) { return 0.2f; }, 1);
        checker = makeTexture(
            "checker", [](int x, int y, int) { return float((x + y) % 2); }, 1);
    }
    void TearDown() override { resetTexturesForTests(); }

    std::string makeTexture(const std::string& name, const testsupport::TexelFunction& f,
                            int channels) {
        const std::string picture = dir.file(name + ".tif"), tex = dir.file(name + ".tex");
        EXPECT_TRUE(testsupport::writePicture(picture, 64, 64, channels, 8, f));
        makeTextureFile(picture.c_str(), tex.c_str(), "periodic", "periodic");
        return tex;
    }

    // Pushes a texture call as the compiler does: options (name on the string stack, value on
    // the float stack), coordinates (first on top), channel, name, coordinate count, and the
    // count of list arguments on top. Negative counts are computed from the lists.
    void pushCall(OpHarness& h, const std::string& tex, std::initializer_list<float> coords,
                  float channel, std::initializer_list<const char*> optionNames = {},
                  std::initializer_list<float> optionValues = {}, float coordCount = -1,
                  float argCount = -1) {
        h.pushTopFirst(optionValues);
        h.pushStringsTopFirst(optionNames);
        h.pushTopFirst(coords);
        h.pushTopFirst({channel});
        h.pushStringsTopFirst({tex.c_str()});
        if (coordCount < 0) {
            coordCount = float(coords.size());
        }
        if (argCount < 0) {
            argCount = coordCount + float(optionNames.size() + optionValues.size());
        }
        h.pushTopFirst({argCount, coordCount});
    }

    Texture* texture(const std::string& name) { return findTexture(name.c_str()); }

    testsupport::ScratchDir dir;
    std::string grey, checker;
};

TEST_F(TextureOps, FloatTextureOfOnePair) {
    OpHarness h;
    pushCall(h, grey, {0.3f, 0.6f}, 0);
    h.run(Op::FTEXTURE, {0u});
    ASSERT_EQ(h.floatDepth(), 1);
    ASSERT_EQ(h.stringDepth(), 0);
    EXPECT_NEAR(h.top(), 51 / 255.0f, 1e-6);
}

TEST_F(TextureOps, ColourTextureFillsChannelsTheFileLacks) {
    OpHarness h;
    pushCall(h, grey, {0.3f, 0.6f}, 0, {"fill"}, {0.5f});
    h.run(Op::CTEXTURE, {0u});
    ASSERT_EQ(h.floatDepth(), 3);
    EXPECT_NEAR(h.top(0), 51 / 255.0f, 1e-6);  // first component on top
    EXPECT_EQ(h.top(1), 0.5f);
    EXPECT_EQ(h.top(2), 0.5f);
}

TEST_F(TextureOps, NegativeChannelReadsChannelZero) {
    OpHarness h;
    pushCall(h, grey, {0.3f, 0.6f}, -4, {"fill"}, {0.5f});
    h.run(Op::FTEXTURE, {0u});
    EXPECT_NEAR(h.top(), 51 / 255.0f, 1e-6);
}

TEST_F(TextureOps, MissingTextureGivesTheFill) {
    ErrorRecorder errors;
    OpHarness h;
    pushCall(h, dir.file("none.tex"), {0.3f, 0.6f}, 0, {"fill"}, {0.75f});
    h.run(Op::CTEXTURE, {0u});
    ASSERT_EQ(h.floatDepth(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(h.top(k), 0.75f);
    }
    EXPECT_TRUE(errors.has(RIE_NOFILE));
}

TEST_F(TextureOps, EightCoordinatesGrowByHalfTheBlur) {
    const struct {
        const char* name;
        std::initializer_list<const char*> names;
        std::initializer_list<float> values;
        float swidth, twidth;
    } CASES[] = {
        {"plain", {}, {}, 0.2f, 0.1f},
        {"blur", {"blur"}, {0.1f}, 0.3f, 0.2f},
        {"sblur and tblur", {"sblur", "tblur"}, {0.1f, 0.4f}, 0.3f, 0.5f},
        {"width has no effect", {"width"}, {3.0f}, 0.2f, 0.1f},
    };
    for (const auto& c : CASES) {
        OpHarness h;
        // Corners (s, t): (0.2, 0.3), (0.4, 0.3), (0.2, 0.4), (0.4, 0.4).
        pushCall(h, checker, {0.2f, 0.3f, 0.4f, 0.3f, 0.2f, 0.4f, 0.4f, 0.4f}, 0, c.names,
                 c.values);
        h.run(Op::FTEXTURE, {0u});
        EXPECT_EQ(h.floatDepth(), 1) << c.name;
        Texture* t = texture(checker);
        ASSERT_NE(t, nullptr);
        EXPECT_FLOAT_EQ(t->lastSWidth, c.swidth) << c.name;
        EXPECT_FLOAT_EQ(t->lastTWidth, c.twidth) << c.name;
    }
}

TEST_F(TextureOps, WithoutCoordinatesTheFootprintComesFromTheRecord) {
    for (float swidth : {1.0f, 2.0f}) {
        OpHarness h;
        h.sv.s = 0.25f;
        h.sv.t = 0.5f;
        h.sv.dsdu = 0.5f;
        h.sv.dtdv = 0.25f;
        h.sv.uFootprint = 0.1f;
        h.sv.vFootprint = 0.2f;
        if (swidth == 1.0f) {
            pushCall(h, checker, {}, 0);
        } else {
            pushCall(h, checker, {}, 0, {"swidth"}, {swidth});
        }
        h.run(Op::FTEXTURE, {0u});
        Texture* t = texture(checker);
        ASSERT_NE(t, nullptr);
        // The square spans the half-width on each side: dsdu x uFootprint x swidth.
        EXPECT_NEAR(t->lastSWidth, 0.05f * swidth, 1e-6);
        EXPECT_NEAR(t->lastTWidth, 0.05f, 1e-6);
    }
}

TEST_F(TextureOps, OnePairTakesItsFootprintFromTheOffsetPasses) {
    OpHarness h;
    const struct {
        int pass;
        float s, t;
    } PASSES[] = {{1, 0.32f, 0.5f}, {2, 0.3f, 0.54f}, {0, 0.3f, 0.5f}};
    for (const auto& p : PASSES) {
        evalStack.floatTop = EvalStack::FLOAT_SLOTS;
        h.sv.pass = p.pass;
        pushCall(h, checker, {p.s, p.t}, 0, {"width"}, {2.0f});
        h.run(Op::FTEXTURE, {0u}, 4);
        EXPECT_EQ(h.floatDepth(), 1);
    }
    // The offset passes wrote their coordinates after the prototype's scratch words.
    EXPECT_FLOAT_EQ(h.scratch[4], 0.32f);
    EXPECT_FLOAT_EQ(h.scratch[5], 0.5f);
    EXPECT_FLOAT_EQ(h.scratch[6], 0.3f);
    EXPECT_FLOAT_EQ(h.scratch[7], 0.54f);
    EXPECT_EQ(h.ctx.scratchIndex, 8);
    Texture* t = texture(checker);
    ASSERT_NE(t, nullptr);
    // hs = (|0.32 - 0.3| + |0.3 - 0.3|) x width / 2; the square is twice that.
    EXPECT_NEAR(t->lastSWidth, 0.04f, 1e-6);
    EXPECT_NEAR(t->lastTWidth, 0.08f, 1e-6);
}

TEST_F(TextureOps, UnknownOptionIsReportedAndItsValueStays) {
    ErrorRecorder errors;
    OpHarness h;
    h.pushTopFirst({42.0f});  // a value below the call's own arguments
    pushCall(h, grey, {0.3f, 0.6f}, 0, {"junk"}, {});
    h.run(Op::FTEXTURE, {0u});
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.errors()[0].code, RIE_BADTOKEN);
    EXPECT_EQ(errors.errors()[0].message, "Unknown texture argument: \"junk\"");
    ASSERT_EQ(h.floatDepth(), 2);
    EXPECT_EQ(h.top(1), 42.0f);
}

TEST_F(TextureOps, IgnoredOptionsAreConsumed) {
    ErrorRecorder errors;
    {
        OpHarness h;
        // The filter's value is a string; the others are floats.
        pushCall(h, grey, {0.3f, 0.6f}, 0,
                 {"fidelity", "samples", "bias", "lerp", "gapbias", "filter", "gaussian"},
                 {1, 2, 3, 4, 5});
        h.run(Op::FTEXTURE, {0u});
        EXPECT_EQ(h.floatDepth(), 1);
        EXPECT_EQ(h.stringDepth(), 0);
        EXPECT_NEAR(h.top(), 51 / 255.0f, 1e-6);
    }
    {
        OpHarness h;
        // "source" takes twelve floats.
        pushCall(h, grey, {0.3f, 0.6f}, 0, {"source"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2,
                 4);
        h.run(Op::FTEXTURE, {0u});
        EXPECT_EQ(h.floatDepth(), 1);
        EXPECT_EQ(h.stringDepth(), 0);
    }
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
}

TEST_F(TextureOps, EnvironmentOfAMissingTexture) {
    ErrorRecorder errors;
    for (Op op : {Op::FENVIRONMENT, Op::CENVIRONMENT}) {
        OpHarness h;
        // One direction: the coordinate count is the number of triples.
        pushCall(h, dir.file("none.env"), {1, 0, 0}, 0, {"fill", "blur"}, {0.25f, 1.0f}, 1, 5);
        h.run(op);
        const int n = op == Op::FENVIRONMENT ? 1 : 3;
        ASSERT_EQ(h.floatDepth(), n);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(h.top(k), 0.25f);
        }
        EXPECT_EQ(h.stringDepth(), 0);
    }
}

TEST_F(TextureOps, ShadowBumpAndTextureinfoGiveConstants) {
    {
        OpHarness h;
        // shadow(name, P): the point and the channel slot are consumed.
        h.pushTopFirst({1, 2, 3, 0});
        h.pushStringsTopFirst({"map.shd"});
        h.pushTopFirst({1, 1});
        h.run(Op::SHADOW);
        EXPECT_EQ(h.floatDepth(), 1);
        EXPECT_EQ(h.top(), 0.0f);
        EXPECT_EQ(h.stringDepth(), 0);
    }
    {
        OpHarness h;
        float* variable = reinterpret_cast<float*>(h.locals.data());
        *variable = 9.0f;
        h.pushStringsTopFirst({"map.tex", "resolution"});
        h.pushTopFirst({1});
        h.run(Op::TEXTUREINFOM, {makeOperand(SEGMENT_LOCALS, 0), 4u});
        EXPECT_EQ(h.floatDepth(), 1);
        EXPECT_EQ(h.top(), 0.0f);
        EXPECT_EQ(h.stringDepth(), 0);
        EXPECT_EQ(*variable, 9.0f);
    }
}

// bump(name[channel], N, dPdu, dPdv, floats, options) as the compiler pushes it: the triples
// and floats under one count, every argument under the other. The call takes exactly what was
// pushed, whatever lies below stays, and it gives the one float the compiler types it as.
TEST_F(TextureOps, BumpTakesWhatTheCompilerPushed) {
    struct Option {
        const char* name;
        float value;
        const char* text = nullptr;  // a string value instead
    };
    const struct {
        const char* name;
        int floats;
        float channel;
        std::vector<Option> options;
    } CASES[] = {
        {"triples only", 0, 0, {}},
        {"channel", 0, 2, {}},
        {"options", 0, 0, {{"blur", 0.1f}, {"filter", 0, "gaussian"}}},
        {"channel and options", 0, 1, {{"width", 2}, {"fill", 0.5f}}},
        {"s t", 2, 0, {}},
        {"s t, channel", 2, 2, {}},
        {"s t, options", 2, 0, {{"filter", 0, "box"}, {"swidth", 3}}},
        {"s t, channel and options", 2, 1, {{"sblur", 0.1f}, {"tblur", 0.2f}, {"samples", 4}}},
        {"four corners, option", 8, 0, {{"blur", 0.05f}}},
    };
    for (const auto& k : CASES) {
        SCOPED_TRACE(k.name);
        ErrorRecorder errors;
        OpHarness h;
        h.pushTopFirst({42.0f});  // a value of the enclosing expression
        h.pushStringsTopFirst({"kept"});
        // The compiler pushes the list last first: options, floats, the triples with N on top.
        for (size_t o = k.options.size(); o-- > 0;) {
            if (k.options[o].text) {
                h.pushStringsTopFirst({k.options[o].text});
            } else {
                h.pushTopFirst({k.options[o].value});
            }
            h.pushStringsTopFirst({k.options[o].name});
        }
        for (int f = k.floats; f-- > 0;) {
            h.pushTopFirst({0.25f * float(f + 1)});
        }
        h.pushTopFirst({1, 2, 3, 4, 5, 6, 7, 8, 9});
        h.pushTopFirst({k.channel});
        h.pushStringsTopFirst({"map.bmp"});
        const float coordCount = float(3 + k.floats);
        const float argCount = coordCount + float(2 * k.options.size());
        h.pushTopFirst({argCount, coordCount});
        h.run(Op::BUMP);
        EXPECT_EQ(errors.count(), 0u) << errors.summary();
        EXPECT_EQ(h.ctx.done, 0);
        ASSERT_EQ(h.floatDepth(), 2);
        EXPECT_EQ(h.top(0), 0.0f);
        EXPECT_EQ(h.top(1), 42.0f);
        ASSERT_EQ(h.stringDepth(), 1);
        EXPECT_STREQ(h.topString(), "kept");
    }
}

// Counts that are not three triples with 0, 2 or 8 floats are read as floats after three
// triples: a call that pushed fewer runs short of the stack, is reported and ends the run.
TEST_F(TextureOps, BumpOfOtherShapesRunsShort) {
    const struct {
        const char* name;
        int pushedFloats;  // triples and floats as the compiler pushes them, channel aside
        int coordCount;
    } CASES[] = {
        {"s t only", 2, 2},
        {"one triple", 3, 1},
        {"four triples", 12, 4},
        {"one triple, s t", 5, 3},
    };
    for (const auto& k : CASES) {
        SCOPED_TRACE(k.name);
        ErrorRecorder errors;
        OpHarness h;
        for (int f = 0; f <= k.pushedFloats; ++f) {
            h.pushTopFirst({1.0f});
        }
        h.pushStringsTopFirst({"map.bmp"});
        h.pushTopFirst({float(k.coordCount), float(k.coordCount)});
        h.run(Op::BUMP);
        EXPECT_EQ(h.ctx.done, 1);
        EXPECT_TRUE(errors.has(RIE_LIMIT, "SL interpreter stack underflow")) << errors.summary();
        EXPECT_EQ(errors.count(), 1u) << errors.summary();
        EXPECT_EQ(h.stringDepth(), 0);
    }
}

TEST_F(TextureOps, HostileStacksNeverEscape) {
    ErrorRecorder errors;
    const struct {
        Op op;
        std::initializer_list<uint32_t> operands;
    } OPS[] = {{Op::FTEXTURE, {0u}},
               {Op::CTEXTURE, {0u}},
               {Op::FENVIRONMENT, {}},
               {Op::CENVIRONMENT, {}},
               {Op::SHADOW, {}},
               {Op::BUMP, {}},
               {Op::TEXTUREINFOM, {makeOperand(SEGMENT_LOCALS, 0), 4u}}};
    unsigned seed = 1;
    for (const auto& o : OPS) {
        for (int pass = 0; pass < 3; ++pass) {
            testing::fuzzOperation(o.op, o.operands, seed++, pass);
        }
    }
}

}  // namespace
}  // namespace pavo::shading
