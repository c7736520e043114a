// Scalar built-in functions of the shading language. Each works in place on the float stack:
// the arguments (first on top) are replaced by the result.

#include <cmath>

#include "frontend/errors.h"
#include "shading/optable.h"
#include "shading/services.h"
#include "shading/vm.h"

namespace pavo::shading {

namespace {

// Replaces the single top float with f of it, so the stack depth does not change.
template <class F>
inline void unary(VmContext& c, F f) {
    float* s = topFloats(c, 1);
    s[0] = f(s[0]);
}

// Two arguments, a on top and b below.
template <class F>
inline void binary(VmContext& c, F f) {
    // The top two slots, with s[0] the top. As in every reshapeTop use in this file, the result is
    // written into the deepest slots of the window, from s[n-m] on.
    float* s = reshapeTop(c, 2, 1);
    s[1] = f(s[0], s[1]);
}

void opStep(VmContext& c) {
    // The edge is on top and x below it; x equal to the edge already gives 1.
    binary(c, [](float min, float x) { return x >= min ? 1.0f : 0.0f; });
}

void opSmoothstep(VmContext& c) {
    float* s = reshapeTop(c, 3, 1);
    float min = s[0], max = s[1], x = s[2];
    float r;
    // The ends are tested first, so the division below runs only when min < x < max, where max -
    // min is positive. Example: min 0, max 2, x 1 gives t 0.5 and r 0.5.
    if (x <= min) {
        r = 0.0f;
    } else if (x >= max) {
        r = 1.0f;
    } else {
        float t = (x - min) / (max - min);
        r = t * t * (3.0f - 2.0f * t);
    }
    s[2] = r;
}

void opMod(VmContext& c) {
    // Floored modulo: the result takes the sign of b. Example: a -1, b 3 gives -1 - 3 *
    // floor(-0.333) = -1 + 3 = 2.
    binary(c, [](float a, float b) { return a - b * std::floor(a / b); });
}
void opAbs(VmContext& c) {
    unary(c, [](float x) { return std::fabs(x); });
}
void opSign(VmContext& c) {
    // A NaN fails both tests and yields -1.
    unary(c, [](float x) { return x > 0.0f ? 1.0f : (x == 0.0f ? 0.0f : -1.0f); });
}
void opPow(VmContext& c) {
    // A negative base yields 0 without a report, even for whole exponents such as (-2)^2.
    binary(c, [](float x, float y) { return x >= 0.0f ? std::pow(x, y) : 0.0f; });
}
void opExp(VmContext& c) {
    unary(c, [](float x) { return std::exp(x); });
}
void opLog(VmContext& c) {
    unary(c, [](float x) { return std::log(x); });
}
void opLogb(VmContext& c) {
    binary(c, [](float x, float base) { return std::log(x) / std::log(base); });
}

void opSqrt(VmContext& c) {
    float* s = topFloats(c, 1);
    // Zero is accepted; a negative value is reported and replaced by 0.
    if (s[0] >= 0.0f) {
        s[0] = std::sqrt(s[0]);
    } else {
        frontend::reportError(RIE_MATH, RIE_ERROR, "sqrt of negative in shader");
        s[0] = 0.0f;
    }
}

void opInversesqrt(VmContext& c) {
    float* s = topFloats(c, 1);
    // Values up to 1e-10, not only zero and negatives, are reported and give 0, which keeps 1 /
    // s[0] finite.
    if (s[0] > 1e-10f) {
        s[0] = std::sqrt(1.0f / s[0]);
    } else {
        frontend::reportError(RIE_MATH, RIE_ERROR, "inversesqrt of <= 0 in shader");
        s[0] = 0.0f;
    }
}

void opFloor(VmContext& c) {
    unary(c, [](float x) { return std::floor(x); });
}
void opCeil(VmContext& c) {
    unary(c, [](float x) { return std::ceil(x); });
}
void opRound(VmContext& c) {
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
    unary(c, [](float x) { return std::floor(x + 0.5f); });
}
void opSin(VmContext& c) {
    unary(c, [](float x) { return std::sin(x); });
}
void opAsin(VmContext& c) {
    unary(c, [](float x) { return std::asin(x); });
}
void opCos(VmContext& c) {
    unary(c, [](float x) { return std::cos(x); });
}
void opAcos(VmContext& c) {
    unary(c, [](float x) { return std::acos(x); });
}
void opTan(VmContext& c) {
    unary(c, [](float x) { return std::tan(x); });
}
void opAtan(VmContext& c) {
    unary(c, [](float y) { return std::atan(y); });
}
void opAtan2(VmContext& c) {
    binary(c, [](float y, float x) { return std::atan2(y, x); });
}
void opFmin(VmContext& c) {
    binary(c, [](float a, float b) { return a < b ? a : b; });
}
void opFmax(VmContext& c) {
    binary(c, [](float a, float b) { return a > b ? a : b; });
}

inline float clampf(float x, float lo, float hi) {
    return x <= lo ? lo : (x >= hi ? hi : x);
}

void opFclamp(VmContext& c) {
    float* s = reshapeTop(c, 3, 1);
    // x is s[0], lo is s[1] and hi is s[2]. If lo > hi, the x <= lo test comes first, so any x at
    // or below lo gives lo.
    s[2] = clampf(s[0], s[1], s[2]);
}

void opRadians(VmContext& c) {
    unary(c, [](float x) { return x * 0.017453292f; });
}
void opDegrees(VmContext& c) {
    unary(c, [](float x) { return x * 57.29578f; });
}

void opFmix(VmContext& c) {
    float* s = reshapeTop(c, 3, 1);
    float x = s[0], y = s[1], alpha = s[2];
    // alpha is not clamped, unlike in opVmix, so alpha 2 extrapolates to 2y - x.
    s[2] = y * alpha + (1.0f - alpha) * x;
}

void opVmix(VmContext& c) {
    float* s = reshapeTop(c, 7, 3);
    // t, x and y are copied before the loop because the result slots s[4..6] cover y's s[4] and
    // s[5] and t's s[6].
    float t = clampf(s[6], 0.0f, 1.0f);
    float x[3] = {s[0], s[1], s[2]}, y[3] = {s[3], s[4], s[5]};
    for (int k = 0; k < 3; ++k) s[4 + k] = (1.0f - t) * x[k] + t * y[k];
}

void opComp(VmContext& c) {
    float* s = reshapeTop(c, 4, 1);
    float i = s[3];
    int k = i >= 2.0f ? 2 : (i >= 1.0f ? 1 : 0);  // clamped to [0, 2], then truncated; NaN: 0
    s[3] = s[k];
}

void opSetcomp(VmContext& c) {
    float* s = reshapeTop(c, 5, 3);
    float i = s[0], value = s[1];
    // Kept inside the triple whatever the index.
    int k = i >= 2.0f ? 2 : (i >= 1.0f ? 1 : 0);
    // The index is s[0], the value is s[1] and the triple is s[2..4], which is changed in place
    // and kept as the result.
    s[2 + k] = value;
}

template <class F>
inline void perComponent(VmContext& c, F f) {
    float* s = reshapeTop(c, 6, 3);
    // a is s[0..2] and b is s[3..5]; each result overwrites its b component after both are read.
    for (int k = 0; k < 3; ++k) s[3 + k] = f(s[k], s[3 + k]);
}

void opVmin(VmContext& c) {
    perComponent(c, [](float a, float b) { return a < b ? a : b; });
}
void opVmax(VmContext& c) {
    perComponent(c, [](float a, float b) { return a > b ? a : b; });
}

void opVclamp(VmContext& c) {
    float* s = reshapeTop(c, 9, 3);
    float x[3] = {s[0], s[1], s[2]};
    for (int k = 0; k < 3; ++k) s[6 + k] = clampf(x[k], s[3 + k], s[6 + k]);
}

void opRandom(VmContext& c) {
    // Takes no arguments and adds one float, so the stack grows by one.
    pushFloat(c, shadingServices().randomUniform());
}

}  // namespace

void registerMathOps() {
    const struct {
        Op op;
        OpHandler h;
    } HANDLERS[] = {
        {Op::STEP, opStep},
        {Op::SMOOTHSTEP, opSmoothstep},
        {Op::MOD, opMod},
        {Op::ABS, opAbs},
        {Op::SIGN, opSign},
        {Op::POW, opPow},
        {Op::EXP, opExp},
        {Op::LOG, opLog},
        {Op::LOGB, opLogb},
        {Op::SQRT, opSqrt},
        {Op::INVERSESQRT, opInversesqrt},
        {Op::FLOOR, opFloor},
        {Op::CEIL, opCeil},
        {Op::ROUND, opRound},
        {Op::SIN, opSin},
        {Op::ASIN, opAsin},
        {Op::COS, opCos},
        {Op::ACOS, opAcos},
        {Op::TAN, opTan},
        {Op::ATAN, opAtan},
        {Op::ATAN2, opAtan2},
        {Op::FMIN, opFmin},
        {Op::FMAX, opFmax},
        {Op::FCLAMP, opFclamp},
        {Op::RADIANS, opRadians},
        {Op::DEGREES, opDegrees},
        {Op::FMIX, opFmix},
        {Op::VMIX, opVmix},
        {Op::COMP, opComp},
        {Op::SETCOMP, opSetcomp},
        {Op::VMIN, opVmin},
        {Op::VMAX, opVmax},
        {Op::VCLAMP, opVclamp},
        {Op::RANDOM, opRandom},
    };
    // Each op in the table gets its handler in table order.
    for (const auto& h : HANDLERS) setOpHandler(h.op, h.h);
}

}  // namespace pavo::shading
