#include "effects/storedonly/QBVibranceEffect.h"

#include <cmath>

#include "effects/model/QBEffectRegistration.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "effects/storedonly/ChunkedPixels.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBVibranceEffect)

using namespace umbrix::storedonly;

namespace {
constexpr float kInnerLimit = 0.01875f;
constexpr float kOuterLimit = 0.3f;

// The new saturation of a pixel of saturation S and lightness L whose hue is
// dh away from red: in 0..1, or -1 for a pixel that becomes its lightness.
[[gnu::always_inline]] inline float vibrantSaturation(float S, float L, float dh, float a) {
    const float d = dh > 0.5f ? 1.0f - dh : dh;
    const float ramp = (d - kInnerLimit) / (kOuterLimit - kInnerLimit);
    const float outer = d > kOuterLimit ? 1.0f : ramp;
    const float w = d <= kInnerLimit ? 0.0f : outer;
    const float k = (L + 1.0f) * (1.0f - 2.0f * std::fabs(S - 0.5f)) * w * 0.5f;
    const float up = S + 10.0f * (a - 0.5f) * 2.0f * k * S;
    const float down = S + (2.0f * a * (1.0f - k) * S - S) * (1.0f - 2.0f * a);
    const float s1 = a >= 0.5f ? up : down;
    const float s2 = s1 + (S - s1) * S;
    const float c = s2 < 1.0f ? s2 : 1.0f;
    const float marked = c == 0.0f ? -1.0f : c;
    return s2 < 0.0f ? -1.0f : marked;
}

// The colour of (hue, new saturation, lightness) in closed form: with hue and
// lightness kept, HSL -> RGB moves every lane's distance from the lightness in
// proportion to the saturation, so each lane becomes L + (x - L) s' / s (a
// saturation of 0 gives a new one of -1: the pixel becomes L).
[[gnu::always_inline]] inline void vibranceModest(const float* R, const float* G, const float* B, const float* h,
                                                  const float* s, const float* l, float a, float* oR, float* oG,
                                                  float* oB) {
    using namespace umbrix::storedonly::chunked;
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float S = s[j], L = l[j];
        const float sNew = vibrantSaturation(S, L, std::fabs(h[j] - 0.0f), a);
        const float ratio = sNew / S;
        const float scale = sNew > 0.0f ? ratio : 0.0f;
        oR[j] = L + (R[j] - L) * scale;
        oG[j] = L + (G[j] - L) * scale;
        oB[j] = L + (B[j] - L) * scale;
    }
}

// The same through HSL -> RGB, for chunks holding infinities, NaNs or huge
// lanes.
[[gnu::always_inline]] inline void vibranceBySectors(const float* h, const float* s, const float* l, float a,
                                                     float* oR, float* oG, float* oB) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float sc[kChunk];
    for (std::size_t j = 0; j < kChunk; ++j) sc[j] = vibrantSaturation(s[j], l[j], std::fabs(h[j] - 0.0f), a);
    rgbFromHSL(h, sc, l, oR, oG, oB);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float L = l[j], S = sc[j];
        oR[j] = S < 0.0f ? L : oR[j];
        oG[j] = S < 0.0f ? L : oG[j];
        oB[j] = S < 0.0f ? L : oB[j];
    }
}

// A pixel whose hue, saturation or lightness is not a number is copied; one
// whose new saturation is below 0 or 0 becomes its lightness.
[[gnu::always_inline]] inline void vibranceChunk(const float* in, float* out, std::size_t n, const float& a) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float A[kChunk], R[kChunk], G[kChunk], B[kChunk], h[kChunk], s[kChunk], l[kChunk];
    alignas(64) float cR[kChunk], cG[kChunk], cB[kChunk];
    split(in, n, A, R, G, B);
    hsl(R, G, B, h, s, l);
    if (allModest(R, G, B))
        vibranceModest(R, G, B, h, s, l, a, cR, cG, cB);
    else
        vibranceBySectors(h, s, l, a, cR, cG, cB);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float number = allNumbers(h[j], s[j], l[j]);
        cR[j] = number != 0.0f ? cR[j] : R[j];
        cG[j] = number != 0.0f ? cG[j] : G[j];
        cB[j] = number != 0.0f ? cB[j] : B[j];
    }
    join(out, n, A, cR, cG, cB);
}

UMBRIX_CHUNKED_ROW(vibranceRow, vibranceChunk, float)

}  // namespace

QBParameterList QBVibranceEffect::defaultParameters() {
    QBParameterRef p = slider(kClassName, "SecondaryColors", "Secondary Colors", -100, 100, 0, "SecondaryColors");
    p->setGradientColors({color255(31, 31, 31), color255(58, 58, 58), color255(55, 86, 56), color255(96, 100, 56),
                          color255(47, 29, 131), color255(189, 46, 46)});
    return {p};
}

float QBVibranceEffect::factorFor(float secondaryColors) { return 0.75f * (secondaryColors + 100.0f) * 0.005f; }

void QBVibranceEffect::processPixels(const float* input, float* output, std::size_t count, float a) {
    vibranceRow(input, output, count, a);
}

void QBVibranceEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    const float a = factorFor(parameters()[0]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, a); });
}
