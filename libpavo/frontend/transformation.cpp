/*
 * Manages pooled Transformation records. Each record holds four matrices (the matrix, its inverse
 * and two normal matrices), plus a second set of four for time t1 once motion starts. matrixAtTime
 * picks the t0 or t1 matrix of one kind, or blends them linearly for a time in between. Every
 * point, vector, normal, length, matrix and bound helper below goes through matrixAtTime. Records
 * come from a RecordPool through the class operator new and delete, and motion blocks are counted
 * separately for the statistics. Named coordinate systems are kept in a list keyed by interned
 * name.
 */
#include "frontend/transformation.h"

#include <cmath>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/string_table.h"

namespace pavo::frontend {

namespace {

RecordPool& pool() {
    // Lives to the end of the program so that records released at exit still have a home.
    static RecordPool* p =
        new RecordPool(sizeof(Transformation), 14, "No memory for transformations");
    return *p;
}

RtMatrix* allocMotionBlock() {
    // Counts four matrices per block, one for each close pointer that is set from the block.
    matrixCounters().noteAlloc(4);
    return new RtMatrix[4];
}

void freeMotionBlock(RtMatrix* block) {
    matrixCounters().noteFree(4);
    delete[] block;
}

}  // namespace

Transformation::Transformation() {
    setIdentity(matrix);
    setIdentity(inverse);
    setIdentity(normalMatrix);
    setIdentity(normalInverse);
}

Transformation::Transformation(const Transformation& s)
    : refCount(), t0(s.t0), t1(s.t1), flags(s.flags & (TRANSFORM_MOVING | TRANSFORM_FLIPPED)) {
    copyMatrix(s.matrix, matrix);
    copyMatrix(s.inverse, inverse);
    copyMatrix(s.normalMatrix, normalMatrix);
    copyMatrix(s.normalInverse, normalInverse);
    // Each copy gets its own block, so destroying one record never frees the other's close
    // matrices.
    if (s.closeMatrix != nullptr) {
        RtMatrix* block = allocMotionBlock();
        copyMatrix(*s.closeMatrix, block[0]);
        copyMatrix(*s.closeInverse, block[1]);
        copyMatrix(*s.closeNormal, block[2]);
        copyMatrix(*s.closeNormalInverse, block[3]);
        closeMatrix = &block[0];
        closeInverse = &block[1];
        closeNormal = &block[2];
        closeNormalInverse = &block[3];
    }
}

Transformation::~Transformation() {
    // closeMatrix is the start of the block, so it is the pointer to hand back; the other three
    // close pointers point into the same allocation.
    if (closeMatrix != nullptr)
        freeMotionBlock(closeMatrix);
}

void Transformation::startMotion() {
    // Only the first call snapshots the current matrices as the close set; later calls keep the
    // close matrices already there.
    if (closeMatrix == nullptr) {
        RtMatrix* block = allocMotionBlock();
        copyMatrix(matrix, block[0]);
        copyMatrix(inverse, block[1]);
        copyMatrix(normalMatrix, block[2]);
        copyMatrix(normalInverse, block[3]);
        closeMatrix = &block[0];
        closeInverse = &block[1];
        closeNormal = &block[2];
        closeNormalInverse = &block[3];
    }
    flags |= TRANSFORM_MOVING;
}

void* Transformation::operator new(size_t) {
    return pool().allocate();
}

void Transformation::operator delete(void* record) {
    pool().release(record);
}

void destroyTransformation(Transformation* t) {
    // Runs the destructor, which frees any motion block, and then the class operator delete, which
    // returns the record to the pool.
    delete t;
}

const PoolCounters& transformationCounters() {
    return pool().counters();
}

#ifdef PAVO_TEST_HOOKS
void failNextTransformationBlock() {
    pool().failNextBlock();
}
#endif

void printTransformationStats(FILE* stream) {
    const PoolCounters& c = pool().counters();
    // The peaks count matrices and records. Their byte total is divided by 1024 and truncated.
    long kb =
        (matrixCounters().peak * long(sizeof(RtMatrix)) + c.peak * long(sizeof(Transformation))) /
        1024;
    std::fprintf(
        stream, "    Transformations allocated: %ld requested, %ld outstanding, %ld peak (%d kb)\n",
        c.requested, c.outstanding, c.peak, int(kb));
    std::fflush(stream);
}

// ---- helpers ----

const RtFloat (*matrixAtTime(const Transformation* t, int kind, float time, RtMatrix scratch))[4] {
    // A null transformation stands for the identity.
    if (t == nullptr)
        return IDENTITY_MATRIX;
    // kind selects one of these four matrices by index.
    const RtMatrix* open[4] = {&t->matrix, &t->inverse, &t->normalMatrix, &t->normalInverse};
    // A still record, or any time at or before t0, uses the open matrix without any arithmetic.
    if (!t->moving() || time <= t->t0)
        return *open[kind];
    const RtMatrix* close[4] = {t->closeMatrix, t->closeInverse, t->closeNormal,
                                t->closeNormalInverse};
    // A record that is flagged as moving but has no close block falls back to the open matrix.
    if (close[kind] == nullptr)
        return *open[kind];
    if (time >= t->t1)
        return *close[kind];
    // Example: with t0 0, t1 1 and time 0.25, h is 0.25, so each element is a quarter of the close
    // value plus three quarters of the open value. The blend is written into the caller's scratch,
    // which must outlive any use of the result.
    float h = (time - t->t0) / (t->t1 - t->t0);
    const RtMatrix& a = *open[kind];
    const RtMatrix& b = *close[kind];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) scratch[i][j] = h * b[i][j] + (1 - h) * a[i][j];
    return scratch;
}

