#pragma once
// One swatch of a colour-filter preset strip: a colour, the values it gives to
// some parameters of its effect (by identifier), and whether the strip shows
// it as selected. "selected" is announced through the property notifier
// when it changes.
//
// The effect reference is weak, is not archived and is not copied: a decoded
// or copied preset has none. Archive keys: "_color", "_parametersWithValues",
// "_selected". The split-toning strip extends this class.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "effects/model/QBColor.h"
#include "effects/model/QBValueObject.h"
#include "platform/foundation/PropertyNotifier.h"

class QBEffect;

namespace umbrix::archive {
class Decoder;
}

class QBColorFilterPreset : public QBValueObject,
                            public umbrix::PropertyNotifier,
                            public std::enable_shared_from_this<QBColorFilterPreset> {
public:
    static constexpr const char* kClassName = "QBColorFilterPreset";
    // Parameter identifier and value, in the order the preset was made with.
    using ParameterValues = std::vector<std::pair<std::string, double>>;

    QBColorFilterPreset() = default;
    ~QBColorFilterPreset() override = default;

    // A new preset with the three properties set and not selected.
    static std::shared_ptr<QBColorFilterPreset> presetWithColor(QBColor color, const std::shared_ptr<QBEffect>& effect,
                                                                ParameterValues parametersWithValues);

    const QBColor& color() const { return _color; }
    void setColor(QBColor c) { _color = c; }
    std::shared_ptr<QBEffect> effect() const { return _effect.lock(); }
    void setEffect(const std::shared_ptr<QBEffect>& e) { _effect = e; }
    const ParameterValues& parametersWithValues() const { return _parametersWithValues; }
    void setParametersWithValues(ParameterValues v) { _parametersWithValues = std::move(v); }
    bool selected() const { return _selected; }
    // Announces "selected" when it changes.
    void setSelected(bool s);

    // What a click on the swatch does: every named parameter of the effect
    // takes the preset's value, with undo. False when the preset has no effect.
    bool applyToEffect() const;
    // Whether every named parameter of the effect holds the preset's value
    // exactly (false without an effect or when a parameter is missing).
    bool matchesEffect() const;

    // A new preset of the receiver's class: same colour, a copy of the values,
    // the same selected flag, no effect.
    std::shared_ptr<QBValueObject> copyValue() const override;
    // Colour, values and selected flag equal.
    bool isEqualToValue(const QBValueObject& other) const override;
    uint64_t valueHash() const override;

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    // Reads the three keys into `preset`; false when the decode failed.
    static bool decodeInto(QBColorFilterPreset& preset, umbrix::archive::Decoder& coder);

protected:
    // Copies colour, values and selected flag into a fresh object of a subclass.
    void copyInto(QBColorFilterPreset& target) const;

private:
    QBColor _color;
    std::weak_ptr<QBEffect> _effect;
    ParameterValues _parametersWithValues;
    bool _selected = false;
};
