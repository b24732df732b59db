#pragma once
// The "Clarity & Structure" section of a layer's chain: one QBStructureEffect.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBStructureAndDetailsGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBStructureAndDetailsGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
