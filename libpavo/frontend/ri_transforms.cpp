// The transformation procedures, the transform stack procedures, named coordinate systems,
// orientation and motion blocks.
#include "frontend/ri_transforms.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/string_table.h"
#include "frontend/transformation.h"
#include "frontend/vecmath.h"

namespace pavo::frontend {

RtMatrix pendingMatrix = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
int32_t motionCallCount = 0;
int32_t motionTimeCount = 0;

namespace {

// Motion times a transformation may use: the renderer's, and no more than the open block gave.
int usableMotionTimes(Renderer* r) {
    // The block's own count narrows the renderer's limit only while a block is open, and both
    // floors of 1 keep the result positive. With a renderer limit of 2, a block given 5 times
    // yields 2 and a block given 0 times yields 1.
    int n = r->maxMotionTimes();
    if (motionCallCount > 0)
        n = std::min(n, std::max(1, int(motionTimeCount)));
    return std::max(n, 1);
}

// The finite check comes before the inversion, and on a non-finite matrix *det is left untouched.
// Otherwise the determinant from the pivoting inversion and the inverse together decide, through
// isUsableInverse, whether the matrix is kept.
bool usableMatrix(const RtMatrix m, RtMatrix inverse, float* det) {
    if (!isFiniteMatrix(m))
        return false;
    *det = invertMatrixPivot(m, inverse);
    return isUsableInverse(*det, inverse);
}

void reportSingular(const char* who) {
    reportError(RIE_MATH, RIE_ERROR, "%s: singular or non-finite transformation ignored", who);
}

// Dereferences all four close pointers, so the record must already be moving; replaceTransform
// starts motion before calling this.
void setCloseToIdentity(Transformation* t) {
    setIdentity(*t->closeMatrix);
    setIdentity(*t->closeInverse);
    setIdentity(*t->closeNormal);
    setIdentity(*t->closeNormalInverse);
}

// The four products of one concatenation applied to a matrix set (matrix, inverse, normal,
// normal inverse), written into out; false when a result is not finite.
bool computeProducts(RtMatrix* const set[4], const RtMatrix m, const RtMatrix mi, const RtMatrix mt,
                     const RtMatrix mit, RtMatrix out[4]) {
    // The inverse-side products take their operands in the reverse order of the matrix-side ones,
    // as the inverse of a product reverses its factors. This keeps each pair inverse to each other
    // after the change. Only out is written here, never the set itself.
    multiplyMatrices(m, *set[0], out[0]);
    multiplyMatrices(*set[1], mi, out[1]);
    multiplyMatrices(mit, *set[2], out[2]);
    multiplyMatrices(*set[3], mt, out[3]);
    // One non-finite product rejects all four, so a set never ends up holding a mix of old and new
    // matrices.
    for (int i = 0; i < 4; ++i)
        if (!isFiniteMatrix(out[i]))
            return false;
    return true;
}

void commit(RtMatrix* const set[4], RtMatrix products[4]) {
    for (int i = 0; i < 4; ++i) copyMatrix(products[i], *set[i]);
}

}  // namespace

void concatPendingTransform(const char* who) {
    Renderer* r = currentRenderer;
    PAVO_CHECK(r != nullptr);
    // Calls past the usable number of times are counted and otherwise ignored. With one usable
    // time, a two-time block's first call takes the branch below and sets the count to 2. Its
    // second call finds 2 > 1, raises the count to 3 and returns, so RiMotionEnd still sees two
    // calls for two times.
    int n = usableMotionTimes(r);
    if (motionCallCount > n) {
        ++motionCallCount;
        return;
    }
    // Reached only when more than two times are usable and a third call arrives; it is reported
    // and the count stays as it was.
    if (motionCallCount > 2) {
        reportError(RIE_BADMOTION, RIE_ERROR, "Only two motion times are available");
        return;
    }

    RtMatrix m, mt, mi, mit;
    copyMatrix(pendingMatrix, m);
    float det = 1;
    bool usable = usableMatrix(m, mi, &det);
    // The identity keeps the rest of the path running, so a motion call still advances the count
    // and starts motion while changing no matrix.
    if (!usable) {
        reportSingular(who);
        setIdentity(m);
        setIdentity(mi);
        det = 1;
    }
    // The normal pair is built from transposes: the inverse's transpose feeds the normal matrix
    // and the matrix's transpose feeds the normal inverse.
    transposeInto(m, mt);
    transposeInto(mi, mit);

    Transformation* t = r->writableTransformation();
    RtMatrix* const open[4] = {&t->matrix, &t->inverse, &t->normalMatrix, &t->normalInverse};
    RtMatrix openOut[4], closeOut[4];
    bool finite;
    // Outside a block the change goes to the open matrices and, on a record that is already
    // moving, to the close ones as well, so both ends of the motion receive it. Neither set is
    // committed unless both sets of products are finite.
    if (motionCallCount == 0) {
        finite = computeProducts(open, m, mi, mt, mit, openOut);
        if (t->moving()) {
            PAVO_CHECK(t->closeMatrix != nullptr && t->closeInverse != nullptr &&
                       t->closeNormal != nullptr && t->closeNormalInverse != nullptr);
            RtMatrix* const close[4] = {t->closeMatrix, t->closeInverse, t->closeNormal,
                                        t->closeNormalInverse};
            finite = computeProducts(close, m, mi, mt, mit, closeOut) && finite;
            if (finite)
                commit(close, closeOut);
        }
        if (finite)
            commit(open, openOut);
    } else if (motionCallCount == 1) {
        // At the first time of a block, a still record is made moving before its open matrices
        // change, but only when more than one time is usable; the close matrices are not touched
        // by this call.
        if (!t->moving() && 1 < n)
            t->startMotion();
        finite = computeProducts(open, m, mi, mt, mit, openOut);
        if (finite)
            commit(open, openOut);
        motionCallCount = 2;
    } else {
        // The second time; a record that lost its motion block inside the block gets one.
        if (!t->moving())
            t->startMotion();
        RtMatrix* const close[4] = {t->closeMatrix, t->closeInverse, t->closeNormal,
                                    t->closeNormalInverse};
        finite = computeProducts(close, m, mi, mt, mit, closeOut);
        if (finite)
            commit(close, closeOut);
        motionCallCount = 3;
    }
    // An unusable matrix was already reported above; a usable one whose products are not finite is
    // reported here. Either way the record keeps its previous matrices and flag.
    if (!finite) {
        if (usable)
            reportSingular(who);
        return;
    }
    // XOR rather than set: each concatenation with a negative determinant swaps handedness, so
    // RiScale(-1, 1, 1) twice flips the flag and flips it back. When the identity was used, det
    // was reset to 1 and the flag stays.
    if (det < 0)
        t->flags ^= TRANSFORM_FLIPPED;
}

// A missing renderer or name gives 0 without a lookup. Both names are interned before the lookup.
int namedSpaceMatrix(const char* from, const char* to, float time, RtMatrix out) {
    Renderer* r = currentRenderer;
    if (r == nullptr || from == nullptr || to == nullptr)
        return 0;
    Transformation* current = r->currentTransformation();
    return spaceToSpaceMatrix(internString(from), internString(to), time, current, current, out);
}

}  // namespace pavo::frontend

