/*
 * Reads two sliders, turns each into its own factor and applies both to every pixel in a single
 * sweep over the rows. The factors, curve and instruction set are settled before the loop and only
 * read inside it, so rows do not depend on each other. Neither the thumbnail nor the preprocessor
 * is used, because a pixel's result rests on that pixel alone.
 */
#include "effects/tone/QBWhitesBlacksEffect.h"

#include <cstddef>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/tone/ToneEffectSupport.h"
#include "effects/tone/ToneKernels.h"
#include "effects/tone/ToneMath.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/Localization.h"

QBParameterList QBWhitesBlacksEffect::defaultParameters() {
    return {QBSepparatorParameter::parameterWithName(std::nullopt, false),
            QBParameter::parameterWithName(umbrix::Localization::string("Whites", "Whites"), -100, 100, 0,
                                           whitesIdentifier()),
            QBParameter::parameterWithName(umbrix::Localization::string("Blacks", "Blacks"), -100, 100, 0,
                                           blacksIdentifier())};
}

void QBWhitesBlacksEffect::processImage(const std::shared_ptr<QBImage>& input,
                                        const std::shared_ptr<QBImage>& output,
                                        const std::shared_ptr<QBImage>& /*thumbnail*/,
                                        QBPreprocessor* /*preprocessor*/) {
    // Both images are indexed with the input's width and height below, so a pair of different
    // sizes has to be turned away first.
    if (!umbrix::tone::canProcess(input, output)) return;
    const float wf = umbrix::tone::whitesFactor(umbrix::tone::sliderValue(*this, whitesIdentifier()));
    const float bf = umbrix::tone::blacksFactor(umbrix::tone::sliderValue(*this, blacksIdentifier()));
    const auto& curve = exposureInstanceD();
    const std::size_t w = input->imageWidth();
    const float* src = input->data();
    float* dst = output->data();
    const umbrix::tone::RowIsa isa = umbrix::tone::bestRowIsa();
    // The blacks pass reads only the same pixel's result of the whites pass,
    // so both run back to back on each pixel: the values are those of two
    // whole-image passes, with one trip through memory.
    umbrix::kernels::forEachRow(static_cast<int32_t>(input->imageHeight()), [&](int32_t y) {
        // The cast widens y before the multiplication, so the float offset is computed in size_t
        // rather than in 32-bit int.
        const std::size_t offset = std::size_t(y) * w * 4;
        // The order of wf and bf matters: both are plain floats, so swapping them would compile
        // and give each pass the other's factor.
        umbrix::tone::whitesBlacksRow(isa, curve, src + offset, dst + offset, w, wf, bf);
    });
}

QB_REGISTER_EFFECT(QBWhitesBlacksEffect)
