#pragma once
// Glow: light areas bloom. A strongly blurred, brightened copy of the picture
// is combined with it in screen mode and mixed in by the amount.
//
// Parameters: Amount 0..100 (0), Smooth -100..100 (0), Threshold -100..100 (0).
// While Amount sits at its default the other two are inert: moving them
// reports no change and they do not count as changed values.
//
// The blur radius follows the width of the whole picture at the input's
// scale (input width x original width / crop width), so previews, the
// thumbnail and the full-size output agree. The thumbnail is not used.
#include <cstdint>
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBGlowEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBGlowEffect";
    // Radii above this are treated as this (only absurd crop rectangles get
    // there; the blur's cost grows with the radius at the image borders).
    static constexpr uint32_t kMaxRadius = 65535;

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string amountIdentifier() { return std::string(kClassName) + "_Amount"; }
    static std::string smoothIdentifier() { return std::string(kClassName) + "_Smooth"; }
    static std::string thresholdIdentifier() { return std::string(kClassName) + "_Threshold"; }

    // The factors of the sliders (single precision).
    struct Factors {
        float mix = 0;        // a: 0 at Amount 0, 1 from Amount 50 on
        float smooth = 1;     // sm: 0.1 .. 1 .. 2
        float threshold = 0;  // g: 0.6 .. 0.7 .. 2.0 (gain of the blurred copy)
    };
    static Factors factorsFor(float amount, float smooth, float threshold);

    // trunc(width x sm x 0.3 x 30 x ratio / 1024), at least 1, at most kMaxRadius.
    static uint32_t blurRadius(float inputWidth, float smooth, float ratio);
};
