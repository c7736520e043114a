#pragma once
// Geometry's view of the front end's Transformation records: the helpers at a time, with a null
// record standing for the identity (primitives made without a renderer, as in tests).

namespace pavo::frontend {
struct Transformation;
}

namespace pavo::geometry {

using frontend::Transformation;

void xformPoint(const Transformation* tr, float time, const float in[3], float out[3]);
void invXformPoint(const Transformation* tr, float time, const float in[3], float out[3]);
void xformVector(const Transformation* tr, float time, const float in[3], float out[3]);
void invXformVector(const Transformation* tr, float time, const float in[3], float out[3]);
void xformNormal(const Transformation* tr, float time, const float in[3], float out[3]);
float xformLength(const Transformation* tr, float time, float length);
float invXformLength(const Transformation* tr, float time, float length);
// out = (inverse at time) x m, for matrix-valued variables.
void invXformTimesMatrix(const Transformation* tr, float time, const float m[16], float out[16]);
// True when the record has a motion block in use.
bool xformMoving(const Transformation* tr);

// The bound of a local bound moving between two times: the 8 corners at time0 (and at ten
// further times when moving), padded by 0.0005 of the diagonal.
void xformBound(const float local[6], const Transformation* tr, float time0, float time1,
                float out[6]);

}  // namespace pavo::geometry
