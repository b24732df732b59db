#pragma once
// The "Vignette" section of a layer's chain: one QBVignetteEffect.
#include "effects/model/QBGroup.h"

class QBVignetteGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBVignetteGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
