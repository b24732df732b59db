/*
 * Registers the group and supplies its localized title and a default chain of one split saturation
 * effect, built anew on each call.
 */
#include "effects/storedonly/QBSplitSaturationGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/storedonly/QBSplitSaturationEffect.h"
#include "platform/foundation/Localization.h"

QB_REGISTER_GROUP(QBSplitSaturationGroup)

std::string QBSplitSaturationGroup::name() const {
    return umbrix::Localization::string("SplitSaturation", "SplitSaturation");
}

std::vector<QBEffectRef> QBSplitSaturationGroup::defaultEffects() const {
    return {std::make_shared<QBSplitSaturationEffect>()};
}
