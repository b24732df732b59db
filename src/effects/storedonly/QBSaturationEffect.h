#pragma once
// Saturation (stored documents only): every lane, alpha included, moves away
// from or towards the luma (weights 0, 0.299, 0.587, 0.114 for A, R, G, B) by
// the factor f (0 at -100, 1 at 0, 1.4 at +100), clamped to 0..1.
//
// Parameter: 0 Saturation -100..100 (0).
#include "effects/model/QBEffect.h"

class QBSaturationEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBSaturationEffect";

    static float factorFor(float saturation);
    static void processPixels(const float* input, float* output, std::size_t count, float f);

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
};
