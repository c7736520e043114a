#pragma once
// The ray record and its traversal live in geometry (geometry/ray.h), which the primitives need
// below the tracer; these are the tracer's names for them.

#include "geometry/ray.h"

namespace pavo::raytrace {

using geometry::GeomObject;
using geometry::HitList;

using geometry::clampSlab;
using geometry::Ray;
using geometry::RAY_TMAX;
using geometry::RAY_TMIN;
using geometry::RayCounters;
using geometry::rayCounters;
using geometry::SlabRay;
using geometry::vecCopy;
using geometry::vecLength;
using geometry::vecNormalize;

}  // namespace pavo::raytrace
