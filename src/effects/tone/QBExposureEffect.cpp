/*
 * Turns the slider position into one multiplier and sends the colour lanes of each input row
 * through the shared exposure curve into the output. The slider, curve and instruction set are
 * fetched once before the row loop, so the row bodies share only values they read and each writes
 * just its own row.
 */
#include "effects/tone/QBExposureEffect.h"

#include <cstddef>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/tone/ToneEffectSupport.h"
#include "effects/tone/ToneKernels.h"
#include "effects/tone/ToneMath.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/KernelParallel.h"
#include "platform/foundation/Localization.h"

QBParameterList QBExposureEffect::defaultParameters() {
    return {QBPicWithTitleSeparatorParameter::parameterWithName(umbrix::Localization::string("Exposure", "Exposure"),
                                                                "exposure_icon"),
            QBParameter::parameterWithName(umbrix::Localization::string("Standard"), -100, 100, 0,
                                           exposureIdentifier())};
}

void QBExposureEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* /*preprocessor*/) {
    // Leaves the output untouched when the pair does not fit; the pointer arithmetic below relies
    // on both images having the same width and height.
    if (!umbrix::tone::canProcess(input, output)) return;
    const float a = umbrix::tone::exposureMultiplier(umbrix::tone::sliderValue(*this, exposureIdentifier()));
    const auto& curve = exposureInstanceD();
    const std::size_t w = input->imageWidth();
    const float* src = input->data();
    float* dst = output->data();
    const umbrix::tone::RowIsa isa = umbrix::tone::bestRowIsa();
    umbrix::kernels::forEachRow(static_cast<int32_t>(input->imageHeight()), [&](int32_t y) {
        // Rows follow each other without padding, four floats a pixel: with w = 100, row 2 starts
        // at float 800.
        const std::size_t offset = std::size_t(y) * w * 4;
        umbrix::tone::exposureRow(isa, curve, src + offset, dst + offset, w, a);
    });
}

QB_REGISTER_EFFECT(QBExposureEffect)
