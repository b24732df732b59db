#pragma once
// The arithmetic of the tone effects: slider factors, weights, map values and
// the per-pixel changes. Everything is single precision in the order written
// unless a step says otherwise (the project builds with -ffp-contract=off, so
// no multiply-add is fused behind our back). Shared by the effects, their
// tests and the benchmark.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/CExposure.h"

namespace umbrix::tone {

inline constexpr double kE = 2.718281828459045;

// min(1, max(0, x)); NaN gives 0.
inline float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }
inline float clampTo(float x, float lo, float hi) { return std::min(hi, std::max(lo, x)); }

inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// ---- Exposure and contrast ------------------------------------------------

// t = (v + 100) x 0.005: 0 at -100, 0.5 at 0, 1 at +100.
inline float sliderPosition(float v) { return (v + 100.0f) * 0.005f; }

// Exposure multiplier: 0.65 .. 1.0 .. 1.5 (both segments meet at exactly 1).
inline float exposureMultiplier(float v) {
    const float t = sliderPosition(v);
    return t <= 0.5f ? 0.65f + 0.70000005f * t : 1.0f + (t - 0.5f);
}

// Contrast stretch about 0.5: 0.6 .. 1.0 .. 1.6.
inline float contrastFactor(float v) {
    const float t = sliderPosition(v);
    return t <= 0.5f ? 0.6f + 0.79999995f * t : 1.0f + 1.2f * (t - 0.5f);
}

// ---- Whites and blacks ----------------------------------------------------

// Whites factor from the slider value: 0.93 .. 1.0 .. 1.6.
inline float whitesFactor(float whites) {
    const float w = whites / 100.0f;
    return w < 0.0f ? 0.93f + 0.06999999f * (w + 1.0f) : 1.0f + 0.6f * w;
}

// Blacks factor from the slider value: 0.75 .. 1.0 .. 1.1.
inline float blacksFactor(float blacks) {
    const float b = blacks / 100.0f;
    return b < 0.0f ? 0.75f + 0.25f * (b + 1.0f) : 1.0f + 0.100000024f * b;
}

// How much of the whites curve a luma Y receives: 1 from about 0.707 up,
// near 0 for black. z is taken in double precision and rounded to single.
inline float whitesWeight(float y) {
    const auto z = static_cast<float>(static_cast<double>(y - 1.0f) * kE * 1.2000000476837158);
    // 2.5 exp(-0.9) is 1.016: up to there the clamp gives exactly 1.
    if (z * z <= 0.9f) return 1.0f;
    return clamp01(2.5f * std::exp(-z * z));
}

// How much of the blacks curve a luma Y receives: 1 from black up to about
// 0.156, near 0 above 0.5.
inline float blacksWeight(float y) {
    const auto z = static_cast<float>(static_cast<double>(y) * kE * 1.5);
    // 1.5 exp(-0.35) is 1.057: up to there the clamp gives exactly 1.
    if (z * z <= 0.35f) return 1.0f;
    return clamp01(1.5f * std::exp(-z * z));
}

// One whites-or-blacks step on R, G, B in place: split into luma and
// chroma (BT.601), move the luma along the exposure curve by `weight` of
// the way, rebuild and clamp to 0..1.
using ExposureCurve = CExposure<CTableCurveDarkness>;

template <typename Weight>
inline void lumaExposureStep(const ExposureCurve& curve, float& r, float& g, float& b, float factor, float scale,
                             Weight weightOf) {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float cb = -0.1687f * r - 0.3313f * g + 0.5f * b;
    const float cr = 0.5f * r - 0.4187f * g - 0.0813f * b;
    const float weight = weightOf(y);
    const float y2 = y + (curve.apply(y, factor, scale, 0.5f) - y) * weight;
    r = clamp01(y2 + 1.402f * cr);
    g = clamp01(y2 - 0.34414f * cb - 0.71414f * cr);
    b = clamp01(y2 + 1.772f * cb);
}

// Both passes on one pixel's R, G, B: whites (scale 0.99), then blacks
// (scale 1.0) on the clamped result of the first. `curve` is the curve of
// apply_exposure (exposureInstanceD()), fetched once by the caller.
inline void whitesBlacksPixel(const ExposureCurve& curve, float& r, float& g, float& b, float wf, float bf) {
    lumaExposureStep(curve, r, g, b, wf, 0.99f, whitesWeight);
    lumaExposureStep(curve, r, g, b, bf, 1.0f, blacksWeight);
}

// ---- Shadows --------------------------------------------------------------

// Strength: 0 at slider 0, else -0.75 .. 0.75.
inline float shadowsStrength(float v) { return v == 0.0f ? 0.0f : (v + 100.0f) * 0.0075f - 0.75f; }
inline float shadowsGain(float s) { return 5.0f * s * s; }

// Map value from the mean luma of the picture: 0.5 for pixels at or above
// the mean (no effect), up to 1 for pixels far below it.
inline float shadowsMapValue(float mean, float l) { return std::max(0.5f, std::min(1.0f, mean - l + 0.5f)); }

// Blur radius: a tenth of the map source's width.
inline int32_t shadowsRadius(int32_t mapWidth) {
    return static_cast<int32_t>(2.0f * (static_cast<float>(mapWidth) * 0.05f));
}

