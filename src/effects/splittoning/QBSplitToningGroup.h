#pragma once
// The "Split Toning" section of a layer's chain: one QBSplitToningEffect.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBSplitToningGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBSplitToningGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
