#pragma once

// Spline evaluation of the shading language: a cubic through n control values (n at least 4),
// from c1 at t = 0 to c(n-2) at t = 1, one segment per control value.

#include <cstddef>

namespace pavo::shading {

enum class SplineBasis {
    CATMULL_ROM,  // the closed Catmull-Rom segment formula (no basis name, or "catmull-rom")
    LINEAR,
    BSPLINE,
    BEZIER,
    HERMITE,
    CATMULL_ROM_MATRIX,  // any other name: the Catmull-Rom basis matrix
};

// Basis by name, compared as text; a null name means the default basis.
SplineBasis splineBasisFromName(const char* name);

// The standard basis matrix of a basis, 16 floats in row order (Catmull-Rom for LINEAR).
const float* splineBasisMatrix(SplineBasis basis);

// Value of the spline at t. c points at the first control value; consecutive control values
// are `stride` floats apart (3 for one component of a list of triples). Fewer than 4 values
// give 0 without reading any; every read stays within the n values.
float splineEval(SplineBasis basis, int n, float t, const float* c, std::ptrdiff_t stride = 1);

// The Catmull-Rom cubic between p1 and p2 at f in [0, 1].
float catmullRomCubic(float p0, float p1, float p2, float p3, float f);

}  // namespace pavo::shading
