#include "shading/ops_spline.h"

#include <cmath>
#include <cstring>

namespace pavo::shading {

namespace {

// Row-order basis matrices: control value j weighs B[0][j]f^3 + B[1][j]f^2 + B[2][j]f + B[3][j].
constexpr float BEZIER_BASIS[16] = {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0};
constexpr float BSPLINE_BASIS[16] = {-1.0f / 6, 3.0f / 6,  -3.0f / 6, 1.0f / 6,  //
                                     3.0f / 6,  -6.0f / 6, 3.0f / 6,  0.0f,      //
                                     -3.0f / 6, 0.0f,      3.0f / 6,  0.0f,      //
                                     1.0f / 6,  4.0f / 6,  1.0f / 6,  0.0f};
constexpr float CATMULL_ROM_BASIS[16] = {-0.5f, 1.5f,  -1.5f, 0.5f,   //
                                         1.0f,  -2.5f, 2.0f,  -0.5f,  //
                                         -0.5f, 0.0f,  0.5f,  0.0f,   //
                                         0.0f,  1.0f,  0.0f,  0.0f};
constexpr float HERMITE_BASIS[16] = {2, 1, -2, 1, -3, -2, 3, -1, 0, 1, 0, 0, 1, 0, 0, 0};

}  // namespace

SplineBasis splineBasisFromName(const char* name) {
    if (name == nullptr || std::strcmp(name, "catmull-rom") == 0) {
        return SplineBasis::CATMULL_ROM;
    }
    if (std::strcmp(name, "linear") == 0) {
        return SplineBasis::LINEAR;
    }
    if (std::strcmp(name, "bspline") == 0) {
        return SplineBasis::BSPLINE;
    }
    if (std::strcmp(name, "bezier") == 0) {
        return SplineBasis::BEZIER;
    }
    if (std::strcmp(name, "hermite") == 0) {
        return SplineBasis::HERMITE;
    }
    return SplineBasis::CATMULL_ROM_MATRIX;
}

const float* splineBasisMatrix(SplineBasis basis) {
    switch (basis) {
        case SplineBasis::BSPLINE:
            return BSPLINE_BASIS;
        case SplineBasis::BEZIER:
            return BEZIER_BASIS;
        case SplineBasis::HERMITE:
            return HERMITE_BASIS;
        default:
            return CATMULL_ROM_BASIS;
    }
}

float catmullRomCubic(float p0, float p1, float p2, float p3, float t) {
    return p1 + t * ((p2 - p0) * 0.5f + t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 +
                                             t * ((p3 - p0 + 3.0f * (p1 - p2)) * 0.5f)));
}

float splineEval(SplineBasis basis, int n, float t, const float* c, std::ptrdiff_t stride) {
    if (n < 4 || c == nullptr) {
        return 0.0f;
    }
    auto at = [&](int k) { return c[static_cast<std::ptrdiff_t>(k) * stride]; };
    if (!(t > 0.0f)) {
        return at(1);
    }
    if (t >= 1.0f) {
        return at(n - 2);
    }
    const float b = t * static_cast<float>(n - 3);
    int i = static_cast<int>(std::floor(b));
    float f = b - static_cast<float>(i);
    // t just below 1 can round b up to n - 3; the last segment starts at n - 4.
    if (i > n - 4) {
        i = n - 4;
        f = 1.0f;
    }
    const float g0 = at(i), g1 = at(i + 1), g2 = at(i + 2), g3 = at(i + 3);
    switch (basis) {
        case SplineBasis::LINEAR:
            return g1 * (1.0f - f) + g2 * f;
        case SplineBasis::CATMULL_ROM:
            return catmullRomCubic(g0, g1, g2, g3, f);
        default:
            break;
    }
    const float* B = splineBasisMatrix(basis);
    const float f2 = f * f;
    const float f3 = f2 * f;
    const float g[4] = {g0, g1, g2, g3};
    float sum = 0.0f;
    for (int j = 0; j < 4; ++j) {
        sum += (B[j] * f3 + B[4 + j] * f2 + B[8 + j] * f + B[12 + j]) * g[j];
    }
    return sum;
}

}  // namespace pavo::shading
