#include "effects/curve/ToneCurveKernel.h"

#include <cstdint>

#include "imaging/kernels/VectorSupport.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define UMBRIX_TONECURVE_X86 1
// GCC 12 flags the deliberately undefined pass-through operand inside its own
// AVX-512 intrinsics (max, min, conversions) as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#else
#define UMBRIX_TONECURVE_X86 0
#endif

namespace umbrix::tonecurve {

float lookupLane(const float* T, float nMinus1, float x) {
    // Written so that NaN clamps to 0 and never reaches the index.
    const float c = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    const float v = nMinus1 * c;
    // v >= 0, so truncation is the floor (and needs no library call).
    const auto i = static_cast<std::int32_t>(v);
    const float f = v - static_cast<float>(i);
    return T[i + 1] * (1.0f - f) + T[i] * f + (x - c);
}

namespace {

void plainRow(const float* T, float nMinus1, const float* in, float* out, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        const float a = in[0], r = in[1], g = in[2], b = in[3];
        out[0] = a;
        out[1] = lookupLane(T, nMinus1, r);
        out[2] = lookupLane(T, nMinus1, g);
        out[3] = lookupLane(T, nMinus1, b);
        in += 4;
        out += 4;
    }
}

#if UMBRIX_TONECURVE_X86

// The vector forms take all four lanes of a pixel through the same steps and
// put the alpha lane back at the end. The clamp is max(x, 0) then min(., 1):
// max gives its second operand (0) for NaN, exactly as the plain select does.
// T[i] and T[i + 1] are neighbours, so each colour lane fetches both with one
// 8-byte gather element (alpha lanes fetch nothing); the pairs are then
// split into a vector of T[i] and one of T[i + 1].

__attribute__((target("avx2"))) void avx2Row(const float* T, float nMinus1, const float* in, float* out,
                                               std::size_t width) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(nMinus1);
    const __m256i pairOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    // Pixel lanes 0, 1, 4, 5 fetch into the first vector of pairs, 2, 3, 6, 7
    // into the second; lanes 0 and 4 are alpha.
    const __m256d fetchFirst = _mm256_castsi256_pd(_mm256_setr_epi64x(0, -1, 0, -1));
    const __m256d fetchSecond = _mm256_castsi256_pd(_mm256_setr_epi64x(-1, -1, -1, -1));
    const double* base = reinterpret_cast<const double*>(T);
    std::size_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m256 v = _mm256_loadu_ps(in + 4 * x);
        const __m256 c = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        const __m256 s = _mm256_mul_ps(scale, c);
        const __m256i i = _mm256_cvttps_epi32(s);
        const __m256 f = _mm256_sub_ps(s, _mm256_cvtepi32_ps(i));
        const __m256i ordered = _mm256_permutevar8x32_epi32(i, pairOrder);
        const __m256 p0 = _mm256_castpd_ps(_mm256_mask_i32gather_pd(
            _mm256_setzero_pd(), base, _mm256_castsi256_si128(ordered), fetchFirst, 4));
        const __m256 p1 = _mm256_castpd_ps(_mm256_mask_i32gather_pd(
            _mm256_setzero_pd(), base, _mm256_extracti128_si256(ordered, 1), fetchSecond, 4));
        const __m256 lo = _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 hi = _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
        __m256 r = _mm256_add_ps(_mm256_mul_ps(hi, _mm256_sub_ps(one, f)), _mm256_mul_ps(lo, f));
        r = _mm256_add_ps(r, _mm256_sub_ps(v, c));
        _mm256_storeu_ps(out + 4 * x, _mm256_blend_ps(r, v, 0x11));
    }
    if (x < width) plainRow(T, nMinus1, in + 4 * x, out + 4 * x, width - x);
}

// Four pixels; `live` selects the lanes that exist (the end of a row).
template <bool kWhole>
__attribute__((target("avx512f"), always_inline)) inline void avx512Pixels(const double* base, __m512 scale,
                                                                           const float* in, float* out,
                                                                           __mmask16 live) {
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512 v = kWhole ? _mm512_loadu_ps(in) : _mm512_maskz_loadu_ps(live, in);
    const __m512 c = _mm512_min_ps(_mm512_max_ps(v, zero), one);
    const __m512 s = _mm512_mul_ps(scale, c);
    const __m512i i = _mm512_cvttps_epi32(s);
    const __m512 f = _mm512_sub_ps(s, _mm512_cvtepi32_ps(i));
    const auto fetch = static_cast<__mmask16>(0xEEEE & live);
    const __m512 p0 = _mm512_castpd_ps(_mm512_mask_i32gather_pd(_mm512_setzero_pd(), static_cast<__mmask8>(fetch),
                                                                _mm512_castsi512_si256(i), base, 4));
    const __m512 p1 = _mm512_castpd_ps(_mm512_mask_i32gather_pd(
        _mm512_setzero_pd(), static_cast<__mmask8>(fetch >> 8), _mm512_extracti64x4_epi64(i, 1), base, 4));
    const __m512 lo = _mm512_permutex2var_ps(p0, evens, p1);
    const __m512 hi = _mm512_permutex2var_ps(p0, odds, p1);
    __m512 r = _mm512_add_ps(_mm512_mul_ps(hi, _mm512_sub_ps(one, f)), _mm512_mul_ps(lo, f));
    r = _mm512_add_ps(r, _mm512_sub_ps(v, c));
    r = _mm512_mask_mov_ps(r, 0x1111, v);
    if (kWhole)
        _mm512_storeu_ps(out, r);
    else
        _mm512_mask_storeu_ps(out, live, r);
}

__attribute__((target("avx512f"))) void avx512Row(const float* T, float nMinus1, const float* in, float* out,
                                                    std::size_t width) {
    const __m512 scale = _mm512_set1_ps(nMinus1);
    const double* base = reinterpret_cast<const double*>(T);
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) avx512Pixels<true>(base, scale, in + 4 * x, out + 4 * x, 0xFFFF);
    if (x < width)
        avx512Pixels<false>(base, scale, in + 4 * x, out + 4 * x,
                            static_cast<__mmask16>((1u << (4 * (width - x))) - 1u));
}

#endif

}  // namespace

bool isaAvailable(Isa isa) {
    switch (isa) {
        case Isa::Plain: return true;
        case Isa::Avx2: return umbrix::kernels::vectorSupport().avx2;
        case Isa::Avx512: return umbrix::kernels::vectorSupport().avx512f;
    }
    return false;
}

Isa bestIsa() {
    return isaAvailable(Isa::Avx512) ? Isa::Avx512 : isaAvailable(Isa::Avx2) ? Isa::Avx2 : Isa::Plain;
}

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Avx2: return "avx2";
        case Isa::Avx512: return "avx512f";
        default: return "plain";
    }
}

void applyRow(Isa isa, const float* T, float nMinus1, const float* in, float* out, std::size_t width) {
#if UMBRIX_TONECURVE_X86
    if (isa == Isa::Avx512 && isaAvailable(Isa::Avx512)) return avx512Row(T, nMinus1, in, out, width);
    if (isa == Isa::Avx2 && isaAvailable(Isa::Avx2)) return avx2Row(T, nMinus1, in, out, width);
#else
    (void)isa;
#endif
    plainRow(T, nMinus1, in, out, width);
}

}  // namespace umbrix::tonecurve
