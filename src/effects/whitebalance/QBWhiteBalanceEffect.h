#pragma once
// Colour temperature: the white balance of the layer's colour input, set with
// two sliders and applied by the effect's own development filter.
//
// Two modes, chosen by the camera data of the layer's source:
// - ordinary image (the default camera record): Temperature and Tint both run
//   -100..100 around 0; they become a colour temperature in kelvin and a green
//   ratio and the picture gets a colour-temperature shift;
// - raw image (any other record): Temperature itself is in kelvin
//   (2000..20000, default the camera's as-shot temperature; a minimum of
//   exactly 2000 is what marks this mode), Tint keeps -100..100 with a default
//   derived from the camera's green ratio, and the raw data is developed.
//
// For presets the effect translates both parameters to and from absolute
// values (kelvin, and the tint with its range) so that a preset made on one
// kind of image applies sensibly to the other.
#include <memory>
#include <string>
#include <utility>

#include "effects/model/QBEffect.h"
#include "imaging/QBEVWBFilter.h"

class QBWhiteBalanceEffect : public QBEffect {
public:
    static constexpr const char* kClassName = "QBWhiteBalanceEffect";
    // Kelvin range of the Temperature slider on a raw image.
    static constexpr float kMinKelvin = 2000.0f;
    static constexpr float kMaxKelvin = 20000.0f;
    // Kelvin of the ordinary image's Temperature 0.
    static constexpr float kNeutralKelvin = 6500.0f;

    QBWhiteBalanceEffect();

    std::string archiveClassName() const override { return kClassName; }
    QBParameterList defaultParameters() override;
    void processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                      const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) override;
    // Switches the mode for the camera data of the layer's source; values are
    // set without undo. The same raw record a second time changes nothing.
    void prepareForCamData(const CamData& camData) override;
    // YES for the default record (an ordinary image at its defaults may be
    // skipped), NO for raw data, which must always be developed.
    bool bypassOnDefaultParametersForCamData(const CamData& camData) override;
    // Stored Temperature ranges may be the ordinary one or the kelvin one.
    std::pair<float, float> storedRangeLimits(const QBParameter& fresh) const override;

    static std::string temperatureIdentifier() { return std::string(kClassName) + "_Temperature"; }
    static std::string tintIdentifier() { return std::string(kClassName) + "_Tint"; }
    QBParameterRef temperatureParameter();
    QBParameterRef tintParameter();
    // Whether the Temperature slider is in kelvin (its minimum is exactly 2000).
    bool isKelvinMode();

    // ---- Preset conversions -------------------------------------------------
    // In kelvin mode the Temperature parameter itself; otherwise a copy of it
    // in kelvin: default 6500, range 2000..20000, value 6500 + v/100 x 4500
    // below 0 and 6500 + v/100 x 13500 from 0 up.
    QBParameterRef getRealTemperatureParameter();
    // Sets the Temperature slider from a parameter in kelvin: the kelvin value
    // itself in kelvin mode, otherwise its position about the given
    // parameter's default. With undo when `prepareUndo`. Values that are not
    // numbers are ignored; results are kept inside the slider's range.
    void applyRealTemperatureParameter(const QBParameterRef& parameter, bool prepareUndo);
    // A copy of the Tint parameter (value, range and default as they stand).
    QBParameterRef getRealTintParameter();
    // Maps the given parameter's value from its own range onto the Tint
    // slider's, piecewise about the two defaults. With undo when `prepareUndo`.
    void applyRealTintParameter(const QBParameterRef& parameter, bool prepareUndo);

    // ---- Slider mappings (single precision) ----------------------------------
    // -100 -> 2.5, 0 -> 1.0, +100 -> 0.2.
    static float greenRatioForTint(float tint);
    // Ordinary mode: -100 -> 2000 K, 0 -> 6500 K, +100 -> 20000 K.
    static float kelvinForTemperature(float temperature);
    // The Tint default for a camera green ratio (0.2 -> 100, 1 -> 0, 2.5 -> -100).
    static float tintForGreenRatio(float green);

    QBEVWBFilter& filter() { return *_wbFilter; }

private:
    std::unique_ptr<QBEVWBFilter> _wbFilter;
};
