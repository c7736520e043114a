/*
 * Checks the pixel filter functions RiGaussianFilter, RiBoxFilter, RiTriangleFilter,
 * RiCatmullRomFilter and RiSincFilter against hand-computed weights, and checks that each gives
 * the same weight at mirrored offsets.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frontend/ri.h"

namespace {

// One sample: a filter, the offset from the pixel centre, the filter widths and the expected
// weight.
struct FilterCase {
    const char* name;
    RtFilterFunc filter;
    float x, y, xwidth, ywidth;
    float expected;
};

// The box counts its own edge as outside (x = 1 with width 2 gives 0), Catmull-Rom gives 2 at the
// centre and 0 at 1, at 2 and beyond whatever the widths, and the windowed sinc is 0 from r = 2
// on.
const FilterCase CASES[] = {
    {"gaussianCentre", RiGaussianFilter, 0, 0, 3, 5, 1.0f},
    {"gaussianHalfWidth", RiGaussianFilter, 1, 0, 2, 2, std::exp(-2.0f)},
    {"gaussianDiagonal", RiGaussianFilter, 0.5f, 0.5f, 2, 2, std::exp(-1.0f)},
    {"boxInside", RiBoxFilter, 0.99f, -0.99f, 2, 2, 1.0f},
    {"boxEdgeIsOutside", RiBoxFilter, 1, 0, 2, 2, 0.0f},
    {"boxYEdge", RiBoxFilter, 0, -0.5f, 4, 1, 0.0f},
    {"triangleCorner", RiTriangleFilter, 0.5f, 0.5f, 2, 2, 0.5f},
    {"triangleOutside", RiTriangleFilter, 1.5f, 0, 2, 2, 0.0f},
    {"triangleSmallerOfTwo", RiTriangleFilter, 0.5f, 0.25f, 2, 2, 0.5f},
    {"catmullRomCentre", RiCatmullRomFilter, 0, 0, 4, 4, 2.0f},
    {"catmullRomAtOne", RiCatmullRomFilter, 1, 0, 4, 4, 0.0f},
    {"catmullRomAtTwo", RiCatmullRomFilter, 0, 2, 4, 4, 0.0f},
    {"catmullRomIgnoresWidths", RiCatmullRomFilter, 0.5f, 0, 1, 1, 0.25f * (1.5f - 5.0f) + 2.0f},
    {"catmullRomBeyond", RiCatmullRomFilter, 2.1f, 0, 4, 4, 0.0f},
    {"sincCentre", RiSincFilter, 0, 0, 4, 4, 1.0f},
    {"sincAtOne", RiSincFilter, 1, 0, 4, 4, std::sin(3.1415927f) / 3.1415927f},
    // Windowed: sinc(r) x sinc(r / 2) inside r <= 2.
    {"sincHalf", RiSincFilter, 0.5f, 0, 4, 4,
     1.0f / (3.1415927f * 0.5f) * (std::sin(3.1415927f / 4) / (3.1415927f / 4))},
    {"sincSideLobeDamped", RiSincFilter, 0, 1.5f, 4, 4,
     std::sin(1.5f * 3.1415927f) / (1.5f * 3.1415927f) *
         (std::sin(0.75f * 3.1415927f) / (0.75f * 3.1415927f))},
    {"sincAtTwo", RiSincFilter, 2, 0, 4, 4, 0.0f},
    {"sincBeyondTwo", RiSincFilter, 2.5f, 0, 4, 4, 0.0f},
};

// SCOPED_TRACE names the failing case, and the tolerance is an absolute 1e-6.
TEST(PixelFilters, KnownValues) {
    for (const FilterCase& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.filter(c.x, c.y, c.xwidth, c.ywidth), c.expected, 1e-6f);
    }
}

// Each filter is compared at (x, 0.2) and (-x, -0.2) with both widths 3, covering points inside
// and beyond a radius of 1.
TEST(PixelFilters, SymmetricInXAndY) {
    const RtFilterFunc filters[] = {RiGaussianFilter, RiBoxFilter, RiTriangleFilter,
                                    RiCatmullRomFilter, RiSincFilter};
    for (RtFilterFunc f : filters) {
        for (float x : {0.1f, 0.6f, 1.3f}) {
            EXPECT_FLOAT_EQ(f(x, 0.2f, 3, 3), f(-x, -0.2f, 3, 3));
        }
    }
}

}  // namespace
