#include "effects/colorfilter/QBChannelsEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "effects/chain/QBOriginalSourceProvider.h"
#include "effects/colorfilter/QBColorFilterPreset.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/QBSaturationFilter.h"
#include "platform/foundation/Localization.h"

QB_REGISTER_EFFECT(QBChannelsEffect)

namespace {

// Slope of each luminance factor above the middle, in table order.
constexpr float kLuminanceSlope[6] = {2.0f, 1.4000001f, 2.0f, 2.0f, 4.0f, 2.0f};

QBColor colorFrom255(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}

// Below 0 gives 0, above 1 gives 1, NaN gives 0.
inline float clampUnit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

inline float max3(float a, float b, float c) {
    const float m = a > b ? a : b;
    return m > c ? m : c;
}
inline float min3(float a, float b, float c) {
    const float m = a < b ? a : b;
    return m < c ? m : c;
}

// Where a pixel sits on the hue circle and how strongly its luminance factor
// applies to it.
struct HueWeight {
    int i, j;   // sectors on both sides of the hue
    double fr;  // fraction of the way from i to j
    float e;    // exposure weight
};

// Written without branches on pixel data (selects only): hues of a picture
// change from pixel to pixel and mispredicted branches would cost more than
// the arithmetic.
inline HueWeight hueWeight(float R, float G, float B, const QBChannelsEffect::Factors& f) {
    // Hue, saturation, lightness. Lanes a little outside 0..1 can make a
    // denominator vanish or turn negative: such a pixel counts as unsaturated.
    const float mx = max3(R, G, B);
    const float mn = min3(R, G, B);
    const float l = (mx + mn) * 0.5f;
    const float dd = mx - mn;
    const float den = l > 0.5f ? 2.0f - mx - mn : mx + mn;
    const bool gray = !(mx != mn);
    float sat = dd / (den > 0.0f ? den : 1.0f);
    sat = (den > 0.0f && std::isfinite(sat) && !gray) ? sat : 0.0f;
    // Red wins ties, then green.
    const bool isR = mx == R, isG = !isR && mx == G;
    const float num = isR ? G - B : (isG ? B - R : R - G);
    const float off = isR ? (G < B ? 6.0f : 0.0f) : (isG ? 2.0f : 4.0f);
    float h = num / (gray ? 1.0f : dd) + off;
    h = gray ? 0.0f : h / 6.0f;

    // Hue sector and the fraction towards the next one, clamped before the cast.
    HueWeight w;
    double hh = static_cast<double>(h) * 6.0;
    hh = hh > 0.0 ? (hh < 6.0 ? hh : 6.0) : 0.0;
    w.i = static_cast<int>(hh);
    w.fr = hh - static_cast<double>(w.i);
    w.j = w.i < 6 ? w.i + 1 : 6;

    const float fL = static_cast<float>(f.lum[w.i] + (f.lum[w.j] - f.lum[w.i]) * w.fr);
    const float e = 1.0f + sat * 0.2f * (fL - 1.0f) * (1.0f - 2.0f * std::fabs(0.5f - l));
    w.e = std::isfinite(e) ? e : 1.0f;
    return w;
}

// Pixels are converted in blocks, in three passes over small lane arrays: the
// colour arithmetic of the first and last pass vectorises; the middle pass
// does the table lookups one pixel at a time. Same arithmetic as hueWeight.
constexpr std::size_t kBlock = 64;

#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void convertBlock(const float* in, float* out, std::size_t n, const QBChannelsEffect::Factors& f,
                  const CExposure<CTableCurveDarkness>& exposure) {
    float Rs[kBlock], Gs[kBlock], Bs[kBlock];
    float Ys[kBlock], Cbs[kBlock], Crs[kBlock], hs[kBlock], satPart[kBlock], lightPart[kBlock], ks[kBlock];
    for (std::size_t x = 0; x < n; ++x) {
        Rs[x] = finiteOrZero(in[4 * x + 1]);
        Gs[x] = finiteOrZero(in[4 * x + 2]);
        Bs[x] = finiteOrZero(in[4 * x + 3]);
    }
    for (std::size_t x = 0; x < n; ++x) {
        const float R = Rs[x], G = Gs[x], B = Bs[x];
        const float mx = max3(R, G, B);
        const float mn = min3(R, G, B);
        const float l = (mx + mn) * 0.5f;
        const float dd = mx - mn;
        const float den = l > 0.5f ? 2.0f - mx - mn : mx + mn;
        const bool gray = !(mx != mn);
        float sat = dd / (den > 0.0f ? den : 1.0f);
        sat = (den > 0.0f && std::isfinite(sat) && !gray) ? sat : 0.0f;
        const bool isR = mx == R, isG = !isR && mx == G;
        const float num = isR ? G - B : (isG ? B - R : R - G);
        const float off = isR ? (G < B ? 6.0f : 0.0f) : (isG ? 2.0f : 4.0f);
        const float h = num / (gray ? 1.0f : dd) + off;
        hs[x] = gray ? 0.0f : h / 6.0f;
        satPart[x] = sat * 0.2f;
        lightPart[x] = 1.0f - 2.0f * std::fabs(0.5f - l);
        Ys[x] = 0.299f * R + 0.587f * G + 0.114f * B;
        Cbs[x] = -0.1687f * R - 0.3313f * G + 0.5f * B;
        Crs[x] = 0.5f * R - 0.4187f * G - 0.0813f * B;
    }
    for (std::size_t x = 0; x < n; ++x) {
        double hh = static_cast<double>(hs[x]) * 6.0;
        hh = hh > 0.0 ? (hh < 6.0 ? hh : 6.0) : 0.0;
        const int i = static_cast<int>(hh);
        const double fr = hh - static_cast<double>(i);
        const int j = i < 6 ? i + 1 : 6;
        const float fL = static_cast<float>(f.lum[i] + (f.lum[j] - f.lum[i]) * fr);
        float e = 1.0f + satPart[x] * (fL - 1.0f) * lightPart[x];
        e = std::isfinite(e) ? e : 1.0f;
        ks[x] = static_cast<float>(f.sat[i] + (f.sat[j] - f.sat[i]) * fr);
        Ys[x] = exposure.apply(Ys[x], e * e, e < 1.0f ? 0.8f : 1.0f, 0.5f);
    }
    for (std::size_t x = 0; x < n; ++x) {
        const float Y1 = Ys[x], Cb = Cbs[x], Cr = Crs[x], k = ks[x];
        const float R1 = Y1 + 1.402f * Cr;
        const float G1 = Y1 - 0.34414f * Cb - 0.71414f * Cr;
        const float B1 = Y1 + 1.772f * Cb;
        const float Y2 = 0.299f * R1 + 0.587f * G1 + 0.114f * B1;
        const float Cb2 = 0.565f * (B1 - Y2) * k;
        const float Cr2 = 0.713f * (R1 - Y2) * k;
        out[4 * x] = in[4 * x];
        out[4 * x + 1] = clampUnit(Y2 + 1.403f * Cr2);
        out[4 * x + 2] =
            clampUnit(static_cast<float>(static_cast<double>(Y2 - 0.344f * Cb2) - 0.714 * static_cast<double>(Cr2)));
        out[4 * x + 3] = clampUnit(Y2 + 1.77f * Cb2);
    }
}

