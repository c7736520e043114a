// End to end: shaders compiled by the real shadex, rendered by lumtrace and inspected by
// shadeinfo. Covers the names the renderer keeps for its globals and matrix defaults.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shadex/shadex_util.h"
#include "support/pictures.h"

namespace pavo::shadex {
namespace {

namespace fs = std::filesystem;

#if defined(PAVO_LUMTRACE_PATH) && defined(PAVO_SHADEINFO_PATH)

class CompileAndRender : public ::testing::Test {
  protected:
    void write(const std::string& name, const std::string& text) { scratch_.write(name, text); }

    // One pixel of a square filling the view, shaded by the named surface; the floatdump line
    // of the pixel, scaled by 1000 and unquantized ("R G B ").
    std::string renderPixel(const std::string& surfaceCall) {
        write("scene.rib",
              "Option \"searchpath\" \"shader\" [\".:&\"]\n"
              "Format 1 1 1\nQuantize \"rgba\" 1000 0 1000 0\n"
              "PixelSamples 1 1\nPixelFilter \"box\" 1 1\n"
              "Display \"out\" \"floatdump\" \"rgb\"\nProjection \"orthographic\"\n"
              "WorldBegin\n" +
                  surfaceCall +
                  "\nPolygon \"P\" [-10 -10 5  10 -10 5  10 10 5  -10 10 5]\n"
                  "WorldEnd\n");
        testing::ProgramResult r = testing::runProgram(PAVO_LUMTRACE_PATH, dir_, {"scene.rib"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
        size_t head = r.out.find("1 1 rgb\n");
        size_t end = r.out.rfind('\n', r.out.find("Done computing"));
        if (head == std::string::npos || end == std::string::npos) {
            ADD_FAILURE() << r.out;
            return "";
        }
        size_t start = r.out.rfind('\n', end - 1) + 1;
        return r.out.substr(start, end - start);
    }

    testsupport::ScratchDir scratch_;
    const fs::path dir_{scratch_.path()};
};

TEST_F(CompileAndRender, LocalsAndUnusedParametersNamedLikeGlobals) {
    // Body locals named v and dtdu (the latter a name only the renderer knows) must not be read
    // back as the globals; parameters s and t that the code never names stay plain parameters.
    write("names.sl",
          "surface names(float Kd = 0.5; matrix mm = 2; float s = 3; string t = \"x\") {\n"
          "  float v = Kd;\n"
          "  float dtdu = determinant(mm);\n"
          "  vector p = vtransform(mm, vector(1, 1, 1));\n"
          "  Ci = color(v, dtdu / 32, xcomp(p) / 8);\n"
          "  Oi = 1;\n"
          "}\n");
    testing::ProgramResult c = testing::runShadexProgram(dir_, {"names.sl"});
    ASSERT_EQ(c.status, 0) << c.err;
    const std::string text = testing::readFile(dir_ / "names.shadex");
    EXPECT_NE(text.find("param\tmatrix\tmm\t\t2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 2\n"),
              std::string::npos)
        << text;
    // A matrix default of 2 is twice the identity: determinant 16, (1,1,1) becomes (2,2,2).
    EXPECT_EQ(renderPixel("Surface \"names\""), "500 500 250 ");
    EXPECT_EQ(renderPixel("Surface \"names\" \"Kd\" 0.25 \"s\" 7"), "250 500 250 ");

    testing::ProgramResult info = testing::runProgram(PAVO_SHADEINFO_PATH, dir_, {"names"});
    EXPECT_EQ(
        info.out,
        "surface \"names\"\n"
        "    \"Kd\" \"uniform float\"\n\t\tDefault value: 0.5\n"
        "    \"mm\" \"uniform matrix\"\n\t\tDefault value: [ 2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 2 ]\n"
        "    \"s\" \"uniform float\"\n\t\tDefault value: 3\n"
        "    \"t\" \"uniform string\"\n\t\tDefault value: \"x\"\n"
        "\n")
        << info.err;
}

// bump() in its three-triple forms, with and without a channel, floats and options: the shader
// runs on past the call, which gives 0 (the zero normal where a normal is assigned) and leaves
// the values of the enclosing expression as they were.
TEST_F(CompileAndRender, BumpCallsRunOn) {
    const char* CALLS[] = {
        "bump(map, N, dPdu, dPdv)",
        "bump(map[2], N, dPdu, dPdv)",
        "bump(map, N, dPdu, dPdv, \"blur\", 0.1)",
        "bump(map[1], N, dPdu, dPdv, \"width\", 2, \"filter\", \"gaussian\")",
        "bump(map, N, dPdu, dPdv, s, t)",
        "bump(map[1], N, dPdu, dPdv, s, t)",
        "bump(map, N, dPdu, dPdv, s, t, \"swidth\", 2, \"fill\", 1)",
        "bump(map[2], N, dPdu, dPdv, s, t, \"blur\", 0.1)",
    };
    for (const char* call : CALLS) {
        SCOPED_TRACE(call);
        write("bumps.sl", std::string("surface bumps(string map = \"b.tx\") {\n"
                                      "  Ci = 0.25;\n"
                                      "  normal n = ") +
                              call +
                              ";\n"
                              "  float f = " +
                              call +
                              " + 0.5;\n"
                              "  Ci = color(1 + xcomp(n) + ycomp(n) + zcomp(n), f, 0.75);\n"
                              "  Oi = 1;\n"
                              "}\n");
        testing::ProgramResult c = testing::runShadexProgram(dir_, {"bumps.sl"});
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(renderPixel("Surface \"bumps\""), "1000 500 750 ");
    }
}

TEST_F(CompileAndRender, UsedParameterNamedLikeGlobalIsRefused) {
    write("hidden.sl",
          "surface hidden(float Kd = 1;\n"
          "               float v = 1) {\n"
          "  Oi = 1;\n"
          "  Ci = Kd * v;\n"
          "}\n");
    testing::ProgramResult c = testing::runShadexProgram(dir_, {"hidden.sl"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err,
              "shadex Error: \"hidden.sl\", line 4: Shader parameter is hidden by the global "
              "variable of the same name: v\n");
    EXPECT_FALSE(fs::exists(dir_ / "hidden.shadex"));
}

#endif

}  // namespace
}  // namespace pavo::shadex
