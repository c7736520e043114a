#pragma once
// Pattern search (exploratory moves along each coordinate, pattern moves that extrapolate a
// successful step, step halving when nothing improves) with constraints as penalty terms.

#include <cstdint>

namespace pavo::raytrace {

// The minimised function: objective plus 1000 x each penalty that is set.
struct SearchFunctions {
    float (*objective)(const float* x, void* context) = nullptr;
    float (*penalty)(const float* x, void* context) = nullptr;
    float (*penalty2)(const float* x, void* context) = nullptr;
    void* context = nullptr;
};

struct SearchResult {
    int32_t iterations = 0;
};

constexpr int SEARCH_MAX_COORDINATES = 16;

float penalizedObjective(const SearchFunctions& f, const float* x);

// result = 2 x explored - base, per coordinate.
void patternPoint(const float* base, const float* explored, float* result, int n);

// One exploratory move from start with the given steps.
void exploreCoordinates(const SearchFunctions& f, float* out, int n, const float* start,
                        const float* steps);

// Minimises from start; steps (n floats) are scaled as the search goes. The result point is the
// last explored point. Returns the penalised objective there. n is limited to
// SEARCH_MAX_COORDINATES (more returns the start's value and leaves result = start).
float patternSearch(const SearchFunctions& f, const float* start, float* steps, float* result,
                    int n, int maxIterations, float tolerance, SearchResult* info);

}  // namespace pavo::raytrace
