#pragma once
// The seeded generator and stratified samples live in geometry (geometry/random.h), which the
// hierarchy build and surface sampling need below the tracer; these are the tracer's names.

#include "geometry/random.h"

namespace pavo::raytrace {

using geometry::concentricDisk;
using geometry::diskSample;
using geometry::hemisphereSample;
using geometry::permutedIndex;
using geometry::randomUniform;
using geometry::sampleConeDirection;
using geometry::seedRandom;

}  // namespace pavo::raytrace