using namespace pavo::frontend;

namespace {

// Outside a motion block a call that changes nothing is skipped (no copy of the record).
bool outsideMotion() {
    return motionCallCount == 0;
}

void concat(const RtMatrix m, const char* who) {
    // concatPendingTransform reads only pendingMatrix, so m must be copied there first.
    copyMatrix(m, pendingMatrix);
    concatPendingTransform(who);
}

// A fresh identity record replaces the current one; inside a motion block it keeps the block's
// shutter times.
void resetToIdentity(Renderer* r, bool keepTimes) {
    Transformation* old = r->currentTransformation();
    Transformation* fresh = new Transformation();
    // With no current record, the fresh one keeps the times it was built with.
    if (keepTimes && old != nullptr) {
        fresh->t0 = old->t0;
        fresh->t1 = old->t1;
    }
    r->setCurrentTransformation(fresh);
}

// Replaces the current transformation by m (RiIdentity, RiTransform). At the second time of a
// motion block only the close matrices are replaced.
void replaceTransform(const RtMatrix m, const char* who) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    RtMatrix inverse;
    float det;
    if (!usableMatrix(m, inverse, &det)) {
        reportSingular(who);
        setIdentity(pendingMatrix);
        concatPendingTransform(who);  // counts the motion call, changes nothing
        return;
    }
    // At the second time of a block, within the usable times, only the close matrices are reset
    // and concat then writes m into them, leaving the open matrices as the first time set them.
    // Outside a block or at the first time, the whole record is replaced before m is concatenated.
    // Calls past the usable times reset nothing, and concat only counts them.
    if (motionCallCount >= 2 && motionCallCount <= usableMotionTimes(r)) {
        Transformation* t = r->writableTransformation();
        if (!t->moving())
            t->startMotion();
        setCloseToIdentity(t);
    } else if (motionCallCount <= 1) {
        resetToIdentity(r, true);
    }
    concat(m, who);
}

}  // namespace

