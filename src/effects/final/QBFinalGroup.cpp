/*
 * Supplies a layer's closing section with its one compositing effect and finds that effect again
 * by type, not by position, so callers of finalEffect must be ready for null.
 */
#include "effects/final/QBFinalGroup.h"

#include "effects/final/QBFinalEffect.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

std::string QBFinalGroup::name() const { return umbrix::Localization::string("Layer Properties", "Layer Properties"); }

std::vector<QBEffectRef> QBFinalGroup::defaultEffects() const { return {std::make_shared<QBFinalEffect>()}; }

std::shared_ptr<QBFinalEffect> QBFinalGroup::finalEffect() {
    for (const QBEffectRef& e : effects())
        if (auto f = std::dynamic_pointer_cast<QBFinalEffect>(e)) return f;
    return nullptr;
}

QB_REGISTER_GROUP(QBFinalGroup)
