/*
 * Supplies the grain section of a layer's chain: its localized title and a newly made
 * QBGrainEffect, with default seed, per call.
 */
#include "effects/grain/QBGrainGroup.h"

#include "effects/grain/QBGrainEffect.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

std::string QBGrainGroup::name() const { return umbrix::Localization::string("Grain", "Grain"); }

std::vector<QBEffectRef> QBGrainGroup::defaultEffects() const { return {std::make_shared<QBGrainEffect>()}; }

QB_REGISTER_GROUP(QBGrainGroup)
