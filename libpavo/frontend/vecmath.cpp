/*
 * Implements the numeric layer declared beside it: matrix helpers on RtMatrix arrays in the
 * row-vector convention, a full-pivot Gauss-Jordan inverse that also yields the determinant, point
 * and corner blending, and the min/max updates of Bound. The matrix operations that return a
 * pointer compute into a local temporary and then copy out through copyMatrix, so their
 * destination may alias an operand. The plain routines write straight into their output and need
 * distinct arrays. EmptyBound and InfiniteBound use ±1e10 as limits rather than infinities.
 */
#include "frontend/vecmath.h"

#include <cstring>

namespace pavo::frontend {

const RtMatrix IDENTITY_MATRIX = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// Every min is above its max, so unite and extend replace each limit with the first real value
// they meet.
const Bound EmptyBound(1.0e10f, -1.0e10f, 1.0e10f, -1.0e10f, 1.0e10f, -1.0e10f);
const Bound InfiniteBound(-1.0e10f, 1.0e10f, -1.0e10f, 1.0e10f, -1.0e10f, 1.0e10f);

void setIdentity(RtMatrix m) {
    std::memcpy(m, IDENTITY_MATRIX, sizeof(RtMatrix));
}

void copyMatrix(const RtMatrix source, RtMatrix destination) {
    // memmove tolerates overlapping or identical arrays, which is what the
    // write-through-a-temporary operations below rely on.
    std::memmove(destination, source, sizeof(RtMatrix));
}

void multiplyMatrices(const RtMatrix a, const RtMatrix b, RtMatrix out) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            // Row i of a times column j of b; out[i][j] is written while later entries still read
            // a and b, which is why out may alias neither.
            for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
            out[i][j] = sum;
        }
    }
}

void concatMatrixInPlace(RtMatrix m, const RtMatrix other, bool before) {
    RtMatrix tmp;
    if (before) {
        // With row vectors the left factor applies first, so before means other acts on points
        // ahead of m.
        multiplyMatrices(other, m, tmp);
    } else {
        multiplyMatrices(m, other, tmp);
    }
    // Building the product in tmp first lets m be both an operand and the result.
    copyMatrix(tmp, m);
}

void transposeInto(const RtMatrix source, RtMatrix destination) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) destination[j][i] = source[i][j];
}

void rotationMatrix(RtMatrix out, float angle, const float axis[3]) {
    // Reduces the angle into [0, 2π) using 1/(2π) and 2π; for example 7 gives floor(1.114) = 1 and
    // 7 − 6.283 ≈ 0.717.
    angle = angle - std::floor(angle * 0.15915494f) * 6.2831855f;
    float c = std::cos(angle), s = std::sin(angle), d = 1 - c;
    float x = axis[0], y = axis[1], z = axis[2];
    // Zeroing leaves the translation row and the w column empty apart from out[3][3], so the
    // result has only the 3 × 3 rotation part.
    std::memset(out, 0, sizeof(RtMatrix));
    // Each off-diagonal pair differs only in the sign of its s term (out[0][1] = dxy + sz,
    // out[1][0] = dxy − sz), so negating the angle gives the transpose.
    out[0][0] = x * x + c * (1 - x * x);
    out[0][1] = d * x * y + s * z;
    out[0][2] = d * x * z - s * y;
    out[1][0] = d * x * y - s * z;
    out[1][1] = y * y + c * (1 - y * y);
    out[1][2] = s * x + d * z * y;
    out[2][0] = s * y + d * x * z;
    out[2][1] = d * z * y - s * x;
    out[2][2] = z * z + c * (1 - z * z);
    out[3][3] = 1;
}

void makeMatrix(RtMatrix out, const float v[3], int kind) {
    setIdentity(out);
    // Translation goes in row 3 because points are row vectors; any kind other than these two
    // leaves the identity.
    if (kind == MATRIX_TRANSLATE) {
        out[3][0] = v[0];
        out[3][1] = v[1];
        out[3][2] = v[2];
    } else if (kind == MATRIX_SCALE) {
        out[0][0] = v[0];
        out[1][1] = v[1];
        out[2][2] = v[2];
    }
}

float invertMatrixPivot(const RtMatrix source, RtMatrix destination) {
    float a[4][4];
    std::memcpy(a, source, sizeof a);
    // det multiplies in each pivot and flips sign on every row swap, so it ends as the source's
    // determinant.
    float det = 1;
    bool pivoted[4] = {false, false, false, false};
    int rowOf[4], colOf[4];
    for (int pass = 0; pass < 4; ++pass) {
        float best = -1;
        int row = 0, col = 0;
        // Full pivoting picks the largest-magnitude entry among rows and columns not yet used;
        // best starts at −1 so an all-zero remainder still selects some entry.
        for (int r = 0; r < 4; ++r) {
            if (pivoted[r])
                continue;
            for (int c = 0; c < 4; ++c) {
                if (pivoted[c])
                    continue;
                float mag = std::fabs(a[r][c]);
                if (mag > best) {
                    best = mag;
                    row = r;
                    col = c;
                }
            }
        }
        // The chosen entry is brought onto the diagonal at (col, col) by a row swap, recorded in
        // rowOf and colOf so it can be undone at the end.
        pivoted[col] = true;
        rowOf[pass] = row;
        colOf[pass] = col;
        if (row != col) {
            for (int c = 0; c < 4; ++c) std::swap(a[row][c], a[col][c]);
            det = -det;
        }
        float pivot = a[col][col];
        det *= pivot;
        // Setting the pivot slot to 1 before the division leaves 1/pivot there, building the
        // inverse inside a without a separate identity matrix.
        a[col][col] = 1;
        for (int c = 0; c < 4; ++c) a[col][c] /= pivot;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            float f = a[r][col];
            // Same in-place step: clearing the slot before subtracting leaves −f/pivot in column
            // col, the inverse's entry.
            a[r][col] = 0;
            for (int c = 0; c < 4; ++c) a[r][c] -= f * a[col][c];
        }
    }
    // Row swaps of the matrix become column swaps of the inverse, undone in the reverse order of
    // the passes.
    for (int pass = 3; pass >= 0; --pass) {
        if (rowOf[pass] != colOf[pass]) {
            for (int r = 0; r < 4; ++r) std::swap(a[r][rowOf[pass]], a[r][colOf[pass]]);
        }
    }
    std::memcpy(destination, a, sizeof a);
    return det;
}