namespace {

void applyVector(const RtFloat (*m)[4], const float v[3], float out[3]) {
    float x = v[0], y = v[1], z = v[2];
    // Row-vector convention using the 3x3 part only. The fourth row, which holds the translation,
    // is ignored, so directions and normals are not moved by it.
    out[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
    out[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
    out[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
}

float lengthScale(const RtFloat (*m)[4]) {
    float sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += m[i][j] * m[i][j];
    // sqrt of the sum of squares divided by 3: a uniform scale by 2 gives a sum of 12, and 12 / 3
    // = 4, so the scale is 2.
    return std::sqrt(sum * 0.33333334f);
}

// A point, or a vector or normal, through the matrix of that kind at a time.
void pointThrough(const Transformation* t, int kind, float time, const float p[3], float out[3]) {
    // s is scratch space for a blended matrix and lives until the transform is finished.
    RtMatrix s;
    transformPointByMatrix(matrixAtTime(t, kind, time, s), p, out);
}
void vectorThrough(const Transformation* t, int kind, float time, const float v[3], float out[3]) {
    RtMatrix s;
    applyVector(matrixAtTime(t, kind, time, s), v, out);
}

}  // namespace

void transformPoint(const float p[3], const Transformation* t, float time, float out[3]) {
    pointThrough(t, TK_MATRIX, time, p, out);
}
void inverseTransformPoint(const float p[3], const Transformation* t, float time, float out[3]) {
    pointThrough(t, TK_INVERSE, time, p, out);
}
void transformVector(const float v[3], const Transformation* t, float time, float out[3]) {
    vectorThrough(t, TK_MATRIX, time, v, out);
}
void inverseTransformVector(const float v[3], const Transformation* t, float time, float out[3]) {
    vectorThrough(t, TK_INVERSE, time, v, out);
}
void transformNormal(const float n[3], const Transformation* t, float time, float out[3]) {
    vectorThrough(t, TK_NORMAL, time, n, out);
}
void inverseTransformNormal(const float n[3], const Transformation* t, float time, float out[3]) {
    vectorThrough(t, TK_NORMAL_INVERSE, time, n, out);
}

namespace {

using ArrayTransform = void (*)(const float[3], const Transformation*, float, float[3]);

// The Vector3 forms through the array forms.
Vector3 applyToVector3(ArrayTransform f, const Vector3& v, const Transformation* t, float time) {
    Vector3 r;
    f(v.data(), t, time, r.data());
    return r;
}

}  // namespace

Vector3 transformPoint(const Vector3& p, const Transformation* t, float time) {
    return applyToVector3(transformPoint, p, t, time);
}
Vector3 inverseTransformPoint(const Vector3& p, const Transformation* t, float time) {
    return applyToVector3(inverseTransformPoint, p, t, time);
}
Vector3 transformVector(const Vector3& v, const Transformation* t, float time) {
    return applyToVector3(transformVector, v, t, time);
}
Vector3 inverseTransformVector(const Vector3& v, const Transformation* t, float time) {
    return applyToVector3(inverseTransformVector, v, t, time);
}
Vector3 transformNormal(const Vector3& n, const Transformation* t, float time) {
    return applyToVector3(transformNormal, n, t, time);
}
Vector3 inverseTransformNormal(const Vector3& n, const Transformation* t, float time) {
    return applyToVector3(inverseTransformNormal, n, t, time);
}

float transformLength(float length, const Transformation* t, float time) {
    RtMatrix s;
    return length * lengthScale(matrixAtTime(t, TK_MATRIX, time, s));
}

float inverseTransformLength(float length, const Transformation* t, float time) {
    RtMatrix s;
    return length * lengthScale(matrixAtTime(t, TK_INVERSE, time, s));
}

void matrixTimesTransform(const RtMatrix m, const Transformation* t, float time, RtMatrix out) {
    RtMatrix s;
    multiplyMatrices(m, matrixAtTime(t, TK_MATRIX, time, s), out);
}

void matrixTimesInverse(const RtMatrix m, const Transformation* t, float time, RtMatrix out) {
    RtMatrix s;
    multiplyMatrices(m, matrixAtTime(t, TK_INVERSE, time, s), out);
}

void inverseTimesMatrix(const RtMatrix m, const Transformation* t, float time, RtMatrix out) {
    RtMatrix s;
    multiplyMatrices(matrixAtTime(t, TK_INVERSE, time, s), m, out);
}

float* transformBound(RtBound out, const RtBound bound, const Transformation* t, float time0,
                      float time1) {
    Bound result = EmptyBound;
    // A still record needs only the corners at time0.
    bool moving = t != nullptr && t->moving();
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick min or max per axis from the bound laid out as xmin, xmax, ymin,
        // ymax, zmin, zmax; c = 5 gives (xmax, ymin, zmax).
        float corner[3] = {bound[(c & 1) ? 1 : 0], bound[(c & 2) ? 3 : 2], bound[(c & 4) ? 5 : 4]};
        float p[3];
        transformPoint(corner, t, time0, p);
        result.extend(Vector3(p));
        if (moving) {
            // Ten more samples at tenths of the interval, the last at time1, so a moving record
            // uses eleven positions per corner.
            for (int k = 1; k <= 10; ++k) {
                transformPoint(corner, t, time0 + float(k) * (time1 - time0) * 0.1f, p);
                result.extend(Vector3(p));
            }
        }
    }
    float dx = result.xmax - result.xmin, dy = result.ymax - result.ymin,
          dz = result.zmax - result.zmin;
    // Each side grows by 0.0005 of the diagonal, so a box of 10 by 0 by 0 grows by 0.005 on every
    // side.
    float pad = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.0005f;
    result.xmin -= pad;
    result.ymin -= pad;
    result.zmin -= pad;
    result.xmax += pad;
    result.ymax += pad;
    result.zmax += pad;
    result.copyTo(out);
    return out;
}

// ---- named coordinate systems ----

namespace {

struct CoordSysNode {
    const char* name;
    TransformationRef transform;
    CoordSysNode* next;
};

CoordSysNode*& coordSysHead() {
    static CoordSysNode* head = nullptr;
    return head;
}

}  // namespace

void CoordSysTable::define(const char* name, Transformation* t) {
    const char* interned = internString(name);
    // Names are compared here by their interned pointer. A name already present gets the new
    // transform through assign instead of a second node.
    for (CoordSysNode* n = coordSysHead(); n != nullptr; n = n->next) {
        if (n->name == interned) {
            n->transform.assign(t);
            return;
        }
    }
    // New names are pushed on the front of the list.
    coordSysHead() = new CoordSysNode{interned, TransformationRef(t), coordSysHead()};
}

Transformation* CoordSysTable::find(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (CoordSysNode* n = coordSysHead(); n != nullptr; n = n->next) {
        // strcmp lets callers pass texts that were never interned; the first matching node in list
        // order wins.
        if (std::strcmp(n->name, name) == 0)
            return n->transform.get();
    }
    return nullptr;
}

void CoordSysTable::clear() {
    CoordSysNode* n = coordSysHead();
    // The head is reset before any node is deleted, so the list already reads as empty while the
    // node destructors run; the interned names themselves stay in the string table.
    coordSysHead() = nullptr;
    while (n != nullptr) {
        CoordSysNode* next = n->next;
        delete n;
        n = next;
    }
}

}  // namespace pavo::frontend