bool packedSameSize(const QBImage& a, const QBImage& b) {
    return a.hasData() && b.hasData() && a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           a.bytesPerRow() == a.imageWidth() * 16 && b.bytesPerRow() == b.imageWidth() * 16 &&
           a.dataSize() != 0 && b.dataSize() == a.dataSize();
}

}  // namespace

QBParameterList QBChannelsEffect::defaultParameters() {
    const QBColor darkGray = colorFrom255(33, 33, 33);
    auto slider = [&](const char* title, const char* suffix, QBColor hue, float min, float max, float def) {
        return QBParameter::parameterWithName(umbrix::Localization::string(title, title), min, max, def,
                                              std::string(kClassName) + "_" + suffix,
                                              std::vector<QBColor>{darkGray, hue});
    };
    const std::shared_ptr<QBEffect> self = weak_from_this().lock();
    auto preset = [&](QBColor swatch, float r, float y, float g, float c, float b, float v) {
        const std::string p = std::string(kClassName) + "_";
        return umbrix::archive::Object(QBColorFilterPreset::presetWithColor(
            swatch, self,
            {{p + "Red", r}, {p + "Yellow", y}, {p + "Green", g}, {p + "Cyan", c}, {p + "Blue", b}, {p + "Violet", v}}));
    };

    const QBColor red = colorFrom255(145, 20, 20), yellow = colorFrom255(152, 129, 26),
                  green = colorFrom255(47, 145, 20), cyan = colorFrom255(18, 149, 135),
                  blue = colorFrom255(20, 47, 144), violet = colorFrom255(70, 20, 144);

    QBValueList presets{
        preset(QBColor::calibratedWhite(1.0f), 0, 0, 0, 0, 0, 0),
        preset(colorFrom255(189, 101, 102), 73, 20, -51, -73, -20, 51),
        preset(colorFrom255(175, 124, 64), 66, 49, 0, -41, -20, 10),
        preset(colorFrom255(175, 166, 67), 46, 63, 17, -25, -49, -31),
        preset(colorFrom255(110, 154, 88), -47, 15, 81, 31, -47, -69),
        preset(colorFrom255(115, 152, 185), -100, -90, -69, 56, 100, 53),
    };
    auto strip = QBCustomCellParameter::parameterWithCellClass(kPresetCellClass, presets, kPresetStripIdentifier);
    strip->setVirtualParameter(true);

    return {strip,
            QBSepparatorParameter::parameterWithName(umbrix::Localization::string("Luminance", "Luminance"), true),
            slider("Red", "Red", red, -100, 100, 0),
            slider("Yellow", "Yellow", yellow, -100, 100, 0),
            slider("Green", "Green", green, -100, 100, 0),
            slider("Cyan", "Cyan", cyan, -100, 100, 0),
            slider("Blue", "Blue", blue, -100, 100, 0),
            slider("Violet", "Violet", violet, -100, 100, 0),
            QBSepparatorParameter::parameterWithName(umbrix::Localization::string("Saturation", "Saturation"), true),
            slider("Red", "sRed", red, 0, 100, 0),
            slider("Yellow", "sYellow", yellow, 0, 100, 0),
            slider("Green", "sGreen", green, 0, 100, 0),
            slider("Cyan", "sCyan", cyan, 0, 100, 0),
            slider("Blue", "sBlue", blue, 0, 100, 0),
            slider("Violet", "sViolet", violet, 0, 100, 0)};
}

