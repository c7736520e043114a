// The ray server end to end: lumtrace reads a tiny scene, then answers scripted requests on its
// standard input. Replies are compared byte for byte with what the scene implies: a constant
// sphere of colour (1, 0.5, 0.25) and radius 1 at the world origin, seen from (0, 0, -5), so a
// ray from there along +z hits at distance 4 in (0, 0, -1) with normal (0, 0, -1).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/xvfb.h"

namespace fs = std::filesystem;

namespace {

const char* const SCENE = R"(Format 4 4 1
PixelSamples 1 1
Projection "perspective" "fov" 40
Translate 0 0 5
WorldBegin
Surface "constant"
Color [1 0.5 0.25]
Sphere 1 -1 1 360
WorldEnd
)";

class RayServer : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pavo_rayserver_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "scene.rib") << SCENE;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs "lumtrace -rayserver scene.rib" with the requests on standard input.
    pavo::testsupport::ProgramRun serve(const std::string& requests) {
        return pavo::testsupport::runProgram({PAVO_LUMTRACE_PATH, "-rayserver", "scene.rib"},
                                             {"HOME=.", "DISPLAY"}, 60, dir_.string(), requests);
    }

    fs::path dir_;
};

std::string floats(std::initializer_list<float> values) {
    std::string out;
    for (float f : values) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int k = 0; k < 4; ++k) {
            out += char(uint8_t(u >> (8 * k)));  // little-endian on every host
        }
    }
    return out;
}

std::string request(const char* tag, std::initializer_list<float> body) {
    return std::string(tag) + floats(body);
}

TEST_F(RayServer, TextRequestsGetTheirReplies) {
    const struct {
        const char* name;
        std::string line;
        std::string reply;
    } CASES[] = {
        {"traceHitsWithSevenNumbers", "trace 0 0 -5 0 0 1 0\n", "1 0.5 0.25 4\n"},
        {"traceMissWithSampleValue", "trace 0 0 -5 0 1 0 0 0.25\n", "0 0 0 1e+38\n"},
        {"traceTooFewNumbers", "trace 1 2\n", "0 0 0 1e+38\n"},
        {"traceKeywordRunOn", "traced 0 0 -5 0 0 1 0\n", "0 0 0 1e+38\n"},
        {"visThroughEmptySpace", "vis 0 0 -5 0 0 -4 0\n", "1 1 1\n"},
        {"visThroughTheSphere", "vis 0 0 -5 0 0 5 0\n", "0 0 0\n"},
        {"visTooFewNumbers", "vis 0 0 -5 0 0 5\n", "error\n"},
        {"hitWritesNothing", "hit 1 2 3\n", ""},
        {"unknownWord", "shoot 0 0 0\n", "error\n"},
        {"emptyLine", "\n", "error\n"},
        {"lastLineWithoutNewline", "trace 0 0 -5 0 0 1 0", "1 0.5 0.25 4\n"},
    };
    for (const auto& c : CASES) {
        const auto run = serve(c.line);
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(run.out, c.reply) << c.name;
    }
}

// A line longer than the limit gets exactly one reply, as if it ended at the limit.
TEST_F(RayServer, OverLongLinesAreCutAtTheLimit) {
    std::string padded = "trace 0 0 -5 0 0 1 0";
    padded += std::string(400, ' ') + "9 9 9\n";
    // The limit falls inside the padding after six numbers: the seventh is lost.
    std::string cut = "vis 0 0 -5 0 0 -4";
    cut += std::string(255 - cut.size(), ' ') + " 0\n";
    const auto run = serve(padded + cut + "vis 0 0 -5 0 0 -4 0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1 0.5 0.25 4\nerror\n1 1 1\n");
}

TEST_F(RayServer, BinaryRequestsGetRawFloats) {
    const std::string escapeDefault = floats({0, 0, 0, 0, 0, 1});
    const struct {
        const char* name;
        std::string body;
        std::string reply;
    } CASES[] = {
        {"btHit", request("bt", {0, 0, -5, 0, 0, 1, 0, 0.5f, 7, 7, 7, 7}),
         floats({1, 0.5f, 0.25f, 4})},
        {"btMiss", request("bt", {0, 0, -5, 1, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0}),
         floats({0, 0, 0, 1e38f})},
        {"bvEmptySpace", request("bv", {0, 0, -5, 0, 0, -4, 0, 0.5f, 0, 0, 0, 0}),
         floats({1, 1, 1})},
        {"bvBlocked", request("bv", {0, 0, -5, 0, 0, 5, 0, 0.5f, 0, 0, 0, 0}), floats({0, 0, 0})},
        {"bhHit", request("bh", {0, 0, -5, 0, 0, 1, 0, 0, 0, 0, 0, 0}),
         floats({4, 0, 0, -1, 0, 0, -1})},
        {"bhMiss", request("bh", {0, 0, -5, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
         floats({1e38f, 0, 0, 0, 0, 0, 0})},
        {"bfHit", request("bf", {0, 0, -5, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         floats({0, 1, 0.5f, 0.25f, 4, 0, 0, -1, 0, 0, -1}) + escapeDefault + floats({0, 0, 0})},
        {"bfMiss", request("bf", {0, 0, -5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         floats({1, 0, 0, 0, 1e38f, 0, 0, 0, 0, 0, 0}) + escapeDefault + floats({0, 0, 0})},
        // An unknown tag reads and writes nothing; the next request follows at once.
        {"unknownTag", "bz" + request("bt", {0, 0, -5, 0, 0, 1, 0, 0.5f, 0, 0, 0, 0}),
         floats({1, 0.5f, 0.25f, 4})},
        {"tagCutShort", "b", ""},
    };
    for (const auto& c : CASES) {
        const auto run = serve(c.body);
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(run.out, c.reply) << c.name;
    }
}

// Requests of both forms in one stream, with bytes in the floats that text would treat
// specially (line ends, zero bytes, 0x1a).
TEST_F(RayServer, MixedStreamIsBinarySafe) {
    std::string sample = "\x0a\x1a\x00\x3f";  // about 0.5
    sample.resize(4);
    sample[2] = '\0';
    const std::string bt = "bt" + floats({0, 0, -5, 0, 0, 1, 0}) + sample + floats({0, 0, 0, 0});
    const auto run = serve("trace 0 0 -5 0 0 1 0\n" + bt + "hit\n" + bt + "vis 0 0 -5 0 0 -4 0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string hit = floats({1, 0.5f, 0.25f, 4});
    EXPECT_EQ(run.out, "1 0.5 0.25 4\n" + hit + hit + "1 1 1\n");
}

// A body cut short by the end of input is answered with the floats read and zeros for the
// rest (here no direction: nothing is hit), and the server ends.
TEST_F(RayServer, ShortBodyIsAnsweredThenTheServerEnds) {
    const auto run = serve(request("bh", {0, 0, -5}) + "\x01\x02");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, floats({1e38f, 0, 0, 0, 0, 0, 0}));
    const auto shortTrace = serve(request("bt", {0, 0, -5, 0, 0, 1}));
    EXPECT_EQ(shortTrace.out, floats({1, 0.5f, 0.25f, 4}));
}

TEST_F(RayServer, EmptyInputEndsCleanly) {
    const auto run = serve("");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
