#pragma once
// Row forms of the per-pixel colour steps of the stored-only effects: a row is
// taken in chunks of kChunk pixels, each chunk split into one array per lane,
// and every step is a plain loop of arithmetic and selects over the chunk, so
// the compiler vectorises it (conditions stay inside the selects: a bool kept
// in a variable would be a byte lane beside the float ones, which the
// vectoriser does not take). The steps do exactly the single-precision
// operations of their pixel-at-a-time forms (branches became selects; both
// sides of a select are computed and one is kept), except expNegative, which
// is a polynomial within a few units in the last place of std::exp.
//
// Each effect compiles its chunk loop three times, for the baseline processor,
// with AVX2 and with AVX-512, and picks one per call (UMBRIX_CHUNKED_ROW
// below); all three give the same bits.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/splittoning/SplitToningSteps.h"
#include "imaging/kernels/VectorSupport.h"

namespace umbrix::storedonly::chunked {

inline constexpr std::size_t kChunk = 64;

#define UMBRIX_CHUNK_INLINE [[gnu::always_inline]] inline

// 1 when h, s and l are all numbers, else 0.
UMBRIX_CHUNK_INLINE float allNumbers(float h, float s, float l) {
    const float hs = h == h ? 1.0f : 0.0f;
    const float hss = s == s ? hs : 0.0f;
    return l == l ? hss : 0.0f;
}

// std::fmax / std::fmin as selects: a NaN operand gives the other one.
UMBRIX_CHUNK_INLINE float maxOf(float a, float b) {
    const float m = a > b ? a : b;
    return b != b ? a : m;
}
UMBRIX_CHUNK_INLINE float minOf(float a, float b) {
    const float m = a < b ? a : b;
    return b != b ? a : m;
}

// True when every lane of R, G and B is a number below 2^20 in magnitude (the
// bits of |x| compared as integers; infinities and NaNs have larger ones):
// the closed forms of the colour steps hold for such chunks.
UMBRIX_CHUNK_INLINE bool allModest(const float* R, const float* G, const float* B) {
    constexpr uint32_t kLimit = 0x49800000u;  // 2^20
    uint32_t top = 0;
    for (std::size_t j = 0; j < kChunk; ++j) {
        const uint32_t r = std::bit_cast<uint32_t>(R[j]) & 0x7fffffffu;
        const uint32_t g = std::bit_cast<uint32_t>(G[j]) & 0x7fffffffu;
        const uint32_t b = std::bit_cast<uint32_t>(B[j]) & 0x7fffffffu;
        const uint32_t rg = r > g ? r : g;
        const uint32_t rgb = rg > b ? rg : b;
        top = top > rgb ? top : rgb;
    }
    return top < kLimit;
}

// A,R,G,B pixels [0, n) into lane arrays; lanes past n are 0.
UMBRIX_CHUNK_INLINE void split(const float* in, std::size_t n, float* A, float* R, float* G, float* B) {
    for (std::size_t j = 0; j < n; ++j) {
        A[j] = in[4 * j];
        R[j] = in[4 * j + 1];
        G[j] = in[4 * j + 2];
        B[j] = in[4 * j + 3];
    }
    for (std::size_t j = n; j < kChunk; ++j) A[j] = R[j] = G[j] = B[j] = 0.0f;
}

UMBRIX_CHUNK_INLINE void join(float* out, std::size_t n, const float* A, const float* R, const float* G,
                              const float* B) {
    for (std::size_t j = 0; j < n; ++j) {
        out[4 * j] = A[j];
        out[4 * j + 1] = R[j];
        out[4 * j + 2] = G[j];
        out[4 * j + 3] = B[j];
    }
}

// The split-toning HSL of (R, G, B): hue and saturation 0 for grays, a
// saturation that is not finite or has no positive denominator 0 (so never a
// NaN); the hue from the first largest lane in the order R, G, B. Without
// `s` (null) the saturation is not worked out.
template <bool kSaturation = true>
UMBRIX_CHUNK_INLINE void hsl(const float* R, const float* G, const float* B, float* h, float* s, float* l) {
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float r = R[j], g = G[j], b = B[j];
        const float mx = maxOf(r, maxOf(g, b));
        const float mn = minOf(r, minOf(g, b));
        const float lj = (mx + mn) * 0.5f;
        const float d = mx - mn;
        if constexpr (kSaturation) {
            const float den = lj > 0.5f ? 2.0f - mx - mn : mx + mn;
            const float q = d / den;
            const float sj = den > 0.0f ? q : 0.0f;
            const float sf = sj - sj == 0.0f ? sj : 0.0f;  // 0 when not finite
            s[j] = mx != mn ? sf : 0.0f;
        }
        // One division: the largest lane's numerator and offset are picked
        // first (the same operations as working out all three and picking).
        const float numG = mx == g ? b - r : r - g;
        const float addG = mx == g ? 2.0f : 4.0f;
        const float num = mx == r ? g - b : numG;
        const float add = mx == r ? (g < b ? 6.0f : 0.0f) : addG;
        const float hj = (num / d + add) / 6.0f;
        l[j] = lj;
        h[j] = mx != mn ? hj : 0.0f;
    }
}

