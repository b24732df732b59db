#pragma once
// Darkens (or, with a positive amount, lightens) the picture outside a
// soft-edged outline (ellipse, circle or rounded rectangle) around a centre
// point, and can brighten the inside. The outline is laid out in the frame of
// the whole original image, so a crop shows a window of the same vignette.
//
// Parameters: Amount, Vignette Size, Roundness, Feather, Luminosity, a plain
// divider, and the centre cell (QBVignetteControlCell, [0.5, 0.5]) last.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBVignetteEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBVignetteEffect";
    enum ParameterIndex { kAmount = 0, kMidpoint, kRoundness, kFeather, kCenterBrightness, kSeparator, kCentre };

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    bool acceptsStoredValues(const QBCustomCellParameter& fresh,
                             const QBCustomCellParameter::Values& values) const override;
};
