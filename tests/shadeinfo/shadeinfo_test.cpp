// The inspector on the standard shaders and on small compiled texts: output form, search,
// and its diagnostics.

#include "shadeinfo/shadeinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pavo::shadeinfo {
namespace {

namespace fs = std::filesystem;

// In the tests below, status is 0 on success and 1 when a shader was not found or could not be
// read.
struct InfoRun {
    int status;
    std::string out, err;
};

// Runs with SHADERS set to the given path list, in a scratch working directory.
InfoRun inspect(const std::vector<std::string>& args, const std::string& shaders) {
    // SHADERS is set only for this call, so no later test inherits it.
    setenv("SHADERS", shaders.c_str(), 1);
    std::ostringstream out, err;
    // The output goes to these streams rather than the process's own, so the tests can compare it
    // exactly.
    int status = runShadeinfo(args, out, err);
    unsetenv("SHADERS");
    return {status, out.str(), err.str()};
}

std::string standardDir() {
    return std::string(PAVO_BINARY_DIR) + "/shaders";
}

// The working directory moves into a per-process scratch folder. Shaders written there are found
// even when SHADERS is empty, since the search looks in "." as well. The destructor goes back to
// the old directory before removing the folder.
class ScratchDir {
  public:
    ScratchDir() {
        path = fs::temp_directory_path() / ("shadeinfo_test_" + std::to_string(getpid()));
        fs::create_directories(path);
        old = fs::current_path();
        fs::current_path(path);
    }
    ~ScratchDir() {
        fs::current_path(old);
        fs::remove_all(path);
    }
    // Binary mode writes the bytes as given, including the raw bytes of the scrambled case.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(path / name, std::ios::binary) << text;
    }
    fs::path path, old;
};

TEST(Shadeinfo, StandardPlastic) {
    InfoRun r = inspect({"plastic"}, standardDir());
    EXPECT_EQ(r.status, 0) << r.err;
    // Each shader prints as its kind and quoted name. Each parameter follows on its own line with
    // its quoted name and storage plus type, then a tab-indented default line. A blank line ends
    // the entry.
    EXPECT_EQ(r.out,
              "surface \"plastic\"\n"
              "    \"Ka\" \"uniform float\"\n\t\tDefault value: 1\n"
              "    \"Kd\" \"uniform float\"\n\t\tDefault value: 0.5\n"
              "    \"Ks\" \"uniform float\"\n\t\tDefault value: 0.5\n"
              "    \"roughness\" \"uniform float\"\n\t\tDefault value: 0.1\n"
              "    \"specularcolor\" \"uniform color\"\n\t\tDefault value: \"rgb\" [1 1 1]\n"
              "\n");
}

TEST(Shadeinfo, WithAndWithoutExtensionAgree) {
    InfoRun a = inspect({"spotlight"}, standardDir());
    InfoRun b = inspect({"spotlight.shadex"}, standardDir());
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out.find("light \"spotlight\"\n"), std::string::npos);
    EXPECT_NE(a.out.find("\"coneangle\" \"uniform float\"\n\t\tDefault value: 0.523599\n"),
              std::string::npos)
        << a.out;
}

