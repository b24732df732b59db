/*
 * Supplies the glow section of a layer's chain: its localized title and a newly made QBGlowEffect
 * per call.
 */
#include "effects/glow/QBGlowGroup.h"

#include "effects/glow/QBGlowEffect.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

std::string QBGlowGroup::name() const { return umbrix::Localization::string("Glow", "Glow"); }

std::vector<QBEffectRef> QBGlowGroup::defaultEffects() const { return {std::make_shared<QBGlowEffect>()}; }

QB_REGISTER_GROUP(QBGlowGroup)
