/*
 * Plain float-triple vector math used by shading, splines and lighting: facing, mirror and
 * refracted directions, Fresnel weights, camera depth and a cubic spline segment. All but
 * normalizedDepth are pure arithmetic on their arguments; normalizedDepth asks the shading
 * services for the current camera setup.
 */
#include "shading/shading_functions.h"

#include <cmath>

#include "shading/services.h"

namespace pavo::shading {

namespace {
inline float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
}  // namespace

void faceForward(const float N[3], const float I[3], const float Nref[3], float out[3]) {
    float d = dot(I, Nref);
    // NaN fails d <= 0, so without the isnan test a NaN dot product would flip N.
    float sign = (d <= 0.0f || std::isnan(d)) ? 1.0f : -1.0f;
    for (int k = 0; k < 3; ++k) out[k] = sign * N[k];
}

void reflectVector(const float I[3], const float N[3], float out[3]) {
    float d = 2.0f * dot(N, I);
    float n[3] = {N[0], N[1], N[2]};
    for (int k = 0; k < 3; ++k) out[k] = I[k] - d * n[k];
}

void refractVector(const float I[3], const float N[3], float eta, float out[3]) {
    float c = dot(I, N);
    // k is one minus eta squared times the squared sine of the incidence angle for unit vectors;
    // negative means no transmitted ray. Example: eta 1.5 at grazing incidence (c 0) gives k =
    // -1.25 and the zero vector.
    float k = 1.0f - eta * eta * (1.0f - c * c);
    if (k < 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    float f = eta * c + std::sqrt(k);
    float i[3] = {I[0], I[1], I[2]}, n[3] = {N[0], N[1], N[2]};
    for (int a = 0; a < 3; ++a) out[a] = eta * i[a] - f * n[a];
}

void fresnelTerms(const float I[3], const float N[3], float eta, float& Kr, float& Kt, float R[3],
                  float T[3]) {
    float i[3] = {I[0], I[1], I[2]}, n[3] = {N[0], N[1], N[2]};
    float c = -dot(i, n);
    for (int a = 0; a < 3; ++a) R[a] = i[a] + 2.0f * c * n[a];
    // Negative k is total internal reflection: all reflected, T left as I. Example: eta 2 gives k
    // = c*c - 0.75, negative for c below about 0.866.
    float k = c * c - (1.0f - 1.0f / (eta * eta));
    if (k < 0.0f) {
        for (int a = 0; a < 3; ++a) T[a] = i[a];
        Kr = 1.0f;
        Kt = 0.0f;
        return;
    }
    float g = std::sqrt(k);
    for (int a = 0; a < 3; ++a) T[a] = i[a] - (g - c) * n[a];
    // With eta 1 the media match: k = c*c, so g = c, q = 0, and Kr is 0 and Kt is 1.
    float q = (g - c) / (g + c);
    float p = (c * (g + c) - 1.0f) / (c * (g - c) + 1.0f);
    Kr = 0.5f * q * q * (1.0f + p * p);
    Kt = eta * eta * (1.0f - Kr);
}

float normalizedDepth(const float P[3]) {
    CameraSetup cam = shadingServices().camera();
    float d[3] = {P[0] - cam.cameraPosition[0], P[1] - cam.cameraPosition[1],
                  P[2] - cam.cameraPosition[2]};
    float dist = std::sqrt(dot(d, d));
    // Nothing clamps the result, so points nearer than the near clip or beyond the far clip fall
    // outside [0, 1]. Example: near 1, far 11, distance 6 gives 0.5.
    return (dist - cam.nearClip) / (cam.farClip - cam.nearClip);
}

float catmullRomSegment(float p0, float p1, float p2, float p3, float t) {
    // Horner form of the cubic in t: t 0 gives p1 and t 1 gives p2, the p0 and p3 terms cancelling
    // there.
    return p1 + t * ((p2 - p0) * 0.5f + t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3 +
                                             t * ((p3 - p0 + 3.0f * (p1 - p2)) * 0.5f)));
}

}  // namespace pavo::shading
