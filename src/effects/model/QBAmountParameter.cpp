/*
 * Builds, copies and decodes a parameter that carries a final value beside its ordinary one.
 */
#include "effects/model/QBAmountParameter.h"

#include "platform/archive/ClassRegistry.h"

std::shared_ptr<QBAmountParameter> QBAmountParameter::parameterWithName(Text name, float minValue, float maxValue,
                                                                        float defaultValue, Text identifier) {
    auto p = std::make_shared<QBAmountParameter>();
    p->initWithName(std::move(name), minValue, maxValue, defaultValue, std::move(identifier));
    return p;
}

// Setting the same number again returns early, so observers hear only of real changes.
void QBAmountParameter::setFinalValue(float v) {
    if (v == _finalValue) return;
    _finalValue = v;
    willChange("value");
    didChange("value");
}

std::shared_ptr<QBParameter> QBAmountParameter::copy() const {
    auto p = std::make_shared<QBAmountParameter>();
    copyBaseInto(*p);
    p->_finalValue = _finalValue;
    return p;
}

// Decoding fills only the base fields, so the final value starts at 100 again, whereas copy()
// carries it over. A failed base decode yields null, not a half-filled object.
static umbrix::archive::ClassRegistrar registrar(
    QBAmountParameter::kClassName, {QBAmountParameter::kClassName, QBParameter::kClassName, "NSObject"},
    [](umbrix::archive::Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto p = std::make_shared<QBAmountParameter>();
        if (!QBParameter::decodeBase(*p, coder)) return nullptr;
        return p;
    });
