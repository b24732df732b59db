#pragma once
// Midtones: brightens (slider > 0) or darkens (slider < 0) the middle tones.
// The weight map is 1 at mid gray and falls off towards black and white;
// it is built from the thumbnail when the render has one, else from the
// input, blurred over 60/500 of its width and read through the context's crop
// rectangle and original size, so a preview region, the thumbnail and the
// full picture agree. Brightening uses strength 0.35 at +100, darkening
// 0.4375 at -100. R, G, B are clamped to 0..1; A is not written.
//
// Parameter: the slider "Midtones" -100..100 (0), QBMidtonesEffect_midtones.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBMidtonesEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBMidtonesEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    int alternateEffect() const override { return AlternateHighlights; }

    static std::string midtonesIdentifier() { return std::string(kClassName) + "_midtones"; }
};
