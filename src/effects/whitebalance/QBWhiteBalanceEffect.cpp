/*
 * Drives a white balance filter from a temperature and a tint slider. The temperature slider has
 * two scales, -100..100 for ordinary pictures and kelvin for raw ones, and its minimum value is
 * what tells them apart. prepareForCamData switches the scale, while processImage chooses the
 * filter call from the camera data alone, so the sliders must have been prepared for the same
 * picture before it is processed. The getReal and applyReal methods carry settings between layers
 * whose scales or defaults differ.
 */
#include "effects/whitebalance/QBWhiteBalanceEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBGroup.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "platform/foundation/Localization.h"

namespace {

// The platform's named colours the two tracks run between.
constexpr QBColor kBlue{0.0f, 0.0f, 1.0f, 1.0f};
constexpr QBColor kOrange{1.0f, 0.5f, 0.0f, 1.0f};
constexpr QBColor kGreen{0.0f, 1.0f, 0.0f, 1.0f};
constexpr QBColor kMagenta{1.0f, 0.0f, 1.0f, 1.0f};

void assign(QBParameter& p, float v, bool prepareUndo) {
    if (prepareUndo)
        p.setUndoableValue(v);
    else
        p.setValue(v);
}

}  // namespace

QBWhiteBalanceEffect::QBWhiteBalanceEffect() : _wbFilter(std::make_unique<QBEVWBFilter>()) {}

QBParameterList QBWhiteBalanceEffect::defaultParameters() {
    // Both sliders start on the ordinary scale; prepareForCamData later swaps the temperature
    // range for a raw picture.
    return {QBParameter::parameterWithName(umbrix::Localization::string("Temperature", "Temperature"), -100, 100, 0, temperatureIdentifier(), {kBlue, kOrange}),
            QBParameter::parameterWithName(umbrix::Localization::string("Tint", "Tint"), -100, 100, 0, tintIdentifier(), {kGreen, kMagenta})};
}

QBParameterRef QBWhiteBalanceEffect::temperatureParameter() { return parameterWithIdentifier(temperatureIdentifier()); }
QBParameterRef QBWhiteBalanceEffect::tintParameter() { return parameterWithIdentifier(tintIdentifier()); }

bool QBWhiteBalanceEffect::isKelvinMode() {
    const QBParameterRef t = temperatureParameter();
    // Exact comparison works because prepareForCamData sets the minimum from this same constant.
    return t && t->minValue() == kMinKelvin;
}

// ---- Mappings ----------------------------------------------------------------

float QBWhiteBalanceEffect::greenRatioForTint(float tint) {
    // Two straight lines that meet at the neutral ratio: tint -100 gives 2.5, 0 gives 1 and 100
    // gives 0.2, so a higher tint means less green.
    const float t = (tint + 100.0f) * 0.005f;
    return t <= 0.5f ? 2.5f - 3.0f * t : 1.0f - 1.6f * (t - 0.5f);
}

float QBWhiteBalanceEffect::kelvinForTemperature(float temperature) {
    // Also two lines, joined at neutral: -100 gives 2000, -50 gives 4250, 0 gives 6500 and 100
    // gives 20000. The upper half is three times as steep.
    const float t = (temperature + 100.0f) * 0.005f;
    return t <= 0.5f ? 2000.0f + 9000.0f * t : 6500.0f + 27000.0f * (t - 0.5f);
}

float QBWhiteBalanceEffect::tintForGreenRatio(float green) {
    // Inverse of greenRatioForTint, without a limit: 0.2 gives 100 and 2.5 about -100, but 4 gives
    // about -200, so callers have to clamp.
    return green <= 1.0f ? (green - 0.2f) * -125.0f + 100.0f : (green - 1.0f) * -66.666664f;
}

// ---- Modes -------------------------------------------------------------------

