#pragma once
// One adjustable value of an effect: a slider value with its range and
// default, a divider or tab header, or a custom value edited by a panel cell
// of its own (see the subclasses).
//
// Observable properties (PropertyNotifier): "value", "modifying",
// "defaultValue" (also how an effect announces a new range: set the minimum
// and maximum first), "gradientColors" and "enabled". Value
// parameters have no lock: the panels write them on the main thread and the
// change announcement runs synchronously on the writing thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/model/QBColor.h"
#include "platform/archive/Archivable.h"
#include "platform/archive/KeyedUnarchiver.h"
#include "platform/foundation/PropertyNotifier.h"

class QBParameter : public umbrix::archive::Archivable,
                    public umbrix::PropertyNotifier,
                    public std::enable_shared_from_this<QBParameter> {
public:
    static constexpr const char* kClassName = "QBParameter";
    using Text = std::optional<std::string>;

    QBParameter();
    ~QBParameter() override;

    // A new parameter whose value is the default, with the default track colours.
    static std::shared_ptr<QBParameter> parameterWithName(Text name, float minValue, float maxValue,
                                                          float defaultValue, Text identifier);
    static std::shared_ptr<QBParameter> parameterWithName(Text name, float minValue, float maxValue,
                                                          float defaultValue, Text identifier,
                                                          std::vector<QBColor> gradientColors);
    void initWithName(Text name, float minValue, float maxValue, float defaultValue, Text identifier);

    float value() const { return _value; }
    // No undo. Sets the stored modified flag; announces "value".
    void setValue(float v);
    // With undo (current document's undo manager); the stored flag is untouched.
    void setUndoableValue(float v);
    float minValue() const { return _minValue; }
    void setMinValue(float v) { _minValue = v; }
    float maxValue() const { return _maxValue; }
    void setMaxValue(float v) { _maxValue = v; }
    float defaultValue() const { return _defaultValue; }
    // Announces "defaultValue" (every call, so a new range set before it is
    // announced too).
    void setDefaultValue(float v);

    const Text& name() const { return _name; }
    const Text& identifier() const { return _identifier; }
    bool enabled() const { return _enabled; }
    // Announces "enabled" when it changes.
    void setEnabled(bool e);
    bool modifying() const { return _modifying; }
    // Announces "modifying".
    void setModifying(bool m);
    const std::vector<QBColor>& gradientColors() const { return _gradientColors; }
    // Announces "gradientColors".
    void setGradientColors(std::vector<QBColor> colors);

    virtual bool isModified() const;
    virtual void reset();
    virtual void resetNoUndo();
    bool canBeAddedToPreset() const;

    // Identifier and name equal, minimum and maximum equal.
    virtual bool isEqual(const QBParameter& other) const;
    virtual uint64_t hash() const;
    std::string description() const;

    // A copy: same class, floats, name, identifier and enabled; no track
    // colours, not modifying, no observers.
    virtual std::shared_ptr<QBParameter> copy() const;

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;

    // Reads the keys of the base class into `p`; false when the decoder failed.
    static bool decodeBase(QBParameter& p, umbrix::archive::Decoder& coder);

protected:
    // Copies the base fields into a freshly made object of the subclass.
    void copyBaseInto(QBParameter& target) const;
    bool storedModified() const { return _storedModified; }
    void setStoredModified(bool m) { _storedModified = m; }

private:
    Text _name;
    Text _identifier;
    float _minValue = 0;
    float _maxValue = 0;
    float _value = 0;
    float _defaultValue = 0;
    bool _storedModified = false;
    bool _enabled = false;
    bool _modifying = false;
    std::vector<QBColor> _gradientColors;
};

using QBParameterRef = std::shared_ptr<QBParameter>;
using QBParameterList = std::vector<QBParameterRef>;

// The default track colours of a fresh parameter.
std::vector<QBColor> QBParameterDefaultGradientColors();
