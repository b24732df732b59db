#pragma once
// The "Layer Properties" section, the last group of every layer: opacity,
// blend mode and mask of the layer (QBFinalEffect). The panels and the layer
// recognise it by its class.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"
#include "imaging/CamData.h"

class QBFinalEffect;

class QBFinalGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBFinalGroup";
    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;

    // The group is never skipped: it composites the layer on every render.
    bool bypassOnDefaultParametersForCamData(const CamData&) const { return false; }

    // The group's compositing effect (null only if the effects were replaced).
    std::shared_ptr<QBFinalEffect> finalEffect();
};