extern "C" {

RtVoid RiIdentity(void) {
    // Goes through replaceTransform, so inside a motion block it counts as one of the block's
    // times.
    replaceTransform(IDENTITY_MATRIX, "RiIdentity");
}

RtVoid RiTransform(RtMatrix transform) {
    // Without a renderer nothing is reported here. A null matrix is reported without counting as a
    // motion call.
    if (transform == nullptr) {
        if (requireRenderer() == nullptr)
            return;
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiTransform: no matrix given");
        return;
    }
    replaceTransform(transform, "RiTransform");
}

RtVoid RiConcatTransform(RtMatrix transform) {
    if (requireRenderer() == nullptr)
        return;
    if (transform == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiConcatTransform: no matrix given");
        return;
    }
    concat(transform, "RiConcatTransform");
}

RtVoid RiPerspective(RtFloat fov) {
    if (requireRenderer() == nullptr)
        return;
    float a = std::tan(fov * 0.008726646f);
    // The determinant of this matrix equals a: its upper-left block is the identity and its
    // lower-right block [a a; -1 0] has determinant a. A field of view of 0 gives a = 0, a
    // singular matrix that concatPendingTransform reports and ignores.
    RtMatrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, a, a}, {0, 0, -1, 0}};
    concat(m, "RiPerspective");
}

RtVoid RiTranslate(RtFloat dx, RtFloat dy, RtFloat dz) {
    if (requireRenderer() == nullptr)
        return;
    // Inside a block a zero translation is still concatenated, so it counts as one of the block's
    // times.
    if (outsideMotion() && dx == 0 && dy == 0 && dz == 0)
        return;
    float v[3] = {dx, dy, dz};
    RtMatrix m;
    makeMatrix(m, v, MATRIX_TRANSLATE);
    concat(m, "RiTranslate");
}

RtVoid RiRotate(RtFloat angle, RtFloat dx, RtFloat dy, RtFloat dz) {
    if (requireRenderer() == nullptr)
        return;
    if (outsideMotion() && angle == 0)
        return;
    Vector3 axis(dx, dy, dz);
    // The negated comparison rejects a NaN axis length as well as a near-zero one. The identity is
    // then concatenated so the call still counts as a motion time.
    if (!(axis.length() >= 1e-12f) || !std::isfinite(angle)) {
        reportError(RIE_RANGE, RIE_ERROR, "RiRotate: zero or invalid rotation axis ignored");
        setIdentity(pendingMatrix);
        concatPendingTransform("RiRotate");
        return;
    }
    axis.normalize();
    RtMatrix m;
    rotationMatrix(m, angle * 0.017453292f, axis.data());
    concat(m, "RiRotate");
}

RtVoid RiScale(RtFloat sx, RtFloat sy, RtFloat sz) {
    if (requireRenderer() == nullptr)
        return;
    if (outsideMotion() && sx == 1 && sy == 1 && sz == 1)
        return;
    float v[3] = {sx, sy, sz};
    RtMatrix m;
    makeMatrix(m, v, MATRIX_SCALE);
    concat(m, "RiScale");
}

