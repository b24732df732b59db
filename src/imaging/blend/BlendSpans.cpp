#include "imaging/blend/BlendSpans.h"

// The formulas compute every candidate and select one; this lets the
// compiler keep that as vector selects instead of branches. It changes no
// result: nothing here reads floating-point flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/blend/BlendFormulas.h"
#include "imaging/blend/PX_Blend.h"

namespace umbrix::blend::detail {
namespace {

// Element-wise modes run over all four lanes as one flat array (so the loop
// vectorises), then the alpha lane is put back from the layer.
template <std::int32_t M>
void laneSpan(const float* __restrict base, const float* __restrict layer, float* __restrict out,
              std::size_t count) {
    const std::size_t n = count * 4;
    for (std::size_t j = 0; j < n; ++j) out[j] = lane<M>(base[j], layer[j]);
    for (std::size_t i = 0; i < count; ++i) out[4 * i] = layer[4 * i];
}

#if defined(__SSE2__)
// Soft Light with its double-precision root four lanes at a time (the
// library square root sets errno, which keeps the compiler from vectorising
// the plain loop). Same operations in the same order as the lane formula.
void softLightSpan(const float* __restrict base, const float* __restrict layer, float* __restrict out,
                   std::size_t count) {
    const std::size_t n = count * 4;
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps();
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m128 a = _mm_loadu_ps(base + j);
        const __m128 b = _mm_loadu_ps(layer + j);
        const __m128 twoA = _mm_mul_ps(two, a);
        const __m128 low =
            _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(two, b)), _mm_mul_ps(a, a)), _mm_mul_ps(twoA, b));
        const __m128 t = _mm_mul_ps(twoA, _mm_sub_ps(one, b));
        const __m128 k = _mm_sub_ps(_mm_mul_ps(two, b), one);
        const __m128 root = _mm_max_ps(zero, a);  // 0 > a ? 0 : a, as std::max(a, 0)
        const __m128d lowHalf = _mm_add_pd(
            _mm_cvtps_pd(t), _mm_mul_pd(_mm_cvtps_pd(k), _mm_sqrt_pd(_mm_cvtps_pd(root))));
        const __m128d highHalf = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(t, t)),
                                            _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(k, k)),
                                                       _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(root, root)))));
        const __m128 high = _mm_movelh_ps(_mm_cvtpd_ps(lowHalf), _mm_cvtpd_ps(highHalf));
        const __m128 useLow = _mm_cmpgt_ps(half, b);
        _mm_storeu_ps(out + j, _mm_or_ps(_mm_and_ps(useLow, low), _mm_andnot_ps(useLow, high)));
    }
    for (; j < n; ++j) out[j] = lane<kPXBlendSoftLight>(base[j], layer[j]);
    for (std::size_t i = 0; i < count; ++i) out[4 * i] = layer[4 * i];
}
#endif

// Luminosity: luma of the layer, chroma of the base. Color: the reverse.
template <bool kLuminosity>
void lumaChromaSpan(const float* __restrict base, const float* __restrict layer, float* __restrict out,
                    std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* a = base + 4 * i;
        const float* b = layer + 4 * i;
        const float* yp = kLuminosity ? b : a;
        const float* cp = kLuminosity ? a : b;
        const float y = luma(yp[1], yp[2], yp[3]);
        const float cb = chromaB(cp[1], cp[2], cp[3]);
        const float cr = chromaR(cp[1], cp[2], cp[3]);
        float* o = out + 4 * i;
        o[0] = b[0];
        o[1] = y + 1.402f * cr;
        o[2] = y - 0.34414f * cb - 0.71414f * cr;
        o[3] = y + 1.772f * cb;
    }
}

template <std::size_t M>
constexpr SpanFunction spanFor() {
    if constexpr (M == kPXBlendNormal) return nullptr;
#if defined(__SSE2__)
    else if constexpr (M == kPXBlendSoftLight) return &softLightSpan;
#endif
    else if constexpr (M == kPXBlendLuminosity) return &lumaChromaSpan<true>;
    else if constexpr (M == kPXBlendColor) return &lumaChromaSpan<false>;
    else return &laneSpan<std::int32_t(M)>;
}

template <std::size_t... M>
constexpr std::array<SpanFunction, sizeof...(M)> spanTable(std::index_sequence<M...>) {
    return {spanFor<M>()...};
}

constexpr auto kSpans = spanTable(std::make_index_sequence<kPXBlendModeCount>());

}  // namespace

SpanFunction spanFunction(std::int32_t mode) {
    return PX_BlendModeIsValid(mode) ? kSpans[std::size_t(mode)] : nullptr;
}

}  // namespace umbrix::blend::detail
