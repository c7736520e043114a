#pragma once
// Axis-aligned bounds in RtBound order: xmin, xmax, ymin, ymax, zmin, zmax.

#include <cmath>

namespace pavo::geometry {

// The empty bound: every min above every max, so that the first extension sets it.
inline void setEmptyBound(float b[6]) {
    b[0] = b[2] = b[4] = 1.0e10f;
    b[1] = b[3] = b[5] = -1.0e10f;
}

inline void copyBound(const float src[6], float dst[6]) {
    for (int i = 0; i < 6; ++i) dst[i] = src[i];
}

inline void uniteBound(float b[6], const float other[6]) {
    for (int a = 0; a < 3; ++a) {
        if (b[2 * a] > other[2 * a])
            b[2 * a] = other[2 * a];
        if (!(b[2 * a + 1] >= other[2 * a + 1]))
            b[2 * a + 1] = other[2 * a + 1];
    }
}

inline void extendBound(float b[6], const float p[3]) {
    for (int a = 0; a < 3; ++a) {
        if (!(p[a] >= b[2 * a]))
            b[2 * a] = p[a];
        if (p[a] > b[2 * a + 1])
            b[2 * a + 1] = p[a];
    }
}

// Subtracts d from each minimum and adds it to each maximum.
inline void growBound(float b[6], float d) {
    for (int a = 0; a < 3; ++a) {
        b[2 * a] -= d;
        b[2 * a + 1] += d;
    }
}

// Surface area 2 (dx dy + dx dz + dy dz).
inline float boundArea(const float b[6]) {
    float dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
    return 2.0f * (dx * dy + dx * dz + dy * dz);
}

inline float boundDiagonal(const float b[6]) {
    float dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline bool boundFinite(const float b[6]) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(b[i]))
            return false;
    }
    return true;
}

}  // namespace pavo::geometry
