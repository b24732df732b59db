#pragma once
// The "Lens Blur" section of a layer's chain: one QBZoomBlurEffect.
#include "effects/model/QBGroup.h"

class QBZoomBlurGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBZoomBlurGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
