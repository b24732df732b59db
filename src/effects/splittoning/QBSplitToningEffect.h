#pragma once
// Split toning: tints the highlights with one colour and the shadows with
// another while every pixel keeps its luma. Balance moves the split between
// highlights and shadows; Protection keeps the brightest tones from the
// highlight tint's full strength; Amount fades the whole change in (it is
// complete from 50 on). A strip of eight presets sets all seven values.
//
// Parameters, by position (processing reads them by position):
//    0  preset strip (virtual custom cell "SplitToningPreset")
//    1  divider       2  "Highlights" title with pictogram
//    3  HighlightsHue 0..360 (colour parameter)   4  HighlightsSaturation 0..100
//    5  HighlightsProt 0..100, default 100
//    6  divider       7  Balance -100..100        8  divider
//    9  "Shadows" title with pictogram
//   10  ShadowsHue 0..360 (colour parameter)      11  ShadowsSaturation 0..100
//   12  divider      13  Amount 0..100, default 100
//
// While the user edits, each saturation slider's track shows its hue and each
// hue button shows the colour its saturation gives; these decorations are
// updated on the main queue (inline when the process has none).
#include <cstddef>
#include <memory>
#include <string>

#include "effects/model/QBEffect.h"

class QBSplitToningEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBSplitToningEffect";
    static constexpr const char* kPresetStripIdentifier = "SplitToningPreset";
    static constexpr const char* kPresetCellClass = "QBSplitToningPresetsCell";

    enum Position : std::size_t {
        kPresetStrip = 0,
        kHighlightsHue = 3,
        kHighlightsSaturation = 4,
        kHighlightsProt = 5,
        kBalance = 7,
        kShadowsHue = 10,
        kShadowsSaturation = 11,
        kAmount = 13,
        kParameterCount = 14
    };

    static std::string identifier(const char* suffix) { return std::string(kClassName) + "_" + suffix; }

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    // Always reports the change; refreshes the decorations of the other
    // control of the same tone.
    void parameterChanged(QBParameter& parameter, bool* notifyParent) override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;

    // The per-call factors of the seven values (single precision).
    struct Factors {
        float hH = 0, sH = 0;       // hues as fractions of the circle
        float hS = 0, sS = 0;       // saturations 0..0.75
        float hP = 1;               // protection 0..1
        float bal = 0.5f;           // 0.3 .. 0.5 .. 0.7
        float amt = 1;              // 0..1, 1 from Amount 50 on
        float pure[3] = {1, 0, 0};  // the pure colour of hH, for the protection
    };
    static Factors factorsFor(float highlightsHue, float highlightsSaturation, float highlightsProt, float balance,
                              float shadowsHue, float shadowsSaturation, float amount);
    Factors currentFactors();

    // The colour of hue h (0..1), saturation s and lightness l.
    static void colorFromHSL(float h, float s, float l, float rgb[3]);
    // Hue, saturation and lightness as the colour filter computes them; a
    // denominator that vanishes or turns negative (lanes outside 0..1) gives
    // saturation 0.
    static void hueSaturationLightness(float r, float g, float b, float& h, float& s, float& l);

    // `count` A,R,G,B pixels (may alias), with the fastest form of the row
    // kernel this processor runs (SplitToningKernel.h); bit-identical to the
    // plain form below.
    static void tonePixels(const float* input, float* output, std::size_t count, const Factors& f);
    // The same one pixel at a time (the plain form of the steps, for tests).
    static void tonePixelsReference(const float* input, float* output, std::size_t count, const Factors& f);
    // A width x height packed image, rows in parallel (may alias).
    static void toneBuffer(const float* input, float* output, std::size_t width, std::size_t height,
                           const Factors& f);

private:
    QBParameterRef parameterAt(std::size_t position);
};
