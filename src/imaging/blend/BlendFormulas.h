/*
 * Computes one blended value from a base value a and a layer value b, with the mode fixed at
 * compile time through M. The span loops instantiate lane once per element-wise mode and run it
 * over all four lanes, so the alpha result it gives is discarded and replaced by the layer's. The
 * luma and chroma helpers serve the modes that mix whole pixels, because those need R, G and B
 * together. Nothing here keeps state.
 */
#pragma once
// The per-lane formulas of the blend modes (see PX_Blend.h), written without
// branches so the span loops stay vectorisable: every candidate is computed
// and the answer selected. Internal to the blend kernels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/blend/PX_Blend.h"

namespace umbrix::blend::detail {

template <std::int32_t M>
inline float lane(float a, float b) {
    if constexpr (M == kPXBlendSoftLight) {
        // Both halves give a at b = 0.5, so the curve has no step there.
        const float low = (1.0f - 2.0f * b) * (a * a) + (2.0f * a) * b;
        const float t = (2.0f * a) * (1.0f - b);
        // The root and the sum are in double and only the result is rounded to float. With a =
        // 0.25 and b = 0.75, t is 0.125 and high is 0.125 + 0.5 * 0.5 = 0.375.
        const double high = double(t) + double(2.0f * b - 1.0f) * std::sqrt(std::max(double(a), 0.0));
        return 0.5f > b ? low : float(high);
    } else if constexpr (M == kPXBlendHardLight) {
        const float low = (2.0f * b) * a;
        const float high = 1.0f - (2.0f * (1.0f - a)) * (1.0f - b);
        return 0.5f > b ? low : high;
    } else if constexpr (M == kPXBlendOverlay) {
        const float low = (2.0f * a) * b;
        const float high = 1.0f - (2.0f * (1.0f - a)) * (1.0f - b);
        return 0.5f > a ? low : high;
    } else if constexpr (M == kPXBlendMultiply) {
        return a * b;
    } else if constexpr (M == kPXBlendScreen) {
        return (a + b) - a * b;
    } else if constexpr (M == kPXBlendColorDodge) {
        const float q = a / (1.0f - b);
        // At b = 1 the quotient is infinite or NaN, so the select discards it.
        return b == 1.0f ? 1.0f : std::min(q, 1.0f);
    } else if constexpr (M == kPXBlendColorBurn) {
        const float q = 1.0f - (1.0f - a) / b;
        // At b = 0 the result is 0 even for a = 1, where q is 0 / 0.
        return b == 0.0f ? 0.0f : std::max(q, 0.0f);
    } else if constexpr (M == kPXBlendLinearColorDodge) {
        return std::min(a + b, 1.0f);
    } else if constexpr (M == kPXBlendLinearColorBurn) {
        return std::max((a + b) - 1.0f, 0.0f);
    } else if constexpr (M == kPXBlendDarken) {
        return std::min(a, b);
    } else if constexpr (M == kPXBlendLighten) {
        return std::max(a, b);
    } else if constexpr (M == kPXBlendDifference) {
        return std::fabs(a - b);
    } else if constexpr (M == kPXBlendExclusion) {
        return (a + b) - (2.0f * a) * b;
    } else if constexpr (M == kPXBlendReflex) {
        const float q = (a * a) / (1.0f - b);
        return b == 1.0f ? 1.0f : std::min(q, 1.0f);
    } else if constexpr (M == kPXBlendLinearLight) {
        const float low = std::max((a + 2.0f * b) - 1.0f, 0.0f);
        const float high = std::min(a + 2.0f * (b - 0.5f), 1.0f);
        return 0.5f > b ? low : high;
    } else if constexpr (M == kPXBlendPinLight) {
        const float low = std::min(a, 2.0f * b);
        const float high = std::max(a, 2.0f * (b - 0.5f));
        return 0.5f > b ? low : high;
    } else if constexpr (M == kPXBlendVividLight) {
        // Burn by 2b below one half and dodge by 2b - 1 from there on, each with its own zero
        // divisor selected away.
        const float t1 = 2.0f * b;
        const float burn = std::max(1.0f - (1.0f - a) / t1, 0.0f);
        const float low = t1 == 0.0f ? 0.0f : burn;
        const float t2 = 2.0f * (b - 0.5f);
        const float dodge = std::min(a / (1.0f - t2), 1.0f);
        const float high = t2 == 1.0f ? 1.0f : dodge;
        return 0.5f > b ? low : high;
    } else if constexpr (M == kPXBlendHardMix) {
        return a + b >= 1.0f ? 1.0f : 0.0f;
    } else {
        return b;
    }
}

// BT.601 full range, single precision, exact constants.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
// The weights of each chroma sum to zero, so a grey pixel has no chroma and no offset is added.
inline float chromaB(float r, float g, float b) { return -0.1687f * r - 0.3313f * g + 0.5f * b; }
inline float chromaR(float r, float g, float b) { return 0.5f * r - 0.4187f * g - 0.0813f * b; }
// The results are not clamped.
inline void fromYCbCr(float y, float cb, float cr, float* rgb) {
    rgb[0] = y + 1.402f * cr;
    rgb[1] = y - 0.34414f * cb - 0.71414f * cr;
    rgb[2] = y + 1.772f * cb;
}

}  // namespace umbrix::blend::detail
