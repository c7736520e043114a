/*
 * Tests for the transformation procedures, each run inside a RecordingSession that installs
 * currentRenderer. The helpers read that renderer's current Transformation and push points through
 * it at a chosen motion time. The tests check concatenation order, no-op calls that keep the
 * shared record, orientation tracking, and transform blocks that hand back the same record. They
 * also check that singular or non-finite input is refused with the matrix left untouched, that
 * motion blocks use exactly two times, and how named coordinate systems are handled. Each case
 * that counts reports opens its own ErrorRecorder.
 */
#include "frontend/ri_transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "frontend/errors.h"
#include "frontend/renderer.h"
#include "frontend/transformation.h"
#include "support/error_recorder.h"
#include "support/recording_renderer.h"

using namespace pavo::frontend;
using pavo::testsupport::ErrorRecorder;
using pavo::testsupport::RecordingSession;

namespace {

// Reads currentRenderer, so it is valid only while a RecordingSession exists.
Transformation* current() {
    return currentRenderer->currentTransformation();
}

// The time picks the point in a motion blend; 0 is the start of a two-time block.
Vector3 apply(float x, float y, float z, float time = 0) {
    return transformPoint(Vector3(x, y, z), current(), time);
}

// A refused call must leave no NaN or infinity in any of the four matrices, not only the forward
// one.
void expectFinite(const Transformation* t) {
    EXPECT_TRUE(isFiniteMatrix(t->matrix));
    EXPECT_TRUE(isFiniteMatrix(t->inverse));
    EXPECT_TRUE(isFiniteMatrix(t->normalMatrix));
    EXPECT_TRUE(isFiniteMatrix(t->normalInverse));
}

// Translate and then Scale sends (1,0,0) to (2,0,0) and then to (3,0,0), because the newer scale
// applies first.
TEST(RiTransforms, ConcatenationOrder) {
    RecordingSession session;
    RiTranslate(1, 0, 0);
    RiScale(2, 2, 2);
    // The newest transformation applies first to object points.
    Vector3 p = apply(1, 0, 0);
    EXPECT_FLOAT_EQ(p.x, 3);
    // The rotation turns (1,0,0) into (0,1,0), the scale makes it (0,2,0), and the translation
    // gives (1,2,0).
    RiRotate(90, 0, 0, 1);
    p = apply(1, 0, 0);
    EXPECT_NEAR(p.x, 1, 1e-5f);
    EXPECT_NEAR(p.y, 2, 1e-5f);
    // The inverse and normal matrices follow.
    Vector3 back = inverseTransformPoint(p, current(), 0);
    EXPECT_NEAR(back.x, 1, 1e-5f);
    EXPECT_NEAR(back.y, 0, 1e-5f);
    // Normals go through the inverse transpose: the rotated (0,1,0) is (-1,0,0), and the scale of
    // 2 divides it to (-0.5,0,0).
    Vector3 n = transformNormal(Vector3(0, 1, 0), current(), 0);
    EXPECT_NEAR(n.x, -0.5f, 1e-5f);
    RiIdentity();
    EXPECT_EQ(apply(1, 2, 3), Vector3(1, 2, 3));
}

// Holding a second reference makes the record shared, so any real change would copy it; the
// unchanged pointer and a refCount of 2 show that identity-valued calls change nothing.
TEST(RiTransforms, NoOpsLeaveTheRecordAlone) {
    RecordingSession session;
    auto& r = session.renderer();
    r.clear();
    TransformationRef held(current());  // shared, so any change would copy
    RiTranslate(0, 0, 0);
    RiScale(1, 1, 1);
    RiRotate(0, 1, 0, 0);
    EXPECT_EQ(current(), held.get());
    EXPECT_EQ(r.currentTransformation()->refCount, 2);
}

// While flipped, "rh" stores 0 and "lh" stores 1, but after the second negative scale unflips the
// record "rh" stores 1, so the stored value depends on both the request and the current flip.
TEST(RiTransforms, FlippedAndOrientation) {
    RecordingSession session;
    auto& r = session.renderer();
    RiScale(-1, 1, 1);
    EXPECT_TRUE(current()->flipped());
    RiOrientation("rh");
    EXPECT_EQ(r.currentGState()->orientation, 0u);
    RiOrientation("lh");
    EXPECT_EQ(r.currentGState()->orientation, 1u);
    RiScale(1, -1, 1);
    EXPECT_FALSE(current()->flipped());
    RiOrientation("rh");
    EXPECT_EQ(r.currentGState()->orientation, 1u);
    RiReverseOrientation();
    EXPECT_EQ(r.currentGState()->orientation, 0u);
    RiOrientation("inside");
    EXPECT_EQ(r.currentGState()->orientation, 1u);
    RiOrientation("sideways");  // ignored without a report
    EXPECT_EQ(r.currentGState()->orientation, 1u);
    RiOrientation("outside");
    EXPECT_EQ(r.currentGState()->orientation, 0u);
}

// TransformBegin gives a new record, and TransformEnd must hand back the very same one with its
// refCount and the outstanding counter restored, which shows the block's copy was released.
TEST(RiTransforms, TransformBlockRestoresTheSameRecord) {
    RecordingSession session;
    RiTranslate(1, 0, 0);
    Transformation* before = current();
    long outstanding = transformationCounters().outstanding;
    RiTransformBegin();
    EXPECT_NE(current(), before);
    RiScale(3, 3, 3);
    RiTransformEnd();
    EXPECT_EQ(current(), before);
    EXPECT_EQ(before->refCount, 1);
    EXPECT_EQ(transformationCounters().outstanding, outstanding);
    EXPECT_FLOAT_EQ(apply(0, 0, 0).x, 1);
}

// Each case gets a fresh session with a non-identity translation, and the refused call must give
// exactly one RIE_ERROR. Singular or non-finite results report RIE_MATH, while bad rotate or skew
// axes report RIE_RANGE.
TEST(RiTransforms, SingularMatricesAreRefused) {
    const struct {
        const char* name;
        void (*call)();
        int code;
    } CASES[] = {
        {"scaleZero", [] { RiScale(0, 0, 0); }, RIE_MATH},
        {"scaleOneAxisZero", [] { RiScale(1, 0, 1); }, RIE_MATH},
        {"perspectiveZero", [] { RiPerspective(0); }, RIE_MATH},
        {"rotateZeroAxis", [] { RiRotate(30, 0, 0, 0); }, RIE_RANGE},
        {"rotateNaNAxis", [] { RiRotate(30, NAN, 0, 1); }, RIE_RANGE},
        {"skewParallelAxes", [] { RiSkew(30, 1, 0, 0, 2, 0, 0); }, RIE_RANGE},
        {"skewZeroAxis", [] { RiSkew(30, 0, 0, 0, 0, 1, 0); }, RIE_RANGE},
        {"translateInfinite", [] { RiTranslate(INFINITY, 0, 0); }, RIE_MATH},
        {"concatNaN",
         [] {
             RtMatrix m = {{1, 0, 0, 0}, {0, NAN, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
             RiConcatTransform(m);
         },
         RIE_MATH},
        {"transformSingular",
         [] {
             RtMatrix m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
             RiTransform(m);
         },
         RIE_MATH},
        {"overflowingProduct", [] { RiScale(1e30f, 1e30f, 1e30f); }, RIE_MATH},
    };
    for (const auto& c : CASES) {
        RecordingSession session;
        RiTranslate(1, 2, 3);
        RtMatrix before;
        copyMatrix(current()->matrix, before);
        // The setup scale of 1e10, with its reports kept out of the count, makes the later 1e30
        // scale multiply to 1e40. That is beyond the float range, although 1e30 alone is not.
        if (std::string(c.name) == "overflowingProduct") {
            ErrorRecorder quiet;
            RiScale(1e10f, 1e10f, 1e10f);
            copyMatrix(current()->matrix, before);
        }
        ErrorRecorder rec;
        c.call();
        ASSERT_EQ(rec.count(), 1u) << c.name << "\n" << rec.summary();
        EXPECT_EQ(rec.errors()[0].code, c.code) << c.name;
        EXPECT_EQ(rec.errors()[0].severity, RIE_ERROR) << c.name;
        // The comparison is byte for byte, so even a partial write to the matrix fails the case.
        EXPECT_EQ(std::memcmp(current()->matrix, before, sizeof before), 0) << c.name;
        expectFinite(current());
    }
}

// A 45-degree skew between x and y is a shear and keeps the determinant at 1, while 100 degrees is
// refused and leaves the identity in place.
TEST(RiTransforms, Skew) {
    RecordingSession session;
    RiSkew(45, 1, 0, 0, 0, 1, 0);
    EXPECT_NEAR(determinant(current()->matrix), 1, 1e-5f);
    RiIdentity();
    ErrorRecorder rec;
    RiSkew(100, 1, 0, 0, 0, 1, 0);
    EXPECT_TRUE(rec.has(RIE_RANGE, "RiSkew angle too large for the axes"));
    EXPECT_EQ(apply(1, 2, 3), Vector3(1, 2, 3));
}

// Translates of 0 and 1 become the start and end, so the origin blends linearly to x 0.5 at time
// 0.5. The later translate outside the block is applied to both ends, and the nesting level shows
// that the block leaves no bit behind.
TEST(RiTransforms, MotionBlockBlends) {
    RecordingSession session;
    ErrorRecorder rec;
    RiMotionBegin(2, 0.0, 1.0);
    RiTranslate(0, 0, 0);
    RiTranslate(1, 0, 0);
    RiMotionEnd();
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
    ASSERT_TRUE(current()->moving());
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0).x, 0);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0.5f).x, 0.5f);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 1).x, 1);
    // Later changes outside a block apply to both times.
    RiTranslate(0, 1, 0);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0).y, 1);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 1).y, 1);
    EXPECT_EQ(session.renderer().nestingLevel, NEST_BEGUN);
}

