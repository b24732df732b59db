#pragma once
// A tone curve as the value of a custom-cell parameter: an immutable
// QBToneCurve that can be copied, compared (points and power) and hashed like
// every other cell value.
//
// It archives exactly as the curve itself (class "QBToneCurve", keys
// "controlPoints" and "power"), so reading an archive gives back a plain
// QBToneCurve; `normalizedValue` / `normalizedList` wrap such curves again.
// Writers of curve values use these wrappers (QBCurveEffect::setToneCurve does).
#include <cstdint>
#include <memory>

#include "effects/model/QBValueObject.h"
#include "imaging/QBToneCurve.h"

class QBToneCurveValue : public QBValueObject {
public:
    explicit QBToneCurveValue(std::shared_ptr<const QBToneCurve> curve);

    // Wraps a copy of `curve` (a null curve gives a curve without points).
    static std::shared_ptr<QBToneCurveValue> valueWithCurve(const QBToneCurve& curve);

    const std::shared_ptr<const QBToneCurve>& curve() const { return _curve; }

    // The curve held by a cell value: a wrapped curve or a plain (decoded)
    // one; null for anything else.
    static std::shared_ptr<const QBToneCurve> curveOfValue(const umbrix::archive::Object& value);
    // `value` with a plain curve wrapped; anything else unchanged.
    static umbrix::archive::Object normalizedValue(const umbrix::archive::Object& value);
    static QBValueList normalizedList(const QBValueList& list);
    // Whether some item of `list` is a plain curve that normalizedList would wrap.
    static bool needsNormalizing(const QBValueList& list);

    std::shared_ptr<QBValueObject> copyValue() const override;
    bool isEqualToValue(const QBValueObject& other) const override;
    uint64_t valueHash() const override;

    std::string archiveClassName() const override { return _curve->archiveClassName(); }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override { _curve->encodeWithCoder(coder); }

private:
    std::shared_ptr<const QBToneCurve> _curve;
};
