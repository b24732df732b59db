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

// A pixel whose hue, saturation or lightness is not a number is copied; one
// whose new saturation is below 0 or 0 becomes its lightness.
[[gnu::always_inline]] inline void vibranceChunk(const float* in, float* out, std::size_t n, const float& a) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float A[kChunk], R[kChunk], G[kChunk], B[kChunk], h[kChunk], s[kChunk], l[kChunk];
    alignas(64) float sc[kChunk], cR[kChunk], cG[kChunk], cB[kChunk];
    split(in, n, A, R, G, B);
    hsl(R, G, B, h, s, l);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float S = s[j];
        const float h0 = std::fabs(h[j] - 0.0f);
        const float d = h0 > 0.5f ? 1.0f - h0 : h0;
        const float ramp = (d - kInnerLimit) / (kOuterLimit - kInnerLimit);
        const float outer = d > kOuterLimit ? 1.0f : ramp;
        const float w = d <= kInnerLimit ? 0.0f : outer;
        const float k = (l[j] + 1.0f) * (1.0f - 2.0f * std::fabs(S - 0.5f)) * w * 0.5f;
        const float up = S + 10.0f * (a - 0.5f) * 2.0f * k * S;
        const float down = S + (2.0f * a * (1.0f - k) * S - S) * (1.0f - 2.0f * a);
        const float s1 = a >= 0.5f ? up : down;
        const float s2 = s1 + (S - s1) * S;
        const float c = s2 < 1.0f ? s2 : 1.0f;
        // Gray lanes are marked by a negative saturation (the colour is not used).
        const float marked = c == 0.0f ? -1.0f : c;
        sc[j] = s2 < 0.0f ? -1.0f : marked;
    }
    rgbFromHSL(h, sc, l, cR, cG, cB);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float number = allNumbers(h[j], s[j], l[j]);
        const float L = l[j], S = sc[j];
        const float r = S < 0.0f ? L : cR[j];
        const float g = S < 0.0f ? L : cG[j];
        const float b = S < 0.0f ? L : cB[j];
        cR[j] = number != 0.0f ? r : R[j];
        cG[j] = number != 0.0f ? g : G[j];
        cB[j] = number != 0.0f ? b : B[j];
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
