#pragma once
// The process-wide uniform random generator and the cached random permutations used for
// stratified sampling. Single-threaded: the state is plain global data.

#include <cstddef>
#include <cstdint>

namespace pavo::geometry {

// Next value of the uniform generator, in [0, 1).
float randomUniform();

// The next n values of the generator in order: the same as n calls of randomUniform.
void randomUniforms(float* out, size_t n);

// Restarts the generator from a seed (the next draw re-initialises the shuffle table).
void seedRandom(int32_t seed);

// The index of sample i among n under one of 1007 cached random permutations of 0..n-1 chosen
// by the seed; 0 when n <= 1.
int32_t permutedIndexAmong(int32_t i, int32_t n, int32_t seed);  // n >= 2
inline int32_t permutedIndex(int32_t i, int32_t n, int32_t seed) {
    // One stratum (a single sample per pixel, say) needs no table: decided at the call.
    return n <= 1 ? 0 : permutedIndexAmong(i, n, seed);
}

// Drops every cached permutation table, so the next use of each size makes (and announces) it
// again: for tests.
void resetPermutationTablesForTests();

// Shirley-Chiu concentric map of [0,1]^2 onto the unit disk.
void concentricDisk(float a, float b, float* x, float* y);

// Stratified point in the unit disk.
void diskSample(int32_t i, int32_t n, int32_t seed, float* x, float* y);

// Stratified unit vector with z >= 0, uniform in solid angle.
void hemisphereSample(int32_t i, int32_t n, int32_t seed, float direction[3]);

// Stratified direction inside the cone of the given half angle (radians) about a unit axis.
void sampleConeDirection(int32_t i, int32_t n, int32_t seed, const float axis[3], float halfAngle,
                         float direction[3]);

}  // namespace pavo::geometry

// The ray tracer's names for these (the generator moved here for the hierarchy build and
// surface sampling).
namespace pavo::raytrace {
using geometry::concentricDisk;
using geometry::diskSample;
using geometry::hemisphereSample;
using geometry::permutedIndex;
using geometry::randomUniform;
using geometry::randomUniforms;
using geometry::sampleConeDirection;
using geometry::seedRandom;
}  // namespace pavo::raytrace