RtVoid RiSkew(RtFloat angle, RtFloat dx1, RtFloat dy1, RtFloat dz1, RtFloat dx2, RtFloat dy2,
              RtFloat dz2) {
    if (requireRenderer() == nullptr)
        return;
    // A vector whose normalize result falls below 1e-12 becomes all zeros rather than a direction
    // scaled up from almost nothing, so the tests below see zero length.
    auto unit = [](Vector3 v) {
        if (v.normalize() < 1e-12f)
            v.fill(0);
        return v;
    };
    Vector3 a = unit(Vector3(dx1, dy1, dz1));
    Vector3 b = unit(Vector3(dx2, dy2, dz2));
    // Rounding can push the dot product of two unit vectors slightly past ±1, where acos would
    // return NaN. phi is the angle between the axes.
    float d = std::clamp(a.dot(b), -1.0f, 1.0f);
    float phi = std::acos(d);
    float theta = angle * 0.01745329f;
    Vector3 nrm = unit(a.cross(b));
    // theta must lie strictly between phi - π and phi, and a NaN angle fails both comparisons. For
    // perpendicular axes phi is π/2, so theta must lie in (-π/2, π/2).
    if (!(phi - float(M_PI) < theta && theta < phi)) {
        reportError(RIE_RANGE, RIE_ERROR, "RiSkew angle too large for the axes");
        setIdentity(pendingMatrix);
    } else if (nrm.length() == 0) {
        reportError(RIE_RANGE, RIE_ERROR, "RiSkew axes are zero or parallel");
        setIdentity(pendingMatrix);
    } else {
        // The rows of R are nrm, a and b. These are independent here because nrm is perpendicular
        // to both and a, b are not parallel, so R can be inverted even when a and b are not
        // perpendicular.
        RtMatrix R = {
            {nrm.x, nrm.y, nrm.z, 0}, {a.x, a.y, a.z, 0}, {b.x, b.y, b.z, 0}, {0, 0, 0, 1}};
        // With d the cosine of the angle between the axes, q is its sine; the max guards against a
        // slightly negative value from rounding. For perpendicular axes d = 0 and q = 1, so
        // acos(q) = 0 and x = tan(theta).
        float q = std::sqrt(std::max(0.0f, 1 - d * d));
        float x = q * std::tan(theta + std::acos(q)) - d;
        RtMatrix S;
        setIdentity(S);
        S[1][2] = x;
        RtMatrix Ri;
        invertMatrix(R, Ri, nullptr);
        // The shear S sits between the inverse of R and R, so it acts in the frame spanned by nrm,
        // a and b.
        matrixProduct(pendingMatrix, Ri, S);
        matrixProduct(pendingMatrix, pendingMatrix, R);
    }
    // Both error branches leave the identity in pendingMatrix, so a rejected skew still counts as
    // a motion call.
    concatPendingTransform("RiSkew");
}

RtVoid RiTransformBegin(void) {
    if (Renderer* r = requireRenderer())
        r->pushTransform();
}

RtVoid RiTransformEnd(void) {
    if (Renderer* r = requireRenderer())
        r->popTransform();
}

RtVoid RiCoordinateSystem(RtToken space) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    if (space == nullptr) {
        reportError(RIE_MISSINGDATA, RIE_ERROR, "RiCoordinateSystem: no name given");
        return;
    }
    CoordSysTable::define(space, r->currentTransformation());
}

RtVoid RiCoordSysTransform(RtToken space) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    // Some nesting bit other than NEST_BEGUN and NEST_FRAME must be set; with only those set, the
    // call is refused.
    if ((r->nestingLevel & ~(NEST_BEGUN | NEST_FRAME)) == 0) {
        reportError(RIE_NOTATTRIBS, RIE_ERROR,
                    "RiCoordSysTransform: can be used only inside World block");
        return;
    }
    RtMatrix open, close;
    // The name is interned only when given; otherwise the empty string serves the error message.
    const char* name = space ? internString(space) : "";
    if (space == nullptr || !namedSpaceMatrix(name, "world", r->options.shutterOpen, open)) {
        reportError(RIE_BADTOKEN, RIE_ERROR, "RiCoordSysTransform: space \"%s\" unknown", name);
        return;
    }
    // When the space has no matrix at shutter close, the open matrix is used for both ends.
    if (!namedSpaceMatrix(name, "world", r->options.shutterClose, close))
        copyMatrix(open, close);
    // The first RiTransform replaces the whole record with the open matrix. When two times are
    // usable, the second replaces only the close matrices.
    RtFloat times[2] = {r->options.shutterOpen, r->options.shutterClose};
    RiMotionBeginV(2, times);
    RiTransform(open);
    RiTransform(close);
    RiMotionEnd();
}

RtPoint* RiTransformPoints(RtToken fromspace, RtToken tospace, RtInt n, RtPoint points[]) {
    Renderer* r = requireRenderer();
    if (r == nullptr || fromspace == nullptr || tospace == nullptr)
        return nullptr;
    // With n ≤ 0 the points pointer is returned as given, even if null.
    if (n > 0 && points == nullptr)
        return nullptr;
    RtMatrix m;
    Transformation* current = r->currentTransformation();
    // The matrix is taken at shutter open only, and the points are transformed in place.
    if (!spaceToSpaceMatrix(internString(fromspace), internString(tospace), r->options.shutterOpen,
                            current, current, m)) {
        return nullptr;
    }
    for (RtInt i = 0; i < n; ++i) {
        transformPointByMatrix(m, points[i], points[i]);
    }
    return points;
}

