#pragma once
// Spline bases shared by the ray tracer's patches and the previewer's drawing: B-spline basis
// functions of any order (triangular Cox-de Boor scheme) with their derivatives, and the
// weights of the cubic patch bases given as 4 x 4 matrices. Plain float arithmetic only: no
// renderer types, so any program can link it.

namespace pavo::geometry {

// Knot span of parameter x for n control points of the given order: knots[span] <= x <
// knots[span + 1], with x at or beyond knots[n - 1] in the last span n - 1.
int knotSpan(float x, const float* knots, int n, int order);

// The `order` non-zero basis functions at x in span `span`, in reverse order: out[r] belongs to
// control point span - r. Neighbouring knots closer than minWidth (equal ones when it is 0)
// contribute nothing instead of dividing by almost 0.
void bsplineBasis(float x, int span, const float* knots, int order, float* out, float minWidth = 0);

// First derivatives of the same functions in the same order, each multiplied by the span's
// length knots[span + 1] - knots[span]. An order of 1 gives zeros.
void bsplineBasisDerivs(float x, int span, const float* knots, int order, float* out);

// Powers of a cubic parameter: [t^3, t^2, t, 1] and their derivative [3t^2, 2t, 1, 0].
void cubicPowers(float t, float out[4]);
void cubicPowerDerivs(float t, float out[4]);

// Weights of the four control values along one direction of a cubic patch: T x B, with T the
// powers (or their derivatives) of t and B a basis matrix (rows by power, columns by point).
void cubicWeights(const float basis[4][4], float t, float out[4]);
void cubicDerivWeights(const float basis[4][4], float t, float out[4]);

// Value of one coordinate of a patch whose 4 x 4 control values G[r][c] run with r along v and
// c along u: sum over r, c of wv[r] G[r][c] wu[c].
float blendCubic(const float G[4][4], const float wu[4], const float wv[4]);

// G becomes Bv G Bu^T, the power-form coefficients of the patch: evaluating those with the
// power basis (the identity matrix) gives what G gave with Bu and Bv.
void toPowerForm(const float bu[4][4], const float bv[4][4], float G[4][4]);

}  // namespace pavo::geometry
