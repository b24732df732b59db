#pragma once
// Whites and blacks: two luma passes over the picture. The whites pass moves
// the luma of bright pixels along the exposure curve (factor 0.93 .. 1.6,
// scale 0.99), the blacks pass that of dark pixels (factor 0.75 .. 1.1,
// scale 1.0), each weighted by how bright the pixel is; chroma is kept
// (BT.601) and R, G, B are clamped to 0..1 after each pass. Both passes
// always run; the A lane is not written.
//
// Parameters: a plain divider, the sliders "Whites" and "Blacks", -100..100
// (0), identifiers QBWhitesBlacksEffect_Whites and QBWhitesBlacksEffect_Blacks.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBWhitesBlacksEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBWhitesBlacksEffect";

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    static std::string whitesIdentifier() { return std::string(kClassName) + "_Whites"; }
    static std::string blacksIdentifier() { return std::string(kClassName) + "_Blacks"; }
};
