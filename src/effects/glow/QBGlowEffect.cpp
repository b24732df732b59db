/*
 * Turns the Amount, Smooth and Threshold sliders into a mix, a blur radius and a gain, and hands
 * the pixel work to glowBlur. processImage reads the sliders, converts them through factorsFor,
 * sizes the blur with blurRadius and lends the kernel a pooled buffer. parameterChanged separately
 * decides whether a slider move is reported to the parent.
 */
#include "effects/glow/QBGlowEffect.h"

#include "effects/glow/GlowKernel.h"

#include "effects/model/QBKernelImage.h"
#include "effects/model/QBPooledScratch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPictureRatio.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/foundation/Localization.h"

using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

using ArgbScratch = QBPooledScratch;

float valueOf(QBEffect& effect, const std::string& identifier, float fallback) {
    const QBParameterRef p = effect.parameterWithIdentifier(identifier);
    return p ? p->value() : fallback;
}

}  // namespace

QBParameterList QBGlowEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Amount", "Amount"), 0, 100, 0, amountIdentifier()),
            QBParameter::parameterWithName(umbrix::Localization::string("Smooth", "Smooth"), -100, 100, 0, smoothIdentifier()),
            QBParameter::parameterWithName(umbrix::Localization::string("Threshold", "Threshold"), -100, 100, 0, thresholdIdentifier())};
}

void QBGlowEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (!notifyParent) return;
    if (parameter.identifier() && *parameter.identifier() == amountIdentifier()) {
        *notifyParent = true;
        return;
    }
    // At Amount 0 the mix is 0 and the colours stay as they are, so the other sliders notify only
    // once Amount has left its default. A missing Amount counts as no change.
    const QBParameterRef amount = parameterWithIdentifier(amountIdentifier());
    *notifyParent = amount && amount->value() != amount->defaultValue();
}

QBGlowEffect::Factors QBGlowEffect::factorsFor(float amount, float smooth, float threshold) {
    Factors f;
    // Full mix is reached at half the slider: 25 gives 0.5, and 50 and above give 1.
    f.mix = amount * 0.01f <= 0.5f ? 2.0f * amount * 0.01f : 1.0f;

    // Maps -100..100 to 0..1. The two pieces meet at the centre: -100 gives 0.1, 0 gives 1 and 100
    // gives 2.
    const float ts = (smooth + 100.0f) * 0.005f;
    f.smooth = ts <= 0.5f ? 0.1f + 1.79999995f * ts : 1.0f + 2.0f * (ts - 0.5f);

    // The result multiplies the blurred picture and is not a cut-off level: -100 gives 0.6, 0
    // gives 0.7 and 100 gives 2.
    const float tt = (threshold + 100.0f) * 0.005f;
    f.threshold = tt <= 0.5f ? 0.6f + 0.199999928f * tt : 0.7f + 2.5999999f * (tt - 0.5f);
    return f;
}

uint32_t QBGlowEffect::blurRadius(float inputWidth, float smooth, float ratio) {
    // The radius grows with the picture width: 1024 pixels with smooth 1 and ratio 1 give 9.
    const float r = std::trunc(inputWidth * (smooth * 0.3f * 30.0f * ratio) * 0.0009765625f);
    if (!(r >= 1.0f)) return 1;  // also NaN
    // Capping before the cast matters, since converting a float too large for the integer type is
    // undefined.
    if (r >= float(kMaxRadius)) return kMaxRadius;
    return static_cast<uint32_t>(r);
}

void QBGlowEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output || !input->hasData() || !output->hasData()) return;
    const std::size_t w = input->imageWidth();
    const std::size_t h = input->imageHeight();
    if (w == 0 || h == 0) return;
    if (output->imageWidth() != w || output->imageHeight() != h) return;
    // The kernel views below are built from a bare pointer and a size, so other layouts go to the
    // base class.
    if (!QBIsKernelImage(*input) || !QBIsKernelImage(*output)) {
        QBEffect::processImage(input, output, nullptr, preprocessor);
        return;
    }
    const auto width = static_cast<int32_t>(w);
    const auto height = static_cast<int32_t>(h);

    const Factors f = factorsFor(valueOf(*this, amountIdentifier(), 0), valueOf(*this, smoothIdentifier(), 0),
                                 valueOf(*this, thresholdIdentifier(), 0));
    const uint32_t radius = blurRadius(static_cast<float>(w), f.smooth, QBPictureRatio(preprocessor));

    // Three box passes at the same radius, then the brightened blur screened
    // over the picture and mixed by the amount. Each pixel reads only its own
    // input and blurred values, so the output may be the input itself; its
    // alpha is the blurred alpha.
    ArgbScratch rowMeans(preprocessor, w, h);
    // The threshold factor goes in as the gain. The pooled buffer has to be separate from both
    // images, because it holds the row means while the input is still read and the output written.
    const umbrix::glow::GlowMix screen{f.threshold, f.mix};
    umbrix::glow::glowBlur(ImageARGBF(output->data(), width, height), ConstImageARGBF(input->data(), width, height),
                           ImageARGBF(rowMeans.data(), width, height), radius, &screen);
}

QB_REGISTER_EFFECT(QBGlowEffect)
