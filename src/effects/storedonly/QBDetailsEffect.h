#pragma once
// Details (stored documents only): boosts the luma's fine detail (the luma
// minus its bilateral-grid smoothing) where the edge mask of the luma is
// strong, and scales each pixel's colour by the luma's gain. The radius
// follows the crop (original width / crop width; 1 without a crop). Writes
// three timing lines to standard error on every call: the radius, the
// pyramid time and the total time. Alpha is kept.
//
// Parameters: 0 DetailsAmount -100..100 (0)   1 DetailsRadius -100..100 (0).
#include <cstdint>

#include "effects/model/QBEffect.h"

class QBDetailsEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBDetailsEffect";
    static constexpr float kEdgeAmount = 0.65f;

    // a: 0 at -100, 0.25 at 0, 1 at +100.   r: 1 at -100, 11 at 0, 21 at +100.
    static float amountFor(float detailsAmount);
    static float radiusFor(float detailsRadius);

    // The work on packed A,R,G,B floats (output may be the input): detail
    // pyramid of the luma with the bilateral grid (spatial width
    // width x radius / 1524 x 0.15 x 1.4, range 0.1), edge mask at
    // `edgeAmount`, then the gain per pixel.
    static void detailsGray(const float* input, float* output, std::uint32_t width, std::uint32_t height, float radius,
                            float amount, float edgeAmount);

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
};
