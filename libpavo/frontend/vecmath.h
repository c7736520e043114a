// Small numeric layer: 4 x 4 matrices, 3-vectors and axis-aligned bounds. Points are row vectors
// multiplied on the left (p' = p x M), so translations sit in row 3 and "A then B" is A x B.
#pragma once

#include <cmath>

#include "frontend/ri.h"

namespace pavo::frontend {

extern const RtMatrix IDENTITY_MATRIX;

// ---- plain routines ----
void setIdentity(RtMatrix m);
void copyMatrix(const RtMatrix source, RtMatrix destination);
// out = a x b; out must be neither a nor b.
void multiplyMatrices(const RtMatrix a, const RtMatrix b, RtMatrix out);
// before: m = other x m; otherwise m = m x other.
void concatMatrixInPlace(RtMatrix m, const RtMatrix other, bool before);
// destination = transpose of source; the two must differ.
void transposeInto(const RtMatrix source, RtMatrix destination);
// Rotation by angle (radians) about a unit axis.
void rotationMatrix(RtMatrix out, float angle, const float axis[3]);
enum MatrixKind { MATRIX_TRANSLATE = 1, MATRIX_SCALE = 3 };
// Identity, then the translation (kind 1) or the scale (kind 3) by v.
void makeMatrix(RtMatrix out, const float v[3], int kind);
// Gauss-Jordan inverse with full pivoting; returns the determinant. Source and destination may
// be the same. A singular source gives no usable inverse: check the result with isUsableInverse.
float invertMatrixPivot(const RtMatrix source, RtMatrix destination);
// True when det is non-zero (and not NaN) and every entry of the inverse m is finite.
bool isUsableInverse(float det, const RtMatrix m);
// True when every entry is finite.
bool isFiniteMatrix(const RtMatrix m);
float determinant(const RtMatrix m);

float pointDistance(const float a[3], const float b[3]);
// The point p (w = 1) times m, divided by the resulting w when that differs from 1. out may be p.
inline void transformPointByMatrix(const RtMatrix m, const float p[3], float out[3]) {
    float x = p[0], y = p[1], z = p[2];
    float rx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    float ry = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    float rz = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    float w = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
    if (w != 1.0f) {
        rx /= w;
        ry /= w;
        rz /= w;
    }
    out[0] = rx;
    out[1] = ry;
    out[2] = rz;
}
// t is clamped to [0, 1] (NaN counts as 0); out = (1 - t) a + t b.
void lerpPoint(const float a[3], const float b[3], float t, float out[3]);
void bilinearBlend(const float* a, const float* b, const float* c, const float* d, float u, float v,
                   int n, float* out);

// ---- matrix operations writing through a temporary; the destination may alias an operand ----
float (*matrixFromValues(RtMatrix out, const float values[16]))[4];
float (*subtractMatrices(RtMatrix out, const RtMatrix a, const RtMatrix b))[4];
float (*addMatrixInPlace(RtMatrix a, const RtMatrix b))[4];
float (*matrixProduct(RtMatrix out, const RtMatrix a, const RtMatrix b))[4];
float (*scaleMatrix(RtMatrix out, float s, const RtMatrix m))[4];
float (*transposeMatrix(RtMatrix out, const RtMatrix m))[4];
float (*invertMatrix(const RtMatrix source, RtMatrix out, float* det))[4];

// ---- vectors and bounds ----
struct Vector3 {
    float x = 0, y = 0, z = 0;

    Vector3() = default;
    Vector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}
    explicit Vector3(const float v[3]) : x(v[0]), y(v[1]), z(v[2]) {}
    void fill(float value) { x = y = z = value; }

    float& operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3 cross(const Vector3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Normalises in place when the length is at least 1e-12; returns the length.
    float normalize() {
        float len = length();
        if (len >= 1e-12f)
            *this *= 1.0f / len;
        return len;
    }
};
static_assert(sizeof(Vector3) == 3 * sizeof(float));

// xmin, xmax, ymin, ymax, zmin, zmax (the RtBound order).
struct Bound {
    float xmin, xmax, ymin, ymax, zmin, zmax;

    Bound() = default;
    Bound(float x0, float x1, float y0, float y1, float z0, float z1)
        : xmin(x0), xmax(x1), ymin(y0), ymax(y1), zmin(z0), zmax(z1) {}
    explicit Bound(const RtBound b) : Bound(b[0], b[1], b[2], b[3], b[4], b[5]) {}

    float& operator[](int i) { return (&xmin)[i]; }
    float operator[](int i) const { return (&xmin)[i]; }
    void copyTo(RtBound out) const {
        for (int i = 0; i < 6; ++i) out[i] = (*this)[i];
    }
    void unite(const Bound& other);
    void extend(const Vector3& point);
};
static_assert(sizeof(Bound) == 6 * sizeof(float));

// Every min 1e10 and max -1e10, so the first extension sets the bound.
extern const Bound EmptyBound;
// Every min -1e10 and max 1e10.
extern const Bound InfiniteBound;

}  // namespace pavo::frontend
