#pragma once
// The group made for split saturation. No layer is created with it: it comes
// only from stored layers, which keep it where it was stored.
#include "effects/model/QBGroup.h"

class QBSplitSaturationGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBSplitSaturationGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
};
