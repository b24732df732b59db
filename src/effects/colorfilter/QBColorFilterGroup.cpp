/*
 * Registers the colour filter section and gives a new one its display name and its single effect,
 * a fresh QBChannelsEffect on each call.
 */
#include "effects/colorfilter/QBColorFilterGroup.h"

#include <memory>

#include "effects/colorfilter/QBChannelsEffect.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

QB_REGISTER_GROUP(QBColorFilterGroup)

std::string QBColorFilterGroup::name() const { return umbrix::Localization::string("Color Filter", "Color Filter"); }

std::vector<QBEffectRef> QBColorFilterGroup::defaultEffects() const { return {std::make_shared<QBChannelsEffect>()}; }
