/*
 * Turns the slider value into a strength, a smoothing radius and an epsilon, and passes them to
 * the shared adaptive tone code, which writes the output in Brightness mode.
 */
#include "effects/adaptive/QBDynBrightnessEffect.h"

#include <cmath>

#include "effects/adaptive/AdaptiveTone.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPictureRatio.h"
#include "imaging/QBImage.h"
#include "platform/foundation/Localization.h"

QBParameterList QBDynBrightnessEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Adaptive", "Adaptive"), -100, 100, 0, dynBrightnessIdentifier())};
}

// Maps -100..100 to about -1..1, so 50 gives 150 x 0.01 - 1 = 0.5. Zero returns early because
// apply tests for exactly 0 to skip the filter and only clamp.
float QBDynBrightnessEffect::strengthFor(float value) {
    if (value == 0.0f) return 0.0f;
    return (value + 100.0f) * 0.01f - 1.0f;
}

// Depends on the strength's size, not its sign: 0.04 at 0, 0.07 at 0.5 or -0.5.
float QBDynBrightnessEffect::epsilonFor(float strength) { return (1.0f + 1.5f * std::fabs(strength)) * 0.04f; }

void QBDynBrightnessEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                         const std::shared_ptr<QBImage>& /*thumbnail*/, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    const QBParameterRef p = parameterWithIdentifier(dynBrightnessIdentifier());
    const float a = strengthFor(p ? p->value() : 0.0f);
    const float radius =
        umbrix::adaptive::filterRadius(input->imageWidth(), QBPictureRatio(preprocessor));
    // A false result means nothing was written, so the base class still gets the unchanged input.
    if (!umbrix::adaptive::apply(*input, *output, umbrix::adaptive::Mode::Brightness, a, radius, epsilonFor(a),
                                 preprocessor))
        QBEffect::processImage(input, output, nullptr, preprocessor);
}

QB_REGISTER_EFFECT(QBDynBrightnessEffect)
