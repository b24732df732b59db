#pragma once
// The "Grain" section of a layer's chain: one QBGrainEffect.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBGrainGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBGrainGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
