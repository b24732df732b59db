/*
 * Supplies the tone section's effects by asking the shared registry to make each class in a fixed
 * list of names, keeping the list's order. Names for which the registry returns nothing are
 * skipped, so the result can be shorter than the list.
 */
#include "effects/tone/QBBasicTuneGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBEffectRegistry.h"
#include "platform/foundation/Localization.h"

std::string QBBasicTuneGroup::name() const { return umbrix::Localization::string("Tone", "Tone"); }

const std::vector<std::string>& QBBasicTuneGroup::effectClassNames() {
    // The order here is the order of the effects returned by defaultEffects().
    static const std::vector<std::string> names{
        "QBExposureEffect",   "QBDynBrightnessEffect", "QBContrastEffect", "QBSoftContrastEffect",
        "QBHighlightsEffect", "QBMidtonesEffect",      "QBShadowsEffect",  "QBWhitesBlacksEffect"};
    return names;
}

std::vector<QBEffectRef> QBBasicTuneGroup::defaultEffects() const {
    std::vector<QBEffectRef> effects;
    for (const std::string& name : effectClassNames())
        if (QBEffectRef effect = QBEffectRegistry::shared().makeEffect(name)) effects.push_back(std::move(effect));
    return effects;
}

QB_REGISTER_GROUP(QBBasicTuneGroup)
