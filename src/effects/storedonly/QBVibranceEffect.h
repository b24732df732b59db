#pragma once
// Vibrance (stored documents only): changes the saturation of colours away
// from red, most for mid saturations and light tones; hues within 0.01875 of
// the circle from red are left out, hues beyond 0.3 get full weight. At the
// slider's +33.3 nothing changes. Alpha is kept; a pixel whose hue,
// saturation or lightness is not a number is copied.
//
// Parameter: 0 SecondaryColors -100..100 (0).
#include "effects/model/QBEffect.h"

class QBVibranceEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBVibranceEffect";

    // a = 0.75 (v + 100) 0.005.
    static float factorFor(float secondaryColors);
    static void processPixels(const float* input, float* output, std::size_t count, float a);

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
};