bool isFiniteMatrix(const RtMatrix m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(m[i][j]))
                return false;
    return true;
}

bool isUsableInverse(float det, const RtMatrix m) {
    // The determinant may overflow for large but usable matrices; only its sign is used.
    return det != 0 && !std::isnan(det) && isFiniteMatrix(m);
}

float determinant(const RtMatrix m) {
    RtMatrix tmp;
    // The inverse in tmp is discarded; only the determinant from the pivots is kept.
    return invertMatrixPivot(m, tmp);
}

float pointDistance(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void lerpPoint(const float a[3], const float b[3], float t, float out[3]) {
    // Written as !(t >= 0) so that NaN also becomes 0.
    if (!(t >= 0))
        t = 0;
    if (t > 1)
        t = 1;
    for (int i = 0; i < 3; ++i) out[i] = (1 - t) * a[i] + t * b[i];
}

void bilinearBlend(const float* a, const float* b, const float* c, const float* d, float u, float v,
                   int n, float* out) {
    for (int i = 0; i < n; ++i) {
        // The four weights sum to 1; u = v = 0.5 gives each corner 0.25. Each of a, b, c, d and
        // out holds n floats.
        out[i] = (1 - u) * (1 - v) * a[i] + u * (1 - v) * b[i] + (1 - u) * v * c[i] + u * v * d[i];
    }
}

float (*matrixFromValues(RtMatrix out, const float values[16]))[4] {
    RtMatrix tmp;
    // values is read row by row: values[4i + j] lands in row i, column j.
    std::memcpy(tmp, values, sizeof tmp);
    copyMatrix(tmp, out);
    return out;
}

float (*subtractMatrices(RtMatrix out, const RtMatrix a, const RtMatrix b))[4] {
    RtMatrix tmp;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) tmp[i][j] = a[i][j] - b[i][j];
    copyMatrix(tmp, out);
    return out;
}

float (*addMatrixInPlace(RtMatrix a, const RtMatrix b))[4] {
    RtMatrix tmp;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) tmp[i][j] = a[i][j] + b[i][j];
    copyMatrix(tmp, a);
    return a;
}

float (*matrixProduct(RtMatrix out, const RtMatrix a, const RtMatrix b))[4] {
    RtMatrix tmp;
    multiplyMatrices(a, b, tmp);
    copyMatrix(tmp, out);
    return out;
}

float (*scaleMatrix(RtMatrix out, float s, const RtMatrix m))[4] {
    RtMatrix tmp;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) tmp[i][j] = s * m[i][j];
    copyMatrix(tmp, out);
    return out;
}

float (*transposeMatrix(RtMatrix out, const RtMatrix m))[4] {
    RtMatrix tmp;
    transposeInto(m, tmp);
    copyMatrix(tmp, out);
    return out;
}

float (*invertMatrix(const RtMatrix source, RtMatrix out, float* det))[4] {
    RtMatrix tmp;
    float d = invertMatrixPivot(source, tmp);
    if (det != nullptr)
        *det = d;
    copyMatrix(tmp, out);
    return out;
}

// Widens this bound to cover other; uniting with EmptyBound leaves any bound lying within ±1e10
// unchanged.
void Bound::unite(const Bound& o) {
    if (xmin > o.xmin)
        xmin = o.xmin;
    if (!(xmax >= o.xmax))
        xmax = o.xmax;
    if (ymin > o.ymin)
        ymin = o.ymin;
    if (!(ymax >= o.ymax))
        ymax = o.ymax;
    if (zmin > o.zmin)
        zmin = o.zmin;
    if (!(zmax >= o.zmax))
        zmax = o.zmax;
}

void Bound::extend(const Vector3& p) {
    // Extending EmptyBound by (2, 3, 4) sets every min and max to that point, since 2 < 1e10 and 2
    // > −1e10 and likewise for the others.
    if (!(p.x >= xmin))
        xmin = p.x;
    if (p.x > xmax)
        xmax = p.x;
    if (!(p.y >= ymin))
        ymin = p.y;
    if (p.y > ymax)
        ymax = p.y;
    if (!(p.z >= zmin))
        zmin = p.z;
    if (p.z > zmax)
        zmax = p.z;
}

}  // namespace pavo::frontend
