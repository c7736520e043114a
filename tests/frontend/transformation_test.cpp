/*
 * These tests cover the transformation record and the functions that apply it. makeTransform fills
 * the forward matrix, its inverse and two normal matrices, which the point, vector, normal and
 * length functions then read. startMotion adds a closing matrix set, and the functions blend
 * between that set and the opening one by time. The tests also cover reference counting through
 * TransformationRef, the pool counters, padded bounds and the global coordinate-system table,
 * which holds its own references.
 */
#include "frontend/transformation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pavo::frontend;

namespace {

// A held transformation built from a matrix (its inverse and normal matrices derived).
TransformationRef makeTransform(const RtMatrix m) {
    // The record starts default-constructed, and every matrix is then filled from m.
    TransformationRef t(new Transformation());
    copyMatrix(m, t->matrix);
    invertMatrixPivot(m, t->inverse);
    // Normals use the transpose of the inverse. The inverse of that is the transpose of the
    // forward matrix, which fills normalInverse on the next line.
    transposeInto(t->inverse, t->normalMatrix);
    transposeInto(t->matrix, t->normalInverse);
    return t;
}

TransformationRef scaleTransform(float x, float y, float z) {
    float v[3] = {x, y, z};
    RtMatrix m;
    makeMatrix(m, v, MATRIX_SCALE);
    return makeTransform(m);
}

TEST(Transformation, PointsVectorsNormals) {
    float v[3] = {1, 2, 3};
    RtMatrix translate;
    makeMatrix(translate, v, MATRIX_TRANSLATE);
    TransformationRef t = makeTransform(translate);
    TransformationRef s = scaleTransform(2, 1, 1);
    // Points are row vectors: (2,4,2,1) times this matrix gives (2,4,1,2), and dividing by w = 2
    // gives (1,2,0.5).
    RtMatrix perspective = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, -1, 0}};
    TransformationRef p = makeTransform(perspective);

    // The inverse transpose of scale(2,1,1) is scale(0.5,1,1), so the normal (1,-1,0) becomes
    // (0.5,-1,0). A null record acts as the identity.
    const struct {
        const char* name;
        Transformation* t;
        Vector3 (*op)(const Vector3&, const Transformation*, float);
        Vector3 in, out;
    } CASES[] = {
        {"pointTranslated", t.get(), transformPoint, {1, 1, 1}, {2, 3, 4}},
        {"pointBack", t.get(), inverseTransformPoint, {2, 3, 4}, {1, 1, 1}},
        {"vectorIgnoresTranslation", t.get(), transformVector, {1, 1, 1}, {1, 1, 1}},
        {"inverseVector", s.get(), inverseTransformVector, {2, 1, 1}, {1, 1, 1}},
        {"vectorScaled", s.get(), transformVector, {1, 1, 0}, {2, 1, 0}},
        // A normal of the plane x = y stays perpendicular to it after the scale.
        {"normalScaled", s.get(), transformNormal, {1, -1, 0}, {0.5f, -1, 0}},
        {"inverseNormal", s.get(), inverseTransformNormal, {0.5f, -1, 0}, {1, -1, 0}},
        {"perspectiveDivides", p.get(), transformPoint, {2, 4, 2}, {1, 2, 0.5f}},
        {"nullIsIdentity", nullptr, transformPoint, {5, 6, 7}, {5, 6, 7}},
    };
    for (const auto& c : CASES) {
        // These records are not moving, so time 0 is used throughout.
        Vector3 r = c.op(c.in, c.t, 0);
        EXPECT_NEAR(r.x, c.out.x, 1e-6f) << c.name;
        EXPECT_NEAR(r.y, c.out.y, 1e-6f) << c.name;
        EXPECT_NEAR(r.z, c.out.z, 1e-6f) << c.name;
    }
    // The in-place forms agree.
    float q[3] = {1, 1, 1};
    // The result is written back into q: z becomes 1 + 3 = 4.
    transformPointInPlace(q, t.get(), 0);
    EXPECT_EQ(q[2], 4);
}

TEST(Transformation, Lengths) {
    // The expected values equal the length of the transformed unit diagonal divided by √3: √27/√3
    // = 3 and √18/√3 = √6.
    EXPECT_FLOAT_EQ(transformLength(1, scaleTransform(3, 3, 3).get(), 0), 3);
    EXPECT_FLOAT_EQ(transformLength(1, scaleTransform(1, 1, 4).get(), 0), std::sqrt(6.0f));
    EXPECT_FLOAT_EQ(inverseTransformLength(6, scaleTransform(3, 3, 3).get(), 0), 2);
}

