#include "shading/ops_spline.h"

#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "geometry/shadervars.h"
#include "shading/optable.h"
#include "shading/string_ids.h"
#include "shading/vm.h"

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

// ---- Handlers ----------------------------------------------------------------------------------

namespace pavo::shading {

namespace {

// Count of control values as popped: truncated; NaN and negatives become 0 and huge counts are
// capped at the float stack's size (popping that many reports the underflow).
inline int valueCount(float n) {
    if (!(n >= 0.0f)) {
        return 0;
    }
    return n < static_cast<float>(EvalStack::FLOAT_SLOTS) ? static_cast<int>(n)
                                                          : EvalStack::FLOAT_SLOTS;
}

// A spline needs 4 control values, and an array form no more than its array holds. Refused
// calls give 0; the report is made in the main pass only.
bool acceptCount(const VmContext& c, int n, int limit) {
    if (n >= 4 && n <= limit) {
        return true;
    }
    const int pass = c.sv != nullptr ? c.sv->pass : 0;
    if (pass != 1 && pass != 2) {
        if (n < 4) {
            frontend::reportError(RIE_RANGE, RIE_ERROR,
                                  "spline needs at least 4 values in shader, got %d", n);
        } else {
            frontend::reportError(RIE_RANGE, RIE_ERROR,
                                  "spline of %d values over an array of %d in shader", n, limit);
        }
    }
    return false;
}

// Control values on the stack: n, [basis name,] t, then n floats or n triples (first component
// of each on top). They are evaluated where they lie, so no count is too large for a buffer.
template <bool TRIPLE, bool NAMED>
void splineOnStack(VmContext& c) {
    const int n = valueCount(popFloat(c));
    const SplineBasis basis =
        NAMED ? splineBasisFromName(stringText(popString(c))) : SplineBasis::CATMULL_ROM;
    const float t = popFloat(c);
    constexpr int WIDTH = TRIPLE ? 3 : 1;
    const float* values = popFloats(c, n * WIDTH);
    // After a stack fault the values are a stand-in area: evaluate nothing.
    const bool ok = !c.done && acceptCount(c, n, n);
    float r[3] = {0.0f, 0.0f, 0.0f};
    if (ok) {
        for (int j = 0; j < WIDTH; ++j) {
            r[j] = splineEval(basis, n, t, values + j, WIDTH);
        }
    }
    float* out = pushFloats(c, WIDTH);
    for (int j = 0; j < WIDTH; ++j) {
        out[j] = r[j];
    }
}

// Control values in an array variable: the operand word and the array's element count follow
// the opcode; the stack holds n, [basis name,] t.
template <bool TRIPLE, bool NAMED>
void splineOverArray(VmContext& c) {
    const OperandWord array = c.pc[1];
    const int length = static_cast<int>(c.pc[2]);
    c.pc += 2;
    const int n = valueCount(popFloat(c));
    const SplineBasis basis =
        NAMED ? splineBasisFromName(stringText(popString(c))) : SplineBasis::CATMULL_ROM;
    const float t = popFloat(c);
    constexpr int WIDTH = TRIPLE ? 3 : 1;
    float r[3] = {0.0f, 0.0f, 0.0f};
    if (acceptCount(c, n, length)) {
        const float* values = operandFloats(c, array);
        for (int j = 0; j < WIDTH; ++j) {
            r[j] = splineEval(basis, n, t, values + j, WIDTH);
        }
    }
    float* out = pushFloats(c, WIDTH);
    for (int j = 0; j < WIDTH; ++j) {
        out[j] = r[j];
    }
}

}  // namespace

void registerSplineOps() {
    setOpHandler(Op::SPLINE, splineOnStack<false, false>);
    setOpHandler(Op::POINTSPLINE, splineOnStack<true, false>);
    setOpHandler(Op::SPLINEB, splineOnStack<false, true>);
    setOpHandler(Op::POINTSPLINEB, splineOnStack<true, true>);
    setOpHandler(Op::FASPLINE, splineOverArray<false, false>);
    setOpHandler(Op::PASPLINE, splineOverArray<true, false>);
    setOpHandler(Op::FASPLINEB, splineOverArray<false, true>);
    setOpHandler(Op::PASPLINEB, splineOverArray<true, true>);
}

}  // namespace pavo::shading