// Several conversions show up here. A type with no storage becomes uniform, and an array shows [3]
// in its type but one default value. A point gets an empty space name, a single colour value is
// spread over all three channels, and a single matrix value fills the diagonal.
TEST(Shadeinfo, ValuesOfEveryType) {
    ScratchDir dir;
    dir.write("all.shadex",
              "version PAVO 2.4.0h\nsurface all\n"
              "param\tfloat\tf[3]\t1\nparam\tvarying point\tp\t1 2 3\n"
              "param\tcolor\tc\t\t0.5\nparam\tstring\ts\t\t\"name\"\n"
              "param\tmatrix\tm\t\t2\ncode\n\treturn\n");
    InfoRun r = inspect({"all"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "surface \"all\"\n"
        "    \"f\" \"uniform float[3]\"\n\t\tDefault value: 1\n"
        "    \"p\" \"varying point\"\n\t\tDefault value: \"\" [1 2 3]\n"
        "    \"c\" \"uniform color\"\n\t\tDefault value: \"rgb\" [0.5 0.5 0.5]\n"
        "    \"s\" \"uniform string\"\n\t\tDefault value: \"name\"\n"
        "    \"m\" \"uniform matrix\"\n\t\tDefault value: [ 2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 2 ]\n"
        "\n");
}

TEST(Shadeinfo, SearchOrderAndMissingShaders) {
    ScratchDir dir;
    fs::create_directories(dir.path / "one");
    fs::create_directories(dir.path / "two");
    dir.write("one/x.shadex", "surface x\nparam\tfloat\ta\t1\ncode\n\treturn\n");
    dir.write("two/x.shadex", "surface x\nparam\tfloat\ta\t2\ncode\n\treturn\n");
    // The first directory in the ";"-separated list wins, so the default shows 1.
    InfoRun r = inspect({"x"}, (dir.path / "one").string() + ";" + (dir.path / "two").string());
    EXPECT_NE(r.out.find("Default value: 1\n"), std::string::npos) << r.out;
    dir.write("x.shadex", "light x\ncode\n\treturn\n");
    // The copy in the working directory is found before the one in SHADERS.
    r = inspect({"x"}, (dir.path / "one").string());
    EXPECT_EQ(r.out, "light \"x\"\n\n");
    // A shader that is not found sets status 1, but later arguments are still inspected.
    r = inspect({"nothere", "x"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "shadeinfo: Could not find shader \"nothere\"\n");
    EXPECT_EQ(r.out, "light \"x\"\n\n");
}

TEST(Shadeinfo, UsageStopsTheArguments) {
    // "-h" prints usage to err, keeps status 0, and stops before "matte".
    InfoRun r = inspect({"plastic", "-h", "matte"}, standardDir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("matte"), std::string::npos);
    EXPECT_NE(r.err.find("Usage: shadeinfo <shadername>\n"), std::string::npos);
}

TEST(Shadeinfo, ScrambledAndBrokenFiles) {
    ScratchDir dir;
    // Scrambled under a key that is not the one in effect: reported as scrambled.
    dir.write("sc.shadex", "version PAVO 2.4.0h\nencrypted\n\x01\x02\x03garbage");
    InfoRun r = inspect({"sc"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is scrambled"), std::string::npos) << r.err;
    // A shader compiled by a newer version is refused with nothing printed, and the lookup then
    // reports it as not found.
    dir.write("newer.shadex", "version PAVO 9.0.0h\nsurface newer\ncode\n\treturn\n");
    r = inspect({"newer"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Shader \"./newer.shadex\" was compiled by a more recent PAVO\n\tYou can only "
              "render this shader with PAVO 9.0.0 or newer"
              "shadeinfo: Could not find shader \"newer\"\n");
    // A foreign tag is reported and the shader still read.
    dir.write("foreign.shadex", "version OTHER\nsurface foreign\ncode\n\treturn\n");
    // An unknown version tag is reported, but the shader is still read.
    r = inspect({"foreign"}, "");
    EXPECT_EQ(r.err, "Unrecognized compiled shader version \"OTHER\"");
    EXPECT_EQ(r.out, "surface \"foreign\"\n\n");
    // An unknown kind word makes the file count as not found.
    dir.write("oddkind.shadex", "sculpture odd\ncode\n\treturn\n");
    r = inspect({"oddkind"}, "");
    EXPECT_EQ(r.err, "shadeinfo: Could not find shader \"oddkind\"\n");
    // A file that ends in the middle of a parameter fails with status 1.
    dir.write("trunc.shadex", "surface trunc\nparam\tfloat\ta\t");
    r = inspect({"trunc"}, "");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace pavo::shadeinfo
