/*
 * Registers the photo frames group, which supplies a localized title and builds a new effect, with
 * its own renderer, on each request.
 */
#include "effects/frames/QBPhotoFramesGroup.h"

#include "effects/frames/QBPhotoFramesEffect.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

std::string QBPhotoFramesGroup::name() const { return umbrix::Localization::string("Photo Frames", "Photo Frames"); }

std::vector<QBEffectRef> QBPhotoFramesGroup::defaultEffects() const { return {std::make_shared<QBPhotoFramesEffect>()}; }

QB_REGISTER_GROUP(QBPhotoFramesGroup)
