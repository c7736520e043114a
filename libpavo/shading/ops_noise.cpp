#include "shading/noise_kernels.h"

#include "shading/optable.h"
#include "shading/vm.h"

// Noise operations of the shading machine: arguments on the float stack (first argument on
// top, a point with x on top), the result left where the deepest argument was; a triple result
// has component 0 on top. Triple results are three kernel evaluations, at the argument and at
// two fixed offsets of it.

namespace pavo::shading {

namespace {

// Offsets of components 1 and 2 of the triple forms, per axis (x, y, z, t).
constexpr float OFFSET1[4] = {52.0f, -90.0f, 14.0f, -27.0f};
constexpr float OFFSET2[4] = {-17.0f, 35.0f, -133.0f, 7.0f};

// Replaces `in` argument slots on top of the stack by `out` result slots.
inline void replaceTop(VmContext& c, int in, const float* result, int out) {
    if (in > out) {
        popFloats(c, in - out);
    } else if (out > in) {
        popFloats(c, in);
        float* dst = pushFloats(c, out);
        for (int k = 0; k < out; ++k) {
            dst[k] = result[k];
        }
        return;
    }
    float* dst = topFloats(c, out);
    for (int k = 0; k < out; ++k) {
        dst[k] = result[k];
    }
}

// Point of the triple forms' component `which` (0, 1 or 2) for a domain of `dim` axes.
inline void offsetPoint(const float* p, int dim, int which, float* q) {
    for (int k = 0; k < dim; ++k) {
        q[k] = which == 0 ? p[k] : p[k] + (which == 1 ? OFFSET1[k] : OFFSET2[k]);
    }
}

enum class Kind { GRADIENT, CELL, PERIODIC };

// One kernel evaluation in `dim` dimensions; periods are used by the periodic kind only.
inline float evalKernel(Kind kind, int dim, const float* p, const int* per) {
    switch (kind) {
        case Kind::GRADIENT:
            switch (dim) {
                case 1:
                    return gradientNoise(p[0]);
                case 2:
                    return gradientNoise(p[0], p[1]);
                case 3:
                    return gradientNoise(p[0], p[1], p[2]);
                default:
                    return gradientNoise(p[0], p[1], p[2], p[3]);
            }
        case Kind::CELL:
            switch (dim) {
                case 1:
                    return cellNoise(p[0]);
                case 2:
                    return cellNoise(p[0], p[1]);
                case 3:
                    return cellNoise(p[0], p[1], p[2]);
                default:
                    return cellNoise(p[0], p[1], p[2], p[3]);
            }
        case Kind::PERIODIC:
            break;
    }
    switch (dim) {
        case 1:
            return periodicGradientNoise(p[0], per[0]);
        case 2:
            return periodicGradientNoise(p[0], p[1], per[0], per[1]);
        case 3:
            return periodicGradientNoise(p[0], p[1], p[2], per[0], per[1], per[2]);
        default:
            return periodicGradientNoise(p[0], p[1], p[2], p[3], per[0], per[1], per[2], per[3]);
    }
}

// One handler per kernel kind, domain size and result: the domain is DIM slots ("f" one float,
// "ff" two, "v" a point, "vf" a point then a float); periodic forms follow it with the periods
// in the same layout, truncated to integers.
template <Kind K, int DIM, bool TRIPLE>
void noiseOp(VmContext& c) {
    constexpr int SLOTS = K == Kind::PERIODIC ? 2 * DIM : DIM;
    const float* a = topFloats(c, SLOTS);
    float p[4];
    int per[4] = {1, 1, 1, 1};
    for (int k = 0; k < DIM; ++k) {
        p[k] = a[k];
        if constexpr (K == Kind::PERIODIC) {
            per[k] = noisePeriod(a[DIM + k]);
        }
    }
    if constexpr (TRIPLE) {
        float r[3];
        for (int which = 0; which < 3; ++which) {
            float q[4];
            offsetPoint(p, DIM, which, q);
            r[which] = evalKernel(K, DIM, q, per);
        }
        replaceTop(c, SLOTS, r, 3);
    } else {
        const float r = evalKernel(K, DIM, p, per);
        replaceTop(c, SLOTS, &r, 1);
    }
}

}  // namespace

void registerNoiseOps() {
    setOpHandler(Op::NOISEF, noiseOp<Kind::GRADIENT, 1, false>);
    setOpHandler(Op::NOISEFF, noiseOp<Kind::GRADIENT, 2, false>);
    setOpHandler(Op::NOISEV, noiseOp<Kind::GRADIENT, 3, false>);
    setOpHandler(Op::NOISEVF, noiseOp<Kind::GRADIENT, 4, false>);
    setOpHandler(Op::POINTNOISEF, noiseOp<Kind::GRADIENT, 1, true>);
    setOpHandler(Op::POINTNOISEFF, noiseOp<Kind::GRADIENT, 2, true>);
    setOpHandler(Op::POINTNOISEV, noiseOp<Kind::GRADIENT, 3, true>);
    setOpHandler(Op::POINTNOISEVF, noiseOp<Kind::GRADIENT, 4, true>);
    setOpHandler(Op::CELLNOISEF, noiseOp<Kind::CELL, 1, false>);
    setOpHandler(Op::CELLNOISEFF, noiseOp<Kind::CELL, 2, false>);
    setOpHandler(Op::CELLNOISEV, noiseOp<Kind::CELL, 3, false>);
    setOpHandler(Op::CELLNOISEVF, noiseOp<Kind::CELL, 4, false>);
    setOpHandler(Op::POINTCELLNOISEF, noiseOp<Kind::CELL, 1, true>);
    setOpHandler(Op::POINTCELLNOISEFF, noiseOp<Kind::CELL, 2, true>);
    setOpHandler(Op::POINTCELLNOISEV, noiseOp<Kind::CELL, 3, true>);
    setOpHandler(Op::POINTCELLNOISEVF, noiseOp<Kind::CELL, 4, true>);
    setOpHandler(Op::PNOISEF, noiseOp<Kind::PERIODIC, 1, false>);
    setOpHandler(Op::PNOISEFF, noiseOp<Kind::PERIODIC, 2, false>);
    setOpHandler(Op::PNOISEV, noiseOp<Kind::PERIODIC, 3, false>);
    setOpHandler(Op::PNOISEVF, noiseOp<Kind::PERIODIC, 4, false>);
    setOpHandler(Op::POINTPNOISEF, noiseOp<Kind::PERIODIC, 1, true>);
    setOpHandler(Op::POINTPNOISEFF, noiseOp<Kind::PERIODIC, 2, true>);
    setOpHandler(Op::POINTPNOISEV, noiseOp<Kind::PERIODIC, 3, true>);
    setOpHandler(Op::POINTPNOISEVF, noiseOp<Kind::PERIODIC, 4, true>);
}

}  // namespace pavo::shading
