// Helpers of the geometry tests: rays, simple transformations and hit distances.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "frontend/transformation.h"
#include "geometry/ray.h"

namespace pavo::geometry {
class GeomObject;
}

namespace pavo::geometry::test {

// A ray at time 0 from o along d (normalised by Ray::set).
raytrace::Ray makeRay(const float o[3], const float d[3]);
raytrace::Ray makeRay(float ox, float oy, float oz, float dx, float dy, float dz);

// Uniform scale s then translation t, with its inverse and normal matrices (a fresh record).
frontend::Transformation* scaleTranslate(float s, float tx, float ty, float tz);

// Distances of the sorted hits of an object (the records are released).
std::vector<float> hitDistances(GeomObject& obj, const raytrace::Ray& ray);

// Distances agree one to one within 1e-4.
void expectDistances(const std::vector<float>& got, const std::vector<float>& want);

// A float's bits, for comparisons that tell the zeros and the NaNs apart.
inline uint32_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace pavo::geometry::test
