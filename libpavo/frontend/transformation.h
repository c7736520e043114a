// The transformation record: object-to-world matrix, its inverse and the two normal matrices,
// optionally a second set at shutter close with the shutter times between which they blend.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frontend/checked_memory.h"
#include "frontend/refcount.h"
#include "frontend/ri.h"
#include "frontend/vecmath.h"

namespace pavo::frontend {

constexpr uint32_t TRANSFORM_MOVING = 0x1;   // the motion block exists and is used
constexpr uint32_t TRANSFORM_FLIPPED = 0x2;  // handedness reversed

// Shared once referenced: a record whose count exceeds 1 is never changed in place. Records come
// from a pool (new/delete go through it). A default-constructed record is the identity.
struct Transformation {
    RefCount refCount;
    RtMatrix matrix;
    RtMatrix inverse;
    // The motion block: one allocation of four matrices (close matrix, close inverse, close
    // normal matrix, close normal inverse), or all four null.
    RtMatrix* closeMatrix = nullptr;
    RtMatrix* closeInverse = nullptr;
    RtMatrix normalMatrix;   // transpose of inverse
    RtMatrix normalInverse;  // transpose of matrix
    RtMatrix* closeNormal = nullptr;
    RtMatrix* closeNormalInverse = nullptr;
    float t0 = 0, t1 = 0;
    uint32_t flags = 0;

    Transformation();
    Transformation(const Transformation& source);
    Transformation& operator=(const Transformation&) = delete;
    ~Transformation();

    // Makes the motion block (copies of the open matrices) if there is none; sets MOVING.
    void startMotion();
    bool moving() const { return (flags & TRANSFORM_MOVING) != 0; }
    bool flipped() const { return (flags & TRANSFORM_FLIPPED) != 0; }

    static void* operator new(size_t size);
    static void operator delete(void* record);
};

// The last count of a record went: destroys it. Out of line: with the deletion inlined into a
// caller holding two references, g++ 12 warns of a use after free on a path the counts rule
// out.
void destroyTransformation(Transformation* t);

template <>
struct RefOps<Transformation> {
    static void retain(Transformation* t) { ++t->refCount.value; }
    static void release(Transformation* t) {
        if (--t->refCount.value < 1)
            destroyTransformation(t);
    }
};
using TransformationRef = Ref<Transformation>;

// Adds or drops one count of a record held through a plain pointer (null accepted). Inline:
// every shaded hit takes and drops one on its shader space.
inline Transformation* retainTransformation(Transformation* t) {
    if (t != nullptr)
        RefOps<Transformation>::retain(t);
    return t;
}
inline void releaseTransformation(Transformation* t) {
    if (t != nullptr)
        RefOps<Transformation>::release(t);
}

// Record statistics (requested, outstanding, peak) of the transformation pool.
const PoolCounters& transformationCounters();
#ifdef PAVO_TEST_HOOKS
// The pool's next block allocation fails.
void failNextTransformationBlock();
#endif
// "    Transformations allocated: ..." line of the statistics report.
void printTransformationStats(FILE* stream);

// Which of the four matrices a helper reads.
enum TransformKind { TK_MATRIX = 0, TK_INVERSE = 1, TK_NORMAL = 2, TK_NORMAL_INVERSE = 3 };

// The matrix of that kind at a time: the open one when not moving or at/before t0, the close one
// at/after t1, else the entry-wise linear blend written into scratch. A null transformation is
// the identity.
const RtFloat (*matrixAtTime(const Transformation* t, int kind, float time, RtMatrix scratch))[4];

// Points divide by w when it differs from 1; vectors and normals use the upper 3 x 3 block.
// Normals are not renormalised. Input and output may be the same array.
void transformPoint(const float p[3], const Transformation* t, float time, float out[3]);
void inverseTransformPoint(const float p[3], const Transformation* t, float time, float out[3]);
void transformVector(const float v[3], const Transformation* t, float time, float out[3]);
void inverseTransformVector(const float v[3], const Transformation* t, float time, float out[3]);
void transformNormal(const float n[3], const Transformation* t, float time, float out[3]);
void inverseTransformNormal(const float n[3], const Transformation* t, float time, float out[3]);
inline void transformPointInPlace(float p[3], const Transformation* t, float time) {
    transformPoint(p, t, time, p);
}
inline void inverseTransformPointInPlace(float p[3], const Transformation* t, float time) {
    inverseTransformPoint(p, t, time, p);
}
inline void transformVectorInPlace(float v[3], const Transformation* t, float time) {
    transformVector(v, t, time, v);
}
inline void inverseTransformVectorInPlace(float v[3], const Transformation* t, float time) {
    inverseTransformVector(v, t, time, v);
}
inline void transformNormalInPlace(float n[3], const Transformation* t, float time) {
    transformNormal(n, t, time, n);
}
inline void inverseTransformNormalInPlace(float n[3], const Transformation* t, float time) {
    inverseTransformNormal(n, t, time, n);
}
Vector3 transformPoint(const Vector3& p, const Transformation* t, float time);
Vector3 inverseTransformPoint(const Vector3& p, const Transformation* t, float time);
Vector3 transformVector(const Vector3& v, const Transformation* t, float time);
Vector3 inverseTransformVector(const Vector3& v, const Transformation* t, float time);
Vector3 transformNormal(const Vector3& n, const Transformation* t, float time);
Vector3 inverseTransformNormal(const Vector3& n, const Transformation* t, float time);

// length x sqrt(mean of the squares of the nine upper-left entries).
float transformLength(float length, const Transformation* t, float time);
float inverseTransformLength(float length, const Transformation* t, float time);

// out = m x (matrix at time); out = m x (inverse at time); out = (inverse at time) x m.
// out must differ from m.
void matrixTimesTransform(const RtMatrix m, const Transformation* t, float time, RtMatrix out);
void matrixTimesInverse(const RtMatrix m, const Transformation* t, float time, RtMatrix out);
void inverseTimesMatrix(const RtMatrix m, const Transformation* t, float time, RtMatrix out);

// World bound of an object-space bound moving between two times, padded by 0.0005 of its
// diagonal. Returns out.
float* transformBound(RtBound out, const RtBound bound, const Transformation* t, float time0,
                      float time1);

// Named coordinate systems, newest first.
class CoordSysTable {
  public:
    // Stores or replaces the system of that name.
    static void define(const char* name, Transformation* t);
    // The system of that name (text compare), or null.
    static Transformation* find(const char* name);
    // Drops every system (end of the run, or a test's clean slate).
    static void clear();
};

}  // namespace pavo::frontend
