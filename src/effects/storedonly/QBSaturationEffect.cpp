#include "effects/storedonly/QBSaturationEffect.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBSaturationEffect)

using namespace umbrix::storedonly;

QBParameterList QBSaturationEffect::defaultParameters() {
    QBParameterRef p = slider(kClassName, "Saturation", "Saturation", -100, 100, 0);
    p->setGradientColors({color255(31, 31, 31), color255(58, 58, 58), color255(70, 56, 100), color255(40, 112, 145),
                          color255(11, 137, 69), color255(189, 46, 46)});
    return {p};
}

float QBSaturationEffect::factorFor(float saturation) {
    const float t = (saturation + 100.0f) * 0.005f;
    return t <= 0.5f ? 2.0f * t : 1.0f + 0.79999995f * (t - 0.5f);
}

void QBSaturationEffect::processPixels(const float* input, float* output, std::size_t count, float f) {
    const std::size_t n = 4 * count;
    for (std::size_t i = 0; i < n; i += 4) {
        const float y = 0.0f * input[i] + 0.299f * input[i + 1] + 0.587f * input[i + 2] + 0.114f * input[i + 3];
        for (std::size_t l = 0; l < 4; ++l) {
            const float v = (input[i + l] - y) * f + y;
            output[i + l] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        }
    }
}

void QBSaturationEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                      const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    const float f = factorFor(parameters()[0]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, f); });
}
