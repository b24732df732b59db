/*
 * Creates, copies, compares and archives presets that add a list of gradient colours to the base
 * preset's state. Writing and reading both run the base class's part first and then the colours,
 * each wrapped in a QBArchivedColor. The registrar ties the class name to a factory that makes an
 * empty preset and lets decodeSplitToning fill it, so a failed decode yields null instead of a
 * half-filled preset.
 */
#include "effects/splittoning/QBSplitToningPreset.h"

#include <bit>

#include "effects/colorfilter/QBArchivedColor.h"
#include "platform/archive/ClassRegistry.h"
#include "platform/archive/KeyedArchiver.h"
#include "platform/archive/KeyedUnarchiver.h"

using umbrix::archive::Decoder;
using umbrix::archive::Encoder;
using umbrix::archive::Object;

namespace {

umbrix::archive::ClassRegistrar registrar(
    QBSplitToningPreset::kClassName,
    {QBSplitToningPreset::kClassName, QBColorFilterPreset::kClassName, "NSObject"},
    [](Decoder& coder) -> std::shared_ptr<umbrix::archive::Archivable> {
        auto preset = std::make_shared<QBSplitToningPreset>();
        if (!QBSplitToningPreset::decodeSplitToning(*preset, coder)) return nullptr;
        return preset;
    });

}  // namespace

std::shared_ptr<QBSplitToningPreset> QBSplitToningPreset::presetWithGradientColors(
    std::vector<QBColor> gradientColors, const std::shared_ptr<QBEffect>& effect,
    ParameterValues parametersWithValues) {
    auto preset = std::make_shared<QBSplitToningPreset>();
    preset->_gradientColors = std::move(gradientColors);
    preset->setEffect(effect);
    preset->setParametersWithValues(std::move(parametersWithValues));
    return preset;
}

std::shared_ptr<QBValueObject> QBSplitToningPreset::copyValue() const {
    auto copy = std::make_shared<QBSplitToningPreset>();
    copy->_gradientColors = _gradientColors;
    copy->setParametersWithValues(parametersWithValues());
    return copy;
}

bool QBSplitToningPreset::isEqualToValue(const QBValueObject& other) const {
    auto o = dynamic_cast<const QBSplitToningPreset*>(&other);
    return o && QBColorFilterPreset::isEqualToValue(other) && o->_gradientColors == _gradientColors;
}

uint64_t QBSplitToningPreset::valueHash() const {
    uint64_t h = QBColorFilterPreset::valueHash();
    // The shift moves on by 13 modulo 32 per colour (0, 13, 26, 7), so the order of colours counts
    // in the hash. Swapping channels within one colour does not change it.
    int shift = 0;
    for (const QBColor& c : _gradientColors) {
        h ^= uint64_t(std::bit_cast<uint32_t>(c.red) ^ std::bit_cast<uint32_t>(c.green) ^
                      std::bit_cast<uint32_t>(c.blue))
             << shift;
        shift = (shift + 13) % 32;
    }
    return h;
}

void QBSplitToningPreset::encodeWithCoder(Encoder& coder) const {
    QBColorFilterPreset::encodeWithCoder(coder);
    std::vector<Object> colors;
    colors.reserve(_gradientColors.size());
    for (const QBColor& c : _gradientColors) colors.emplace_back(std::make_shared<QBArchivedColor>(c));
    coder.encodeArray(colors, "_gradientColors");
}

bool QBSplitToningPreset::decodeSplitToning(QBSplitToningPreset& preset, Decoder& coder) {
    if (!QBColorFilterPreset::decodeInto(preset, coder)) return false;
    const auto colors = coder.decodeArray("_gradientColors");
    // A failed read ends the decode, but an absent array is accepted and leaves the colours as
    // they were: none, for the registrar's new preset.
    if (coder.failed()) return false;
    if (!colors) return true;
    // Checked before the reserve below, so a stored count cannot force a large allocation; exactly
    // 16 still passes.
    if (colors->size() > kMaxStoredColors) {
        coder.fail("QBSplitToningPreset: too many gradient colours");
        return false;
    }
    // Collected locally so that a bad item leaves the preset's own list untouched, although the
    // base values are already set by then.
    std::vector<QBColor> list;
    list.reserve(colors->size());
    for (const Object& item : *colors) {
        auto c = item.as<QBArchivedColor>();
        if (!c) {
            coder.fail("QBSplitToningPreset: a gradient colour is not a colour");
            return false;
        }
        list.push_back(c->color());
    }
    preset._gradientColors = std::move(list);
    return true;
}
