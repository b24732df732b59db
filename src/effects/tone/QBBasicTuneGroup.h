#pragma once
// The "Tone" section of a layer's chain, in this order: exposure, adaptive
// brightness, contrast, smart contrast, highlights, midtones, shadows,
// whites and blacks. The effects are made by class name, so an effect class
// that is not part of the build is simply absent from the group.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBBasicTuneGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBBasicTuneGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;

    // The effect class names of the group, in order.
    static const std::vector<std::string>& effectClassNames();
};