// From a translation of 5, the first time adds 1 to give x 6, and RiIdentity at the second time
// gives x 0. RiTransform then replaces both ends with a and b, so the origin maps to x 2 and x 4.
TEST(RiTransforms, IdentityAndTransformInsideMotionBlock) {
    RecordingSession session;
    ErrorRecorder rec;
    RiTranslate(5, 0, 0);
    RiMotionBegin(2, 0.0, 1.0);
    RiTranslate(1, 0, 0);
    RiIdentity();  // the second time: the close matrices become the identity
    RiMotionEnd();
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
    ASSERT_TRUE(current()->moving());
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0).x, 6);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 1).x, 0);

    RtMatrix a = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 1}};
    RtMatrix b = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 0, 0, 1}};
    RiMotionBegin(2, 0.0, 1.0);
    RiTransform(a);
    RiTransform(b);
    RiMotionEnd();
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0).x, 2);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 1).x, 4);
    EXPECT_FLOAT_EQ(current()->t1, 1);
}

// Each case runs in a fresh session and must give exactly one report; hasMessage separates a
// report with no message from one whose message is empty.
TEST(RiTransforms, MotionBlockErrors) {
    const struct {
        const char* name;
        void (*body)();
        int code;
        int severity;
        const char* message;  // null: no message
    } CASES[] = {
        {"endWithoutBegin", [] { RiMotionEnd(); }, RIE_BADMOTION, RIE_ERROR, nullptr},
        {"empty",
         [] {
             // An empty block is only a warning.
             RiMotionBegin(2, 0.0, 1.0);
             RiMotionEnd();
         },
         RIE_BADMOTION, RIE_WARNING, "Empty motion block"},
        {"tooFewSpecifications",
         [] {
             // One specification for two times is an error.
             RiMotionBegin(2, 0.0, 1.0);
             RiTranslate(1, 0, 0);
             RiMotionEnd();
         },
         RIE_BADMOTION, RIE_ERROR, "Wrong number of motion specifications"},
        {"nested",
         [] {
             RiMotionBegin(2, 0.0, 1.0);
             RiMotionBegin(2, 0.0, 1.0);
         },
         RIE_BADMOTION, RIE_ERROR, nullptr},
        {"oneTime", [] { RiMotionBegin(1, 0.5); }, RIE_LIMIT, RIE_ERROR,
         "Only two motion times allowed"},
        {"noTimes", [] { RiMotionBeginV(0, nullptr); }, RIE_LIMIT, RIE_ERROR,
         "Only two motion times allowed"},
        {"negativeCount",
         [] {
             // A negative count is reported as a limit, the same as too few or too many times.
             RtFloat t[2] = {0, 1};
             RiMotionBeginV(-5, t);
         },
         RIE_LIMIT, RIE_ERROR, "Only two motion times allowed"},
        {"infiniteTime",
         [] {
             // An infinite time is refused as a range error before the count matters.
             RtFloat t[2] = {0, INFINITY};
             RiMotionBeginV(2, t);
         },
         RIE_RANGE, RIE_ERROR, "Motion times must be finite"},
        {"threeTimes", [] { RiMotionBegin(3, 0.0, 0.5, 1.0); }, RIE_LIMIT, RIE_ERROR,
         "Only two motion times allowed"},
        {"timesDoNotMatch",
         [] {
             // After a block with times 0 and 1, a new block with 0 and 2 is reported, with the
             // new times listed first.
             RiMotionBegin(2, 0.0, 1.0);
             RiTranslate(0, 0, 0);
             RiTranslate(1, 0, 0);
             RiMotionEnd();
             RiMotionBegin(2, 0.0, 2.0);
         },
         RIE_BADMOTION, RIE_ERROR, "Times do not match: 0 2 vs. 0 1"},
    };
    for (const auto& c : CASES) {
        RecordingSession session;
        ErrorRecorder rec;
        c.body();
        // ASSERT stops the whole test at the first case with the wrong count, and it names that
        // case.
        ASSERT_EQ(rec.count(), 1u) << c.name << "\n" << rec.summary();
        EXPECT_EQ(rec.errors()[0].code, c.code) << c.name;
        EXPECT_EQ(rec.errors()[0].severity, c.severity) << c.name;
        EXPECT_EQ(rec.errors()[0].hasMessage, c.message != nullptr) << c.name;
        if (c.message) {
            EXPECT_EQ(rec.errors()[0].message, c.message) << c.name;
        }
    }
}

