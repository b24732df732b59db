#pragma once
// The colour filter: the step of a layer's chain that turns its colour image
// into a black-and-white one. Each pixel's brightness is weighted by its hue
// (six luminance sliders, one per hue centre: red, yellow, green, cyan, blue,
// violet), and six saturation sliders can let each hue's colour back in. A
// strip of six swatches above the sliders sets the six luminance sliders at
// once.
//
// Parameters, by position (processing reads them by position):
//   0  preset strip (virtual custom cell "ColorFilterPreset1")
//   1  tab "Luminance"      2..7  Red Yellow Green Cyan Blue Violet   -100..100
//   8  tab "Saturation"     9..14 sRed sYellow sGreen sCyan sBlue sViolet 0..100
//
// The effect never skips a render. On a layer that starts from the colour
// original it gives the plain gray conversion when its group is off or no
// slider moved, and the hue-weighted conversion otherwise; on a layer working
// on the output of the layer below it converts while its group is on and
// passes the input through unchanged while it is off.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "effects/model/QBEffect.h"

class QBChannelsEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBChannelsEffect";
    static constexpr const char* kPresetStripIdentifier = "ColorFilterPreset1";
    static constexpr const char* kPresetCellClass = "QBColorFilterPresetsCell";
    // Positions of the first luminance and first saturation slider.
    static constexpr std::size_t kLuminancePosition = 2;
    static constexpr std::size_t kSaturationPosition = 9;

    // The two per-call tables, the hue circle closed by repeating red.
    struct Factors {
        float lum[7];
        float sat[7];
    };

    // Which of the three outputs processImage produces.
    enum class Path { Conversion, Copy, Grayscale };

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    bool bypassOnDefaultParametersForCamData(const CamData&) override { return false; }
    // YES whenever the layer does not start from the original source;
    // otherwise the base rule.
    bool hasChangedValues() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    // The answer of the first layer above this effect; NO when there is none.
    bool parentUsesOriginalSource() const;
    // The path processImage takes with this context: the layer's answer when
    // the effect has one above it, otherwise the context's (thumbnail chains),
    // otherwise NO.
    Path pathForPreprocessor(const QBPreprocessor* preprocessor);

    // Luminance slider value (-100..100) to its factor; `k` is the slope above
    // the middle (2, 1.4000001 for yellow, 4 for blue).
    static float luminanceFactor(float value, float k);
    // Tables from the six luminance and six saturation slider values.
    static Factors factorsForValues(const float luminance[6], const float saturation[6]);
    // The tables of the current slider values.
    Factors currentFactors();

    // The weight e of one pixel: the new luma is the old one through the
    // exposure curve with multiplier e x e (scale 0.8 when e < 1).
    static float exposureWeight(float r, float g, float b, const Factors& factors);
    // The per-pixel conversion over `count` ARGB pixels (may alias).
    static void convertPixels(const float* input, float* output, std::size_t count, const Factors& factors);
    // The same in plain blocks (convertPixels runs eight pixels a step where
    // the processor allows; both give the same bits).
    static void convertPixelsPlain(const float* input, float* output, std::size_t count, const Factors& factors);
    // The conversion over a width x height image, rows in parallel (may alias).
    static void convertBuffer(const float* input, float* output, std::size_t width, std::size_t height,
                              const Factors& factors);

private:
    std::optional<bool> layerUsesOriginalSource() const;
    bool hasChangedValuesForSource(bool usesOriginalSource);
};
