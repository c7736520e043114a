/*
 * Lets geometry pass a null Transformation record as the identity. Each point, vector, normal and
 * length helper forwards to the matching front-end function when a record exists, and otherwise
 * copies or returns its input unchanged. invXformTimesMatrix converts between the flat 16-float
 * layout and RtMatrix rows around frontend::inverseTimesMatrix. xformBound maps the eight corners
 * of a local box: a still record uses one shared matrix, while a null or moving record goes
 * through xformPoint. The result is then padded.
 */
#include "geometry/xform.h"

#include "frontend/transformation.h"
#include "frontend/vecmath.h"
#include "geometry/bounds.h"

namespace pavo::geometry {

namespace {

using ArrayTransform = void (*)(const float[3], const Transformation*, float, float[3]);

// A null record is the identity: primitives made outside a renderer (tests, tools).
void applyOrCopy(ArrayTransform f, const Transformation* tr, float time, const float in[3],
                 float out[3]) {
    if (tr) {
        f(in, tr, time, out);
    } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
}

}  // namespace

void xformPoint(const Transformation* tr, float time, const float in[3], float out[3]) {
    applyOrCopy(frontend::transformPoint, tr, time, in, out);
}
void invXformPoint(const Transformation* tr, float time, const float in[3], float out[3]) {
    applyOrCopy(frontend::inverseTransformPoint, tr, time, in, out);
}
void xformVector(const Transformation* tr, float time, const float in[3], float out[3]) {
    applyOrCopy(frontend::transformVector, tr, time, in, out);
}
void invXformVector(const Transformation* tr, float time, const float in[3], float out[3]) {
    applyOrCopy(frontend::inverseTransformVector, tr, time, in, out);
}
void xformNormal(const Transformation* tr, float time, const float in[3], float out[3]) {
    applyOrCopy(frontend::transformNormal, tr, time, in, out);
}
float xformLength(const Transformation* tr, float time, float length) {
    return tr ? frontend::transformLength(length, tr, time) : length;
}
float invXformLength(const Transformation* tr, float time, float length) {
    return tr ? frontend::inverseTransformLength(length, tr, time) : length;
}
bool xformMoving(const Transformation* tr) {
    return tr && tr->moving();
}

void invXformTimesMatrix(const Transformation* tr, float time, const float m[16], float out[16]) {
    if (!tr) {
        for (int i = 0; i < 16; ++i) out[i] = m[i];
        return;
    }
    RtMatrix in, result;
    // Flat index i maps to row i/4, column i%4, so m[6] lands in in[1][2]; the same mapping reads
    // the product back out.
    for (int i = 0; i < 16; ++i) in[i / 4][i % 4] = m[i];
    frontend::inverseTimesMatrix(in, tr, time, result);
    for (int i = 0; i < 16; ++i) out[i] = result[i / 4][i % 4];
}

void xformBound(const float local[6], const Transformation* tr, float time0, float time1,
                float out[6]) {
    float b[6];
    setEmptyBound(b);
    bool moving = xformMoving(tr);
    // A null record fails this test and takes the per-corner branch below, where xformPoint copies
    // each corner unchanged.
    if (tr && !moving) {
        // A still transformation has one matrix at every time: taken once, not per corner (a
        // million-triangle mesh bounds each triangle twice).
        // Each corner is transformPointByMatrix's sum x*m[0] + y*m[1] + z*m[2] + m[3] in its
        // order; the eight corners share their per-axis products.
        const RtFloat(*m)[4] = tr->matrix;
        float px[2][4], py[2][4], pz[2][4];
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < 4; ++j) {
                px[s][j] = local[s] * m[0][j];
                py[s][j] = local[2 + s] * m[1][j];
                pz[s][j] = local[4 + s] * m[2][j];
            }
        }
        for (int c = 0; c < 8; ++c) {
            // The three low bits of c choose min or max on each axis: c = 5 (binary 101) takes
            // local[1] for x, local[2] for y and local[5] for z.
            const int sx = c & 1, sy = (c >> 1) & 1, sz = (c >> 2) & 1;
            float q[4];
            for (int j = 0; j < 4; ++j) q[j] = px[sx][j] + py[sy][j] + pz[sz][j] + m[3][j];
            // A row whose w differs from 1 needs the homogeneous divide; affine matrices give
            // exactly 1 and skip it.
            if (q[3] != 1.0f) {
                q[0] /= q[3];
                q[1] /= q[3];
                q[2] /= q[3];
            }
            extendBound(b, q);
        }
    } else {
        for (int c = 0; c < 8; ++c) {
            // Same bit-to-corner mapping as the still branch: bit 0 picks local[0] or [1], bit 1
            // picks local[2] or [3], bit 2 picks local[4] or [5].
            float p[3] = {local[(c & 1) ? 1 : 0], local[(c & 2) ? 3 : 2], local[(c & 4) ? 5 : 4]};
            float q[3];
            xformPoint(tr, time0, p, q);
            extendBound(b, q);
            if (moving) {
                // The samples sit at tenths of the interval, so the last one (k = 10) lands on
                // time1. With times 0 and 1 they are 0.1 through 1.0, giving eleven positions per
                // corner.
                for (int k = 1; k <= 10; ++k) {
                    xformPoint(tr, time0 + k * (time1 - time0) * 0.1f, p, q);
                    extendBound(b, q);
                }
            }
        }
    }
    // A bound with a diagonal of 2 is grown by 0.001, as growBound applies it.
    growBound(b, boundDiagonal(b) * 0.0005f);
    copyBound(b, out);
}

}  // namespace pavo::geometry
