/*
 * Holds one number with its range and default, and supplies the copy and archive steps that
 * subclasses extend. The announcing setters open a ChangeScope before they store, so the store
 * happens inside the scope. A value can be written by two routes: setValue also refreshes the
 * stored modified flag, while setUndoableValue registers an undo step and leaves the flag alone.
 * resetNoUndo and reset take these same routes back to the default. Subclasses run the base step
 * first and then handle their own fields.
 */
#include "effects/model/QBParameter.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "effects/model/QBStringHash.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/foundation/UndoContext.h"

using umbrix::archive::Decoder;
using umbrix::archive::Encoder;
using umbrix::archive::Object;

std::vector<QBColor> QBParameterDefaultGradientColors() {
    return {QBColor::calibratedWhite(27.0f / 255.0f), QBColor::calibratedWhite(75.0f / 255.0f)};
}

QBParameter::QBParameter() = default;
QBParameter::~QBParameter() = default;

std::shared_ptr<QBParameter> QBParameter::parameterWithName(Text name, float minValue, float maxValue,
                                                            float defaultValue, Text identifier) {
    auto p = std::make_shared<QBParameter>();
    p->initWithName(std::move(name), minValue, maxValue, defaultValue, std::move(identifier));
    return p;
}

std::shared_ptr<QBParameter> QBParameter::parameterWithName(Text name, float minValue, float maxValue,
                                                            float defaultValue, Text identifier,
                                                            std::vector<QBColor> gradientColors) {
    // The shorter overload has already filled in the default track colours, so the given ones must
    // be set after it returns.
    auto p = parameterWithName(std::move(name), minValue, maxValue, defaultValue, std::move(identifier));
    p->setGradientColors(std::move(gradientColors));
    return p;
}

// Fields are assigned directly, so nothing is announced. The value starts at the default, and the
// enabled flag is not touched.
void QBParameter::initWithName(Text name, float minValue, float maxValue, float defaultValue, Text identifier) {
    _name = std::move(name);
    _identifier = std::move(identifier);
    _minValue = minValue;
    _maxValue = maxValue;
    _defaultValue = defaultValue;
    _value = defaultValue;
    _gradientColors = QBParameterDefaultGradientColors();
}

void QBParameter::setValue(float v) {
    // Writing the current value again neither announces nor touches the stored flag. NaN differs
    // from itself, so a NaN write gets past this test every time.
    if (v == _value) return;
    ChangeScope scope(*this, "value");
    _value = v;
    // A comparison involving NaN counts as different.
    _storedModified = !(v == _defaultValue);
}

void QBParameter::setUndoableValue(float v) {
    if (v == _value) return;
    const float old = _value;
    std::weak_ptr<QBParameter> weak = weak_from_this();
    // The step holds a weak pointer, so a pending undo does not keep the parameter alive and does
    // nothing once it is gone. Undoing goes through this same method, which registers the value
    // being replaced in turn.
    umbrix::registerUndo([weak, old] {
        if (auto self = weak.lock()) self->setUndoableValue(old);
    });
    ChangeScope scope(*this, "value");
    _value = v;
}

void QBParameter::setDefaultValue(float v) {
    ChangeScope scope(*this, "defaultValue");
    _defaultValue = v;
}

void QBParameter::setEnabled(bool e) {
    if (e == _enabled) return;
    ChangeScope scope(*this, "enabled");
    _enabled = e;
}

void QBParameter::setGradientColors(std::vector<QBColor> colors) {
    ChangeScope scope(*this, "gradientColors");
    _gradientColors = std::move(colors);
}

void QBParameter::setModifying(bool m) {
    ChangeScope scope(*this, "modifying");
    _modifying = m;
}

// Compares the live numbers instead of reading the stored flag, so it is also right after
// setUndoableValue. A NaN on either side counts as modified.
bool QBParameter::isModified() const { return !(_defaultValue == _value); }

void QBParameter::reset() { setUndoableValue(_defaultValue); }
void QBParameter::resetNoUndo() { setValue(_defaultValue); }

