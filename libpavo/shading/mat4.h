/*
 * Inline helpers for 4 x 4 float matrices stored row-major and applied to row vectors, so elements
 * 12 to 14 hold a translation and the product a x b applies a first. The multiply and the invert
 * build their result in a local array before copying it out, so out may be the same array as an
 * input. Points use the full matrix with an optional division by w, vectors only the upper 3 x 3,
 * and normals go through mat4TransformByTranspose with an inverse from mat4Invert.
 */
#pragma once

// 4 x 4 matrix helpers of the shading operations (row vectors: p' = p x M, row-major).

#include <cmath>
#include <cstring>

namespace pavo::shading {

// Indices 0, 5, 10 and 15 are the diagonal; d = 0 gives the zero matrix that mat4Invert returns
// for a singular input.
inline void mat4Identity(float m[16], float d = 1.0f) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? d : 0.0f;
}

// Entry (i, j) is row i of a dotted with column j of b.
inline void mat4Multiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] +
                           a[i * 4 + 3] * b[12 + j];
    // Copying at the end lets out alias a or b without corrupting later entries.
    std::memcpy(out, r, sizeof r);
}

// Inverse by cofactors; returns the determinant (out is the zero matrix when it is 0).
inline float mat4Invert(const float m[16], float out[16]) {
    // inv holds the adjugate, the transposed cofactors, before scaling by one over the
    // determinant.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The determinant expands along row 0 using the cofactors already stored in inv[0], inv[4],
    // inv[8] and inv[12].
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Only an exactly zero determinant is caught; nearly singular matrices are still divided
    // through.
    if (det == 0.0f) {
        mat4Identity(out, 0.0f);
        return 0.0f;
    }
    float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * r;
    return det;
}

// p x M with the division by w when w differs from 1.
inline void mat4TransformPoint(const float m[16], float p[3], bool divide = true) {
    // The point is taken as (x, y, z, 1), so row 3 adds the translation.
    float x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    float y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    float z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
    float w = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
    // No division happens when w is 0, and divide = false leaves the raw x, y and z.
    if (divide && w != 1.0f && w != 0.0f) {
        x /= w;
        y /= w;
        z /= w;
    }
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

// v x the upper 3 x 3 of M.
inline void mat4TransformVector(const float m[16], float v[3]) {
    // Row 3 and column 3 are skipped, so translation and projection do not move a direction.
    float x = v[0] * m[0] + v[1] * m[4] + v[2] * m[8];
    float y = v[0] * m[1] + v[1] * m[5] + v[2] * m[9];
    float z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10];
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

// n x the upper 3 x 3 of the transpose of M (the normal rule for the inverse of M).
inline void mat4TransformByTranspose(const float m[16], float n[3]) {
    // Multiplies by rows rather than columns of m; passing the inverse of a transform carries
    // normals through that transform.
    float x = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
    float y = n[0] * m[4] + n[1] * m[5] + n[2] * m[6];
    float z = n[0] * m[8] + n[1] * m[9] + n[2] * m[10];
    n[0] = x;
    n[1] = y;
    n[2] = z;
}

}  // namespace pavo::shading
