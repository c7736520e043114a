/*
 * Tests that shader text is turned into loaded prototypes: files that are refused and the message
 * each one gives, how labels and names are scoped to a single load, and how arguments that name
 * nothing are reported yet still loaded. They also check the flags, scratch size, parameter layout
 * and memory that a load computes, and how findShader searches the service path, the SHADERS
 * variable and the .so form. The Registry tests cover missing-shader reports, instance counts, and
 * setting parameter values from token and value arrays. Most tests build a handle with loadSnippet
 * or loadText and read results back through param, paramString and proto.
 */
#include "shading/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shading/optable.h"
#include "shading/registry.h"
#include "shading/string_ids.h"
#include "shading/vm.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

using test::loadSnippet;
using test::loadText;

// Returns true if any recorded error contains text anywhere in its message, so callers can match
// part of a message instead of the whole of it.
bool hasMessage(const testsupport::ErrorRecorder& e, const std::string& text) {
    for (const auto& r : e.errors())
        if (r.message.find(text) != std::string::npos)
            return true;
    return false;
}

// For every case the load must fail, name its reason, and leave the global variable table at its
// usual 30 names, so a refused file adds none of its own names.
TEST(Loader, RefusedFiles) {
    const struct {
        const char* name;
        const char* text;
        const char* message;
    } CASES[] = {
        {"noCode", "surface s\nparam float a 1\n", "Missing code section"},
        {"emptyCode", "surface s\ncode\n", "Empty code section"},
        {"undefinedLabel", "surface s\ncode\njump 4\nreturn\n", "Undefined label 4"},
        {"labelInTheOtherArray", "surface s\ninitcode\nlabel 1\nreturn\ncode\njump 1\n",
         "Undefined label 1"},
        {"paramsTooLarge",
         "surface s\nparam matrix a[32767] 0\nparam matrix b[32767] 0\nparam matrix c[32767] "
         "0\nparam matrix d[32767] 0\nparam matrix e[32767] 0\nparam matrix f[32767] 0\n"
         "param matrix g[32767] 0\nparam matrix h[32767] 0\nparam matrix i[32767] 0\n"
         "code\nreturn\n",
         "Parameters too large"},
    };
    for (const auto& c : CASES) {
        // A new recorder is made for each case, so a message left over from an earlier case cannot
        // satisfy this one.
        testsupport::ErrorRecorder errors;
        auto h = loadText(c.text);
        EXPECT_FALSE(h->loaded()) << c.name;
        EXPECT_TRUE(hasMessage(errors, c.message)) << c.name << ": " << errors.summary();
        EXPECT_EQ(globalVariableTable().count(), 30u) << c.name;
    }
}

// Label 5 is defined only by the first load, so the second load failing on "jump 5" shows that
// labels do not carry over from one load to the next.
TEST(Loader, LabelTableIsClearedPerLoad) {
    testsupport::ErrorRecorder errors;
    auto a = loadSnippet("", "label 5 return");
    ASSERT_TRUE(a->loaded());
    auto b = loadSnippet("", "jump 5 return");
    EXPECT_FALSE(b->loaded());
    EXPECT_TRUE(hasMessage(errors, "Undefined label 5"));
}

TEST(Loader, CodeIsCompletedWithAReturn) {
    auto h = loadSnippet("param float r 0", "pushif 2 popf r");
    ASSERT_TRUE(h->loaded());
    // codeBytes / 4 - 1 is the index of the last 32-bit word. The snippet has no return of its
    // own, so this word is the one the loader appended.
    EXPECT_EQ(h->proto->code[h->proto->codeBytes / 4 - 1], uint32_t(Op::RETURN));
    h->run();
    EXPECT_EQ(h->param("r"), 2.0f);
}

