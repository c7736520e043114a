#include "geometry/xform.h"

#include "geometry/bounds.h"

namespace pavo::geometry {

namespace {
void copy3(const float in[3], float out[3]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}
}  // namespace

// Until the front end's records are linked in, every transformation acts as the identity.
void xformPoint(const Transformation*, float, const float in[3], float out[3]) {
    copy3(in, out);
}
void invXformPoint(const Transformation*, float, const float in[3], float out[3]) {
    copy3(in, out);
}
void xformVector(const Transformation*, float, const float in[3], float out[3]) {
    copy3(in, out);
}
void invXformVector(const Transformation*, float, const float in[3], float out[3]) {
    copy3(in, out);
}
void xformNormal(const Transformation*, float, const float in[3], float out[3]) {
    copy3(in, out);
}
float xformLength(const Transformation*, float, float length) {
    return length;
}
float invXformLength(const Transformation*, float, float length) {
    return length;
}
bool xformMoving(const Transformation*) {
    return false;
}

void invXformTimesMatrix(const Transformation*, float, const float m[16], float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = m[i];
}

void xformBound(const float local[6], const Transformation* tr, float time0, float time1,
                float out[6]) {
    float b[6];
    setEmptyBound(b);
    bool moving = xformMoving(tr);
    for (int c = 0; c < 8; ++c) {
        float p[3] = {local[(c & 1) ? 1 : 0], local[(c & 2) ? 3 : 2], local[(c & 4) ? 5 : 4]};
        float q[3];
        xformPoint(tr, time0, p, q);
        extendBound(b, q);
        if (moving) {
            for (int k = 1; k <= 10; ++k) {
                xformPoint(tr, time0 + k * (time1 - time0) * 0.1f, p, q);
                extendBound(b, q);
            }
        }
    }
    growBound(b, boundDiagonal(b) * 0.0005f);
    copyBound(b, out);
}

}  // namespace pavo::geometry
