// The four-lane helpers give, lane by lane, the instruction's own rule (NaN, infinities and the
// sign of a zero included), in whichever form the build takes (SSE, or the scalar form with
// PAVO_SIMD off): the traversal's box tests rely on it to answer as the scalar test does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/simd4.h"

#include "geometry_test_util.h"

namespace pavo::geometry {
namespace {

using test::floatBits;

// The values cover both signed zeros, both infinities, NaNs of both signs, magnitudes near the
// float limit (so sums and products overflow) and 1e-40f, which is below the smallest normal
// float. Each lane rule is therefore tried at its edge cases.
std::vector<float> specialValues() {
    return {0.0f, -0.0f, 1.0f,   -1.0f,  INFINITY, -INFINITY, NAN,
            -NAN, 1e38f, -3e38f, 1e-40f, 2.5f,     0.5f,      -7.0f};
}

// Every pair of special values, four pairs at a time.
template <class Check>
void forEachFourPairs(Check check) {
    const std::vector<float> v = specialValues();
    // There are 14 values, giving 196 ordered pairs, so both (a, b) and (b, a) are tried. Since
    // 196 is a multiple of four, the padding loop adds nothing unless the value list changes
    // length.
    std::vector<std::pair<float, float>> pairs;
    for (float a : v) {
        for (float b : v) pairs.push_back({a, b});
    }
    while (pairs.size() % 4) pairs.push_back({1.0f, 2.0f});
    // Each group of four consecutive pairs fills one vector, with pair i + k in lane k. One call
    // of check then covers four independent lane results.
    for (size_t i = 0; i < pairs.size(); i += 4) {
        float a[4], b[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = pairs[i + size_t(k)].first;
            b[k] = pairs[i + size_t(k)].second;
        }
        check(a, b);
    }
}

// Each vector operation is compared bit for bit with a scalar lambda. For min and max the ordered
// comparison makes the rule return the second operand whenever either input is NaN or the two
// compare equal. So min4(0.0f, -0.0f) must give -0.0f, and min4(NaN, 1) must give 1.
TEST(Simd4, ArithmeticAndMinMaxFollowTheLaneRule) {
    const struct {
        const char* name;
        // These are plain function pointers. The lambdas capture nothing, so they convert to them.
        Float4 (*lanes)(Float4, Float4);
        float (*rule)(float, float);
    } CASES[] = {
        {"add", [](Float4 x, Float4 y) { return x + y; }, [](float x, float y) { return x + y; }},
        {"sub", [](Float4 x, Float4 y) { return x - y; }, [](float x, float y) { return x - y; }},
        {"mul", [](Float4 x, Float4 y) { return x * y; }, [](float x, float y) { return x * y; }},
        {"min", [](Float4 x, Float4 y) { return min4(x, y); },
         [](float x, float y) { return x < y ? x : y; }},
        {"max", [](Float4 x, Float4 y) { return max4(x, y); },
         [](float x, float y) { return x > y ? x : y; }},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        forEachFourPairs([&](const float a[4], const float b[4]) {
            float got[4];
            store4(got, c.lanes(load4(a), load4(b)));
            for (int k = 0; k < 4; ++k) {
                // The expected lane is computed from that lane's two scalars alone. A lane whose
                // result depended on another lane would fail here.
                const float want = c.rule(a[k], b[k]);
                // NaN too: the first NaN operand, as the scalar instruction gives it
                EXPECT_EQ(floatBits(got[k]), floatBits(want)) << a[k] << " " << b[k];
            }
            // minLane and maxLane are the scalar forms and must keep the same operand-order rule.
            // Only lane 0 is checked because the rule is the same per lane.
            EXPECT_EQ(floatBits(minLane(a[0], b[0])), floatBits(a[0] < b[0] ? a[0] : b[0]));
            EXPECT_EQ(floatBits(maxLane(a[0], b[0])), floatBits(a[0] > b[0] ? a[0] : b[0]));
        });
    }
}

// Any comparison involving NaN is false. notLess(NaN, x) is therefore true while NaN >= x is
// false, which is why the negated forms are tested separately from the plain ones.
TEST(Simd4, ComparisonsMasksAndSelection) {
    const struct {
        const char* name;
        Mask4 (*lanes)(Float4, Float4);
        bool (*rule)(float, float);
    } CASES[] = {
        {"<", [](Float4 x, Float4 y) { return x < y; }, [](float x, float y) { return x < y; }},
        {"<=", [](Float4 x, Float4 y) { return x <= y; }, [](float x, float y) { return x <= y; }},
        {">", [](Float4 x, Float4 y) { return x > y; }, [](float x, float y) { return x > y; }},
        {">=", [](Float4 x, Float4 y) { return x >= y; }, [](float x, float y) { return x >= y; }},
        {"notLess", [](Float4 x, Float4 y) { return notLess(x, y); },
         [](float x, float y) { return !(x < y); }},
        {"notGreater", [](Float4 x, Float4 y) { return notGreater(x, y); },
         [](float x, float y) { return !(x > y); }},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        forEachFourPairs([&](const float a[4], const float b[4]) {
            const Mask4 m = c.lanes(load4(a), load4(b));
            unsigned want = 0;
            // bits(m) packs lane k into bit k. For example, lanes 0 and 2 true with lanes 1 and 3
            // false give 0b0101 = 5.
            for (int k = 0; k < 4; ++k) want |= unsigned(c.rule(a[k], b[k])) << k;
            EXPECT_EQ(bits(m), want);
            // selection moves bits untouched, NaN payloads and signs included
            float sel[4];
            // select takes lane k from the first vector where the mask lane is set, otherwise from
            // the second.
            store4(sel, select(m, load4(a), load4(b)));
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(floatBits(sel[k]), floatBits((want >> k) & 1 ? a[k] : b[k]));
            }
            // allLanes has all four bits set (15). And-ing with it leaves the mask unchanged,
            // or-ing sets all lanes, and xor inverts: a want of 5 gives 10.
            EXPECT_EQ(bits(m & allLanes()), want);
            EXPECT_EQ(bits(m | allLanes()), 15u);
            EXPECT_EQ(bits(m ^ allLanes()), 15u & ~want);
        });
    }
}

TEST(Simd4, LanesShufflesAndSplats) {
    const float a[4] = {1, -0.0f, NAN, 4}, b[4] = {5, 6, INFINITY, 8};
    const Float4 x = load4(a), y = load4(b);
    float got[4];
    // The first two indices pick lanes of x and the last two pick lanes of y: x[3] = 4, x[0] = 1,
    // y[2] = INFINITY, y[1] = 6.
    store4(got, shuffle4<3, 0, 2, 1>(x, y));
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], INFINITY);
    EXPECT_EQ(got[3], 6);
    // The comparison is done on bits because == would also accept +0.0f.
    EXPECT_EQ(floatBits(lane<1>(x)), floatBits(-0.0f));
    // NaN compares unequal to everything, so lane 2 is checked with isnan.
    EXPECT_TRUE(std::isnan(lane<2>(x)));
    EXPECT_EQ(lane<3>(y), 8);
    // lanes4 fills lanes in argument order and splat4 repeats one value: 1 - 0.5 = 0.5 in lane 0
    // and 4 - 0.5 = 3.5 in lane 3.
    store4(got, lanes4(1, 2, 3, 4) + splat4(-0.5f));
    EXPECT_EQ(got[0], 0.5f);
    EXPECT_EQ(got[3], 3.5f);
}

}  // namespace
}  // namespace pavo::geometry
