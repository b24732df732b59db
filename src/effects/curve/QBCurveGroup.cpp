/*
 * Builds the tone curve section and carries preset curves into it. Stored cell values are wrapped
 * by QBToneCurveValue before they reach the cell; parameters that are not cells on both sides take
 * the base class's path.
 */
#include "effects/curve/QBCurveGroup.h"

#include "effects/curve/QBToneCurveValue.h"
#include "effects/model/QBEffectRegistration.h"
#include "platform/foundation/Localization.h"

QB_REGISTER_GROUP(QBCurveGroup)

std::string QBCurveGroup::name() const { return umbrix::Localization::string("Tone Curve", "Tone Curve"); }

std::vector<QBEffectRef> QBCurveGroup::defaultEffects() const {
    // An effect the registry cannot make yields an empty section rather than a null entry.
    if (QBEffectRef e = QBEffectRegistry::shared().makeEffect("QBCurveEffect")) return {e};
    return {};
}

void QBCurveGroup::applyPresetParameter(const QBParameterRef& stored, const QBParameterRef& parameter,
                                        bool prepareUndo) {
    auto own = std::dynamic_pointer_cast<QBCustomCellParameter>(parameter);
    auto storedCell = std::dynamic_pointer_cast<QBCustomCellParameter>(stored);
    if (own && storedCell) {
        QBCustomCellParameter::Values values = storedCell->values();
        if (values) values = QBToneCurveValue::normalizedList(*values);
        applyStoredCellValues(own, &values, prepareUndo);
        return;
    }
    QBGroup::applyPresetParameter(stored, parameter, prepareUndo);
}
