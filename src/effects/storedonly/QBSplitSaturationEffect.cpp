/*
 * Adjusts saturation in two steps, first by hue (warm against cool), then by tone (shadows against
 * highlights). processImage turns five sliders into one Factors value, which goes unchanged
 * through processPixels and splitSaturationRow to each chunk. The second step takes its luma and
 * chroma from the result of the first, so the steps cannot be swapped freely. Both use
 * scaledChroma, and the colours are not clamped here.
 */
#include "effects/storedonly/QBSplitSaturationEffect.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "effects/storedonly/ChunkedPixels.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBSplitSaturationEffect)

using namespace umbrix::storedonly;

namespace {

struct RGB {
    float r, g, b;
};

// The colour whose chroma about luma y is k times (cb, cr).
[[gnu::always_inline]] inline RGB scaledChroma(float y, float cb, float cr, float k) {
    // These constants nearly undo the 0.565 and 0.713 used to form cb and cr (1.77 x 0.565 is
    // about 1.00005), so k = 1 returns almost the input colour and k = 0 the gray y.
    const float r = y + 1.403f * k * cr;
    // The last product and the subtraction run in double and are rounded to float once; plain
    // float arithmetic could change the low bits.
    const float g = float(double(y - 0.344f * k * cb) - 0.714 * double(k) * double(cr));
    const float b = y + 1.77f * k * cb;
    return {r, g, b};
}

// 1 from 300 to 60 degrees, 0 from 120 to 240, linear between.
[[gnu::always_inline]] inline float warmWeight(float hue) {
    // The hue comes in as a fraction of a turn: 0.25 is 90 degrees, where ramp and weight are both
    // 0.5.
    const float d = 360.0f * hue;
    // One division for the falling (below 120) and the rising (above 240) side.
    const float ramp = (d < 120.0f ? d - 60.0f : d - 240.0f) / 60.0f;
    const float middle = d < 120.0f ? 1.0f - ramp : (d > 240.0f ? ramp : 0.0f);
    // Below 60 degrees the ramp is negative and middle would exceed 1, so the flat warm range is
    // chosen here instead.
    return d < 60.0f ? 1.0f : (d > 300.0f ? 1.0f : middle);
}

using QBSplitSaturationFactors = QBSplitSaturationEffect::Factors;

// A pixel whose hue, saturation or lightness is not a number is copied.
[[gnu::always_inline]] inline void splitSaturationChunk(const float* in, float* out, std::size_t n,
                                                        const QBSplitSaturationFactors& f) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float A[kChunk], R[kChunk], G[kChunk], B[kChunk], h[kChunk], l[kChunk];
    // Results get their own arrays because R, G and B are still needed as the fallback for pixels
    // that are copied.
    alignas(64) float oR[kChunk], oG[kChunk], oB[kChunk];
    split(in, n, A, R, G, B);
    // The saturation is never NaN and nothing else here uses it.
    hueLightness(R, G, B, h, l);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float number = allNumbers(h[j], 0.0f, l[j]);
        const float warm = warmWeight(h[j]);
        const float Y = luma(R[j], G[j], B[j]);
        const float cb0 = 0.565f * (B[j] - Y), cr0 = 0.713f * (R[j] - Y);
        // The colour step is linear in the chroma factor: the warm and cool
        // scalings blended by the warm weight are one scaling by the blended
        // factor; the same for the shadow and highlight scalings below.
        const RGB m = scaledChroma(Y, cb0, cr0, f.cs + (f.ws - f.cs) * warm);
        const float y2 = luma(m.r, m.g, m.b);
        const float cb = 0.565f * (m.b - y2), cr = 0.713f * (m.r - y2);
        // The tone weight rises over a luma span of 0.5. With bal = 0 it is 0 up to y2 = 0.25, 0.5
        // at 0.5 and 1 from 0.75. For luma in 0..1, bal = 1 gives highlights throughout and bal =
        // -1 shadows throughout.
        const float t = 2.0f * (y2 + f.bal - 0.5f) + 0.5f;
        const float v = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
        const RGB o = scaledChroma(y2, cb, cr, f.ss + (f.hs - f.ss) * v);
        oR[j] = number != 0.0f ? o.r : R[j];
        oG[j] = number != 0.0f ? o.g : G[j];
        oB[j] = number != 0.0f ? o.b : B[j];
    }
    join(out, n, A, oR, oG, oB);
}

UMBRIX_CHUNKED_ROW(splitSaturationRow, splitSaturationChunk, QBSplitSaturationFactors)

}  // namespace

// The titles take places in the list too: H.Saturation is at 1, C.Saturation at 6. The index
// constants used in processImage must match this order.
QBParameterList QBSplitSaturationEffect::defaultParameters() {
    auto title = [](const char* key, const char* comment) {
        return QBSepparatorParameter::parameterWithName(umbrix::Localization::string(key, comment), false);
    };
    return {title("Tonal Saturation", "TonalSaturation"),
            slider(kClassName, "HSaturation", "H.Saturation", 0, 100, 50),
            slider(kClassName, "Balance", "Balance", -100, 100, 0),
            slider(kClassName, "SSaturation", "S.Saturation", 0, 100, 50),
            title("Color Tone Saturation", "ColorToneSaturation"),
            slider(kClassName, "WSaturation", "W.Saturation", -100, 100, 0),
            slider(kClassName, "CSaturation", "C.Saturation", -100, 100, 0)};
}

// The saturation factors run from 0 (gray) through 1 (neutral) to 2, and bal from -1 to 1. The two
// groups reach neutral differently: H and S at slider 50, W and C at slider 0. The default sliders
// therefore give four factors of 1 and bal 0, which leaves colours almost unchanged.
QBSplitSaturationEffect::Factors QBSplitSaturationEffect::factorsFor(float hSaturation, float balance,
                                                                     float sSaturation, float wSaturation,
                                                                     float cSaturation) {
    Factors f;
    f.hs = 2.0f * hSaturation / 100.0f;
    f.ss = 2.0f * sSaturation / 100.0f;
    f.bal = (balance + 100.0f) * 0.01f - 1.0f;
    f.ws = (wSaturation + 100.0f) / 100.0f;
    f.cs = (cSaturation + 100.0f) / 100.0f;
    return f;
}

void QBSplitSaturationEffect::processPixels(const float* input, float* output, std::size_t count, const Factors& f) {
    splitSaturationRow(input, output, count, f);
}

void QBSplitSaturationEffect::processImage(const std::shared_ptr<QBImage>& input,
                                           const std::shared_ptr<QBImage>& output, const std::shared_ptr<QBImage>&,
                                           QBPreprocessor*) {
    const QBParameterList& p = parameters();
    const Factors f = factorsFor(p[kHSaturation]->value(), p[kBalance]->value(), p[kSSaturation]->value(),
                                 p[kWSaturation]->value(), p[kCSaturation]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, f); });
}
