/*
 * Minimises a function of up to SEARCH_MAX_COORDINATES floats by pattern search. patternSearch
 * calls exploreCoordinates from a point; when the explored point beats the base, it jumps to the
 * extrapolated patternPoint and doubles the steps, otherwise it returns to the base and halves
 * them. Every comparison goes through penalizedObjective, so constraints act only as added cost,
 * and the caller's steps array is changed in place.
 */
#include "raytrace/minimiser.h"

#include <algorithm>

namespace pavo::raytrace {

// A null objective counts as zero, and each set penalty is weighted by 1000.
float penalizedObjective(const SearchFunctions& f, const float* x) {
    float value = f.objective ? f.objective(x, f.context) : 0.0f;
    if (f.penalty) {
        value += 1000.0f * f.penalty(x, f.context);
    }
    if (f.penalty2) {
        value += 1000.0f * f.penalty2(x, f.context);
    }
    return value;
}

void patternPoint(const float* base, const float* explored, float* result, int n) {
    for (int i = 0; i < n; ++i) {
        result[i] = 2 * explored[i] - base[i];
    }
}

// Each coordinate in turn tries plus and minus its step and keeps a move only when it strictly
// lowers the penalised value. Later coordinates are tried from where the earlier ones ended, so no
// gain anywhere leaves P at start.
void exploreCoordinates(const SearchFunctions& f, float* P, int n, const float* start,
                        const float* steps) {
    float up[SEARCH_MAX_COORDINATES], kept[SEARCH_MAX_COORDINATES], down[SEARCH_MAX_COORDINATES];
    std::copy(start, start + n, P);
    std::copy(start, start + n, up);
    std::copy(start, start + n, kept);
    std::copy(start, start + n, down);
    for (int i = 0; i < n; ++i) {
        up[i] = P[i] + steps[i];
        bool plus = false;
        if (penalizedObjective(f, P) > penalizedObjective(f, up)) {
            kept[i] = up[i];
            plus = true;
        } else {
            up[i] = P[i];
        }
        down[i] = P[i] - steps[i];
        if (penalizedObjective(f, P) > penalizedObjective(f, down)) {
            P[i] = down[i];
        } else {
            down[i] = P[i];
        }
        // When both directions improved, the upward trial wins only if it also beats the downward
        // one.
        if (plus && penalizedObjective(f, P) > penalizedObjective(f, kept)) {
            P[i] = kept[i];
        }
    }
}

float patternSearch(const SearchFunctions& f, const float* start, float* steps, float* result,
                    int n, int maxIterations, float tolerance, SearchResult* info) {
    if (n < 1 || n > SEARCH_MAX_COORDINATES) {
        if (n > 0) {
            std::copy(start, start + std::min(n, SEARCH_MAX_COORDINATES), result);
        }
        if (info) {
            info->iterations = 0;
        }
        return n > 0 ? penalizedObjective(f, start) : 0.0f;
    }
    float base[SEARCH_MAX_COORDINATES], from[SEARCH_MAX_COORDINATES];
    float explored[SEARCH_MAX_COORDINATES];
    std::copy(start, start + n, base);
    std::copy(start, start + n, from);
    std::copy(start, start + n, explored);
    // The first step stands for all of them in the stopping test: with steps[0] = 1 and tolerance
    // 0.1, four failures in a row (0.5, 0.25, 0.125, 0.0625) end the search.
    float s = steps[0];
    int iterations = 0;
    while (s > tolerance && iterations < maxIterations) {
        exploreCoordinates(f, explored, n, from, steps);
        if (penalizedObjective(f, base) > penalizedObjective(f, explored)) {
            // On success the next exploration starts from the extrapolated point, e.g. base 1 and
            // explored 3 give from = 5.
            patternPoint(base, explored, from, n);
            std::copy(explored, explored + n, base);
            for (int i = 0; i < n; ++i) {
                steps[i] *= 2;
            }
            s *= 2;
        } else {
            std::copy(base, base + n, from);
            for (int i = 0; i < n; ++i) {
                steps[i] /= 2;
            }
            s /= 2;
        }
        ++iterations;
    }
    std::copy(explored, explored + n, result);
    if (info) {
        info->iterations = iterations;
    }
    return penalizedObjective(f, result);
}

}  // namespace pavo::raytrace
