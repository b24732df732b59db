#pragma once
// Lens blur: a sharp elliptical zone around a centre point, the picture blurred
// more and more towards the outside with a tent blur whose radius varies from
// pixel to pixel. The zone is measured on the whole original image, so a crop
// shows a window of the same blur.
//
// Parameters: Amount, Radius, Transition, Opacity, a plain divider, and the
// centre cell (QBVignetteControlCell, [0.5, 0.5]) last. While Amount sits at
// its default the other sliders are inert.
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"
#include "platform/foundation/Geometry.h"

class QBZoomBlurEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBZoomBlurEffect";
    enum ParameterIndex { kAmount = 0, kRadius, kSoftness, kOpacity, kSeparator, kCentre };

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    bool acceptsStoredValues(const QBCustomCellParameter& fresh,
                             const QBCustomCellParameter::Values& values) const override;

    // The centre of the sharp zone (relative to the original image), each
    // coordinate passed through single precision; read by the canvas overlay.
    umbrix::Point blurCenter();
};
