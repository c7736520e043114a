// Damaged sources: seeded mutations of a real shader must each end in a diagnosis, never a
// crash, a hang or a sanitizer report.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shadex/shadex_util.h"

namespace pavo::shadex {
namespace {

// The shader starts with a line directive and covers default parameters, an array parameter, a
// nested function with extern and output, a texture call with a channel and options, loops with
// break and continue, illuminance, a matrix literal and a conditional expression, so random edits
// reach many different parser paths.
constexpr const char* SHADER = R"(# 1 "plastic.sl"
surface plastic(float Ks = .5, Kd = .5, Ka = 1, roughness = .1; color specularcolor = 1;
                string texname = ""; float arr[2] = {1, 2};)
{
    float helper(float x; output color c) { extern float Ks; c = x * Ks; return x / 2; }
    normal Nf = faceforward(normalize(N), I);
    vector V = -normalize(I);
    color tex = 1;
    if (texname != "") tex = texture(texname[0], s, t, "blur", 0.01);
    Oi = Os;
    Ci = Os * (Cs * tex * (Ka * ambient() + Kd * diffuse(Nf)) +
               specularcolor * Ks * specular(Nf, V, roughness));
    float i;
    for (i = 0; i < 3 && arr[1] > 0; i += 1) { Ci += color(1, 0, 0) * noise(P * i); continue; }
    illuminance(P, Nf, 3.14159 / 2) { Ci += Cl * max(0, normalize(L) . Nf); }
    matrix m = (1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1);
    P = transform(m, P) + (s < .5 ? 1 : 2) * N;
    while (i > 0) { i -= 1; if (i == 2) break; else { float k = helper(i, Ci); } }
}
)";

TEST(Robustness, MutatedSourcesAreDiagnosed) {
    // A fixed seed makes std::mt19937 yield the same sequence on every run, so a failing round
    // reappears with the same mutated text.
    std::mt19937 rng(20261214);
    // Each piece can unbalance brackets, open a string or character constant, start a directive or
    // escape, cut a number such as "1e", or add a byte above 127, a NUL byte or a half-written
    // special call.
    const std::string pieces[] = {"(",
                                  ")",
                                  "{",
                                  "}",
                                  ";",
                                  ",",
                                  "[",
                                  "]",
                                  "\"",
                                  "'",
                                  "#",
                                  "\n",
                                  "float",
                                  "surface",
                                  "-",
                                  "?",
                                  ":",
                                  "=",
                                  "&&",
                                  "1e",
                                  "\\",
                                  "\xff",
                                  std::string(1, '\0'),
                                  "illuminance(",
                                  "texture("};
    const std::string base = SHADER;
    int diagnosed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = base;
        // rng() % 4 lies in 0..3, so each round makes 1 to 4 edits.
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The modulus uses size + 1 so that an insertion can also land at the very end of the
            // text.
            size_t at = rng() % (text.size() + 1);
            switch (rng() % 3) {
                case 0:  // delete a run
                    // std::string::erase clamps the count at the end of the text, and a count of 0
                    // leaves the text unchanged.
                    text.erase(at, rng() % 8);
                    break;
                case 1:  // insert a piece
                    text.insert(at, pieces[rng() % std::size(pieces)]);
                    break;
                default:  // duplicate a run
                    // Copies up to 39 characters from a random start; substr clamps the length.
                    // Each edit removes at most 7 characters, so after at most 4 edits the text is
                    // still far from empty and rng() % text.size() never divides by zero.
                    text.insert(at, text.substr(rng() % text.size(), rng() % 40));
                    break;
            }
        }
        // Any status other than 0 or 1 fails the test, and the mutated text is printed so the
        // round can be reproduced.
        auto run = testing::compileText(text);
        EXPECT_TRUE(run->status == 0 || run->status == 1) << text;
        // At least one of the 400 rounds must produce a message, so the test also fails if every
        // damaged source is accepted silently.
        if (!run->errors().empty()) {
            ++diagnosed;
        }
    }
    EXPECT_GT(diagnosed, 0);
}

TEST(Robustness, OriginalShaderTypeChecks) {
    // The unmutated source must parse and type-check with no messages, so the diagnoses in the
    // mutated rounds come from the edits and not from the base text.
    auto run = testing::checkText(SHADER);
    EXPECT_EQ(run->status, 0);
    EXPECT_EQ(run->errors(), "");
}

}  // namespace
}  // namespace pavo::shadex