// Lift (s > 0): the lane curve's q and the boost about the map value.
inline float shadowsLiftQ(float m, float k) { return clampTo((m - 0.5f) * k + 0.5f, 0.5f, 2.0f); }
inline float shadowsBoost(float m, float s) {
    if (!(s > 0.3f)) return 1.0f;
    return static_cast<float>(1.0 + 2.0 * static_cast<double>(std::fabs(0.5f - m)) * (static_cast<double>(s) - 0.3));
}
inline float shadowsLiftLane(float c, float q, float m, float boost) {
    const float linear = 2.0f * c * (1.0f - q);
    const auto c1 = static_cast<float>(static_cast<double>(linear) +
                                       std::sqrt(static_cast<double>(std::max(c, 0.0f))) *
                                           static_cast<double>(2.0f * q - 1.0f));
    return (c1 - m) * boost + m;
}

// Deepen (s <= 0): the power applied to every lane, 1 .. 1.703125 at -100.
inline float shadowsDeepenExponent(float m, float k) {
    const float q = clampTo((m - 0.5f) * k * 0.25f + 0.5f, 0.5f, 2.0f);
    const float p = clamp01(1.0f - 2.0f * (q - 0.5f));
    return 2.0f - p;
}
inline float shadowsDeepenLane(float c, float exponent) {
    const float base = std::max(c, 0.0f);
    // x^1 is x; skipping the call keeps slider 0 cheap and changes nothing.
    return exponent == 1.0f ? base : std::pow(base, exponent);
}

// Keeps the colour: scales the input lanes by the ratio of the new to the
// old luma and writes (1, R, G, B), clamped.
inline void shadowsFinish(const float* in, float r2, float g2, float b2, float* out) {
    const float r = in[1], g = in[2], b = in[3];
    const float lin = 0.299f * r + 0.587f * g + 0.114f * b;
    const float lout = 0.299f * r2 + 0.587f * g2 + 0.114f * b2;
    const float ratio = (lout < 0.0f ? 0.001f : lout + 0.001f) / (lin < 0.0f ? 0.001f : lin + 0.001f);
    out[0] = 1.0f;
    out[1] = clamp01(ratio * r);
    out[2] = clamp01(ratio * g);
    out[3] = clamp01(ratio * b);
}

// One whole shadows pixel (A, R, G, B in, A, R, G, B out; may alias).
inline void shadowsPixel(const float* in, float* out, float m, float s, float k) {
    float r2, g2, b2;
    if (s > 0.0f) {
        const float q = shadowsLiftQ(m, k);
        const float boost = shadowsBoost(m, s);
        r2 = shadowsLiftLane(in[1], q, m, boost);
        g2 = shadowsLiftLane(in[2], q, m, boost);
        b2 = shadowsLiftLane(in[3], q, m, boost);
    } else {
        const float e = shadowsDeepenExponent(m, k);
        r2 = shadowsDeepenLane(in[1], e);
        g2 = shadowsDeepenLane(in[2], e);
        b2 = shadowsDeepenLane(in[3], e);
    }
    shadowsFinish(in, r2, g2, b2, out);
}

// ---- Midtones and highlights ------------------------------------------------

// Strength t0: 0 at slider 0; 0.35 .. -0.35 (sign reversed), and a positive
// (darkening) strength weighs 1.25 times as much: -100 gives 0.4375.
inline float rangeStrength(float v) {
    if (v == 0.0f) return 0.0f;
    float t0 = (v + 100.0f) * (-0.0034999999f) + 0.35f;
    if (t0 > 0.0f) t0 *= 1.25f;
    return t0;
}

// Midtones map: 1 at mid gray, near 0 at black and white.
inline float midtonesMapValue(float l) {
    const auto z = static_cast<float>(2.0 * (static_cast<double>(l - 0.5f) * kE));
    return std::min(1.0f, std::exp(-z * z));
}

// Highlights map: 0 at luma 0.195, 1 at white; negative below 0.195.
inline float highlightsMapValue(float l) { return std::min(1.0f, (l - 0.195f) / 0.805f); }

// Blur radius of both: 60/500 of the map source's width.
inline int32_t rangeRadius(int32_t mapWidth) {
    return static_cast<int32_t>(static_cast<float>(mapWidth) * 60.0f / 500.0f);
}

// Brighten (t0 < 0): c + ((c + 1)^(1 + a) - 1 - c) a with a = clamp(-2 m t0).
inline float rangeBrightenAmount(float m, float t0) { return clamp01(m * t0 * -2.0f); }
inline float rangeBrightenLane(float c, float a) {
    // With a = 0 the change is 0 x (a finite value): the lane stays as it is.
    if (a == 0.0f) return clamp01(c);
    return clamp01(c + (std::pow(c + 1.0f, 1.0f + a) - 1.0f - c) * a);
}

// Darken (t0 >= 0): c + (c^3 - c) a with a = clamp(2 m t0).
inline float rangeDarkenAmount(float m, float t0) { return clamp01(2.0f * m * t0); }
inline float rangeDarkenLane(float c, float a) { return clamp01(c + (c * c * c - c) * a); }

// One midtones/highlights pixel: R, G, B changed, A not written.
inline void rangePixel(const float* in, float* out, float m, float t0) {
    if (t0 < 0.0f) {
        const float a = rangeBrightenAmount(m, t0);
        out[1] = rangeBrightenLane(in[1], a);
        out[2] = rangeBrightenLane(in[2], a);
        out[3] = rangeBrightenLane(in[3], a);
    } else {
        const float a = rangeDarkenAmount(m, t0);
        out[1] = rangeDarkenLane(in[1], a);
        out[2] = rangeDarkenLane(in[2], a);
        out[3] = rangeDarkenLane(in[3], a);
    }
}

}  // namespace umbrix::tone
