/*
 * Checks the frontend matrix and vector helpers against hand-worked answers: building translate
 * and scale matrices, concatenation, inversion with its determinant, rotation, products and
 * transposes that write over an operand, clamped interpolation, bilinear blends and bounding
 * boxes. The tests share no state. Row three of a matrix holds the translation, and row zero of a
 * rotation is the image of the x axis. expectMatrixNear is the shared check for whole matrices.
 */
#include "frontend/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace pavo::frontend;

namespace {

// Compares all sixteen entries. A tol of 0 demands exact equality, and the message names the case
// and entry so a failure inside a loop can be traced.
void expectMatrixNear(const RtMatrix a, const RtMatrix b, float tol, const char* what) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a[i][j], b[i][j], tol) << what << " [" << i << "][" << j << "]";
}

TEST(VecMath, MakeMatrixKinds) {
    float v[3] = {1, 2, 3};
    RtMatrix m;
    makeMatrix(m, v, MATRIX_TRANSLATE);
    EXPECT_EQ(m[3][0], 1);
    EXPECT_EQ(m[3][1], 2);
    EXPECT_EQ(m[3][2], 3);
    float two[3] = {2, 2, 2};
    makeMatrix(m, two, MATRIX_SCALE);
    EXPECT_EQ(m[0][0], 2);
    EXPECT_EQ(m[1][1], 2);
    EXPECT_EQ(m[2][2], 2);
    EXPECT_EQ(m[3][3], 1);
    // Kind 2 is expected to produce the identity, whatever v holds.
    makeMatrix(m, v, 2);
    expectMatrixNear(m, IDENTITY_MATRIX, 0, "other kind");
}

TEST(VecMath, ConcatBeforePutsTranslationInRowThree) {
    RtMatrix m, t;
    setIdentity(m);
    float v[3] = {4, 5, 6};
    makeMatrix(t, v, MATRIX_TRANSLATE);
    // Concatenating onto the identity must leave t unchanged, so the offsets 4, 5, 6 land in row
    // three.
    concatMatrixInPlace(m, t, true);
    EXPECT_EQ(m[3][0], 4);
    EXPECT_EQ(m[3][1], 5);
    EXPECT_EQ(m[3][2], 6);
}

