#pragma once
// Highlights: brightens (slider > 0) or darkens (slider < 0) the bright
// parts of the picture. The weight map is (L - 0.195) / 0.805, at most 1 and
// negative in the dark parts, which are left alone;
// it is built from the thumbnail when the render has one, else from the
// input, blurred over 60/500 of its width and read through the context's crop
// rectangle and original size, so a preview region, the thumbnail and the
// full picture agree. Brightening uses strength 0.35 at +100, darkening
// 0.4375 at -100. R, G, B are clamped to 0..1; A is not written.
//
// Parameters: a plain divider, then the slider "Highlights" -100..100 (0),
// QBHighlightsEffect_highlights.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBHighlightsEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBHighlightsEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    int alternateEffect() const override { return AlternateHighlights; }

    static std::string highlightsIdentifier() { return std::string(kClassName) + "_highlights"; }
};