TEST(Loader, BadArgumentsLoadAndAddressNothing) {
    testsupport::ErrorRecorder errors;
    // "s" is the global; "Kd" is unknown; "a" is a float where a triple is wanted.
    auto h = loadSnippet("param float s 5\nparam float a 4\nparam float r 0",
                         "pushf s popf r pushiv 1 2 3 popv Kd pushv a popv a pushm a popm a "
                         "pushif 3 apushm Kd pushif 0 popf a");
    ASSERT_TRUE(h->loaded()) << errors.summary();
    EXPECT_TRUE(hasMessage(errors, "Bad argument: Kd"));
    EXPECT_TRUE(hasMessage(errors, "Bad argument type: a"));
    // Only the three float parameters s, a and r take space, at 4 bytes each, so 12 bytes.
    EXPECT_EQ(h->proto->paramBytes, 12u);
    h->sv.s = 0.75f;
    h->run();
    // "pushf s" reads the global s, set to 0.75 just above, and not the parameter also named s.
    // That is why r becomes 0.75 while the parameter s keeps its default of 5.
    EXPECT_EQ(h->param("r"), 0.75f);
    // The final "pushif 0 popf a" is the only store that reaches a, so a is 0.
    EXPECT_EQ(h->param("a"), 0.0f);
    EXPECT_EQ(h->param("s"), 5.0f);
    // The float stack top is back at FLOAT_SLOTS, its starting point, so the instructions whose
    // arguments were refused still left the stack balanced.
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

TEST(Loader, NamesOfOneFileAreGoneForTheNext) {
    testsupport::ErrorRecorder errors;
    auto a = loadSnippet("param float Kd 1", "pushf Kd popf Kd");
    ASSERT_TRUE(a->loaded());
    // After the load the global table is back to 30 names and Kd is not among them, so a file's
    // parameter names stay private to that file.
    EXPECT_EQ(globalVariableTable().count(), 30u);
    EXPECT_EQ(globalVariableTable().find("Kd"), nullptr);
    // With Kd gone, the second file's reference to it is reported as a bad argument, but the file
    // still loads.
    auto b = loadSnippet("", "pushf Kd popf Ci");
    EXPECT_TRUE(b->loaded());
    EXPECT_TRUE(hasMessage(errors, "Bad argument: Kd"));
}

// Names are found through a hash: loading grows linearly with the number of parameters (a
// linear search made it quadratic: a hundred thousand names took half a minute), and the last
// one is addressed. Four times the names must take well under sixteen times as long.
TEST(Loader, ManyNamesLoadInLinearTime) {
    testsupport::ErrorRecorder errors;
    // Builds n float parameters v0 to v(n-1). The code writes and then reads the last one, so
    // finding it is part of the work being timed.
    auto loadSeconds = [&](int n) {
        std::string params;
        for (int i = 0; i < n; ++i) {
            params += "param float v" + std::to_string(i) + " 0\n";
        }
        const std::string last = "v" + std::to_string(n - 1);
        // The better of two rounds is kept, which damps one-off timing noise such as a first-time
        // allocation.
        double best = 1e9;
        for (int round = 0; round < 2; ++round) {
            const auto start = std::chrono::steady_clock::now();
            auto h = loadSnippet("param float r 0\n" + params,
                                 "pushif 2 popf " + last + " pushf " + last + " popf r");
            best = std::min(best, std::chrono::duration<double>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
            EXPECT_TRUE(h->loaded()) << errors.summary();
            h->run();
            EXPECT_EQ(h->param("r"), 2.0f);
        }
        return best;
    };
    const double small = loadSeconds(20000);
    const double large = loadSeconds(80000);
    // A bound of 10 for four times the names sits well below the 16 that quadratic growth would
    // give, and leaves room above the linear 4 for noise.
    EXPECT_LT(large, 10 * small) << small << " s for 20000 names, " << large << " s for 80000";
}

TEST(Loader, FlagsAndScratch) {
    const struct {
        const char* code;
        uint32_t flags;
        uint32_t scratch;
    } CASES[] = {
        {"pushv P popv Ps", NEED_PS, 0},
        {"pushf u pushf s addff popf t", NEED_UV | NEED_ST, 0},
        {"pushv Cl popv Ol", NEED_CL | NEED_OL, 0},
        {"pushf u Duf popf v", NEED_UV | NEED_DUDV | USES_DERIVATIVES, 2},
        {"pushv P calculatenormal popv N area popf t",
         USES_DERIVATIVES | USES_CALCULATENORMAL | NEED_DUDV | NEED_NORMAL | NEED_ST, 12},
        {"ctexture popc Ci", USES_DERIVATIVES | NEED_ST | NEED_DUDV | NEED_NORMAL | NEED_COLOR, 4},
        {"pushv P illuminate1 1 label 1 solar0 2 label 2", USES_ILLUMINATE | USES_SOLAR, 0},
    };
    // Flags must match exactly, so a flag set by mistake fails a case just as a missing one does.
    // For example, "Duf" must give scratch 2 together with its three flags.
    for (const auto& c : CASES) {
        auto h = loadSnippet("", c.code);
        ASSERT_TRUE(h->loaded()) << c.code;
        EXPECT_EQ(h->proto->flags, c.flags) << c.code;
        EXPECT_EQ(h->proto->scratchSize, c.scratch) << c.code;
    }
}

// The jump in initcode 0 skips "pushif 9 popf a", so a is 1 after loading. Label 3 must resolve
// inside the init code and not the main code. initcode 1 still runs and sets b to 2.
TEST(Loader, JumpInInitCodeStaysInInitCode) {
    auto h = loadText(R"(surface s
param float a 0
param float b 0
initcode 0
	pushif 1 popf a jump 3 pushif 9 popf a
label 3
initcode 1
	pushif 2 popf b
code
	pushif 7 popf a
)");
    ASSERT_TRUE(h->loaded());
    // These values are checked before run, so the init code has already executed during the load.
    // Only the main code sets a to 7.
    EXPECT_EQ(h->param("a"), 1.0f);
    EXPECT_EQ(h->param("b"), 2.0f);
    h->run();
    EXPECT_EQ(h->param("a"), 7.0f);
}

TEST(Loader, DefaultsAndMemory) {
    auto h = loadText(R"(surface s
param float x 2
param float arr[3] 5
param matrix m 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
param string name word
local float l 1
code
return
)");
    ASSERT_TRUE(h->loaded());
    // float 4, float[3] 12, matrix 64 and string 4 bytes. The local l is not counted among the
    // parameter bytes.
    EXPECT_EQ(h->proto->paramBytes, 4u + 12u + 64u + 4u);
    EXPECT_EQ(h->param("arr", 0), 5.0f);
    EXPECT_EQ(h->param("arr", 1), 0.0f);  // only the first element is in the file
    EXPECT_EQ(h->param("arr", 2), 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(h->param("m", i), float(i + 1));
    EXPECT_STREQ(h->paramString("name"), "word");
    uint32_t off;
    int type;
    EXPECT_FALSE(h->proto->paramOffset(internText("nothing"), off, type));
    // When a lookup fails, off is set to paramBytes, which is one past the last parameter byte.
    EXPECT_EQ(off, h->proto->paramBytes);
    // Locals, then 4 bytes per word of init code, parameter table, code, defaults and 21.
    EXPECT_EQ(h->proto->memory, 4u + 4u * (0 + 3 * 4 + 1 + 21 + 21));
}

// Returning null for an empty path lets the test switch the search path off by clearing it, as it
// does further down.
class PathServices : public ShadingServices {
  public:
    std::string path;
    const char* shaderSearchPath() override { return path.empty() ? nullptr : path.c_str(); }
};

TEST(Loader, SearchPathThenShadersThenTheSoForm) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("pavo_shading_" + std::to_string(getpid()));
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    std::ofstream(dir / "b" / "onlyso.so") << "surface x\ncode\nreturn\n";
    std::ofstream(dir / "a" / "inpath.shadex") << "light x\ncode\nreturn\n";
    std::ofstream(dir / "b" / "inenv.shadex") << "imager x\ncode\nreturn\n";
    PathServices services;
    // The list uses both ':' and ';' as separators, and its first entry does not exist, so the
    // search must skip it and keep going.
    services.path =
        (dir / "nowhere").string() + ":" + (dir / "a").string() + ";" + (dir / "b").string();
    test::ScopedServices scope(&services);
    testsupport::ErrorRecorder errors;

    // onlyso exists only as onlyso.so in b, so this lookup reaches the .so form.
    ShaderPrototype* so = findShader("onlyso");
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->type, SHADER_TYPE_SURFACE);
    ShaderPrototype* inPath = findShader("inpath");
    ASSERT_NE(inPath, nullptr);
    EXPECT_EQ(inPath->type, SHADER_TYPE_LIGHT);
    // A light shader gets runLightShader as its run function.
    EXPECT_EQ(inPath->run, runLightShader);

    services.path.clear();
    // With the path cleared and SHADERS not set, inenv cannot be found.
    EXPECT_EQ(findShader("inenv"), nullptr);
    setenv("SHADERS", (dir / "b").string().c_str(), 1);
    ShaderPrototype* inEnv = findShader("inenv");
    unsetenv("SHADERS");
    ASSERT_NE(inEnv, nullptr);
    EXPECT_EQ(inEnv->type, SHADER_TYPE_IMAGER);
    EXPECT_EQ(std::string(inEnv->name), "inenv");
    // A second lookup returns the same prototype pointer, so a found shader is kept rather than
    // loaded again.
    EXPECT_EQ(findShader("inenv"), inEnv);
    EXPECT_EQ(errors.count(), 0u) << errors.summary();
    fs::remove_all(dir);
}

// The counts show that a repeated name stays silent only right after itself: after missingB,
// missingA is reported again, which makes three.
TEST(Registry, MissingShaderIsReportedOncePerRun) {
    testsupport::ErrorRecorder errors;
    EXPECT_EQ(findShaderOrReport("missingA"), nullptr);
    EXPECT_EQ(findShaderOrReport("missingA"), nullptr);
    EXPECT_EQ(errors.count(), 1u);
    EXPECT_TRUE(errors.has(RIE_NOSHADER, "missingA"));
    findShaderOrReport("missingB");
    findShaderOrReport("missingA");
    EXPECT_EQ(errors.count(), 3u);
}

// A prototype with no parameters gets no block and leaves instCurrent unchanged. One with a float
// and a color adds 16 + 16 to instCurrent, and release takes it back.
TEST(Registry, InstancesCountAndFree) {
    auto h = loadSnippet("", "return");
    ASSERT_TRUE(h->loaded());
    ShaderStats before = shaderStats();
    ShaderInstance* inst = retainShaderInstance(makeShaderInstance(h->proto));
    EXPECT_EQ(inst->block, nullptr);
    EXPECT_EQ(shaderStats().instances, before.instances + 1);
    EXPECT_EQ(shaderStats().instCurrent, before.instCurrent);
    releaseShaderInstance(inst);

    auto p = loadSnippet("param float a 1\nparam color c 2", "return");
    before = shaderStats();
    ShaderInstance* withBlock = retainShaderInstance(makeShaderInstance(p->proto));
    EXPECT_EQ(shaderStats().instCurrent, before.instCurrent + 16 + 16);
    releaseShaderInstance(withBlock);
    EXPECT_EQ(shaderStats().instCurrent, before.instCurrent);
}

// Of the eight tokens, three should fail: an undeclared name, a declared type with an unknown
// name, and a color given for a float. The point, normal, string and matrix entries are accepted
// and transformed by a uniform scale of 2.
TEST(Registry, ParameterListValues) {
    auto h = loadSnippet(R"(param float Kd 1
param float arr[4] 1
param point p 0 0 0
param normal n 0 0 1
param string tex "none"
param matrix m 1)",
                         "return");
    ASSERT_TRUE(h->loaded());
    testsupport::ErrorRecorder errors;
    float two[2] = {7, 8};
    float p[3] = {1, 1, 1}, n[3] = {0, 0, 1};
    float c[3] = {1, 2, 3};
    const char* texName = "grid.tex";
    const char* strings[] = {texName};
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const char* tokens[] = {"float[2] arr", "zzz_undeclared", "float nothere", "color Kd",
                            "point p",      "normal n",       "string tex",    "matrix m"};
    const void* values[] = {two, two, two, c, p, n, strings, m};
    SpaceMatrices xf = test::scaling(2);
    setShaderParameters(h->inst, 8, tokens, values, &xf);
    EXPECT_EQ(h->param("arr", 0), 7.0f);
    EXPECT_EQ(h->param("arr", 1), 8.0f);
    EXPECT_EQ(h->param("arr", 2), 0.0f);  // the value was shorter: the rest stays
    EXPECT_EQ(h->param("Kd"), 1.0f);      // a colour is no float
    EXPECT_EQ(h->param("p", 0), 2.0f);    // carried by the transformation
    EXPECT_EQ(h->param("n", 2), 0.5f);    // normals by its inverse transpose
    EXPECT_STREQ(h->paramString("tex"), "grid.tex");
    EXPECT_EQ(h->param("m", 0), 1.0f);  // inverse times the matrix
    EXPECT_TRUE(errors.has(RIE_BADTOKEN, "Token \"zzz_undeclared\" not declared"));
    EXPECT_TRUE(hasMessage(errors, "Unrecognized parameter \"float nothere\""));
    EXPECT_TRUE(hasMessage(errors, "has another type"));
    // Exactly three errors, so none of the five accepted entries reported anything.
    EXPECT_EQ(errors.count(), 3u) << errors.summary();
}

}  // namespace
}  // namespace pavo::shading
