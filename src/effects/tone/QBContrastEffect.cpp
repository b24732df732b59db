/*
 * Applies the contrast slider to a float image, one pixel at a time. The slider value becomes a
 * single factor, which is applied to whole rows handed out by the kernel helper, and each output
 * pixel depends only on the input pixel at the same place.
 */
#include "effects/tone/QBContrastEffect.h"

#include <cstddef>
#include <cstring>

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
    // One pixel is one four-lane vector (A, R, G, B): (in - p) m + p with
    // p = (0, .5, .5, .5), m = (1, c, c, c), then max(0, .) and min(1, .)
    // lane by lane, exactly as the scalar steps (NaN gives 0).
    using V4 = float __attribute__((vector_size(16)));
    const V4 p = {0.0f, 0.5f, 0.5f, 0.5f};
    const V4 m = {1.0f, c, c, c};
    const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const V4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    const std::size_t w = input->imageWidth();
    const float* src = input->data();
    float* dst = output->data();
    umbrix::kernels::forEachRow(static_cast<int32_t>(input->imageHeight()), [&](int32_t y) {
        // Rows are taken to lie w * 4 floats apart, without padding.
        const float* in = src + std::size_t(y) * w * 4;
        float* out = dst + std::size_t(y) * w * 4;
        for (std::size_t x = 0; x < w; ++x) {
            V4 v;
            // memcpy avoids requiring 16-byte alignment of the pixel data.
            std::memcpy(&v, in + 4 * x, sizeof v);
            // With c = 1.6, 0.75 becomes 0.25 * 1.6 + 0.5 = 0.9, while 0.9 becomes 1.14 and is
            // clamped to 1.
            v = (v - p) * m + p;
            // Operand order matters: a comparison with NaN is false, so the lane takes zero.
            v = zero < v ? v : zero;
            v = v < one ? v : one;
            std::memcpy(out + 4 * x, &v, sizeof v);
        }
    });
}

QB_REGISTER_EFFECT(QBContrastEffect)
