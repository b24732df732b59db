#pragma once
// Exposure: moves every colour lane along the film-like exposure curve by a
// multiplier of 0.65 (slider -100) .. 1 (0) .. 1.5 (+100), scale 0.9 about
// 0.5. A point operation: no clamping, the A lane is not written.
//
// Parameters: pictogram title "Exposure" (image "exposure_icon"), then the
// slider "Standard" -100..100 (0), identifier QBExposureEffect_Exposure.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBExposureEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBExposureEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    int alternateEffect() const override { return AlternateHighlights; }

    static std::string exposureIdentifier() { return std::string(kClassName) + "_Exposure"; }
};
