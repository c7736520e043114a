// The compiled-shader writer: whole-file forms, scrambled output, source comments, file naming,
// and that the renderer's reader takes what it writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "codegen_util.h"
#include "shading/loader.h"
#include "shading/shader_file.h"
#include "shading/shader_key.h"
#include "shadex/shadex_util.h"
#include "support/error_recorder.h"

namespace pavo::shadex {
namespace {

namespace fs = std::filesystem;

// The whole file is compared as text, so any change to an opcode name, tab or trailing space in
// the writer breaks this test.
TEST(Writer, ConstantShaderFile) {
    testing::CompiledText r =
        testing::compileToText("surface constant() { Oi = Os; Ci = Os * Cs; }\n");
    EXPECT_EQ(r.text,
              "version PAVO 2.4.0h\nsurface constant\ncode\n\treturn_area\n\tcpCC\tOs Oi \n"
              "\tmulCC\tOs Cs \n\tpopc\tCi \n\treturn\n");
}

// Constant defaults are folded (0.5 * 2 becomes 1, color(1, 0.5, 0) becomes "1 0.5 0"). Array
// elements and q = u are written with zero defaults and are set by the initcode sections. The
// string literal "x" also gets its own local $_str_0.
TEST(Writer, ParametersLocalsAndInitCode) {
    testing::CompiledText r = testing::compileToText(
        "surface p(float a = 0.5 * 2; color c = color(1, 0.5, 0); string s = \"x\";\n"
        "          float arr[2] = {1 + 1, 2}; point q = u) {\n"
        "  float k; N = calculatenormal(P); k = 1; Ci = k;\n}\n");
    EXPECT_EQ(r.text,
              "version PAVO 2.4.0h\nsurface p\n"
              "param\tfloat\ta\t\t1\n"
              "param\tcolor\tc\t\t1 0.5 0\n"
              "param\tstring\ts\t\t\"x\"\n"
              "param\tfloat\tarr[2]\t\t0\n"
              "param\tpoint\tq\t\t0 0 0\n"
              "local\tstring\t$_str_0 \t\"x\"\n"
              "local\tfloat\tk\t0\n"
              "initcode 3\n\tpushif\t2 \n\tpushif\t0\n\tapopf\tarr \n\tpushif\t2 \n\tpushif\t1\n"
              "\tapopf\tarr \n"
              "initcode 4\n\tpushf\tu \n\tvset\tq \n\treturn\n"
              "code\n\tpushv\tP \n\tcalculatenormal\n\tpopv\tN \n\treturn_area\n\tpushif\t1 \n"
              "\tpopf\tk \n\tpushf\tk \n\tcset\tCi \n\treturn\n")
        << r.errors;
}

// A scalar matrix default puts the value on the diagonal and zeros elsewhere, 16 numbers in row
// order. matrix(2) is a constructor call, so c is written as zeros and set in initcode through
// ftom.
TEST(Writer, MatrixDefaultsAreSixteenNumbers) {
    testing::CompiledText r = testing::compileToText(
        "surface mx(matrix a = 1; matrix b = -0.5; matrix z = 0; matrix c = matrix(2);\n"
        "           float k = 3) {\n  Ci = determinant(a) * k;\n}\n");
    EXPECT_EQ(r.text,
              "version PAVO 2.4.0h\nsurface mx\n"
              "param\tmatrix\ta\t\t1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
              "param\tmatrix\tb\t\t-0.5 0 0 0 0 -0.5 0 0 0 0 -0.5 0 0 0 0 -0.5\n"
              "param\tmatrix\tz\t\t0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "param\tmatrix\tc\t\t0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "param\tfloat\tk\t\t3\n"
              "initcode 3\n\tpushif\t2 \n\tftom\n\tpopm\tc \ninitcode 4\n\treturn\n"
              "code\n\treturn_area\n\tpushf\tk \n\tpushm\ta \n\tdeterminant\n\tmulff\n"
              "\tcset\tCi \n\treturn\n")
        << r.errors;
    // The renderer reads every element back in row order.
    testsupport::ErrorRecorder recorder;
    shading::ShaderPrototype* p = shading::loadShaderFromText("writer_matrix", r.text, "mx.shadex");
    ASSERT_NE(p, nullptr) << recorder.summary();
    EXPECT_EQ(recorder.count(), 0u) << recorder.summary();
    // The defaults lie back to back: a at 0–15, b at 16–31, z at 32–47, c at 48–63 and k at 64,
    // which makes 65 floats.
    float words[16 * 4 + 1];
    std::memcpy(words, p->defaults, sizeof words);
    for (int i = 0; i < 16; ++i) {
        // i % 5 == 0 holds for 0, 5, 10 and 15, the diagonal of a row-major 4×4; the bool converts
        // to 1 or 0.
        float diagonal = i % 5 == 0;
        EXPECT_EQ(words[i], diagonal) << i;
        EXPECT_EQ(words[16 + i], -0.5f * diagonal) << i;
        EXPECT_EQ(words[32 + i], 0.0f) << i;
    }
    EXPECT_EQ(words[64], 3.0f);
}

TEST(Writer, WrittenShadersLoad) {
    testing::CompiledText r = testing::compileToText(
        "float sq(float x) { return x * x; }\n"
        "surface w(float a = 1; string tex = \"\") {\n"
        "  float i; color acc = 0;\n"
        "  for (i = 0; i < 3; i += 1) { if (i == 1) continue; acc += sq(i) * Cs; }\n"
        "  illuminance(P, N, 1.57) { acc += Cl * (normalize(L) . N); }\n"
        "  if (tex != \"\") acc *= color texture(tex, s, t);\n"
        "  Ci = acc * a;\n}\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    testsupport::ErrorRecorder recorder;
    // The test passes only if the text loads and nothing is recorded, which covers the loop,
    // continue, function call, illuminance and texture code.
    EXPECT_NE(shading::loadShaderFromText("writer_loads", r.text, "w.shadex"), nullptr);
    EXPECT_EQ(recorder.count(), 0u) << recorder.summary() << r.text;
}

// A declaration's initializer has the declared type, as an assignment's right side has:
// `color c = (1, 0, 0)` is a colour, in the body and as a parameter default.
TEST(Writer, DeclarationsGiveTheirTypeToTheInitializer) {
    // The triples must come out as colour or point from the declared type, including the elements
    // of the colour array.
    testing::CompiledText r = testing::compileToText(
        "surface d(color Kc = (1, 0.5, 0); point Pd = (0, 1, 2); color arr[2] = {(1, 0, 0), 1}) {\n"
        "  color c = (0.25, 0.5, 1);\n  Ci = c * Kc + arr[1];\n}\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.text.find("param\tcolor\tKc\t\t1 0.5 0\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("param\tpoint\tPd\t\t0 1 2\n"), std::string::npos) << r.text;
    // The body's colour initializer is pushed as one immediate triple and stored with popc.
    EXPECT_NE(r.text.find("\tpushiv\t0.25 0.5 1 \n\tpopc\tc \n"), std::string::npos) << r.text;
    testsupport::ErrorRecorder recorder;
    EXPECT_NE(shading::loadShaderFromText("writer_decl_types", r.text, "d.shadex"), nullptr);
    EXPECT_EQ(recorder.count(), 0u) << recorder.summary();
}

// String constants of any length round-trip through the reader.
TEST(Writer, LongStringConstantsLoad) {
    // A 300-character default is compared against a 301-character literal, so both a parameter and
    // a body constant of that length must load.
    const std::string longText(300, 'q');
    testing::CompiledText r = testing::compileToText(
        "surface longs(string name = \"" + longText + "\") {\n"
        "  if (name == \"" + longText + "x\") Ci = 1;\n}\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    testsupport::ErrorRecorder recorder;
    shading::ShaderPrototype* p = shading::loadShaderFromText("writer_long", r.text, "l.shadex");
    EXPECT_NE(p, nullptr) << recorder.summary();
    EXPECT_EQ(recorder.count(), 0u) << recorder.summary();
}

TEST(Writer, SourceComments) {
    testing::CompiledText r = testing::compileToText(
        "# 1 \"/nonexistent/x.sl\"\nsurface d() {\n  Ci = Cs;\n  Oi = Os; Ci = Ci * 2;\n}\n", true);
    ASSERT_EQ(r.status, 0) << r.errors;
    // One comment per source line; an unreadable source leaves the text line out.
    EXPECT_NE(r.text.find("# \"/nonexistent/x.sl\", line 2\n\tcpCC\tCs Ci \n"), std::string::npos)
        << r.text;
    size_t line3 = r.text.find("# \"/nonexistent/x.sl\", line 3\n\tcpCC\tOs Oi \n\tpushif");
    ASSERT_NE(line3, std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("line 3", line3 + 30), std::string::npos) << r.text;
}

// Each test gets a fresh directory named by process id, and TearDown removes it.
class WriterRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("shadex_writer_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }
    fs::path dir_;
};

TEST_F(WriterRun, NamesScramblingAndFailures) {
    write("src.sl", "surface wood() { Ci = Cs; }\n");
    auto r = testing::runShadexProgram(dir_, {"src.sl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "wood.shadex"));
    r = testing::runShadexProgram(dir_, {"-o", "plain", "src.sl"});
    EXPECT_TRUE(fs::exists(dir_ / "plain"));

    // With -encrypt, the version line stays plain and "encrypted\n" follows it; that is where the
    // 10 in these offsets comes from.
    r = testing::runShadexProgram(dir_, {"-encrypt", "-o", "sc.shadex", "src.sl"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string plain = testing::readFile(dir_ / "plain");
    std::string scrambled = testing::readFile(dir_ / "sc.shadex");
    const std::string head = "version PAVO 2.4.0h\n";
    ASSERT_EQ(scrambled.substr(0, head.size() + 10), head + "encrypted\n");
    // The scrambled body is the same length as the plain body but has different bytes, and the
    // loader must still accept it.
    EXPECT_EQ(scrambled.size(), plain.size() + 10);
    EXPECT_NE(scrambled.substr(head.size() + 10), plain.substr(head.size()));
    testsupport::ErrorRecorder recorder;
    EXPECT_NE(shading::loadShaderFromText("writer_scrambled", scrambled, "sc.shadex"), nullptr);
    EXPECT_EQ(recorder.count(), 0u) << recorder.summary();

    // A failing compile leaves no file, not even a temporary one.
    write("bad.sl", "surface bad() { float x = 1 / 0; }\n");
    r = testing::runShadexProgram(dir_, {"bad.sl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "bad.shadex"));
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) {
        ++files;
    }
    // Exactly five entries means the failed compile left neither bad.shadex nor any other file.
    EXPECT_EQ(files, 5);  // src.sl, bad.sl, wood.shadex, plain, sc.shadex
}

}  // namespace
}  // namespace pavo::shadex
