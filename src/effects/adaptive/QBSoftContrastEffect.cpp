/*
 * Feeds the shared adaptive tone code in Contrast mode with a strength from the slider, a radius
 * from the picture's width and a fixed epsilon. A missing parameter counts as 0, which only clamps
 * the lanes.
 */
#include "effects/adaptive/QBSoftContrastEffect.h"

#include "effects/adaptive/AdaptiveTone.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPictureRatio.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"

QBParameterList QBSoftContrastEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Smart", "Smart"), -100, 100, 0, softContrastIdentifier())};
}

// The strength can pass 1: 50 gives about 150 x 0.014 - 1.4 = 0.7, while 100 gives 1.4, which
// moves a lane beyond its overlay value instead of stopping there.
float QBSoftContrastEffect::strengthFor(float value) {
    if (value == 0.0f) return 0.0f;
    return (value + 100.0f) * 0.0139999995f - 1.4f;
}

void QBSoftContrastEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                        const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    const QBParameterRef p = parameterWithIdentifier(softContrastIdentifier());
    const float a = strengthFor(p ? p->value() : 0.0f);
    const float radius =
        umbrix::adaptive::filterRadius(input->imageWidth(), QBPictureRatio(preprocessor));
    if (!umbrix::adaptive::apply(*input, *output, umbrix::adaptive::Mode::Contrast, a, radius, kEpsilon,
                                 preprocessor))
        QBEffect::processImage(input, output, nullptr, preprocessor);
}

QB_REGISTER_EFFECT(QBSoftContrastEffect)