void QBWhiteBalanceEffect::prepareForCamData(const CamData& camData) {
    const QBParameterRef temp = temperatureParameter();
    const QBParameterRef tint = tintParameter();
    if (!temp || !tint) return;

    if (CamDataIsRaw(camData)) {
        // A record without a usable as-shot balance counts as daylight.
        float kelvin = camData.default_temperature;
        if (!(std::isfinite(kelvin) && kelvin > 0.0f)) kelvin = kNeutralKelvin;
        kelvin = std::clamp(kelvin, kMinKelvin, kMaxKelvin);
        // The default doubles as the mark of a raw balance already set up. Presenting the picture
        // again therefore leaves edits to either slider alone.
        if (temp->defaultValue() == kelvin) return;
        temp->setMinValue(kMinKelvin);
        temp->setMaxValue(kMaxKelvin);
        float green = camData.default_green;
        // A ratio of 1 maps to tint 0, so an unusable record starts without a tint.
        if (!(std::isfinite(green) && green > 0.0f)) green = 1.0f;
        const float tintDefault = std::clamp(tintForGreenRatio(green), tint->minValue(), tint->maxValue());
        tint->setDefaultValue(tintDefault);
        tint->setValue(tintDefault);
        temp->setDefaultValue(kelvin);
        temp->setValue(kelvin);
        return;
    }

    // Back from kelvin mode (or a tint default of a raw record): the normal
    // ranges at their defaults. A layer already set up for a normal picture
    // keeps both values, the tint as well as the temperature, so a stored
    // layer presented with its picture again loses nothing.
    if (temp->defaultValue() != 0.0f || tint->defaultValue() != 0.0f) {
        // With a temperature default of 0 the slider is already on the ordinary scale, so only the
        // tint is reset and the chosen temperature survives.
        if (temp->defaultValue() != 0.0f) {
            temp->setMinValue(-100.0f);
            temp->setMaxValue(100.0f);
            temp->setDefaultValue(0.0f);
            temp->setValue(0.0f);
        }
        tint->setDefaultValue(0.0f);
        tint->setValue(0.0f);
    }
}

bool QBWhiteBalanceEffect::bypassOnDefaultParametersForCamData(const CamData& camData) {
    // A raw picture's defaults hold its as-shot balance, which still has to be applied, whereas an
    // ordinary picture's defaults come to the neutral 6500 K and a green ratio of 1.
    return !CamDataIsRaw(camData);
}

std::pair<float, float> QBWhiteBalanceEffect::storedRangeLimits(const QBParameter& fresh) const {
    // A fresh temperature slider spans only -100..100, but a stored layer may hold kelvin values,
    // so the limits are widened to cover both scales.
    if (fresh.identifier() && *fresh.identifier() == temperatureIdentifier())
        return {std::min(fresh.minValue(), kMinKelvin), std::max(fresh.maxValue(), kMaxKelvin)};
    return QBEffect::storedRangeLimits(fresh);
}

// ---- Processing ----------------------------------------------------------------

void QBWhiteBalanceEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                        const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    const QBParameterRef temp = temperatureParameter();
    const QBParameterRef tint = tintParameter();
    if (!temp || !tint || !input || !output) return;

    float temperature = temp->value();
    float tintValue = tint->value();
    // A disabled group falls back to the defaults rather than skipping the filter, so a raw
    // picture still gets its as-shot balance.
    if (const QBGroup* g = group(); g && !g->enabled()) {
        temperature = temp->defaultValue();
        tintValue = tint->defaultValue();
    }
    const float green = greenRatioForTint(tintValue);

    CamData camData;
    if (preprocessor)
        camData = preprocessor->camData();
    else
        std::memset(&camData, 0, sizeof camData);

    if (CamDataIsRaw(camData)) {
        const std::shared_ptr<QBImage>& histogram = thumbnail ? thumbnail : input;
        _wbFilter->setHistogramImage(histogram);
        // The temperature goes in unconverted because on a raw picture the slider already holds
        // kelvin.
        _wbFilter->filterRawImage(input, output, temperature, green, 1.0f);
        // The white point is measured only when the balance, exposure or
        // camera data change, and that happens inside the call above; holding
        // on to a full-size input afterwards would only keep it alive.
        if (!thumbnail) _wbFilter->setHistogramImage(nullptr);
        return;
    }
    _wbFilter->filterNormalImage(input, output, kelvinForTemperature(temperature), green, 0.0f);
}

