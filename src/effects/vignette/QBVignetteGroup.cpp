/*
 * Gives the group its localized name, builds a new vignette effect for each default list, and
 * registers the group class.
 */
#include "effects/vignette/QBVignetteGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/vignette/QBVignetteEffect.h"
#include "platform/foundation/Localization.h"

std::string QBVignetteGroup::name() const { return umbrix::Localization::string("Vignette", "Vignette"); }

std::vector<QBEffectRef> QBVignetteGroup::defaultEffects() const { return {std::make_shared<QBVignetteEffect>()}; }

QB_REGISTER_GROUP(QBVignetteGroup)
