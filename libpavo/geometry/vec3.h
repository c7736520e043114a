#pragma once
// Small routines on float[3] vectors that the primitives share.

#include <cmath>

namespace pavo::geometry {

inline float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// out may be a or b.
inline void cross3(const float a[3], const float b[3], float out[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// The double forms, for sums that float would round away (radiosity's form factors).
inline double dot3(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline void cross3(const double a[3], const double b[3], double out[3]) {
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline void sub3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline void set3(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

inline float len3(const float v[3]) {
    return std::sqrt(dot3(v, v));
}

inline float dist3(const float a[3], const float b[3]) {
    float d[3];
    sub3(a, b, d);
    return len3(d);
}

// Leaves vectors shorter than 1e-12 as they are; returns the length.
inline float normalize3(float v[3]) {
    float l = len3(v);
    if (l >= 1e-12f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
    return l;
}

}  // namespace pavo::geometry
