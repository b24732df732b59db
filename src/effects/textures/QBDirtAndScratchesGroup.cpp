/*
 * Supplies the texture overlay section with its localised title and a newly created effect on each
 * call, so groups do not share parameters.
 */
#include "effects/textures/QBDirtAndScratchesGroup.h"

#include "effects/model/QBEffectRegistration.h"
#include "effects/textures/QBDirtAndScratchesEffect.h"
#include "platform/foundation/Localization.h"

std::string QBDirtAndScratchesGroup::name() const {
    return umbrix::Localization::string("Texture Overlay", "Texture Overlay");
}

std::vector<QBEffectRef> QBDirtAndScratchesGroup::defaultEffects() const {
    return {std::make_shared<QBDirtAndScratchesEffect>()};
}

QB_REGISTER_GROUP(QBDirtAndScratchesGroup)
