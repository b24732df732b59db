#pragma once
// The "Tone Curve" section of a layer's chain: one QBCurveEffect, made by
// its class name through the effect registry.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBCurveGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBCurveGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;
    // The base behaviour; curves read from a preset file are wrapped as cell
    // values first, so that a preset curve equal to the default counts as
    // unmodified.
    void applyPresetParameter(const QBParameterRef& stored, const QBParameterRef& parameter,
                              bool prepareUndo) override;
};
