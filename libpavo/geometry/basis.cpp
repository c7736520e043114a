/*
 * Implements the spline arithmetic: knotSpan finds the span holding a parameter, bsplineBasis
 * fills the non-zero B-spline weights for that span by repeated splitting, and bsplineBasisDerivs
 * reuses it one order lower to form derivatives. The cubic helpers turn a power vector into
 * per-point weights through a basis matrix, which blendCubic applies along u and v, while
 * toPowerForm folds both bases into the control values once.
 */
#include "geometry/basis.h"

#include <cmath>

namespace pavo::geometry {

int knotSpan(float x, const float* knots, int n, int order) {
    // x at or past knots[n − 1] is put in the last span, so the right end of the range counts as
    // inside it.
    if (x >= knots[n - 1]) {
        return n - 1;
    }
    // Starting at order keeps the result at least order − 1; for order 3, knots {0,0,0,1,2,3,3,3},
    // n 5 and x 1.5 the loop stops at i 4 and returns span 3, where knots[3] = 1 ≤ 1.5 < knots[4]
    // = 2.
    int i = order;
    while (i < n - 1 && knots[i] <= x) {
        ++i;
    }
    return i - 1;
}

void bsplineBasis(float x, int span, const float* knots, int order, float* out, float minWidth) {
    out[0] = 1;
    for (int k = 2; k <= order; ++k) {
        // The new top slot starts at 0 and r runs downwards, so each out[r] is split into c·out[r]
        // and (1 − c)·out[r] before being overwritten and the weights keep summing to 1; order 2
        // with x halfway through the span gives out[0] = out[1] = 0.5.
        out[k - 1] = 0;
        for (int r = k - 2; r >= 0; --r) {
            float c = 0;
            const int lo = span - r;
            // A negative lo or a too-narrow width leaves c at 0, sending all of out[r] to out[r +
            // 1].
            if (lo >= 0) {
                const float width = knots[lo + k - 1] - knots[lo];
                if (std::fabs(width) > minWidth) {
                    c = (x - knots[lo]) / width;
                }
            }
            out[r + 1] += (1 - c) * out[r];
            out[r] = c * out[r];
        }
    }
}

void bsplineBasisDerivs(float x, int span, const float* knots, int order, float* out) {
    if (order < 2) {
        out[0] = 0;
        return;
    }
    // The derivatives of order-k functions come from the order k − 1 functions of the same span,
    // so those are computed first and then differenced into place.
    bsplineBasis(x, span, knots, order - 1, out);
    out[order - 1] = 0;
    const float spanLength = knots[span + 1] - knots[span];
    for (int r = order - 2; r >= 0; --r) {
        const int lo = span - r;
        const float d = static_cast<float>(order - 1) * spanLength /
                        (knots[lo + order - 1] - knots[lo]) * out[r];
        out[r + 1] -= d;
        out[r] = d;
    }
}

void cubicPowers(float t, float out[4]) {
    out[0] = t * t * t;
    out[1] = t * t;
    out[2] = t;
    out[3] = 1;
}

void cubicPowerDerivs(float t, float out[4]) {
    out[0] = 3 * t * t;
    out[1] = 2 * t;
    out[2] = 1;
    out[3] = 0;
}

namespace {

void timesBasis(const float T[4], const float basis[4][4], float out[4]) {
    for (int c = 0; c < 4; ++c) {
        out[c] = T[0] * basis[0][c] + T[1] * basis[1][c] + T[2] * basis[2][c] + T[3] * basis[3][c];
    }
}

}  // namespace

void cubicWeights(const float basis[4][4], float t, float out[4]) {
    float T[4];
    cubicPowers(t, T);
    timesBasis(T, basis, out);
}

void cubicDerivWeights(const float basis[4][4], float t, float out[4]) {
    float T[4];
    cubicPowerDerivs(t, T);
    timesBasis(T, basis, out);
}

float blendCubic(const float G[4][4], const float wu[4], const float wv[4]) {
    float sum = 0;
    for (int r = 0; r < 4; ++r) {
        sum += wv[r] * (G[r][0] * wu[0] + G[r][1] * wu[1] + G[r][2] * wu[2] + G[r][3] * wu[3]);
    }
    return sum;
}

void toPowerForm(const float bu[4][4], const float bv[4][4], float G[4][4]) {
    float tmp[4][4];
    // tmp = G Bu^T
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            tmp[r][c] =
                G[r][0] * bu[c][0] + G[r][1] * bu[c][1] + G[r][2] * bu[c][2] + G[r][3] * bu[c][3];
        }
    }
    // G = Bv tmp
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            G[r][c] = bv[r][0] * tmp[0][c] + bv[r][1] * tmp[1][c] + bv[r][2] * tmp[2][c] +
                      bv[r][3] * tmp[3][c];
        }
    }
}

}  // namespace pavo::geometry