// With one time, only the first translate counts, and the record stays still with the origin at x
// 1.
TEST(RiTransforms, BlocksWithoutTwoTimesStayStill) {
    RecordingSession session;
    ErrorRecorder rec;
    RiMotionBegin(1, 0.5);
    RiTranslate(1, 0, 0);
    RiTranslate(5, 0, 0);  // beyond the block's one time: ignored
    RiMotionEnd();
    EXPECT_FALSE(current()->moving());
    EXPECT_FLOAT_EQ(apply(0, 0, 0).x, 1);

    // More times than the renderer uses: the third is counted and ignored.
    rec.clear();
    // Three times still give a moving record with exactly one report, and the ends read back as x
    // 2 at time 0 and x 3 at time 1.
    RiMotionBegin(3, 0.0, 0.5, 1.0);
    RiTranslate(1, 0, 0);
    RiTranslate(2, 0, 0);
    RiTranslate(3, 0, 0);
    RiMotionEnd();
    EXPECT_EQ(rec.count(), 1u) << rec.summary();  // only the count report
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0).x, 2);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 1).x, 3);
}

// The primitive holds the record from the first block, so a block with new times must move the
// current transformation to its own copy with t1 at 4, leaving the held record at 1; rec takes any
// report the differing times raise.
TEST(RiTransforms, MotionTimesOfSharedRecordsStay) {
    RecordingSession session;
    RiMotionBegin(2, 0.0, 1.0);
    RiTranslate(0, 0, 0);
    RiTranslate(1, 0, 0);
    RiMotionEnd();
    TransformationRef primitive(current());
    ErrorRecorder rec;
    RiMotionBegin(2, 0.0, 4.0);
    EXPECT_EQ(primitive->t1, 1);
    EXPECT_EQ(current()->t1, 4);
    RiMotionEnd();
}

