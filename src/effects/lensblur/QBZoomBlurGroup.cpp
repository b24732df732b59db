/*
 * Supplies the section's localized title and a newly made lens blur effect on each call, and
 * registers the group class.
 */
#include "effects/lensblur/QBZoomBlurGroup.h"

#include "effects/lensblur/QBZoomBlurEffect.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

std::string QBZoomBlurGroup::name() const { return umbrix::Localization::string("Lens Blur", "LensBlur"); }

std::vector<QBEffectRef> QBZoomBlurGroup::defaultEffects() const { return {std::make_shared<QBZoomBlurEffect>()}; }

QB_REGISTER_GROUP(QBZoomBlurGroup)
