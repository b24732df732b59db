#include "effects/tone/QBContrastEffect.h"

#include <cstddef>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/tone/ToneEffectSupport.h"
#include "effects/tone/ToneMath.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/Localization.h"

QBParameterList QBContrastEffect::defaultParameters() {
    return {QBSepparatorParameter::parameterWithName(std::nullopt, false),
            QBPicWithTitleSeparatorParameter::parameterWithName(umbrix::Localization::string("Contrast", "Contrast"),
                                                                "contrast_icon"),
            QBParameter::parameterWithName(umbrix::Localization::string("Standard", "Standard"), -100, 100, 0,
                                           contrastIdentifier())};
}

void QBContrastEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* /*preprocessor*/) {
    if (!umbrix::tone::canProcess(input, output)) return;
    const float c = umbrix::tone::contrastFactor(umbrix::tone::sliderValue(*this, contrastIdentifier()));
    // Lanes A, R, G, B: (in - p) m + p with p = (0, .5, .5, .5), m = (1, c, c, c).
    const float p[4] = {0.0f, 0.5f, 0.5f, 0.5f};
    const float m[4] = {1.0f, c, c, c};
    const std::size_t n = input->imageWidth() * 4;
    const float* src = input->data();
    float* dst = output->data();
    umbrix::kernels::forEachRow(static_cast<int32_t>(input->imageHeight()), [&](int32_t y) {
        const float* in = src + std::size_t(y) * n;
        float* out = dst + std::size_t(y) * n;
        for (std::size_t i = 0; i < n; i += 4)
            for (std::size_t l = 0; l < 4; ++l)
                out[i + l] = umbrix::tone::clamp01((in[i + l] - p[l]) * m[l] + p[l]);
    });
}

QB_REGISTER_EFFECT(QBContrastEffect)
