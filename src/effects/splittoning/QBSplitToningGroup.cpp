/*
 * Registers the split toning group and supplies its localized title; each request for the default
 * effects makes one new QBSplitToningEffect, shared with no other list.
 */
#include "effects/splittoning/QBSplitToningGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/splittoning/QBSplitToningEffect.h"
#include "platform/foundation/Localization.h"

QB_REGISTER_GROUP(QBSplitToningGroup)

std::string QBSplitToningGroup::name() const { return umbrix::Localization::string("Split Toning", "Split Toning"); }

std::vector<QBEffectRef> QBSplitToningGroup::defaultEffects() const {
    return {std::make_shared<QBSplitToningEffect>()};
}
