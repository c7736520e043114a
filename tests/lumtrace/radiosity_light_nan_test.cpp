// End to end: a light shader whose light is 0/0 on a strip of the scene must not spoil the
// radiosity solve. The mesh lumtrace writes with -radout must match, away from the strip, the
// mesh of a twin light that gives 0 there instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using pavo::testsupport::ProgramResult;
using pavo::testsupport::readFile;
using pavo::testsupport::runProgram;

#if defined(PAVO_LUMTRACE_PATH) && defined(PAVO_SHADEX_PATH)

// Lights the cube from its centre; past x = edge the light is `strip` (0/0 or 0).
std::string lightShader(const std::string& name, const std::string& strip) {
    return "light " + name +
           "(float intensity = 1; point from = point \"shader\" (0, 0, 0); float edge = 0.9;"
           " float zero = 0)\n"
           "{\n"
           "    illuminate(from) {\n"
           "        point Pw = transform(\"world\", Ps);\n"
           "        float bad = xcomp(Pw) > edge ? " +
           strip +
           " : 1;\n"
           "        Cl = intensity * bad / (L . L);\n"
           "    }\n"
           "}\n";
}

// The inside of the cube from -1 to 1, each wall wound so that its front (the side the mesh
// dump writes) faces the lights.
std::string cubeScene(const std::string& light) {
    return "Option \"radiosity\" \"steps\" [50]\n"
           "Format 16 16 1\n"
           "Display \"" +
           light + ".tif\" \"file\" \"rgb\"\n" +
           "WorldBegin\n"
           "LightSource \"" +
           light + "\" 1 \"from\" [0 0 0]\n" +
           "LightSource \"pointlight\" 2 \"from\" [0 .5 0]\n"
           "Attribute \"radiosity\" \"patchsize\" [.5] \"elemsize\" [.25] \"minsize\" [.1]\n"
           "Surface \"matte\"\n"
           "Color [.8 .8 .8]\n"
           "Sides 2\n"
           "Polygon \"P\" [-1 -1 1  1 -1 1  1 -1 -1  -1 -1 -1]\n"
           "Polygon \"P\" [1 1 -1  1 1 1  -1 1 1  -1 1 -1]\n"
           "Polygon \"P\" [-1 1 -1  -1 1 1  -1 -1 1  -1 -1 -1]\n"
           "Polygon \"P\" [1 -1 1  1 1 1  1 1 -1  1 -1 -1]\n"
           "Polygon \"P\" [1 -1 -1  1 1 -1  -1 1 -1  -1 -1 -1]\n"
           "Polygon \"P\" [-1 1 1  1 1 1  1 -1 1  -1 -1 1]\n"
           "WorldEnd\n";
}

// One element of the dumped mesh: its corners (x y z each) and their colours (r g b each).
struct Element {
    std::vector<double> P, Cs;
};

// Reads the numbers between the brackets that follow `key` in `line`; false when absent.
bool bracketed(const std::string& line, const std::string& key, std::vector<double>& values) {
    const size_t at = line.find(key);
    const size_t open = at == std::string::npos ? at : line.find('[', at);
    const size_t close = open == std::string::npos ? open : line.find(']', open);
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream in(line.substr(open + 1, close - open - 1));
    std::string token;
    while (in >> token) {
        values.push_back(std::strtod(token.c_str(), nullptr));
    }
    return true;
}

// Elements are lines `Polygon "P" [ x y z ... ] "Cs" [ r g b ... ]`; the rest is attributes.
std::vector<Element> parseMesh(const std::string& text) {
    std::vector<Element> elements;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Polygon", 0) != 0) {
            continue;
        }
        Element e;
        EXPECT_TRUE(bracketed(line, "\"P\"", e.P) && bracketed(line, "\"Cs\"", e.Cs)) << line;
        EXPECT_TRUE(!e.P.empty() && e.P.size() % 3 == 0 && e.Cs.size() == e.P.size()) << line;
        elements.push_back(std::move(e));
    }
    return elements;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string nanReport(const std::string& light) {
    return "light shader \"" + light +
           "\" gives light that is not a number at a radiosity vertex: the solve takes it as "
           "none there";
}

