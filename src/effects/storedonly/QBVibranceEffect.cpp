#include "effects/storedonly/QBVibranceEffect.h"

#include <cmath>

#include "effects/model/QBEffectRegistration.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBVibranceEffect)

using namespace umbrix::storedonly;

namespace {
constexpr float kInnerLimit = 0.01875f;
constexpr float kOuterLimit = 0.3f;
}  // namespace

QBParameterList QBVibranceEffect::defaultParameters() {
    QBParameterRef p = slider(kClassName, "SecondaryColors", "Secondary Colors", -100, 100, 0, "SecondaryColors");
    p->setGradientColors({color255(31, 31, 31), color255(58, 58, 58), color255(55, 86, 56), color255(96, 100, 56),
                          color255(47, 29, 131), color255(189, 46, 46)});
    return {p};
}

float QBVibranceEffect::factorFor(float secondaryColors) { return 0.75f * (secondaryColors + 100.0f) * 0.005f; }

void QBVibranceEffect::processPixels(const float* input, float* output, std::size_t count, float a) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = input + 4 * i;
        float* o = output + 4 * i;
        const float A = p[0];
        float h, s, l;
        if (!hueSaturationLightnessOrCopy(p, o, h, s, l, QBSplitToningEffect::hueSaturationLightness)) continue;
        float d = std::fabs(h - 0.0f);
        if (d > 0.5f) d = 1.0f - d;
        const float w = d <= kInnerLimit ? 0.0f : (d > kOuterLimit ? 1.0f : (d - kInnerLimit) / (kOuterLimit - kInnerLimit));
        const float k = (l + 1.0f) * (1.0f - 2.0f * std::fabs(s - 0.5f)) * w * 0.5f;
        const float s1 = a >= 0.5f ? s + 10.0f * (a - 0.5f) * 2.0f * k * s
                                   : s + (2.0f * a * (1.0f - k) * s - s) * (1.0f - 2.0f * a);
        const float s2 = s1 + (s - s1) * s;
        const float sc = s2 < 1.0f ? s2 : 1.0f;
        o[0] = A;
        if (s2 < 0.0f || sc == 0.0f) {
            o[1] = l, o[2] = l, o[3] = l;
        } else {
            float rgb[3];
            QBSplitToningEffect::colorFromHSL(h, sc, l, rgb);
            o[1] = rgb[0], o[2] = rgb[1], o[3] = rgb[2];
        }
    }
}

void QBVibranceEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    const float a = factorFor(parameters()[0]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, a); });
}
