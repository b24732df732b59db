/*
 * Carries one swatch's settings from its strip to an effect, and to and from an archive. Applying
 * and matching both walk the stored identifier and value pairs and look each parameter up in the
 * weakly held effect, so they work only while something else keeps that effect alive. Copying,
 * comparing, hashing and archiving cover the colour, the values and the selected flag, and leave
 * the effect out. Decoding checks the stored data before a preset is handed out.
 */
#include "effects/colorfilter/QBColorFilterPreset.h"

#include <bit>
#include <cmath>

#include "effects/colorfilter/QBArchivedColor.h"
#include "effects/model/QBEffect.h"
#include "effects/model/QBStringHash.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::Decoder;
using umbrix::archive::Dictionary;
using umbrix::archive::Encoder;
using umbrix::archive::Number;
using umbrix::archive::Object;

namespace {

// Bounds what decodeInto accepts: 64 entries pass, 65 fail the decode.
constexpr std::size_t kMaxStoredValues = 64;

umbrix::archive::ClassRegistrar registrar(
    QBColorFilterPreset::kClassName, {QBColorFilterPreset::kClassName, "NSObject"},
    [](Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto preset = std::make_shared<QBColorFilterPreset>();
        // A failed decode can leave the new preset partly filled, for example with its colour
        // already set, so it is dropped here.
        if (!QBColorFilterPreset::decodeInto(*preset, coder)) return nullptr;
        return preset;
    });

}  // namespace

std::shared_ptr<QBColorFilterPreset> QBColorFilterPreset::presetWithColor(QBColor color,
                                                                          const std::shared_ptr<QBEffect>& effect,
                                                                          ParameterValues parametersWithValues) {
    auto preset = std::make_shared<QBColorFilterPreset>();
    preset->_color = color;
    preset->_effect = effect;
    preset->_parametersWithValues = std::move(parametersWithValues);
    return preset;
}

void QBColorFilterPreset::setSelected(bool s) {
    if (s == _selected) return;
    ChangeScope scope(*this, "selected");
    _selected = s;
}

bool QBColorFilterPreset::applyToEffect() const {
    auto effect = _effect.lock();
    if (!effect) return false;
    // An identifier the effect does not know is skipped, and the result is still true.
    for (const auto& [identifier, value] : _parametersWithValues)
        if (auto p = effect->parameterWithIdentifier(identifier)) p->setUndoableValue(static_cast<float>(value));
    return true;
}

bool QBColorFilterPreset::matchesEffect() const {
    auto effect = _effect.lock();
    if (!effect) return false;
    // With no stored values the loop has nothing to refute, so a preset with a live effect
    // matches.
    for (const auto& [identifier, value] : _parametersWithValues) {
        auto p = effect->parameterWithIdentifier(identifier);
        // The value is narrowed as in applyToEffect. A stored 0.1 compared as a double would
        // differ from the float 0.1 the parameter was given.
        if (!p || p->value() != static_cast<float>(value)) return false;
    }
    return true;
}

// Writes the fields directly, so no "selected" announcement is made on the target.
void QBColorFilterPreset::copyInto(QBColorFilterPreset& target) const {
    target._color = _color;
    target._parametersWithValues = _parametersWithValues;
    target._selected = _selected;
}

std::shared_ptr<QBValueObject> QBColorFilterPreset::copyValue() const {
    auto copy = std::make_shared<QBColorFilterPreset>();
    copyInto(*copy);
    return copy;
}

bool QBColorFilterPreset::isEqualToValue(const QBValueObject& other) const {
    auto o = dynamic_cast<const QBColorFilterPreset*>(&other);
    // The cast also lets a subclass object through, so the class names are compared too. The pairs
    // are compared in order: the same values listed differently are unequal.
    return o && o->archiveClassName() == archiveClassName() && o->_color == _color &&
           o->_parametersWithValues == _parametersWithValues && o->_selected == _selected;
}

uint64_t QBColorFilterPreset::valueHash() const {
    uint64_t h = std::bit_cast<uint32_t>(_color.red) ^ (uint64_t(std::bit_cast<uint32_t>(_color.green)) << 16) ^
                 (uint64_t(std::bit_cast<uint32_t>(_color.blue)) << 32);
    for (const auto& [identifier, value] : _parametersWithValues)
        h ^= qbStringHash(identifier) ^ std::bit_cast<uint64_t>(value);
    return h ^ (_selected ? 1 : 0);
}

void QBColorFilterPreset::encodeWithCoder(Encoder& coder) const {
    coder.encodeObject(Object(std::make_shared<QBArchivedColor>(_color)), "_color");
    Dictionary values;
    for (const auto& [identifier, value] : _parametersWithValues) values.set(identifier, Object::number(Number(value)));
    coder.encodeDictionary(values, "_parametersWithValues");
    coder.encodeBool(_selected, "_selected");
}

bool QBColorFilterPreset::decodeInto(QBColorFilterPreset& preset, Decoder& coder) {
    const Object color = coder.decodeObject("_color");
    if (coder.failed()) return false;
    // A missing colour is not an error; the preset keeps the one it has.
    if (!color.isNull()) {
        auto c = color.as<QBArchivedColor>();
        if (!c) {
            coder.fail("QBColorFilterPreset: _color is not a colour");
            return false;
        }
        preset._color = c->color();
    }
    const auto values = coder.decodeDictionary("_parametersWithValues");
    if (coder.failed()) return false;
    if (values) {
        if (values->size() > kMaxStoredValues) {
            coder.fail("QBColorFilterPreset: too many values");
            return false;
        }
        // Collected aside and moved in only once every entry has passed, so a bad one leaves the
        // preset's list as it was.
        ParameterValues list;
        for (std::size_t i = 0; i < values->size(); ++i) {
            const Object& v = values->values[i];
            if (!v.isNumber() || !std::isfinite(v.numberValue().doubleValue())) {
                coder.fail("QBColorFilterPreset: a value is not a finite number");
                return false;
            }
            list.emplace_back(values->keys[i], v.numberValue().doubleValue());
        }
        preset._parametersWithValues = std::move(list);
    }
    const auto selected = coder.decodeBool("_selected");
    if (coder.failed()) return false;
    preset._selected = selected.value_or(false);
    return true;
}
