#include "effects/grain/GrainNoise.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/kernels/ArgbTranspose.h"
#include "imaging/kernels/VectorSupport.h"

namespace umbrix::grain {

namespace {

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

#if defined(__x86_64__)
// (0.299 R + 0.587 G) + 0.114 B of eight A,R,G,B pixels, in pixel order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 lumaLanes(const float* px) {
    __m256 A = _mm256_loadu_ps(px), R = _mm256_loadu_ps(px + 8);
    __m256 G = _mm256_loadu_ps(px + 16), B = _mm256_loadu_ps(px + 24);
    umbrix::kernels::transposeArgb8(A, R, G, B);
    const __m256 L = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.299f), R), _mm256_mul_ps(_mm256_set1_ps(0.587f), G)),
        _mm256_mul_ps(_mm256_set1_ps(0.114f), B));
    // Plane lane k holds pixel (0, 2, 4, 6, 1, 3, 5, 7)[k].
    return _mm256_permutevar8x32_ps(L, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}
#endif

#if defined(__x86_64__)
// Jumps of the generator the vector noise row takes, built once.
struct NoiseJumps {
    uint64_t laneMult[8], lanePlus[8];  // lane j: 3 j draws on
    uint64_t mult1, plus1, mult2, plus2;  // one and two draws on
    uint64_t mult24, plus24;              // the next eight pixels
    NoiseJumps() {
        for (int j = 0; j < 8; ++j) GrainRandom::jump(uint64_t(3 * j), &laneMult[j], &lanePlus[j]);
        GrainRandom::jump(1, &mult1, &plus1);
        GrainRandom::jump(2, &mult2, &plus2);
        GrainRandom::jump(24, &mult24, &plus24);
    }
};

#define GR_AVX512 [[gnu::target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), gnu::always_inline]] inline

// float(draw31()) * 2^-31 - 0.5 of eight generator states (the draw made
// from each state, as GrainRandom::next does).
GR_AVX512 __m256 drawLanes(__m512i old) {
    const __m512i low32 = _mm512_set1_epi64(0xffffffffll);
    const __m512i t = _mm512_and_si512(
        _mm512_srli_epi64(_mm512_xor_si512(_mm512_srli_epi64(old, 18), old), 27), low32);
    const __m512i rot = _mm512_srli_epi64(old, 59);
    const __m512i out = _mm512_rorv_epi32(t, rot);  // the low word of each lane: rotr32(t, rot)
    const __m256i draw31 = _mm256_srli_epi32(_mm512_cvtepi64_epi32(out), 1);
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(draw31), _mm256_set1_ps(0x1p-31f)), _mm256_set1_ps(0.5f));
}

GR_AVX512 __m512i step(__m512i s, uint64_t mult, uint64_t plus) {
    return _mm512_add_epi64(_mm512_mullo_epi64(s, _mm512_set1_epi64(int64_t(mult))), _mm512_set1_epi64(int64_t(plus)));
}

// The noise row eight pixels a step: lane j draws pixel x + j's three values
// from its own copy of the generator (3 j draws ahead), so the values are
// those of the one-after-another loop; the float steps are the plain loop's.
// Leaves `random` where the plain loop takes over. Returns the pixels done.
[[gnu::target("avx512f,avx512dq,avx512vl,avx512bw,avx2")]] std::size_t noiseRowAvx512(
    const float* in, float* out, std::size_t w, float amplitude, GrainRandom& random, const NoiseJumps& j) {
    if (w < 8) return 0;
    __m512i s = _mm512_add_epi64(
        _mm512_mullo_epi64(_mm512_set1_epi64(int64_t(random.state())), _mm512_loadu_si512(j.laneMult)),
        _mm512_loadu_si512(j.lanePlus));
    const __m256 amp = _mm256_set1_ps(amplitude), third = _mm256_set1_ps(1.0f / 3.0f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    std::size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 L = lumaLanes(in + 4 * x);
        const __m256 d1 = drawLanes(s);
        const __m256 d2 = drawLanes(step(s, j.mult1, j.plus1));
        const __m256 d3 = drawLanes(step(s, j.mult2, j.plus2));
        s = step(s, j.mult24, j.plus24);
        const __m256 r = _mm256_add_ps(_mm256_add_ps(d1, d2), d3);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(amp, _mm256_mul_ps(r, third)), L), half);
        // clamp01: below 0 gives 0, above 1 gives 1, NaN passes.
        _mm256_storeu_ps(out + x, _mm256_min_ps(one, _mm256_max_ps(zero, v)));
    }
    alignas(64) uint64_t lanes[8];
    _mm512_store_si512(lanes, s);
    random.setState(lanes[0]);
    return x;
}
#undef GR_AVX512
#endif

