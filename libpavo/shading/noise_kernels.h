#pragma once

// Noise kernels of the shading language: lattice gradient noise, its periodic form and cell
// noise in one to four dimensions. Pure functions over constant tables, so a shader gives the
// same pattern in every run; no allocation, no state.

#include <cstdint>

namespace pavo::shading {

// A permutation of 0..255 stored twice (entry 256 + k equals entry k).
extern const uint8_t noisePerm[512];
// 256 unit vectors stored twice, then entry 0 once more.
extern const float noiseGrad3[513][3];
// 256 vectors with components in [-1, 1] stored twice, then entry 0 once more.
extern const float noiseGrad4[513][4];
// A permutation of 0..2047.
extern const uint16_t cellPerm[2048];
// Values in [0, 1), one per hashed cell.
extern const float cellValues[2048];

// Lattice cell of one coordinate: the index i and the fraction f = v - i in [0, 1]. An exact
// negative integer lies at fraction 1 of the cell below. Coordinates beyond the range where
// floats carry a fraction keep their low index bits; NaN and infinities map to cell 0.
struct LatticeCoord {
    int32_t i;
    float f;
};
LatticeCoord latticeCell(float v);

// Gradient noise around 0.5; exactly 0.5 at every integer lattice point.
float gradientNoise(float x);
float gradientNoise(float x, float y);
float gradientNoise(float x, float y, float z);
float gradientNoise(float x, float y, float z, float w);

// Gradient noise that repeats with the given integer period per axis when the period divides
// 256. Periods below 1 are taken as 1.
float periodicGradientNoise(float x, int px);
float periodicGradientNoise(float x, float y, int px, int py);
float periodicGradientNoise(float x, float y, float z, int px, int py, int pz);
float periodicGradientNoise(float x, float y, float z, float w, int px, int py, int pz, int pw);

// One value in [0, 1) per integer cell; cells are shifted by -0.001 along every axis.
float cellNoise(float x);
float cellNoise(float x, float y);
float cellNoise(float x, float y, float z);
float cellNoise(float x, float y, float z, float w);

// Period as a shader passes it (a float) to the kernels' integer: truncated toward zero, and
// anything below 1 (or not a number) becomes 1; huge values saturate.
int noisePeriod(float p);

}  // namespace pavo::shading
