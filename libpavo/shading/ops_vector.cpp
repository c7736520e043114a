// Geometric built-in functions: components, length, distance, face-forwarding by a given
// normal, reflection, refraction, Fresnel terms, point-to-segment distance, rotation, depth,
// and the matrix constructors and determinant (normalize and faceforward, which most surface
// shaders run, are core operations: the run loop compiles them in). Arguments first on top;
// results replace them.

#include <cmath>
#include <cstring>

#include "frontend/vecmath.h"
#include "geometry/shadervars.h"
#include "shading/mat4.h"
#include "shading/optable.h"
#include "shading/shading_functions.h"
#include "shading/vm.h"

namespace pavo::shading {

namespace {

// Plain dot product of two float triples; length3 takes its square root for the self product.
inline float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float length3(const float a[3]) {
    return std::sqrt(dot3(a, a));
}

// reshapeTop(c, n, m) hands back the n argument slots with the m results taking the last m of
// them, so a 3-to-1 operation writes s[2]; K picks the component, and K = 2 leaves the slot as it
// is.
template <int K>
void opComponent(VmContext& c) {
    float* s = reshapeTop(c, 3, 1);
    s[2] = s[K];
}

void opLength(VmContext& c) {
    float* s = reshapeTop(c, 3, 1);
    s[2] = length3(s);
}

// d is built before s[5] is overwritten, since the result shares the last slot of the second
// point.
void opDistance(VmContext& c) {
    float* s = reshapeTop(c, 6, 1);
    float d[3] = {s[0] - s[3], s[1] - s[4], s[2] - s[5]};
    s[5] = length3(d);
}

void opFaceforward3(VmContext& c) {
    float* s = reshapeTop(c, 9, 3);
    float N[3] = {s[0], s[1], s[2]}, I[3] = {s[3], s[4], s[5]}, R[3] = {s[6], s[7], s[8]};
    faceForward(N, I, R, s + 6);
}

void opReflect(VmContext& c) {
    float* s = reshapeTop(c, 6, 3);
    float I[3] = {s[0], s[1], s[2]}, N[3] = {s[3], s[4], s[5]};
    reflectVector(I, N, s + 3);
}

// The three results land at s+4, over the tail of N and over eta, so N is copied and eta passed by
// value before refractVector writes.
void opRefract(VmContext& c) {
    float* s = reshapeTop(c, 7, 3);
    float I[3] = {s[0], s[1], s[2]}, N[3] = {s[3], s[4], s[5]};
    refractVector(I, N, s[6], s + 4);
}

// Only Kr and Kt are kept, in the last two slots; the reflected and transmitted directions
// fresnelTerms fills are dropped.
void opFresnel2(VmContext& c) {
    float* s = reshapeTop(c, 7, 2);
    float I[3] = {s[0], s[1], s[2]}, N[3] = {s[3], s[4], s[5]};
    float Kr, Kt, R[3], T[3];
    fresnelTerms(I, N, s[6], Kr, Kt, R, T);
    s[5] = Kr;
    s[6] = Kt;
}

void opFresnel4(VmContext& c) {
    // Seven arguments become eight results: the area starts one slot above the arguments.
    float* s = reshapeTop(c, 7, 8);
    float I[3] = {s[0], s[1], s[2]}, N[3] = {s[3], s[4], s[5]};
    float eta = s[6];
    float Kr, Kt, R[3], T[3];
    fresnelTerms(I, N, eta, Kr, Kt, R, T);
    // r[0] and r[1] take Kr and Kt, then r[2..4] the three floats of R and r[5..7] those of T (12
    // bytes each).
    float* r = s - 1;
    r[0] = Kr;
    r[1] = Kt;
    std::memcpy(r + 2, R, 12);
    std::memcpy(r + 5, T, 12);
}

void opDepth(VmContext& c) {
    float* s = reshapeTop(c, 3, 1);
    s[2] = normalizedDepth(s);
}

// Distance from Q to the segment P0–P1: u is the projection of Q − P0 on the unit direction, so u
// < 0 measures to P0, u > L to P1 and otherwise to the foot point. Example: P0 = (0,0,0), P1 =
// (2,0,0), Q = (1,1,0) gives L = 2, u = 1, e = (0,1,0), result 1; Q = (3,1,0) gives u = 3 > 2 and
// |Q − P1| = √2.
void opPtlined(VmContext& c) {
    float* s = reshapeTop(c, 9, 1);
    float P0[3] = {s[0], s[1], s[2]}, P1[3] = {s[3], s[4], s[5]}, Q[3] = {s[6], s[7], s[8]};
    float d[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    float L = length3(d);
    // A segment shorter than 1e-12 keeps d unnormalised, so u stays near 0.
    if (L >= 1e-12f)
        for (int k = 0; k < 3; ++k) d[k] /= L;
    float q0[3] = {Q[0] - P0[0], Q[1] - P0[1], Q[2] - P0[2]};
    float u = dot3(d, q0);
    float r;
    if (u < 0.0f) {
        r = length3(q0);
    } else if (u <= L) {
        float e[3] = {q0[0] - u * d[0], q0[1] - u * d[1], q0[2] - u * d[2]};
        r = length3(e);
    } else {
        float e[3] = {Q[0] - P1[0], Q[1] - P1[1], Q[2] - P1[2]};
        r = length3(e);
    }
    s[8] = r;
}

// Normalises in place; a vector shorter than 1e-12 is left unchanged rather than divided.
void unitAxis(float a[3]) {
    float len = length3(a);
    if (len >= 1e-12f)
        for (int k = 0; k < 3; ++k) a[k] /= len;
}

// Q is turned about the line through P0 and P1: taken relative to P0, passed through R, then P0 is
// added back; the triple result takes s[7..9].
void opRotate(VmContext& c) {
    float* s = reshapeTop(c, 10, 3);
    float Q[3] = {s[0], s[1], s[2]};
    float angle = s[3];
    float P0[3] = {s[4], s[5], s[6]}, P1[3] = {s[7], s[8], s[9]};
    float axis[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    unitAxis(axis);
    RtMatrix R;
    frontend::rotationMatrix(R, angle, axis);
    float q[3] = {Q[0] - P0[0], Q[1] - P0[1], Q[2] - P0[2]};
    mat4TransformVector(&R[0][0], q);
    for (int k = 0; k < 3; ++k) s[7 + k] = q[k] + P0[k];
}

// m is copied out because the 16 results at s+3 overlap the matrix argument; the product of m and
// the translation matrix built from t is the result.
void opMtranslate(VmContext& c) {
    float* s = reshapeTop(c, 19, 16);
    float m[16], t[3] = {s[16], s[17], s[18]};
    std::memcpy(m, s, 64);
    RtMatrix T;
    frontend::makeMatrix(T, t, frontend::MATRIX_TRANSLATE);
    mat4Multiply(m, &T[0][0], s + 3);
}

void opMscale(VmContext& c) {
    float* s = reshapeTop(c, 19, 16);
    float m[16], v[3] = {s[16], s[17], s[18]};
    std::memcpy(m, s, 64);
    RtMatrix S;
    frontend::makeMatrix(S, v, frontend::MATRIX_SCALE);
    mat4Multiply(m, &S[0][0], s + 3);
}

// Arguments are the matrix, the angle at s[16] and the axis at s[17..19]; with 20 slots in and 16
// out, the result starts at s+4.
void opMrotate(VmContext& c) {
    float* s = reshapeTop(c, 20, 16);
    float m[16], axis[3] = {s[17], s[18], s[19]};
    float angle = s[16];
    std::memcpy(m, s, 64);
    unitAxis(axis);
    RtMatrix R;
    frontend::rotationMatrix(R, angle, axis);
    mat4Multiply(m, &R[0][0], s + 4);
}

// The value mat4Invert returns becomes the single result in s[15]; the matrix it writes to inv is
// dropped.
void opDeterminant(VmContext& c) {
    float* s = reshapeTop(c, 16, 1);
    float inv[16];
    s[15] = mat4Invert(s, inv);
}

}  // namespace

void registerVectorOps() {
    const struct {
        Op op;
        OpHandler h;
    } HANDLERS[] = {
        {Op::XCOMP, opComponent<0>},
        {Op::YCOMP, opComponent<1>},
        {Op::ZCOMP, opComponent<2>},
        {Op::LENGTH, opLength},
        {Op::DISTANCE, opDistance},
        {Op::FACEFORWARD3, opFaceforward3},
        {Op::REFLECT, opReflect},
        {Op::REFRACT, opRefract},
        {Op::FRESNEL2, opFresnel2},
        {Op::FRESNEL4, opFresnel4},
        {Op::DEPTH, opDepth},
        {Op::PTLINED, opPtlined},
        {Op::ROTATE, opRotate},
        {Op::MTRANSLATE, opMtranslate},
        {Op::MROTATE, opMrotate},
        {Op::MSCALE, opMscale},
        {Op::DETERMINANT, opDeterminant},
    };
    // Each setOpHandler call also clears the opcode's in-place mark in opInline.
    for (const auto& h : HANDLERS) setOpHandler(h.op, h.h);
}

}  // namespace pavo::shading
