/*
 * Supplies the divider and slider of the highlights effect and hands its strength to the tonal
 * range frame shared with midtones, which does all the pixel work.
 */
#include "effects/tone/QBHighlightsEffect.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/tone/ToneEffectSupport.h"
#include "effects/tone/ToneMath.h"
#include "platform/foundation/Localization.h"

QBParameterList QBHighlightsEffect::defaultParameters() {
    return {QBSepparatorParameter::parameterWithName(std::nullopt, false),
            QBParameter::parameterWithName(umbrix::Localization::string("Highlights", "Highlights"), -100, 100, 0,
                                           highlightsIdentifier())};
}

void QBHighlightsEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                   const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    // A missing slider reads as 0. The images are not checked here, since processTonalRange does
    // that before it touches a pixel.
    const float t0 = umbrix::tone::rangeStrength(umbrix::tone::sliderValue(*this, highlightsIdentifier()));
    umbrix::tone::processTonalRange(umbrix::tone::TonalRange::Highlights, t0, input, output, thumbnail, preprocessor);
}

QB_REGISTER_EFFECT(QBHighlightsEffect)