// Outside a world, the camera space cannot be used and RIE_NOTATTRIBS is reported.
TEST(RiTransforms, CoordSysTransform) {
    RecordingSession session;
    {
        ErrorRecorder rec;
        RiCoordSysTransform("camera");
        EXPECT_TRUE(
            rec.has(RIE_NOTATTRIBS, "RiCoordSysTransform: can be used only inside World block"));
    }
    // The camera translate of (0,0,5) puts the camera origin at world z -5. A camera point at z 1
    // lands at -4, which shows the world's scale of 2 was replaced rather than kept.
    RiTranslate(0, 0, 5);
    RiWorldBegin();
    RiScale(2, 2, 2);
    ErrorRecorder rec;
    RiCoordSysTransform("camera");
    EXPECT_EQ(rec.count(), 0u) << rec.summary();
    // A point at the camera's origin is the world point (0, 0, -5).
    Vector3 p = apply(0, 0, 0);
    EXPECT_NEAR(p.z, -5, 1e-5f);
    EXPECT_NEAR(apply(0, 0, 1).z, -4, 1e-5f);
    EXPECT_EQ(session.renderer().nestingLevel, NEST_BEGUN | NEST_WORLD);

    // An unknown space is reported as RIE_BADTOKEN.
    RiCoordSysTransform("ct_nowhere");
    EXPECT_TRUE(rec.has(RIE_BADTOKEN, "RiCoordSysTransform: space \"ct_nowhere\" unknown"));
}

// World to camera adds the camera translate of 5 to z in place and returns the same array. An
// unknown space returns null and leaves the points as they were.
TEST(RiTransforms, TransformPoints) {
    RecordingSession session;
    RiTranslate(0, 0, 5);
    RiWorldBegin();
    RtPoint pts[2] = {{0, 0, 0}, {1, 1, 1}};
    EXPECT_EQ(RiTransformPoints("world", "camera", 2, pts), pts);
    EXPECT_FLOAT_EQ(pts[0][2], 5);
    EXPECT_FLOAT_EQ(pts[1][2], 6);
    EXPECT_EQ(RiTransformPoints("tp_nowhere", "camera", 2, pts), nullptr);
    EXPECT_FLOAT_EQ(pts[0][2], 5);
}

}  // namespace