// ---- Preset conversions ----------------------------------------------------------

QBParameterRef QBWhiteBalanceEffect::getRealTemperatureParameter() {
    const QBParameterRef temp = temperatureParameter();
    if (!temp || isKelvinMode()) return temp;
    // The conversion is done on a copy, so the layer's own slider keeps its scale and value.
    QBParameterRef real = temp->copy();
    const float v = temp->value();
    real->setDefaultValue(kNeutralKelvin);
    real->setMinValue(kMinKelvin);
    real->setMaxValue(kMaxKelvin);
    // Same curve as kelvinForTemperature: -50 gives 6500 - 2250 = 4250 and 50 gives 6500 + 6750 =
    // 13250.
    real->setValue(v < 0.0f ? kNeutralKelvin + v / 100.0f * 4500.0f : kNeutralKelvin + v / 100.0f * 13500.0f);
    return real;
}

void QBWhiteBalanceEffect::applyRealTemperatureParameter(const QBParameterRef& parameter, bool prepareUndo) {
    const QBParameterRef temp = temperatureParameter();
    if (!temp || !parameter) return;
    const float kelvin = parameter->value();
    if (!std::isfinite(kelvin)) return;
    float target;
    if (isKelvinMode()) {
        target = kelvin;
    } else {
        // A default on or beyond the ends of the kelvin range would divide by
        // zero; such a parameter is read about the neutral 6500 K.
        float d = parameter->defaultValue();
        if (!(d > kMinKelvin && d < kMaxKelvin)) d = kNeutralKelvin;
        // Each side of the incoming default is scaled separately, so that default lands on 0 and
        // the ends on -100 and 100. With a range of 2000 to 20000 and a default of 5000, 3500
        // gives -50 and 12500 gives 50.
        target = kelvin < d ? (kelvin - kMinKelvin) / (d - kMinKelvin) * 100.0f - 100.0f
                            : (kelvin - d) / (kMaxKelvin - d) * 100.0f;
    }
    // clamp is undefined when its bounds are reversed, hence the test.
    if (temp->minValue() <= temp->maxValue()) target = std::clamp(target, temp->minValue(), temp->maxValue());
    assign(*temp, target, prepareUndo);
}

QBParameterRef QBWhiteBalanceEffect::getRealTintParameter() {
    const QBParameterRef tint = tintParameter();
    return tint ? tint->copy() : nullptr;
}

void QBWhiteBalanceEffect::applyRealTintParameter(const QBParameterRef& parameter, bool prepareUndo) {
    const QBParameterRef tint = tintParameter();
    if (!tint || !parameter) return;
    const float vmin = parameter->minValue(), vmax = parameter->maxValue();
    // Ordered, finite limits are a precondition of the two clamps below; otherwise the tint stays
    // as it was.
    if (!(std::isfinite(vmin) && std::isfinite(vmax) && vmin <= vmax)) return;
    const float v = parameter->value(), vdefRaw = parameter->defaultValue();
    if (!std::isfinite(v) || !std::isfinite(vdefRaw)) return;
    const float value = std::clamp(v, vmin, vmax);
    const float vdef = std::clamp(vdefRaw, vmin, vmax);

    const float lo = tint->minValue(), def = tint->defaultValue(), hi = tint->maxValue();
    float target;
    // Keeps the value's relative place between default and limit, as the two parameters may have
    // different defaults. From -100..100 with default 20, a value of 60 is halfway to the maximum;
    // with a default of 0 here it becomes 50. The strict tests keep both divisors above zero.
    if (value < vdef)  // so vdef > vmin
        target = lo + (def - lo) * (value - vmin) / (vdef - vmin);
    else if (vmax > vdef)
        target = def + (hi - def) * (value - vdef) / (vmax - vdef);
    else  // value == vdef == vmax
        target = def;
    if (lo <= hi) target = std::clamp(target, lo, hi);
    assign(*tint, target, prepareUndo);
}

QB_REGISTER_EFFECT(QBWhiteBalanceEffect)
