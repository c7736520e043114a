#include "raytrace/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "shading/vm.h"

namespace pavo::raytrace {
namespace {

// What a shader run does to its area: writes words below its final running index and
// reports that index, as the interpreter does at the end of a run.
void fakeRun(const ScratchArea& area, uint32_t words, float value) {
    auto* f = static_cast<float*>(area.data());
    for (uint32_t i = 0; i < words; ++i) {
        f[i] = value;
    }
    uint32_t& highWater = shading::scratchHighWater();
    highWater = std::max(highWater, words);
}

bool allZero(const ScratchArea& area) {
    const auto* f = static_cast<const float*>(area.data());
    for (uint32_t i = 0; i < area.size() / 4; ++i) {
        if (f[i] != 0.0f) {
            return false;
        }
    }
    return true;
}

// Areas are cleared only as far as earlier runs wrote; every area handed out must still read
// as zeros, whatever the runs before it wrote, at its own depth or nested inside it.
TEST(ScratchArea, HandedOutZeroedAfterRunsWroteIt) {
    struct Case {
        uint32_t outerWords[2];  // two runs of the outer area, around a nested area
        uint32_t innerWords;
        uint32_t bytes;
    };
    const Case cases[] = {
        {{3, 0}, 0, 64}, {{0, 7}, 2, 64}, {{16, 4}, 16, 64}, {{1, 1}, 40, 256}, {{0, 0}, 0, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bytes);
        for (int round = 0; round < 2; ++round) {
            ScratchArea outer(k.bytes);
            ASSERT_TRUE(allZero(outer));
            fakeRun(outer, std::min(k.outerWords[0], outer.size() / 4), 1.5f);
            {
                ScratchArea inner(k.bytes * 2);
                ASSERT_TRUE(allZero(inner));
                fakeRun(inner, std::min(k.innerWords, inner.size() / 4), 2.5f);
            }
            fakeRun(outer, std::min(k.outerWords[1], outer.size() / 4), 3.5f);
        }
        // Both depths again, after the largest use so far.
        ScratchArea outer(k.bytes);
        ScratchArea inner(k.bytes * 2);
        EXPECT_TRUE(allZero(outer));
        EXPECT_TRUE(allZero(inner));
    }
}

}  // namespace
}  // namespace pavo::raytrace