#if defined(__x86_64__)
#define GR_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// s x mult + plus modulo 2^64 for four lanes, from 32-bit products.
GR_AVX2 __m256i step4(__m256i s, uint64_t mult, uint64_t plus) {
    const __m256i m = _mm256_set1_epi64x(int64_t(mult));
    const __m256i mHigh = _mm256_set1_epi64x(int64_t(mult >> 32));
    const __m256i low = _mm256_mul_epu32(s, m);
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(s, 32), m), _mm256_mul_epu32(s, mHigh));
    return _mm256_add_epi64(_mm256_add_epi64(low, _mm256_slli_epi64(cross, 32)), _mm256_set1_epi64x(int64_t(plus)));
}

// The 32-bit outputs of four states, in the low words of the lanes.
GR_AVX2 __m256i output4(__m256i old) {
    const __m256i t = _mm256_and_si256(_mm256_srli_epi64(_mm256_xor_si256(_mm256_srli_epi64(old, 18), old), 27),
                                       _mm256_set1_epi64x(0xffffffffll));
    const __m256i rot = _mm256_srli_epi64(old, 59);
    const __m256i back = _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), rot), _mm256_set1_epi64x(31));
    return _mm256_or_si256(_mm256_srlv_epi32(t, rot), _mm256_sllv_epi32(t, back));
}

// Draws of eight states (two vectors of four) as floats, pixel order.
GR_AVX2 __m256 drawLanes8(__m256i lo, __m256i hi) {
    const __m256i words = _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0);
    const __m256i a = _mm256_permutevar8x32_epi32(output4(lo), words);
    const __m256i b = _mm256_permutevar8x32_epi32(output4(hi), words);
    const __m256i both = _mm256_inserti128_si256(a, _mm256_castsi256_si128(b), 1);
    const __m256i draw31 = _mm256_srli_epi32(both, 1);
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(draw31), _mm256_set1_ps(0x1p-31f)), _mm256_set1_ps(0.5f));
}

// noiseRowAvx512 for processors without AVX-512: the same lanes, the 64-bit
// steps from 32-bit products.
[[gnu::target("avx2")]] std::size_t noiseRowAvx2(const float* in, float* out, std::size_t w, float amplitude,
                                                 GrainRandom& random, const NoiseJumps& j) {
    if (w < 8) return 0;
    alignas(32) uint64_t start[8];
    for (int k = 0; k < 8; ++k) start[k] = j.laneMult[k] * random.state() + j.lanePlus[k];
    __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(start));
    __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 4));
    const __m256 amp = _mm256_set1_ps(amplitude), third = _mm256_set1_ps(1.0f / 3.0f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    std::size_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256 L = lumaLanes(in + 4 * x);
        const __m256 d1 = drawLanes8(lo, hi);
        const __m256 d2 = drawLanes8(step4(lo, j.mult1, j.plus1), step4(hi, j.mult1, j.plus1));
        const __m256 d3 = drawLanes8(step4(lo, j.mult2, j.plus2), step4(hi, j.mult2, j.plus2));
        lo = step4(lo, j.mult24, j.plus24);
        hi = step4(hi, j.mult24, j.plus24);
        const __m256 r = _mm256_add_ps(_mm256_add_ps(d1, d2), d3);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(amp, _mm256_mul_ps(r, third)), L), half);
        _mm256_storeu_ps(out + x, _mm256_min_ps(one, _mm256_max_ps(zero, v)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), lo);
    random.setState(lanes[0]);
    return x;
}
#undef GR_AVX2
#endif

}  // namespace

void noiseRow(const float* in, float* out, std::size_t w, float amplitude, GrainRandom& random, NoiseForm form) {
    std::size_t x = 0;
#if defined(__x86_64__)
    static const NoiseJumps jumps;
    const auto& support = umbrix::kernels::vectorSupport();
    if (form == NoiseForm::Best && support.avx512Full)
        x = noiseRowAvx512(in, out, w, amplitude, random, jumps);
    else if (form != NoiseForm::Plain && support.avx2)
        x = noiseRowAvx2(in, out, w, amplitude, random, jumps);
#endif
    for (; x < w; ++x) {
        const float R = in[x * 4 + 1], G = in[x * 4 + 2], B = in[x * 4 + 3];
        const float L = (0.299f * R + 0.587f * G) + 0.114f * B;
        const float d1 = float(random.draw31()) * 0x1p-31f - 0.5f;
        const float d2 = float(random.draw31()) * 0x1p-31f - 0.5f;
        const float d3 = float(random.draw31()) * 0x1p-31f - 0.5f;
        const float r = d1 + d2 + d3;
        out[x] = clamp01(amplitude * (r * (1.0f / 3.0f)) * L + 0.5f);
    }
}

}  // namespace umbrix::grain
