#pragma once
// One swatch of the split-toning preset strip: a colour-filter preset with
// two gradient colours (highlight and shadow tone) that the strip draws; its
// swatch colour stays unset. Archive keys: the base keys, then
// "_gradientColors" (an array of colours).
#include <memory>
#include <vector>

#include "effects/colorfilter/QBColorFilterPreset.h"

class QBSplitToningPreset : public QBColorFilterPreset {
public:
    static constexpr const char* kClassName = "QBSplitToningPreset";
    // Stored presets with more colours than this are refused.
    static constexpr std::size_t kMaxStoredColors = 16;

    static std::shared_ptr<QBSplitToningPreset> presetWithGradientColors(std::vector<QBColor> gradientColors,
                                                                         const std::shared_ptr<QBEffect>& effect,
                                                                         ParameterValues parametersWithValues);

    const std::vector<QBColor>& gradientColors() const { return _gradientColors; }
    void setGradientColors(std::vector<QBColor> colors) { _gradientColors = std::move(colors); }

    // A new preset with the gradient colours and the values only: no swatch
    // colour, no effect, not selected.
    std::shared_ptr<QBValueObject> copyValue() const override;
    // The base comparison and equal gradient colours.
    bool isEqualToValue(const QBValueObject& other) const override;
    uint64_t valueHash() const override;

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(umbrix::archive::Encoder& coder) const override;
    static bool decodeSplitToning(QBSplitToningPreset& preset, umbrix::archive::Decoder& coder);

private:
    std::vector<QBColor> _gradientColors;
};
