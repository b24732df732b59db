/*
 * Wraps a tone curve so that it can serve as a cell value, and recognises both wrapped and plain
 * curves in value lists. Copying, comparing and hashing all go to the held curve.
 */
#include "effects/curve/QBToneCurveValue.h"

using umbrix::archive::Object;

// A null curve is replaced by an empty one, so _curve is not null after construction and the other
// methods dereference it unchecked.
QBToneCurveValue::QBToneCurveValue(std::shared_ptr<const QBToneCurve> curve)
    : _curve(curve ? std::move(curve) : std::make_shared<const QBToneCurve>()) {}

std::shared_ptr<QBToneCurveValue> QBToneCurveValue::valueWithCurve(const QBToneCurve& curve) {
    return std::make_shared<QBToneCurveValue>(curve.copy());
}

std::shared_ptr<const QBToneCurve> QBToneCurveValue::curveOfValue(const Object& value) {
    if (auto wrapped = value.as<QBToneCurveValue>()) return wrapped->curve();
    if (auto plain = value.as<QBToneCurve>()) return plain;
    return nullptr;
}

Object QBToneCurveValue::normalizedValue(const Object& value) {
    // Shares the plain curve instead of copying it; an already wrapped value passes through, so
    // normalizing twice changes nothing more.
    if (auto plain = value.as<QBToneCurve>()) return Object(std::make_shared<QBToneCurveValue>(plain));
    return value;
}

QBValueList QBToneCurveValue::normalizedList(const QBValueList& list) {
    QBValueList out;
    out.reserve(list.size());
    for (const Object& item : list) out.push_back(normalizedValue(item));
    return out;
}

bool QBToneCurveValue::needsNormalizing(const QBValueList& list) {
    for (const Object& item : list)
        if (item.as<QBToneCurve>()) return true;
    return false;
}

std::shared_ptr<QBValueObject> QBToneCurveValue::copyValue() const {
    return std::make_shared<QBToneCurveValue>(_curve->copy());
}

bool QBToneCurveValue::isEqualToValue(const QBValueObject& other) const {
    auto o = dynamic_cast<const QBToneCurveValue*>(&other);
    return o && _curve->isEqual(*o->_curve);
}

uint64_t QBToneCurveValue::valueHash() const { return _curve->hash(); }
