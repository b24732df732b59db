/*
 * Supplies the midtones slider and hands its strength to the same frame as highlights, from which
 * it differs in the range value that selects the weight map.
 */
#include "effects/tone/QBMidtonesEffect.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/tone/ToneEffectSupport.h"
#include "effects/tone/ToneMath.h"
#include "platform/foundation/Localization.h"

QBParameterList QBMidtonesEffect::defaultParameters() {
    return {QBParameter::parameterWithName(umbrix::Localization::string("Midtones", "Midtones"), -100, 100, 0,
                                           midtonesIdentifier())};
}

void QBMidtonesEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                   const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    // Read on each call, so a changed slider takes effect at the next render; a strength of
    // exactly 0 makes the frame skip the map.
    const float t0 = umbrix::tone::rangeStrength(umbrix::tone::sliderValue(*this, midtonesIdentifier()));
    umbrix::tone::processTonalRange(umbrix::tone::TonalRange::Midtones, t0, input, output, thumbnail, preprocessor);
}

QB_REGISTER_EFFECT(QBMidtonesEffect)