bool QBParameter::canBeAddedToPreset() const {
    // An absent identifier has nothing to match and is accepted, as is an empty one.
    if (!_identifier) return true;
    return _identifier->find("QBFinalEffect") == std::string::npos &&
           _identifier->find("ColorFilterPreset") == std::string::npos;
}

bool QBParameter::isEqual(const QBParameter& other) const {
    return other._identifier == _identifier && other._name == _name && other._maxValue == _maxValue &&
           other._minValue == _minValue;
}

uint64_t QBParameter::hash() const {
    // Single precision throughout, as the sum has always been computed; the
    // integer part wraps modulo 2^64 for negative sums.
    const float sum = (_maxValue + _minValue + _defaultValue + _value) * 10000000.0f;
    int64_t whole = 0;
    // Converting a float outside the int64 range is undefined, so the sum is clamped first. A NaN
    // or infinite sum adds 0 and leaves only the name's hash.
    if (std::isfinite(sum)) {
        constexpr float kLimit = 9.2e18f;  // inside int64 range
        whole = static_cast<int64_t>(std::fmax(-kLimit, std::fmin(kLimit, sum)));
    }
    // With range 0..100, default 0 and value 50 the sum is 150, so 1500000000 is added to the
    // name's hash. The identifier plays no part.
    return qbTextHash(_name) + static_cast<uint64_t>(whole);
}

std::string QBParameter::description() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(_value));
    char self[64];
    std::snprintf(self, sizeof self, "<%s: %p>", archiveClassName().c_str(), static_cast<const void*>(this));
    return std::string(self) + " :: " + (_name ? *_name : std::string("(null)")) + " :: " + buf;
}

// Writes the target's fields directly, without announcements. The stored modified flag is not
// carried over.
void QBParameter::copyBaseInto(QBParameter& target) const {
    target._defaultValue = _defaultValue;
    target._minValue = _minValue;
    target._maxValue = _maxValue;
    target._value = _value;
    target._name = _name;
    target._identifier = _identifier;
    target._enabled = _enabled;
}

std::shared_ptr<QBParameter> QBParameter::copy() const {
    auto p = std::make_shared<QBParameter>();
    copyBaseInto(*p);
    return p;
}

// An absent text is written as an empty object under its key, which keeps it distinct from an
// empty string.
static void encodeText(Encoder& coder, const QBParameter::Text& text, std::string_view key) {
    if (text)
        coder.encodeString(*text, key);
    else
        coder.encodeObject(Object(), key);
}

// The enabled, modifying and stored modified flags and the track colours are not saved.
void QBParameter::encodeWithCoder(Encoder& coder) const {
    encodeText(coder, _identifier, "_identifier");
    encodeText(coder, _name, "_name");
    coder.encodeFloat(_minValue, "_minValue");
    coder.encodeFloat(_maxValue, "_maxValue");
    coder.encodeFloat(_value, "_value");
    coder.encodeFloat(_defaultValue, "_defaultValue");
}

// A missing number becomes 0 and a missing text stays absent. Failure is checked once at the end,
// so on false the object may be partly filled and must be dropped.
bool QBParameter::decodeBase(QBParameter& p, Decoder& coder) {
    p._identifier = coder.decodeString("_identifier");
    p._name = coder.decodeString("_name");
    p._minValue = coder.decodeFloat("_minValue").value_or(0.0f);
    p._maxValue = coder.decodeFloat("_maxValue").value_or(0.0f);
    p._value = coder.decodeFloat("_value").value_or(0.0f);
    p._defaultValue = coder.decodeFloat("_defaultValue").value_or(0.0f);
    // A parameter read from an archive has no track colours and is disabled.
    p._gradientColors.clear();
    return !coder.failed();
}

// The static object registers the class at program start, with its chain of class names and a
// factory that yields null when decoding fails.
static umbrix::archive::ClassRegistrar registrar(
    QBParameter::kClassName, {QBParameter::kClassName, "NSObject"},
    [](Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto p = std::make_shared<QBParameter>();
        if (!QBParameter::decodeBase(*p, coder)) return nullptr;
        return p;
    });
