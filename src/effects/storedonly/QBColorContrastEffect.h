#pragma once
// Colour contrast (stored documents only): a tone-weighted contrast of the
// lanes (dark tones keep their values, mid and light tones are spread by c)
// decides each pixel's new saturation; hue and brightest lane stay those of
// the input. Not clamped; alpha is kept.
//
// Parameter: 0 ColorContrast 0..100 (0).
#include "effects/model/QBEffect.h"

class QBColorContrastEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBColorContrastEffect";

    // 1 at 0, else 1 + 0.7 amount / 100.
    static float factorFor(float amount);
    static void processPixels(const float* input, float* output, std::size_t count, float c);

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
};
