#pragma once
// Wide-vector building blocks of the tone row loops on x86-64: a float
// vector V of kLanes lanes with its operations, pixel blocks of kLanes packed
// A,R,G,B pixels turned into four lane vectors, and expf and powf.
//
// Two instruction sets, each in its own namespace with the same names:
// avx2 (AVX2 with FMA, 8 lanes) and avx512 (AVX-512F, 16 lanes). Every
// function is inline and compiled for its set only; a kernel picks one at
// run time (vectorSupport) and keeps its plain C++ form for other processors.
//
// expf and powf give the C library's results: they are computed in double
// precision (relative error below 1e-13) and rounded to float, which is the
// library's result too unless the exact value lies within 1/128 of a float
// step of a rounding boundary (where the library's own rounding error may
// tip it the other way); such lanes, and arguments outside the ranges
// handled here, are handed to the library itself. The tone effects
// feed their results into table lookups (the exposure curve), where a
// difference of one float step could move a pixel by several 16-bit steps,
// so matching the library matters more than the last bit of speed.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#define UMBRIX_TONE_SIMD 1

namespace umbrix::tone::simd {

// The tables of expd and logd (ToneSimdMath.inc): 2^(i/32), and for the
// mantissas m in [1 + i/32, 1 + (i + 1)/32) a reciprocal of the interval's
// middle and minus its logarithm. Built once (ToneKernels.cpp).
struct MathTables {
    double exp2[32];
    double inverse[32];
    double logOfInverse[32];
};
const MathTables& mathTables();

namespace avx2 {
#define UMBRIX_TONE_KFN [[gnu::always_inline, gnu::target("avx2,fma")]] inline
constexpr std::size_t kLanes = 8;
struct V {
    __m256 v;
};
struct I {
    __m256i v;
};
using M = __m256;
UMBRIX_TONE_KFN V operator+(V a, V b) { return {_mm256_add_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V operator-(V a, V b) { return {_mm256_sub_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V operator*(V a, V b) { return {_mm256_mul_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V operator/(V a, V b) { return {_mm256_div_ps(a.v, b.v)}; }
// a x b + c with one rounding.
UMBRIX_TONE_KFN V fmadd(V a, V b, V c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
UMBRIX_TONE_KFN V set1(float x) { return {_mm256_set1_ps(x)}; }
UMBRIX_TONE_KFN V loadu(const float* p) { return {_mm256_loadu_ps(p)}; }
UMBRIX_TONE_KFN void storeu(float* p, V a) { _mm256_storeu_ps(p, a.v); }
// The second operand when either is NaN, as the instructions do.
UMBRIX_TONE_KFN V vmax(V a, V b) { return {_mm256_max_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V vmin(V a, V b) { return {_mm256_min_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V vabs(V a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
UMBRIX_TONE_KFN V roundNearest(V a) { return {_mm256_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
// Comparisons with C semantics (false when either side is NaN, except ne).
UMBRIX_TONE_KFN M lt(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ); }
UMBRIX_TONE_KFN M le(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ); }
UMBRIX_TONE_KFN M gt(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ); }
UMBRIX_TONE_KFN M ge(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ); }
UMBRIX_TONE_KFN M eq(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ); }
UMBRIX_TONE_KFN M both(M a, M b) { return _mm256_and_ps(a, b); }
UMBRIX_TONE_KFN M either(M a, M b) { return _mm256_or_ps(a, b); }
UMBRIX_TONE_KFN bool any(M a) { return _mm256_movemask_ps(a) != 0; }
UMBRIX_TONE_KFN M negate(M a) { return _mm256_xor_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(-1))); }
// m ? a : b, lane by lane.
UMBRIX_TONE_KFN V sel(M m, V a, V b) { return {_mm256_blendv_ps(b.v, a.v, m)}; }
UMBRIX_TONE_KFN I truncToInt(V a) { return {_mm256_cvttps_epi32(a.v)}; }
UMBRIX_TONE_KFN I toInt(V a) { return {_mm256_cvtps_epi32(a.v)}; }
UMBRIX_TONE_KFN V toFloat(I a) { return {_mm256_cvtepi32_ps(a.v)}; }
UMBRIX_TONE_KFN I bitsOf(V a) { return {_mm256_castps_si256(a.v)}; }
UMBRIX_TONE_KFN V fromBits(I a) { return {_mm256_castsi256_ps(a.v)}; }
UMBRIX_TONE_KFN I iset1(int32_t x) { return {_mm256_set1_epi32(x)}; }
UMBRIX_TONE_KFN I iadd(I a, I b) { return {_mm256_add_epi32(a.v, b.v)}; }
UMBRIX_TONE_KFN I isub(I a, I b) { return {_mm256_sub_epi32(a.v, b.v)}; }
UMBRIX_TONE_KFN I iand(I a, I b) { return {_mm256_and_si256(a.v, b.v)}; }
UMBRIX_TONE_KFN I ior(I a, I b) { return {_mm256_or_si256(a.v, b.v)}; }
template <int S>
UMBRIX_TONE_KFN I shiftLeft(I a) {
    return {_mm256_slli_epi32(a.v, S)};
}
template <int S>
UMBRIX_TONE_KFN I shiftRightArith(I a) {
    return {_mm256_srai_epi32(a.v, S)};
}
template <int S>
UMBRIX_TONE_KFN I shiftRightLogical(I a) {
    return {_mm256_srli_epi32(a.v, S)};
}
UMBRIX_TONE_KFN V gather(const float* base, I index) { return {_mm256_i32gather_ps(base, index.v, 4)}; }
// A pixel block is four vectors of kLanes floats (kLanes pixels); the 4 x 4
// transpose inside each 128-bit lane turns it into A, R, G, B vectors whose
// lanes hold the pixels in the order 0 2 4 6 1 3 5 7, and back.
UMBRIX_TONE_KFN void transpose4(V& a, V& b, V& c, V& d) {
    const __m256 t0 = _mm256_unpacklo_ps(a.v, b.v), t1 = _mm256_unpackhi_ps(a.v, b.v);
    const __m256 t2 = _mm256_unpacklo_ps(c.v, d.v), t3 = _mm256_unpackhi_ps(c.v, d.v);
    a.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
// kLanes consecutive per-pixel values in the block's lane order.
UMBRIX_TONE_KFN V blockOrder(V a) {
    return {_mm256_permutevar8x32_ps(a.v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7))};
}
UMBRIX_TONE_KFN I blockOrder(I a) {
    return {_mm256_permutevar8x32_epi32(a.v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7))};
}
// The inverse: a vector in the block's lane order back to pixel order.
UMBRIX_TONE_KFN V planeOrder(V a) {
    return {_mm256_permutevar8x32_ps(a.v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))};
}
UMBRIX_TONE_KFN I loadIndices(const int32_t* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
// Doubles: half a float vector's lanes each, and 64-bit integers.
struct VD {
    __m256d v;
};
struct ID {
    __m256i v;
};
using MD = __m256d;
UMBRIX_TONE_KFN VD operator+(VD a, VD b) { return {_mm256_add_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD operator-(VD a, VD b) { return {_mm256_sub_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD operator*(VD a, VD b) { return {_mm256_mul_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD operator/(VD a, VD b) { return {_mm256_div_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD fmadd(VD a, VD b, VD c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
UMBRIX_TONE_KFN VD set1d(double x) { return {_mm256_set1_pd(x)}; }
UMBRIX_TONE_KFN VD vmax(VD a, VD b) { return {_mm256_max_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD vmin(VD a, VD b) { return {_mm256_min_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD vabs(VD a) { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
UMBRIX_TONE_KFN VD vsqrt(VD a) { return {_mm256_sqrt_pd(a.v)}; }
UMBRIX_TONE_KFN VD gather(const double* base, ID index) { return {_mm256_i64gather_pd(base, index.v, 8)}; }
UMBRIX_TONE_KFN VD roundNearest(VD a) { return {_mm256_round_pd(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
UMBRIX_TONE_KFN MD gt(VD a, VD b) { return _mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ); }
UMBRIX_TONE_KFN VD sel(MD m, VD a, VD b) { return {_mm256_blendv_pd(b.v, a.v, m)}; }
UMBRIX_TONE_KFN ID bitsOf(VD a) { return {_mm256_castpd_si256(a.v)}; }
UMBRIX_TONE_KFN VD fromBits(ID a) { return {_mm256_castsi256_pd(a.v)}; }
UMBRIX_TONE_KFN ID iset1d(int64_t x) { return {_mm256_set1_epi64x(x)}; }
UMBRIX_TONE_KFN ID iadd(ID a, ID b) { return {_mm256_add_epi64(a.v, b.v)}; }
UMBRIX_TONE_KFN ID isub(ID a, ID b) { return {_mm256_sub_epi64(a.v, b.v)}; }
// a < b as unsigned 64-bit numbers: the signed compare with both sign bits
// flipped.
UMBRIX_TONE_KFN MD below(ID a, ID b) {
    const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_xor_si256(b.v, flip), _mm256_xor_si256(a.v, flip)));
}
UMBRIX_TONE_KFN ID iand(ID a, ID b) { return {_mm256_and_si256(a.v, b.v)}; }
UMBRIX_TONE_KFN ID ior(ID a, ID b) { return {_mm256_or_si256(a.v, b.v)}; }
template <int S>
UMBRIX_TONE_KFN ID shiftLeft(ID a) {
    return {_mm256_slli_epi64(a.v, S)};
}
template <int S>
UMBRIX_TONE_KFN ID shiftRightLogical(ID a) {
    return {_mm256_srli_epi64(a.v, S)};
}
// The lower and upper halves of a float vector as doubles, and back (rounded
// to the nearest float).
UMBRIX_TONE_KFN VD lowerHalf(V a) { return {_mm256_cvtps_pd(_mm256_castps256_ps128(a.v))}; }
UMBRIX_TONE_KFN VD upperHalf(V a) { return {_mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1))}; }
UMBRIX_TONE_KFN V join(VD lo, VD hi) { return {_mm256_set_m128(_mm256_cvtpd_ps(hi.v), _mm256_cvtpd_ps(lo.v))}; }
#include "effects/tone/ToneSimdMath.inc"
#undef UMBRIX_TONE_KFN
}  // namespace avx2

namespace avx512 {
#define UMBRIX_TONE_KFN [[gnu::always_inline, gnu::target("avx512f")]] inline
constexpr std::size_t kLanes = 16;
struct V {
    __m512 v;
};
struct I {
    __m512i v;
};
using M = __mmask16;
UMBRIX_TONE_KFN V operator+(V a, V b) { return {_mm512_add_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V operator-(V a, V b) { return {_mm512_sub_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V operator*(V a, V b) { return {_mm512_mul_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V operator/(V a, V b) { return {_mm512_div_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V fmadd(V a, V b, V c) { return {_mm512_fmadd_ps(a.v, b.v, c.v)}; }
UMBRIX_TONE_KFN V set1(float x) { return {_mm512_set1_ps(x)}; }
UMBRIX_TONE_KFN V loadu(const float* p) { return {_mm512_loadu_ps(p)}; }
UMBRIX_TONE_KFN void storeu(float* p, V a) { _mm512_storeu_ps(p, a.v); }
UMBRIX_TONE_KFN V vmax(V a, V b) { return {_mm512_max_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V vmin(V a, V b) { return {_mm512_min_ps(a.v, b.v)}; }
UMBRIX_TONE_KFN V vabs(V a) { return {_mm512_abs_ps(a.v)}; }
UMBRIX_TONE_KFN V roundNearest(V a) {
    return {_mm512_roundscale_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
UMBRIX_TONE_KFN M lt(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ); }
UMBRIX_TONE_KFN M le(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ); }
UMBRIX_TONE_KFN M gt(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ); }
UMBRIX_TONE_KFN M ge(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OQ); }
UMBRIX_TONE_KFN M eq(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_EQ_OQ); }
UMBRIX_TONE_KFN M both(M a, M b) { return static_cast<M>(a & b); }
UMBRIX_TONE_KFN M either(M a, M b) { return static_cast<M>(a | b); }
UMBRIX_TONE_KFN bool any(M a) { return a != 0; }
UMBRIX_TONE_KFN M negate(M a) { return static_cast<M>(~a); }
UMBRIX_TONE_KFN V sel(M m, V a, V b) { return {_mm512_mask_blend_ps(m, b.v, a.v)}; }
UMBRIX_TONE_KFN I truncToInt(V a) { return {_mm512_cvttps_epi32(a.v)}; }
UMBRIX_TONE_KFN I toInt(V a) { return {_mm512_cvtps_epi32(a.v)}; }
UMBRIX_TONE_KFN V toFloat(I a) { return {_mm512_cvtepi32_ps(a.v)}; }
UMBRIX_TONE_KFN I bitsOf(V a) { return {_mm512_castps_si512(a.v)}; }
UMBRIX_TONE_KFN V fromBits(I a) { return {_mm512_castsi512_ps(a.v)}; }
UMBRIX_TONE_KFN I iset1(int32_t x) { return {_mm512_set1_epi32(x)}; }
UMBRIX_TONE_KFN I iadd(I a, I b) { return {_mm512_add_epi32(a.v, b.v)}; }
UMBRIX_TONE_KFN I isub(I a, I b) { return {_mm512_sub_epi32(a.v, b.v)}; }
UMBRIX_TONE_KFN I iand(I a, I b) { return {_mm512_and_si512(a.v, b.v)}; }
UMBRIX_TONE_KFN I ior(I a, I b) { return {_mm512_or_si512(a.v, b.v)}; }
template <int S>
UMBRIX_TONE_KFN I shiftLeft(I a) {
    return {_mm512_slli_epi32(a.v, S)};
}
template <int S>
UMBRIX_TONE_KFN I shiftRightArith(I a) {
    return {_mm512_srai_epi32(a.v, S)};
}
template <int S>
UMBRIX_TONE_KFN I shiftRightLogical(I a) {
    return {_mm512_srli_epi32(a.v, S)};
}
UMBRIX_TONE_KFN V gather(const float* base, I index) { return {_mm512_i32gather_ps(index.v, base, 4)}; }
// Per 128-bit lane as above: lanes hold the pixels 0 4 8 12 1 5 9 13 ...
UMBRIX_TONE_KFN void transpose4(V& a, V& b, V& c, V& d) {
    const __m512 t0 = _mm512_unpacklo_ps(a.v, b.v), t1 = _mm512_unpackhi_ps(a.v, b.v);
    const __m512 t2 = _mm512_unpacklo_ps(c.v, d.v), t3 = _mm512_unpackhi_ps(c.v, d.v);
    a.v = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b.v = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c.v = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d.v = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
UMBRIX_TONE_KFN V blockOrder(V a) {
    return {_mm512_permutexvar_ps(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), a.v)};
}
UMBRIX_TONE_KFN I blockOrder(I a) {
    return {_mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), a.v)};
}
// The block order is a 4 x 4 transpose: its own inverse.
UMBRIX_TONE_KFN V planeOrder(V a) { return blockOrder(a); }
UMBRIX_TONE_KFN I loadIndices(const int32_t* p) { return {_mm512_loadu_si512(p)}; }
struct VD {
    __m512d v;
};
struct ID {
    __m512i v;
};
using MD = __mmask8;
UMBRIX_TONE_KFN VD operator+(VD a, VD b) { return {_mm512_add_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD operator-(VD a, VD b) { return {_mm512_sub_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD operator*(VD a, VD b) { return {_mm512_mul_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD operator/(VD a, VD b) { return {_mm512_div_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD fmadd(VD a, VD b, VD c) { return {_mm512_fmadd_pd(a.v, b.v, c.v)}; }
UMBRIX_TONE_KFN VD set1d(double x) { return {_mm512_set1_pd(x)}; }
UMBRIX_TONE_KFN VD vmax(VD a, VD b) { return {_mm512_max_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD vmin(VD a, VD b) { return {_mm512_min_pd(a.v, b.v)}; }
UMBRIX_TONE_KFN VD vabs(VD a) { return {_mm512_abs_pd(a.v)}; }
UMBRIX_TONE_KFN VD vsqrt(VD a) { return {_mm512_sqrt_pd(a.v)}; }
UMBRIX_TONE_KFN VD gather(const double* base, ID index) { return {_mm512_i64gather_pd(index.v, base, 8)}; }
UMBRIX_TONE_KFN VD roundNearest(VD a) {
    return {_mm512_roundscale_pd(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
UMBRIX_TONE_KFN MD gt(VD a, VD b) { return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GT_OQ); }
UMBRIX_TONE_KFN VD sel(MD m, VD a, VD b) { return {_mm512_mask_blend_pd(m, b.v, a.v)}; }
UMBRIX_TONE_KFN ID bitsOf(VD a) { return {_mm512_castpd_si512(a.v)}; }
UMBRIX_TONE_KFN VD fromBits(ID a) { return {_mm512_castsi512_pd(a.v)}; }
UMBRIX_TONE_KFN ID iset1d(int64_t x) { return {_mm512_set1_epi64(x)}; }
UMBRIX_TONE_KFN ID iadd(ID a, ID b) { return {_mm512_add_epi64(a.v, b.v)}; }
UMBRIX_TONE_KFN ID isub(ID a, ID b) { return {_mm512_sub_epi64(a.v, b.v)}; }
// a < b as unsigned 64-bit numbers.
UMBRIX_TONE_KFN MD below(ID a, ID b) { return _mm512_cmplt_epu64_mask(a.v, b.v); }
UMBRIX_TONE_KFN ID iand(ID a, ID b) { return {_mm512_and_si512(a.v, b.v)}; }
UMBRIX_TONE_KFN ID ior(ID a, ID b) { return {_mm512_or_si512(a.v, b.v)}; }
template <int S>
UMBRIX_TONE_KFN ID shiftLeft(ID a) {
    return {_mm512_slli_epi64(a.v, S)};
}
template <int S>
UMBRIX_TONE_KFN ID shiftRightLogical(ID a) {
    return {_mm512_srli_epi64(a.v, S)};
}
UMBRIX_TONE_KFN VD lowerHalf(V a) { return {_mm512_cvtps_pd(_mm512_castps512_ps256(a.v))}; }
UMBRIX_TONE_KFN VD upperHalf(V a) {
    return {_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a.v), 1)))};
}
UMBRIX_TONE_KFN V join(VD lo, VD hi) {
    const __m512d low = _mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(lo.v)));
    return {_mm512_castpd_ps(_mm512_insertf64x4(low, _mm256_castps_pd(_mm512_cvtpd_ps(hi.v)), 1))};
}
#include "effects/tone/ToneSimdMath.inc"
#undef UMBRIX_TONE_KFN
}  // namespace avx512

}  // namespace umbrix::tone::simd

#else
#define UMBRIX_TONE_SIMD 0
#endif
