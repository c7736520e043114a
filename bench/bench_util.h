#pragma once
// Helpers shared by the benchmark programs.

namespace pavo::bench {

// Deterministic uniform numbers in [0, 1) so every run sees the same scene and rays.
struct Lcg {
    unsigned s;
    float next() {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    }
};

}  // namespace pavo::bench