// The hue and lightness of hsl() without the saturation.
UMBRIX_CHUNK_INLINE void hueLightness(const float* R, const float* G, const float* B, float* h, float* l) {
    hsl<false>(R, G, B, h, nullptr, l);
}

// The split-toning HSL -> RGB.
UMBRIX_CHUNK_INLINE void rgbFromHSL(const float* h, const float* s, const float* l, float* R, float* G, float* B) {
    using umbrix::splittoning::hueLane;
    using umbrix::splittoning::kOneThird;
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float L = l[j], S = s[j], H = h[j];
        const float q = L < 0.5f ? L * (1.0f + S) : L + S - L * S;
        const float p = 2.0f * L - q;
        R[j] = hueLane(p, q, H + kOneThird);
        G[j] = hueLane(p, q, H);
        B[j] = hueLane(p, q, H - kOneThird);
    }
}

// exp(x) for x <= 0 (and NaN, which gives 0; positive x is not for it):
// exp(-87) and below give 0 (std::exp gives subnormals there). Range
// reduction by ln 2 in two parts and a degree-6 polynomial; 2^n put in by its
// exponent bits.
UMBRIX_CHUNK_INLINE void expNegative(const float* x, float* out) {
    int32_t n[kChunk];
    float r[kChunk];
    for (std::size_t j = 0; j < kChunk; ++j) {
        // -0 takes the path of +0: k = 0 and r = +0 either way.
        const float xc = x[j] > -87.0f ? x[j] : -87.0f;
        const int32_t k = static_cast<int32_t>(xc * 1.44269504088896341f - 0.5f);  // round(x / ln 2), x <= 0
        const float fk = static_cast<float>(k);
        r[j] = (xc - fk * 0.693359375f) - fk * -2.12194440e-4f;
        n[j] = (k + 127) << 23;
    }
    float scale[kChunk];
    std::memcpy(scale, n, sizeof scale);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float t = r[j];
        float p = 1.9875691500e-4f;
        p = p * t + 1.3981999507e-3f;
        p = p * t + 8.3334519073e-3f;
        p = p * t + 4.1665795894e-2f;
        p = p * t + 1.6666665459e-1f;
        p = p * t + 5.0000001201e-1f;
        const float e = (p * t * t + t + 1.0f) * scale[j];
        out[j] = x[j] > -87.0f ? e : 0.0f;
    }
}

}  // namespace umbrix::storedonly::chunked

// The body of a row function: CHUNK(in, out, n, a) over the row in chunks.
#define UMBRIX_CHUNK_LOOP(CHUNK)                                                                              \
    for (std::size_t x = 0; x < count; x += umbrix::storedonly::chunked::kChunk) {                            \
        const std::size_t left = count - x;                                                                   \
        CHUNK(in + 4 * x, out + 4 * x,                                                                        \
              left < umbrix::storedonly::chunked::kChunk ? left : umbrix::storedonly::chunked::kChunk, a);     \
    }

// Defines `void NAME(const float* in, float* out, std::size_t count, const ARGS& a)`
// running CHUNK(in, out, n, a) over the row in chunks, compiled for the
// baseline processor and (on x86-64) with AVX2 and with AVX-512 (512-bit
// vectors), the widest the processor has used. CHUNK must be an
// always-inline function.
#if defined(__x86_64__)
// 512-bit vectors allowed and preferred in the AVX-512 form (the compilers'
// default is 256 bits).
#if defined(__clang__)
#define UMBRIX_CHUNK_AVX512 gnu::target("avx512f,avx512dq,avx512vl,avx512bw"), clang::min_vector_width(512)
#else
#define UMBRIX_CHUNK_AVX512 gnu::target("avx512f,avx512dq,avx512vl,avx512bw,prefer-vector-width=512")
#endif
#define UMBRIX_CHUNKED_ROW(NAME, CHUNK, ARGS)                                                                 \
    void NAME##Baseline(const float* in, float* out, std::size_t count, const ARGS& a) {                      \
        UMBRIX_CHUNK_LOOP(CHUNK)                                                                              \
    }                                                                                                         \
    [[gnu::target("avx2")]] void NAME##Avx2(const float* in, float* out, std::size_t count, const ARGS& a) {  \
        UMBRIX_CHUNK_LOOP(CHUNK)                                                                              \
    }                                                                                                         \
    [[UMBRIX_CHUNK_AVX512]] void NAME##Avx512(const float* in, float* out, std::size_t count, const ARGS& a) { \
        UMBRIX_CHUNK_LOOP(CHUNK)                                                                              \
    }                                                                                                         \
    void NAME(const float* in, float* out, std::size_t count, const ARGS& a) {                                \
        if (umbrix::kernels::vectorSupport().avx512Full)                                                      \
            NAME##Avx512(in, out, count, a);                                                                  \
        else if (umbrix::kernels::vectorSupport().avx2)                                                       \
            NAME##Avx2(in, out, count, a);                                                                    \
        else                                                                                                  \
            NAME##Baseline(in, out, count, a);                                                                \
    }
#else
#define UMBRIX_CHUNKED_ROW(NAME, CHUNK, ARGS)                                                                 \
    void NAME(const float* in, float* out, std::size_t count, const ARGS& a) { UMBRIX_CHUNK_LOOP(CHUNK) }
#endif