// Worked determinants: scale is 2 * -1 * 1 = -2; the permutation swaps two rows, giving -1, and
// its zero at [0][0] forces a row swap during elimination; general expands to 4*13 - 7*7 + 2*3 =
// 9; perspective's lower block is 0.5*0 - 0.5*(-1) = 0.5.
TEST(VecMath, InverseAndDeterminant) {
    const struct {
        const char* name;
        RtMatrix m;
        float det;
    } CASES[] = {
        {"scale", {{2, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, -2},
        {"translate", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, -4, 5, 1}}, 1},
        {"permutation", {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}, -1},
        {"general", {{4, 7, 2, 0}, {3, 6, 1, 0}, {2, 5, 3, 0}, {1, 2, 3, 1}}, 9},
        {"perspective", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0.5f}, {0, 0, -1, 0}}, 0.5f},
    };
    for (const auto& c : CASES) {
        RtMatrix inv, product;
        // The pivoting inverse returns the determinant and writes the inverse to its second
        // argument.
        float det = invertMatrixPivot(c.m, inv);
        EXPECT_NEAR(det, c.det, 1e-5f) << c.name;
        EXPECT_TRUE(isUsableInverse(det, inv)) << c.name;
        // m times its inverse must give the identity to within 1e-5.
        multiplyMatrices(c.m, inv, product);
        expectMatrixNear(product, IDENTITY_MATRIX, 1e-5f, c.name);
        // In place gives the same.
        RtMatrix same;
        copyMatrix(c.m, same);
        // Input and output are the same array, and the result must match the separate inverse
        // exactly.
        EXPECT_NEAR(invertMatrixPivot(same, same), c.det, 1e-5f) << c.name;
        expectMatrixNear(same, inv, 0, c.name);
        float det2 = 0;
        RtMatrix inv2;
        // invertMatrix reports the determinant through its pointer, and it must equal the pivoting
        // result exactly.
        invertMatrix(c.m, inv2, &det2);
        EXPECT_EQ(det2, det) << c.name;
    }
    RtMatrix inv;
    // Inverting a diagonal scale gives the reciprocals 0.5, -1 and 1.
    RtMatrix scale = {{2, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    invertMatrixPivot(scale, inv);
    EXPECT_FLOAT_EQ(inv[0][0], 0.5f);
    EXPECT_FLOAT_EQ(inv[1][1], -1.0f);
    EXPECT_FLOAT_EQ(inv[2][2], 1.0f);
}

TEST(VecMath, SingularInverseIsDetected) {
    // A zero upper 3 x 3 block makes the determinant 0, and the inverse must be reported unusable.
    RtMatrix zero = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    RtMatrix inv;
    float det = invertMatrixPivot(zero, inv);
    EXPECT_FALSE(isUsableInverse(det, inv));
}

TEST(VecMath, RotationReducesAngle) {
    float axis[3] = {0, 0, 1};
    RtMatrix a, b;
    rotationMatrix(a, 0.5f, axis);
    // One extra full turn must give the same matrix to within 1e-5.
    rotationMatrix(b, 0.5f + 2 * float(M_PI), axis);
    expectMatrixNear(a, b, 1e-5f, "one turn more");
    // A quarter turn about z takes x to y.
    rotationMatrix(a, float(M_PI) / 2, axis);
    EXPECT_NEAR(a[0][0], 0, 1e-6f);
    // Row zero is where x goes: a quarter turn sends it to (0, 1, 0).
    EXPECT_NEAR(a[0][1], 1, 1e-6f);
}

TEST(VecMath, ProductMayAliasOperands) {
    RtMatrix a = {{1, 2, 0, 0}, {0, 1, 3, 0}, {4, 0, 1, 0}, {1, 1, 1, 1}};
    RtMatrix b = {{2, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 3, 1}, {0, 5, 0, 1}};
    RtMatrix separate, alias;
    matrixProduct(separate, a, b);
    copyMatrix(a, alias);
    // The output also serves as the first operand, and the result must still match the product
    // written into a separate array.
    matrixProduct(alias, alias, b);
    expectMatrixNear(alias, separate, 0, "aliased");
    RtMatrix t;
    transposeMatrix(t, a);
    transposeMatrix(t, t);
    expectMatrixNear(t, a, 0, "transpose twice");
    RtMatrix s;
    scaleMatrix(s, 2, a);
    // s is 2a, then s - a is written over s. Small integers keep the float arithmetic exact, so
    // tol 0 holds.
    subtractMatrices(s, s, a);
    expectMatrixNear(s, a, 0, "2a - a");
}

TEST(VecMath, LerpClampsT) {
    float a[3] = {0, 0, 0}, b[3] = {2, 4, 6}, out[3];
    const struct {
        float t;
        float x;
    } CASES[] = {{1.5f, 2}, {-0.2f, 0}, {0.5f, 1}, {NAN, 0}};
    // t is clamped to [0, 1]: 1.5 gives b's x of 2, -0.2 gives a's 0, 0.5 gives the midpoint 1,
    // and NaN is expected to give a.
    for (const auto& c : CASES) {
        lerpPoint(a, b, c.t, out);
        EXPECT_FLOAT_EQ(out[0], c.x) << c.t;
    }
    // sqrt(2^2 + 4^2 + 6^2) = sqrt(56).
    EXPECT_FLOAT_EQ(pointDistance(a, b), std::sqrt(56.0f));
}

TEST(VecMath, BilinearBlendCorners) {
    float a[2] = {1, 10}, b[2] = {2, 20}, c[2] = {3, 30}, d[2] = {4, 40}, out[2];
    // The weights 1, 0 select corner b exactly, so the second component is 20. At 0.5, 0.5 all
    // four corners average to (1+2+3+4)/4 = 2.5.
    bilinearBlend(a, b, c, d, 1, 0, 2, out);
    EXPECT_FLOAT_EQ(out[1], 20);
    bilinearBlend(a, b, c, d, 0.5f, 0.5f, 2, out);
    EXPECT_FLOAT_EQ(out[0], 2.5f);
}

TEST(VecMath, Bounds) {
    // Extending the empty bound by one point collapses every axis to that point. A second point
    // then widens only the axes it lies outside.
    Bound b = EmptyBound;
    b.extend(Vector3(1, 2, 3));
    EXPECT_EQ(b.xmin, 1);
    EXPECT_EQ(b.xmax, 1);
    EXPECT_EQ(b.zmin, 3);
    EXPECT_EQ(b.zmax, 3);
    b.extend(Vector3(-1, 5, 3));
    EXPECT_EQ(b.xmin, -1);
    EXPECT_EQ(b.ymax, 5);
    Bound u = b;
    // A union with the infinite bound stays infinite, and a union of the empty bound with b yields
    // b. Both are checked over all six values.
    u.unite(InfiniteBound);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(u[i], InfiniteBound[i]);
    Bound e = EmptyBound;
    e.unite(b);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i], b[i]);
}

}  // namespace
