/*
 * Translates the white balance parameters between their sliders and the form a preset keeps. Both
 * preset methods look up the effect and the parameter's position in the group, hand the first two
 * positions to the effect's own conversions and leave the rest to QBGroup.
 */
#include "effects/whitebalance/QBWhiteBalanceGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/whitebalance/QBWhiteBalanceEffect.h"
#include "platform/foundation/Localization.h"

std::string QBWhiteBalanceGroup::name() const {
    return umbrix::Localization::string("Color Temperature", "Color Temperature");
}

std::vector<QBEffectRef> QBWhiteBalanceGroup::defaultEffects() const {
    return {std::make_shared<QBWhiteBalanceEffect>()};
}

bool QBWhiteBalanceGroup::bypassOnDefaultParametersForCamData(const CamData& camData) const {
    return !CamDataIsRaw(camData);
}

// Gives the first effect of that class, or null when the group holds none; both preset methods
// then use the base class.
QBWhiteBalanceEffect* QBWhiteBalanceGroup::whiteBalanceEffect() {
    for (const auto& e : effects())
        if (auto* wb = dynamic_cast<QBWhiteBalanceEffect*>(e.get())) return wb;
    return nullptr;
}

// Equality covers the range, so a parameter still at -100..100 is not found once the slider runs
// 2000..20000: the result is -1 and the base class handles it.
int QBWhiteBalanceGroup::positionOf(const QBParameterRef& parameter) {
    if (!parameter) return -1;
    const QBParameterList& list = parameters();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->isEqual(*parameter)) return static_cast<int>(i);
    return -1;
}

QBParameterRef QBWhiteBalanceGroup::presetParameterWithParameter(const QBParameterRef& parameter) {
    QBWhiteBalanceEffect* wb = whiteBalanceEffect();
    const int position = positionOf(parameter);
    if (wb && position == 0) return wb->getRealTemperatureParameter();
    if (wb && position == 1) return wb->getRealTintParameter();
    return QBGroup::presetParameterWithParameter(parameter);
}

void QBWhiteBalanceGroup::applyPresetParameter(const QBParameterRef& stored, const QBParameterRef& parameter,
                                               bool prepareUndo) {
    QBWhiteBalanceEffect* wb = whiteBalanceEffect();
    const int position = positionOf(parameter);
    // A null stored parameter skips both conversions and reaches the base class, whatever the
    // position.
    if (wb && stored && position == 0) {
        wb->applyRealTemperatureParameter(stored, prepareUndo);
        return;
    }
    if (wb && stored && position == 1) {
        wb->applyRealTintParameter(stored, prepareUndo);
        return;
    }
    QBGroup::applyPresetParameter(stored, parameter, prepareUndo);
}

QB_REGISTER_GROUP(QBWhiteBalanceGroup)
