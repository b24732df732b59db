#pragma once
// Contrast: stretches R, G and B about 0.5 by a factor of 0.6 (slider -100)
// .. 1 (0) .. 1.6 (+100) and clamps all four lanes to 0..1 (A unchanged
// apart from the clamp). A point operation.
//
// Parameters: a plain divider, the pictogram title "Contrast" (image
// "contrast_icon"), then the slider "Standard" -100..100 (0), identifier
// QBContrastEffect_contrast.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBContrastEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBContrastEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string contrastIdentifier() { return std::string(kClassName) + "_contrast"; }
};
