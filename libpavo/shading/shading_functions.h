#pragma once

// Vector functions shared by the shading operations, the spline operations and the ray
// tracer's lighting code. Vectors are three floats; out may alias an input.

namespace pavo::shading {

// out = N when I.Nref <= 0 (or is not a number), else -N.
void faceForward(const float N[3], const float I[3], const float Nref[3], float out[3]);
// out = I - 2 (N.I) N.
void reflectVector(const float I[3], const float N[3], float out[3]);
// Refraction of I at N with the relative index eta; the zero vector on total internal
// reflection.
void refractVector(const float I[3], const float N[3], float eta, float out[3]);
// Fresnel reflectance and transmittance of I at N (neither normalised) for the relative
// index 1/eta, with the reflected and transmitted directions.
void fresnelTerms(const float I[3], const float N[3], float eta, float& Kr, float& Kt, float R[3],
                  float T[3]);
// Distance of the world point from the camera, scaled so the near clip is 0 and the far 1.
float normalizedDepth(const float P[3]);
// The Catmull-Rom cubic between p1 and p2 at t.
float catmullRomSegment(float p0, float p1, float p2, float p3, float t);

}  // namespace pavo::shading
