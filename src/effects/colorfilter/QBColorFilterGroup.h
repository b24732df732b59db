#pragma once
// The "Color Filter" section of a layer: the colour filter, the fourth group
// of every chain and the point where the layer's picture becomes black and
// white.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBColorFilterGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBColorFilterGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
