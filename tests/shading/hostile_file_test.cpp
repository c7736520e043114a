// Compiled-shader files damaged at random must be refused or loaded and run harmlessly:
// nothing read or written outside the engine's memory (the sanitizer build checks), the
// stacks as they were after every run.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "shading/vm.h"
#include "shading_test_util.h"
#include "support/error_recorder.h"

namespace pavo::shading {
namespace {

std::string fixture(const char* name) {
    std::ifstream in(std::string(PAVO_TEST_DATA_DIR) + "/shading/fixtures/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One random damage: a changed byte, a dropped or doubled span, or a foreign token.
std::string damage(const std::string& text, std::mt19937& rng) {
    static const char* TOKENS[] = {"jump 9",  "label 3", "[",         "]",      "apushm Ci",
                                   "pushif",  "-",       "dsoop 9 P", "popm P", "param",
                                   "matrix",  "code",    "initcode",  "#",      "\"",
                                   "setcomp", "concat",  "9e37",      "addM N", "[99999]"};
    std::string out = text;
    std::uniform_int_distribution<size_t> pos(0, out.size() - 1);
    switch (rng() % 4) {
        case 0:
            out[pos(rng)] = char(rng() % 128);
            break;
        case 1: {
            size_t a = pos(rng);
            out.erase(a, std::min<size_t>(rng() % 16, out.size() - a));
            break;
        }
        case 2: {
            size_t a = pos(rng);
            out.insert(a, out.substr(a, rng() % 32));
            break;
        }
        default:
            out.insert(pos(rng), std::string(" ") + TOKENS[rng() % 20] + " ");
            break;
    }
    return out;
}

TEST(HostileFiles, DamagedFixturesNeverEscapeTheEngine) {
    test::StandInLights lights;
    std::mt19937 rng(20261214);
    int loaded = 0;
    for (const char* name :
         {"constant.shadex", "matte.shadex", "pointlight.shadex", "plastic.shadex"}) {
        const std::string text = fixture(name);
        ASSERT_FALSE(text.empty()) << name;
        for (int trial = 0; trial < 150; ++trial) {
            std::string bad = text;
            for (int k = 1 + int(rng() % 3); k > 0; --k) bad = damage(bad, rng);
            testsupport::ErrorRecorder errors;
            auto h = test::loadText(bad);
            if (!h->loaded())
                continue;
            ++loaded;
            for (int k = 0; k < 3; ++k) {
                h->sv.N[k] = 0.3f;
                h->sv.I[k] = -0.5f;
                h->sv.Cs[k] = h->sv.Os[k] = 1.0f;
            }
            h->run();
            EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS) << bad;
            EXPECT_EQ(evalStack.stringTop, EvalStack::STRING_SLOTS) << bad;
        }
    }
    // Many damages leave a valid file; they must have run too.
    EXPECT_GT(loaded, 50);
}

TEST(HostileFiles, ScratchAreaTooSmallEndsTheRun) {
    testsupport::ErrorRecorder errors;
    auto h = test::loadSnippet("param float r 0", "pushf u Duf popf r pushif 5 popf r");
    ASSERT_TRUE(h->loaded());
    h->scratch.assign(3, 0.0f);  // the run needs words 2 and 3
    h->run();
    EXPECT_TRUE(errors.has(RIE_LIMIT)) << errors.summary();
    EXPECT_EQ(h->param("r"), 0.0f);
    EXPECT_EQ(evalStack.floatTop, EvalStack::FLOAT_SLOTS);
}

}  // namespace
}  // namespace pavo::shading
