#pragma once
// Shadows: lifts (slider > 0) or deepens (slider < 0) the parts of the
// picture darker than its mean luma. The weight map (0.5 at or above the
// mean, up to 1 far below it) is built from the thumbnail when the render
// has one, else from the input, blurred over a tenth of its width and read
// through the context's crop rectangle and original size, so a preview
// region, the thumbnail and the full picture agree. Colours keep their hue:
// R, G, B are scaled by the ratio of new to old luma, clamped, and A is set
// to 1.
//
// Parameter: the slider "Shadows" -100..100 (0), QBShadowsEffect_shadows.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBShadowsEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBShadowsEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    int alternateEffect() const override { return AlternateShadows; }

    static std::string shadowsIdentifier() { return std::string(kClassName) + "_shadows"; }

    // The mean luma of a packed A,R,G,B image, summed in double precision row
    // by row and over the rows in order (the same on every run, whatever the
    // threads), then taken as single precision.
    static float meanLuma(const float* argb, int32_t width, int32_t height);
};
