#pragma once
// Progressive-refinement radiosity over the meshes of radiosity_mesh.h: direct light at every
// vertex first, then the patch with the most unshot energy shoots it to every vertex that faces
// it (those of its own primitive too), step by step, refining elements whose corners disagree.
// A shot reaches a vertex by the exact factor of the patch's flat pieces, times the share of the
// patch's samples the vertex sees. What is left unshot becomes an ambient term, spread over the
// corners of the patch sides that light reached.
// ambient() reads the indirect part back through radiosityLookup.

#include <cstdint>
#include <cstdio>

namespace pavo::geometry {
class GeomObject;
class Gprim;
struct ShaderVars;
}  // namespace pavo::geometry

namespace pavo::raytrace {

struct RadiositySettings {
    int32_t steps = 0;
    int32_t minPatchSamples = 1;  // n: n x n samples per shooting patch
    int32_t verbosity = 0;
    float shutterOpen = 0;
};

// Solves on the meshed world list. The frame's hierarchies must be built (shadow rays).
void solveRadiosity(geometry::GeomObject* world, const RadiositySettings& settings);

struct RadiosityElement;

// Refines one element outside a shooting step (the direct pass): while two neighbouring
// corners differ by more than 0.2 in a channel of emitted + direct + indirect light of the
// side, it is split, new vertices taking the mean of their edge's ends plus their own direct
// light, until its edges are shorter than the primitive's "minsize".
void refineElement(geometry::Gprim* gprim, RadiosityElement* element, int side);

// 1 and the indirect radiosity at the hit, or 0 and black.
bool radiosityLookup(float result[3], geometry::ShaderVars* sv);

// True while a solve runs.
bool radiosityInProgress();

// What the last solve left for the statistics.
struct RadiosityResults {
    float leftover[3] = {0, 0, 0};
    float averageReflectivity[3] = {0, 0, 0};
    float interreflectance[3] = {0, 0, 0};
    float ambient[3] = {0, 0, 0};
    int32_t stepsTaken = 0;
    float initialEnergy = 0;
    int64_t lookups = 0, linksWalked = 0;
};
RadiosityResults& radiosityResults();

// The statistics block (nothing when steps is 0).
void printRadiosityStats(FILE* out, int32_t steps);

}  // namespace pavo::raytrace