std::optional<bool> QBChannelsEffect::layerUsesOriginalSource() const {
    if (const QBOriginalSourceProvider* p = QBFindOriginalSourceProvider(*this)) return p->useOriginalSource();
    return std::nullopt;
}

bool QBChannelsEffect::parentUsesOriginalSource() const { return layerUsesOriginalSource().value_or(false); }

bool QBChannelsEffect::hasChangedValuesForSource(bool usesOriginalSource) {
    if (!usesOriginalSource) return true;
    return QBEffect::hasChangedValues();
}

bool QBChannelsEffect::hasChangedValues() { return hasChangedValuesForSource(parentUsesOriginalSource()); }

QBChannelsEffect::Path QBChannelsEffect::pathForPreprocessor(const QBPreprocessor* preprocessor) {
    const bool fromOriginal =
        layerUsesOriginalSource().value_or(preprocessor ? preprocessor->usesOriginalSource() : false);
    QBGroup* g = group();
    const bool enabled = g && g->enabled();
    if (enabled && hasChangedValuesForSource(fromOriginal)) return Path::Conversion;
    if (!fromOriginal && !enabled) return Path::Copy;
    return Path::Grayscale;
}

float QBChannelsEffect::exposureWeight(float r, float g, float b, const Factors& factors) {
    return hueWeight(finiteOrZero(r), finiteOrZero(g), finiteOrZero(b), factors).e;
}

float QBChannelsEffect::luminanceFactor(float value, float k) {
    const float t = (value + 100.0f) * 0.005f;
    if (t <= 0.5f) return 2.0f * t;
    return 1.0f + k * (t - 0.5f);
}

QBChannelsEffect::Factors QBChannelsEffect::factorsForValues(const float luminance[6], const float saturation[6]) {
    Factors f{};
    for (int n = 0; n < 6; ++n) {
        f.lum[n] = luminanceFactor(luminance[n], kLuminanceSlope[n]);
        f.sat[n] = saturation[n] * 0.01f;
    }
    f.lum[6] = f.lum[0];
    f.sat[6] = f.sat[0];
    return f;
}

QBChannelsEffect::Factors QBChannelsEffect::currentFactors() {
    const QBParameterList& p = parameters();
    float lum[6] = {}, sat[6] = {};
    for (std::size_t n = 0; n < 6; ++n) {
        if (kLuminancePosition + n < p.size()) lum[n] = p[kLuminancePosition + n]->value();
        if (kSaturationPosition + n < p.size()) sat[n] = p[kSaturationPosition + n]->value();
    }
    return factorsForValues(lum, sat);
}

void QBChannelsEffect::convertPixels(const float* input, float* output, std::size_t count, const Factors& factors) {
    const auto& exposure = exposureInstanceD();
    for (std::size_t x = 0; x < count; x += kBlock)
        convertBlock(input + 4 * x, output + 4 * x, std::min(kBlock, count - x), factors, exposure);
}

void QBChannelsEffect::convertBuffer(const float* input, float* output, std::size_t width, std::size_t height,
                                     const Factors& factors) {
    if (!input || !output || width == 0 || height == 0) return;
    exposureInstanceD();  // build the tables once, outside the workers
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y != r.end(); ++y)
            convertPixels(input + y * 4 * width, output + y * 4 * width, width, factors);
    });
}

void QBChannelsEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                    const std::shared_ptr<QBImage>& thumbnail, QBPreprocessor* preprocessor) {
    if (!input || !output) return;
    switch (pathForPreprocessor(preprocessor)) {
        case Path::Copy:
            QBEffect::processImage(input, output, thumbnail, preprocessor);
            return;
        case Path::Grayscale:
            QBSaturationFilter::grayscaleImage(*input, *output);
            return;
        case Path::Conversion:
            if (!packedSameSize(*input, *output)) return;
            convertBuffer(input->data(), output->data(), input->imageWidth(), input->imageHeight(), currentFactors());
            return;
    }
}
