#pragma once
// Film grain: a seeded noise plane, shaped by the picture's brightness,
// softened with a Gaussian blur and added to the luma of the picture in a
// luma/chroma space (none on white, strongest in the mid-tones). The output's
// alpha is 1.
//
// Parameters: Amount 0..100 (0), Softness 0..100 (50), Contrast 0..100 (50).
// While Amount sits at its default, Softness and Contrast are inert.
//
// Grain size follows the working resolution (input width / crop width), so
// previews and the full-size output look alike. The thumbnail is not used.
//
// Seed: every render draws from a generator of its own seeded with the
// effect's seed, so two renders of one effect give the same grain. The seed
// is a fixed value unless set (tests), is not archived, and copies of the
// effect keep it (it travels with the Amount parameter), so the thumbnail,
// the preview and the export of one layer show the same grain, also after
// the document is read again.
#include <cstdint>
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBGrainEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBGrainEffect";
    static constexpr uint32_t kDefaultSeed = 0x2545F491u;
    // Gaussian widths above this are treated as this (only absurd crop
    // rectangles get there; the kernel grows with the width).
    static constexpr float kMaxSigma = 256.0f;

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    uint32_t seed();
    void setSeed(uint32_t seed);

    static std::string amountIdentifier() { return std::string(kClassName) + "_Amount"; }
    static std::string softnessIdentifier() { return std::string(kClassName) + "_Softness"; }
    static std::string contrastIdentifier() { return std::string(kClassName) + "_Contrast"; }

    // Slider factors and the values derived from them at scale s (single
    // precision).
    struct Factors {
        float amount = 0;    // a: 0, or Amount x 0.01
        float softness = 0;  // soft: 0.4 .. 0.5 .. 0.85
        float contrast = 0;  // con: 0.3 .. 1 .. 3
        float k = 0;         // a x a x s: weight of the grain in the luma
        float sigma = 1;     // soft x 7 x s x a + 1 (at most kMaxSigma)
        float q = 0;         // con x 16 x s: amplitude of the noise plane
    };
    static Factors factorsFor(float amount, float softness, float contrast, float scale);

    // Input width over the crop rectangle's width; 1 when the crop width is
    // not a positive finite number (or there is no context).
    static float workingScale(float inputWidth, const QBPreprocessor* preprocessor);
};
