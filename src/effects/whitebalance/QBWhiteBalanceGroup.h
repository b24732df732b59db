#pragma once
// The "Color Temperature" section of a layer's chain: one
// QBWhiteBalanceEffect, the first group of every layer. Presets store its
// Temperature in kelvin and its Tint together with the range it was set in,
// so that they apply sensibly to raw and to ordinary images.
#include <string>
#include <vector>

#include "effects/model/QBGroup.h"

class QBWhiteBalanceEffect;

class QBWhiteBalanceGroup : public QBGroup {
public:
    static constexpr const char* kClassName = "QBWhiteBalanceGroup";

    std::string archiveClassName() const override { return kClassName; }
    std::string name() const override;
    std::vector<QBEffectRef> defaultEffects() const override;

    // YES only for the default record of an ordinary image, NO for raw data.
    bool bypassOnDefaultParametersForCamData(const CamData& camData) const;
    // The first parameter (Temperature) in kelvin, the second (Tint) as a
    // copy with its range; any other as the base answers. Positions are found
    // by parameter equality (identifier, name, minimum and maximum).
    QBParameterRef presetParameterWithParameter(const QBParameterRef& parameter) override;
    void applyPresetParameter(const QBParameterRef& stored, const QBParameterRef& parameter,
                              bool prepareUndo) override;

    QBWhiteBalanceEffect* whiteBalanceEffect();

private:
    // Index of the first of the group's parameters equal to `parameter`; -1 when none.
    int positionOf(const QBParameterRef& parameter);
};