// Before t0 the opening matrix holds and after t1 the closing one; between them the blend is
// linear. At time 2 x is 4 × 0.5 = 2, and at 2.5 it is 4 × 0.75 = 3.
TEST(Transformation, MotionBlending) {
    TransformationRef t(new Transformation());
    t->startMotion();
    EXPECT_TRUE(t->moving());
    t->t0 = 1;
    t->t1 = 3;
    (*t->closeMatrix)[3][0] = 4;  // translated by 4 in x at shutter close
    (*t->closeInverse)[3][0] = -4;
    Vector3 origin(0, 0, 0);
    const struct { float time, x; } CASES[] = {{0, 0}, {1, 0}, {2, 2}, {2.5f, 3}, {3, 4}, {9, 4}};
    for (const auto& c : CASES) {
        EXPECT_FLOAT_EQ(transformPoint(origin, t.get(), c.time).x, c.x) << c.time;
        EXPECT_FLOAT_EQ(inverseTransformPoint(origin, t.get(), c.time).x, -c.x) << c.time;
    }
    // Halfway the blend is entry-wise, not a rotation interpolation.
    RtMatrix scratch;
    // Inside the interval the blend is written to scratch and scratch is returned. At time 0 the
    // record's own matrix comes back and scratch is not used.
    const RtFloat(*m)[4] = matrixAtTime(t.get(), TK_MATRIX, 2, scratch);
    EXPECT_EQ(m, scratch);
    EXPECT_FLOAT_EQ(m[3][0], 2);
    EXPECT_EQ(matrixAtTime(t.get(), TK_MATRIX, 0, scratch), t->matrix);
}

TEST(Transformation, CopiesOwnTheirMotionBlock) {
    // startMotion takes four matrices. Copying a moving record gives the copy a reference count of
    // 1 and four matrices of its own.
    long matrices = matrixCounters().outstanding;
    {
        TransformationRef a(new Transformation());
        a->startMotion();
        EXPECT_EQ(matrixCounters().outstanding, matrices + 4);
        TransformationRef b(new Transformation(*a));
        EXPECT_EQ(b->refCount, 1);
        EXPECT_NE(b->closeMatrix, a->closeMatrix);
        EXPECT_TRUE(b->moving());
        EXPECT_EQ(matrixCounters().outstanding, matrices + 8);
    }
    // Releasing the last holder of a moving record gives its four matrices back.
    EXPECT_EQ(matrixCounters().outstanding, matrices);
}

TEST(Transformation, PoolCounters) {
    // Copying the ref raises refCount to 2 without requesting a second record, so requested goes
    // up by only one.
    long outstanding = transformationCounters().outstanding;
    long requested = transformationCounters().requested;
    {
        TransformationRef a(new Transformation());
        TransformationRef b = a;
        EXPECT_EQ(a->refCount, 2);
        EXPECT_EQ(transformationCounters().outstanding, outstanding + 1);
    }
    EXPECT_EQ(transformationCounters().outstanding, outstanding);
    EXPECT_EQ(transformationCounters().requested, requested + 1);
}

TEST(Transformation, Bounds) {
    RtBound cube = {0, 1, 0, 1, 0, 1}, out;
    // The padding is 0.0005 times the box diagonal: √3 for the unit cube.
    float pad = std::sqrt(3.0f) * 0.0005f;
    transformBound(out, cube, nullptr, 0, 0);
    const float expected[6] = {-pad, 1 + pad, -pad, 1 + pad, -pad, 1 + pad};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6f) << i;

    // A moving record also takes the corners between the two times.
    TransformationRef t(new Transformation());
    t->startMotion();
    t->t1 = 1;
    (*t->closeMatrix)[3][1] = 10;
    transformBound(out, cube, t.get(), 0, 1);
    // Closing at y + 10 sweeps y over 0 to 11, so the diagonal is √(1 + 121 + 1) and each side is
    // padded by that times 0.0005.
    float d = std::sqrt(1 + 11 * 11 + 1.0f);
    EXPECT_NEAR(out[2], -d * 0.0005f, 1e-5f);
    EXPECT_NEAR(out[3], 11 + d * 0.0005f, 1e-5f);
    EXPECT_NEAR(out[0], -d * 0.0005f, 1e-5f);
}

TEST(Transformation, CoordinateSystems) {
    TransformationRef first(new Transformation());
    TransformationRef second(new Transformation());
    // define takes a reference; redefining the name releases the old record. find matches by text,
    // not by pointer, and clear releases what remains.
    CoordSysTable::define("tcs_space", first.get());
    EXPECT_EQ(first->refCount, 2);
    CoordSysTable::define("tcs_space", second.get());
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);
    std::string name = "tcs_space";
    EXPECT_EQ(CoordSysTable::find(name.c_str()), second.get());
    EXPECT_EQ(CoordSysTable::find("tcs_other"), nullptr);
    CoordSysTable::clear();
    EXPECT_EQ(second->refCount, 1);
}

}  // namespace