class RadiosityLightNaN : public ::testing::Test {
  protected:
    struct Solve {
        ProgramResult run;
        std::string radOut;
    };

    void compile(const std::string& name, const std::string& strip) {
        scratch_.write(name + ".sl", lightShader(name, strip));
        const ProgramResult r = runProgram(PAVO_SHADEX_PATH, dir_, {name + ".sl"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_TRUE(fs::exists(dir_ / (name + ".shadex"))) << r.out << r.err;
    }

    // rad.out lands in the current folder, so each light solves in a folder of its own.
    Solve solve(const std::string& light) {
        const fs::path folder = dir_ / light;
        fs::create_directory(folder);
        fs::copy_file(dir_ / (light + ".shadex"), folder / (light + ".shadex"));
        scratch_.write(light + "/" + light + ".rib", cubeScene(light));
        Solve s{runProgram(PAVO_LUMTRACE_PATH, folder, {"-radout", light + ".rib"}), ""};
        s.radOut = readFile(folder / "rad.out");
        return s;
    }

    pavo::testsupport::ScratchDir scratch_;
    const fs::path dir_{scratch_.path()};
};

TEST_F(RadiosityLightNaN, LeavesTheRestOfTheSolveAsItsZeroTwin) {
    ASSERT_FALSE(scratch_.path().empty());
    compile("partnan", "zero / zero");
    compile("partzero", "zero");
    if (HasFatalFailure()) {
        return;
    }
    const Solve nan = solve("partnan");
    const Solve zero = solve("partzero");

    EXPECT_EQ(nan.run.status, 0) << nan.run.err;
    EXPECT_EQ(zero.run.status, 0) << zero.run.err;
    EXPECT_EQ(occurrences(nan.run.err, nanReport("partnan")), 1u) << nan.run.err;
    EXPECT_EQ(occurrences(zero.run.err, "not a number"), 0u) << zero.run.err;

    std::string lower = nan.radOut;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    EXPECT_EQ(lower.find("nan"), std::string::npos);
    EXPECT_EQ(lower.find("inf"), std::string::npos);

    const std::vector<Element> got = parseMesh(nan.radOut);
    const std::vector<Element> twin = parseMesh(zero.radOut);
    ASSERT_FALSE(twin.empty()) << zero.radOut.substr(0, 400);
    ASSERT_EQ(got.size(), twin.size());

    // Away from the strip the light is the same; a NaN vertex anywhere would have spread there
    // at the first shooting step.
    size_t compared = 0, differing = 0;
    double twinDarkest = HUGE_VAL;
    for (size_t i = 0; i < got.size(); ++i) {
        const Element& a = got[i];
        const Element& b = twin[i];
        bool left = true;
        for (size_t c = 0; c < a.P.size(); c += 3) {
            left = left && a.P[c] < 0.5;
        }
        if (!left) {
            continue;
        }
        ASSERT_EQ(a.P.size(), b.P.size()) << "element " << i;
        for (size_t k = 0; k < a.P.size(); ++k) {
            ASSERT_NEAR(a.P[k], b.P[k], 1e-4) << "element " << i << " is not the twin's";
        }
        ++compared;
        for (size_t k = 0; k < a.Cs.size(); ++k) {
            twinDarkest = std::min(twinDarkest, b.Cs[k]);
            if (!(std::fabs(a.Cs[k] - b.Cs[k]) <= std::max(1e-4, 0.02 * std::fabs(b.Cs[k])))) {
                if (++differing <= 5) {
                    ADD_FAILURE() << "element " << i << " channel " << k << ": " << a.Cs[k]
                                  << " where the twin has " << b.Cs[k];
                }
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    // The comparison means something only where the twin is well lit.
    EXPECT_GT(compared, 100u);
    EXPECT_GT(twinDarkest, 0.5);
}

#endif

}  // namespace
