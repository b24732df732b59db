#pragma once
// Smart contrast: raises (or, below 0, lowers) contrast relative to each
// pixel's surroundings: every lane is overlaid with itself scaled by the
// ratio of the smoothed luma to the luma, and moved towards that overlay by
// the strength.
//
// Parameter: "Smart" -100..100 (0). Strength a = (v + 100) x 0.0139999995 -
// 1.4 (-1.4..1.4). The smoothing radius is 2.25 % of the whole picture's
// width at the input's scale, as for adaptive brightness; epsilon 0.39999998.
// The thumbnail is not used. Alpha is not written.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBSoftContrastEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBSoftContrastEffect";
    static constexpr float kEpsilon = 0.39999998f;

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string softContrastIdentifier() { return std::string(kClassName) + "_SoftContrast"; }

    // a = (v + 100) x 0.0139999995 - 1.4, exactly 0 at v = 0.
    static float strengthFor(float value);
};
