#pragma once
// The "Glow" section of a layer's chain: one QBGlowEffect.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBGlowGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBGlowGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
