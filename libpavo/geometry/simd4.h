#pragma once
// Four float lanes for the box tests, the hierarchy build's costs and the pixel pipeline: the
// SSE form and the scalar form side by side. Every operation of the scalar form is the
// instruction's own rule written out, so both forms give the same bits for every input (NaN,
// infinities and the sign of a zero included); the project compiles with -ffp-contract=off,
// so no product is fused in either. Building with PAVO_SIMD off (PAVO_NO_SIMD) takes the scalar
// form everywhere, and the scalar branches of the few places that use raw SSE besides
// (integer packing, bit compares), which test on PAVO_SSE.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PAVO_NO_SIMD)
#define PAVO_SSE 1
#include <emmintrin.h>
#else
#define PAVO_SSE 0
#endif

namespace pavo::geometry {

// Four floats.
struct Float4 {
#if PAVO_SSE
    __m128 v;
#else
    float v[4];
#endif
};

// Four lanes of a comparison: all bits set where it holds, none where not.
struct Mask4 {
#if PAVO_SSE
    __m128 v;
#else
    uint32_t v[4];
#endif
};

#if PAVO_SSE

inline Float4 splat4(float x) {
    return {_mm_set1_ps(x)};
}
// Lanes 0 to 3 as given.
inline Float4 lanes4(float a, float b, float c, float d) {
    return {_mm_setr_ps(a, b, c, d)};
}
// Four floats from anywhere (no alignment needed).
inline Float4 load4(const float* p) {
    return {_mm_loadu_ps(p)};
}
inline void store4(float* p, Float4 a) {
    _mm_storeu_ps(p, a.v);
}
inline Float4 operator+(Float4 a, Float4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline Float4 operator-(Float4 a, Float4 b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline Float4 operator*(Float4 a, Float4 b) {
    return {_mm_mul_ps(a.v, b.v)};
}
// a < b ? a : b in each lane: the second operand where either is NaN, and for two zeros. The
// operand order therefore matters (see SlabRay).
inline Float4 min4(Float4 a, Float4 b) {
    return {_mm_min_ps(a.v, b.v)};
}
// a > b ? a : b in each lane, likewise.
inline Float4 max4(Float4 a, Float4 b) {
    return {_mm_max_ps(a.v, b.v)};
}
// Ordered comparisons (false where a lane holds NaN) and the two negated ones (true there).
inline Mask4 operator<(Float4 a, Float4 b) {
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline Mask4 operator<=(Float4 a, Float4 b) {
    return {_mm_cmple_ps(a.v, b.v)};
}
inline Mask4 operator>(Float4 a, Float4 b) {
    return {_mm_cmpgt_ps(a.v, b.v)};
}
inline Mask4 operator>=(Float4 a, Float4 b) {
    return {_mm_cmpge_ps(a.v, b.v)};
}
// !(a < b) and !(a > b).
inline Mask4 notLess(Float4 a, Float4 b) {
    return {_mm_cmpnlt_ps(a.v, b.v)};
}
inline Mask4 notGreater(Float4 a, Float4 b) {
    return {_mm_cmpngt_ps(a.v, b.v)};
}
inline Mask4 allLanes() {
    return {_mm_castsi128_ps(_mm_set1_epi32(-1))};
}
inline Mask4 operator&(Mask4 a, Mask4 b) {
    return {_mm_and_ps(a.v, b.v)};
}
inline Mask4 operator|(Mask4 a, Mask4 b) {
    return {_mm_or_ps(a.v, b.v)};
}
inline Mask4 operator^(Mask4 a, Mask4 b) {
    return {_mm_xor_ps(a.v, b.v)};
}
// Bit k set where lane k holds.
inline unsigned bits(Mask4 m) {
    return unsigned(_mm_movemask_ps(m.v));
}
// m ? a : b in each lane, by bits (no rounding, no NaN rule).
inline Float4 select(Mask4 m, Float4 a, Float4 b) {
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
// Lane K.
template <int K>
inline float lane(Float4 a) {
    if constexpr (K == 0) {
        return _mm_cvtss_f32(a.v);
    } else {
        return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, K));
    }
}
// {a[A0], a[A1], b[B2], b[B3]}: one shuffle instruction.
template <int A0, int A1, int B2, int B3>
inline Float4 shuffle4(Float4 a, Float4 b) {
    static_assert(A0 >= 0 && A0 < 4 && A1 >= 0 && A1 < 4 && B2 >= 0 && B2 < 4 && B3 >= 0 && B3 < 4);
    return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(B3, B2, A1, A0))};
}

#else

inline Float4 splat4(float x) {
    return {{x, x, x, x}};
}
inline Float4 lanes4(float a, float b, float c, float d) {
    return {{a, b, c, d}};
}
inline Float4 load4(const float* p) {
    Float4 r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}
inline void store4(float* p, Float4 a) {
    std::memcpy(p, a.v, sizeof a.v);
}
// Each lane by its own operation, in lane order.
template <class Op>
inline Float4 eachLane(Float4 a, Float4 b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
}
template <class Op>
inline Mask4 eachCompare(Float4 a, Float4 b, Op op) {
    Mask4 m;
    for (int k = 0; k < 4; ++k) {
        m.v[k] = op(a.v[k], b.v[k]) ? ~uint32_t(0) : 0;
    }
    return m;
}
inline Float4 operator+(Float4 a, Float4 b) {
    return eachLane(a, b, [](float x, float y) { return x + y; });
}
inline Float4 operator-(Float4 a, Float4 b) {
    return eachLane(a, b, [](float x, float y) { return x - y; });
}
inline Float4 operator*(Float4 a, Float4 b) {
    return eachLane(a, b, [](float x, float y) { return x * y; });
}
inline Float4 min4(Float4 a, Float4 b) {
    return eachLane(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline Float4 max4(Float4 a, Float4 b) {
    return eachLane(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline Mask4 operator<(Float4 a, Float4 b) {
    return eachCompare(a, b, [](float x, float y) { return x < y; });
}
inline Mask4 operator<=(Float4 a, Float4 b) {
    return eachCompare(a, b, [](float x, float y) { return x <= y; });
}
inline Mask4 operator>(Float4 a, Float4 b) {
    return eachCompare(a, b, [](float x, float y) { return x > y; });
}
inline Mask4 operator>=(Float4 a, Float4 b) {
    return eachCompare(a, b, [](float x, float y) { return x >= y; });
}
inline Mask4 notLess(Float4 a, Float4 b) {
    return eachCompare(a, b, [](float x, float y) { return !(x < y); });
}
inline Mask4 notGreater(Float4 a, Float4 b) {
    return eachCompare(a, b, [](float x, float y) { return !(x > y); });
}
inline Mask4 allLanes() {
    return {{~uint32_t(0), ~uint32_t(0), ~uint32_t(0), ~uint32_t(0)}};
}
inline Mask4 operator&(Mask4 a, Mask4 b) {
    return {{a.v[0] & b.v[0], a.v[1] & b.v[1], a.v[2] & b.v[2], a.v[3] & b.v[3]}};
}
inline Mask4 operator|(Mask4 a, Mask4 b) {
    return {{a.v[0] | b.v[0], a.v[1] | b.v[1], a.v[2] | b.v[2], a.v[3] | b.v[3]}};
}
inline Mask4 operator^(Mask4 a, Mask4 b) {
    return {{a.v[0] ^ b.v[0], a.v[1] ^ b.v[1], a.v[2] ^ b.v[2], a.v[3] ^ b.v[3]}};
}
inline unsigned bits(Mask4 m) {
    return (m.v[0] >> 31) | (m.v[1] >> 31) << 1 | (m.v[2] >> 31) << 2 | (m.v[3] >> 31) << 3;
}
inline Float4 select(Mask4 m, Float4 a, Float4 b) {
    Float4 r;
    for (int k = 0; k < 4; ++k) {
        uint32_t x, y;
        std::memcpy(&x, &a.v[k], 4);
        std::memcpy(&y, &b.v[k], 4);
        const uint32_t z = (m.v[k] & x) | (~m.v[k] & y);
        std::memcpy(&r.v[k], &z, 4);
    }
    return r;
}
template <int K>
inline float lane(Float4 a) {
    return a.v[K];
}
template <int A0, int A1, int B2, int B3>
inline Float4 shuffle4(Float4 a, Float4 b) {
    return {{a.v[A0], a.v[A1], b.v[B2], b.v[B3]}};
}

#endif

// One lane of min4 / max4, for the scalar tails of lane code (the compiler makes these the
// single-lane instructions).
inline float minLane(float a, float b) {
    return a < b ? a : b;
}
inline float maxLane(float a, float b) {
    return a > b ? a : b;
}

}  // namespace pavo::geometry
