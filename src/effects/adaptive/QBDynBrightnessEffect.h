#pragma once
// Adaptive brightness: brightens (or, below 0, darkens) each pixel by a gain
// taken from the edge-preserving smoothed luma around it, so shadows open up
// more than areas that are already light while local edges stay.
//
// Parameter: "Adaptive" -100..100 (0). Strength a = (v + 100) x 0.01 - 1. The
// smoothing radius is 2.25 % of the whole picture's width at the input's
// scale (input width x original width / crop width), so previews, the
// thumbnail and the full-size output agree; epsilon (1 + 1.5|a|) x 0.04.
// The thumbnail is not used. Alpha is not written.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBDynBrightnessEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBDynBrightnessEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string dynBrightnessIdentifier() { return std::string(kClassName) + "_DynBrightness"; }

    // a = (v + 100) x 0.01 - 1, exactly 0 at v = 0.
    static float strengthFor(float value);
    // (1 + 1.5|a|) x 0.04.
    static float epsilonFor(float strength);
};
