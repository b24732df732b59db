/*
 * Registers the section and gives it a localized title, with the English text as lookup key, and a
 * newly built structure effect on each call.
 */
#include "effects/structure/QBStructureAndDetailsGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/structure/QBStructureEffect.h"
#include "platform/foundation/Localization.h"

std::string QBStructureAndDetailsGroup::name() const {
    return umbrix::Localization::string("Clarity & Structure", "Clarity & Structure");
}

std::vector<QBEffectRef> QBStructureAndDetailsGroup::defaultEffects() const {
    return {std::make_shared<QBStructureEffect>()};
}

QB_REGISTER_GROUP(QBStructureAndDetailsGroup)