RtVoid RiOrientation(RtToken orientation) {
    Renderer* r = requireRenderer();
    if (r == nullptr || orientation == nullptr)
        return;
    const Transformation* camera = r->options.camera.get();
    // g is 1 when exactly one of the current and camera transformations is flipped. With neither
    // flipped, "lh" sets bit 0 to 0 and "rh" sets it to 1; a single flip swaps the two. "outside"
    // and "inside" set 0 and 1 whatever g is, an unknown name changes nothing, and bits above bit
    // 0 are kept.
    uint32_t g = (r->currentTransformation()->flipped() ? 1u : 0u) ^
                 (camera != nullptr && camera->flipped() ? 1u : 0u);
    uint32_t bit;
    if (std::strcmp(orientation, "lh") == 0) {
        bit = g;
    } else if (std::strcmp(orientation, "rh") == 0) {
        bit = g ^ 1u;
    } else if (std::strcmp(orientation, "outside") == 0) {
        bit = 0;
    } else if (std::strcmp(orientation, "inside") == 0) {
        bit = 1;
    } else {
        return;
    }
    GState* gs = r->writableGState();
    gs->orientation = (gs->orientation & ~1u) | bit;
}

RtVoid RiReverseOrientation(void) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    r->writableGState()->orientation ^= 1u;
}

RtVoid RiMotionBeginV(RtInt n, RtFloat times[]) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    // A nested block is reported, yet the new block still resets the times count and the call
    // count.
    if (r->nestingLevel & NEST_MOTION)
        reportError(RIE_BADMOTION, RIE_ERROR);
    if (times == nullptr || n < 0)
        n = 0;
    // Any count other than two is reported, and the block still opens. With more than two, only
    // the first two times are stored, while motionTimeCount keeps the full count.
    if (n != 2)
        reportError(RIE_LIMIT, RIE_ERROR, "Only two motion times allowed");
    if (n >= 2 && !(std::isfinite(times[0]) && std::isfinite(times[1]))) {
        // Blending between such times would put NaN into the transformation.
        reportError(RIE_RANGE, RIE_ERROR, "Motion times must be finite");
        n = 0;
    }
    if (n >= 2) {
        Transformation* t = r->currentTransformation();
        // A moving record with other times is reported, and the new times still replace them.
        if (t->moving() && (times[0] != t->t0 || times[1] != t->t1)) {
            reportError(RIE_BADMOTION, RIE_ERROR, "Times do not match: %g %g vs. %g %g",
                        double(times[0]), double(times[1]), double(t->t0), double(t->t1));
        }
        // Shared records keep their times: primitives made under them still blend by them.
        t = r->writableTransformation();
        t->t0 = times[0];
        t->t1 = times[1];
    }
    r->nestingLevel |= NEST_MOTION;
    motionTimeCount = n;
    motionCallCount = 1;
}

RtVoid RiMotionBegin(RtInt n, ...) {
    RtFloat times[10];
    // Clamping keeps the reads inside times[10], and a negative n reads nothing. Float arguments
    // reach a variadic function promoted to double, so they are read as double.
    int count = std::clamp(int(n), 0, 10);
    va_list args;
    va_start(args, n);
    for (int i = 0; i < count; ++i) times[i] = RtFloat(va_arg(args, double));
    va_end(args);
    // More than ten times are not read; the block still reports its count.
    RiMotionBeginV(n > 10 ? 10 : n, times);
}

RtVoid RiMotionEnd(void) {
    Renderer* r = requireRenderer();
    if (r == nullptr)
        return;
    if ((r->nestingLevel & NEST_MOTION) == 0) {
        reportError(RIE_BADMOTION, RIE_ERROR);
        return;
    }
    // A count of 1 means no motion call was made. Otherwise each time needs one call, so two times
    // and two calls leave the count at 3.
    if (motionCallCount == 1) {
        reportError(RIE_BADMOTION, RIE_WARNING, "Empty motion block");
    } else if (motionCallCount != motionTimeCount + 1) {
        reportError(RIE_BADMOTION, RIE_ERROR, "Wrong number of motion specifications");
    }
    // Cleared even after an error, so the calls that follow act outside a block.
    motionCallCount = 0;
    r->nestingLevel &= ~NEST_MOTION;
}
}
