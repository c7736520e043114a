/*
 * These tests check the plain colour conversion functions between RGB and hsv, hsl, YIQ and xyz.
 * They cover fixed answers, round trips by space name through colorFromRgb and colorToRgb, refused
 * names that leave the input untouched, and hue wrap-around for out-of-range and non-finite hues.
 */
#include "shading/ops_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

using namespace pavo::shading;

namespace {

struct Triple {
    float c[3];
};

void expectTriple(const float got[3], const Triple& want, const char* name) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got[k], want.c[k], 2e-5f) << name << " component " << k;
    }
}

}  // namespace

TEST(ColorSpace, KnownConversions) {
    using Fn = void (*)(const float*, float*);
    // Hues wrap modulo 1: 1.5 and -0.5 both act as 0.5, which is cyan. 0.9 × 6 = 5.4 falls in the
    // last sixth, where blue has dropped to 0.6. For pale (1, 0.5, 0.5), lightness is (1 + 0.5) /
    // 2 = 0.75 and saturation is 0.5 / (2 - 1.5) = 1.
    const struct {
        const char* name;
        Fn fn;
        Triple in, out;
    } CASES[] = {
        {"hsvGrey", hsvToRgb, {{0, 0, 0.5f}}, {{0.5f, 0.5f, 0.5f}}},
        {"hsvCyan", hsvToRgb, {{0.5f, 1, 1}}, {{0, 1, 1}}},
        {"hsvRed", hsvToRgb, {{0, 1, 1}}, {{1, 0, 0}}},
        {"hsvWrappedHue", hsvToRgb, {{1.5f, 1, 1}}, {{0, 1, 1}}},
        {"hsvNegativeHue", hsvToRgb, {{-0.5f, 1, 1}}, {{0, 1, 1}}},
        {"hsvLastSector", hsvToRgb, {{0.9f, 1, 1}}, {{1, 0, 0.6f}}},
        {"redToHsv", rgbToHsv, {{1, 0, 0}}, {{0, 1, 1}}},
        {"blueToHsv", rgbToHsv, {{0, 0, 1}}, {{2.0f / 3.0f, 1, 1}}},
        {"greenToHsv", rgbToHsv, {{0, 1, 0}}, {{1.0f / 3.0f, 1, 1}}},
        {"magentaToHsv", rgbToHsv, {{1, 0, 1}}, {{5.0f / 6.0f, 1, 1}}},
        {"blackToHsv", rgbToHsv, {{0, 0, 0}}, {{0, 0, 0}}},
        {"blackToHsl", rgbToHsl, {{0, 0, 0}}, {{0, 0, 0}}},
        {"whiteToHsl", rgbToHsl, {{1, 1, 1}}, {{0, 0, 1}}},
        {"redToHsl", rgbToHsl, {{1, 0, 0}}, {{0, 1, 0.5f}}},
        {"paleToHsl", rgbToHsl, {{1, 0.5f, 0.5f}}, {{0, 1, 0.75f}}},
        {"hslRed", hslToRgb, {{0, 1, 0.5f}}, {{1, 0, 0}}},
        {"hslPale", hslToRgb, {{0, 1, 0.75f}}, {{1, 0.5f, 0.5f}}},
        {"hslBlack", hslToRgb, {{0.3f, 1, 0}}, {{0, 0, 0}}},
        {"yiqWhite", yiqToRgb, {{1, 0, 0}}, {{1, 1, 1}}},
        {"whiteToYiq", rgbToYiq, {{1, 1, 1}}, {{1, 0, 0}}},
        {"xyzX", xyzToRgb, {{1, 0, 0}}, {{0.67f, 0.21f, 0.14f}}},
        {"xyzWhite", xyzToRgb, {{1, 1, 1}}, {{1.0f, 1.0f, 1.01f}}},
    };
    for (const auto& c : CASES) {
        float out[3];
        c.fn(c.in.c, out);
        expectTriple(out, c.out, c.name);
    }
}

TEST(ColorSpace, RoundTripsThroughRgb) {
    const Triple COLORS[] = {
        {{0.2f, 0.4f, 0.9f}}, {{0.9f, 0.1f, 0.3f}}, {{0.5f, 0.5f, 0.1f}}, {{0.05f, 0.7f, 0.6f}}};
    for (const auto& col : COLORS) {
        // "rgb" and "RGB" are both accepted, while the other names are case-sensitive.
        for (const char* space : {"hsv", "hsl", "YIQ", "rgb", "RGB"}) {
            float c[3] = {col.c[0], col.c[1], col.c[2]};
            ASSERT_TRUE(colorFromRgb(space, c));
            ASSERT_TRUE(colorToRgb(space, c));
            expectTriple(c, col, space);
        }
    }
}

TEST(ColorSpace, NamedSpacesAndRefusals) {
    float c[3] = {0, 0, 1};
    ASSERT_TRUE(colorFromRgb("hsv", c));
    expectTriple(c, {{2.0f / 3.0f, 1, 1}}, "hsv of blue");

    // "xyz" is a source space only; names are case-sensitive.
    for (const char* bad :
         std::initializer_list<const char*>{"xyz", "XYZ", "HSV", "cmyk", "", nullptr}) {
        float d[3] = {0.1f, 0.2f, 0.3f};
        EXPECT_FALSE(colorFromRgb(bad, d));
        expectTriple(d, {{0.1f, 0.2f, 0.3f}}, "unchanged");
    }
    // colorToRgb refuses the lower-case "yiq" and accepts "XYZ", the reverse of the cases
    // colorFromRgb allows.
    for (const char* bad : std::initializer_list<const char*>{"Hsl", "yiq", "cmyk", nullptr}) {
        float d[3] = {0.1f, 0.2f, 0.3f};
        EXPECT_FALSE(colorToRgb(bad, d));
        expectTriple(d, {{0.1f, 0.2f, 0.3f}}, "unchanged");
    }
    float x[3] = {1, 0, 0};
    ASSERT_TRUE(colorToRgb("XYZ", x));
    expectTriple(x, {{0.67f, 0.21f, 0.14f}}, "from XYZ");
}

TEST(ColorSpace, HueEdgesNeverLeaveTheSectors) {
    const float hues[] = {-1e-9f,
                          0.99999999f,
                          6.0f,
                          -3.0f,
                          1e30f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
    // Each hue is expected to come out red: 0.99999999f is 1.0f as a float, 6, -3 and 1e30 are
    // whole numbers, and NaN and infinity must still select a valid sector.
    for (float h : hues) {
        const float in[3] = {h, 1.0f, 1.0f};
        float out[3];
        hsvToRgb(in, out);
        // Hue 0 (or any hue that wraps there) is pure red.
        expectTriple(out, {{1, 0, 0}}, "wrapped hue");
    }
}
