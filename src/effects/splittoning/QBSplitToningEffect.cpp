/*
 * Tints the bright and dark parts of a picture with two separate hues while holding on to each
 * pixel's brightness. defaultParameters builds the panel's list, and the position constants index
 * into it. For an image, processImage reads the sliders once through currentFactors, factorsFor
 * turns them into multipliers, and toneBuffer applies these row by row in parallel. Separately,
 * parameterChanged recolours the hue and saturation controls of a tone so that each reflects the
 * other.
 */
#include "effects/splittoning/QBSplitToningEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "effects/model/QBColorParameter.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBPicWithTitleSeparatorParameter.h"
#include "effects/model/QBSepparatorParameter.h"
#include "effects/splittoning/QBSplitToningPreset.h"
#include "effects/splittoning/SplitToningKernel.h"
#include "effects/splittoning/SplitToningSteps.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Localization.h"

QB_REGISTER_EFFECT(QBSplitToningEffect)

namespace {

using umbrix::splittoning::clampUnit;
using umbrix::splittoning::hueLane;
using umbrix::splittoning::kOneThird;

// Keeps a NaN or infinite channel from spreading through the colour arithmetic; it counts as 0.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

QBColor colorFrom255(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}

// A colour from hue (0..1), saturation and brightness.
QBColor colorFromHSB(float h, float s, float v) {
    // Only the fraction of the hue is kept, so 1.0 (360 degrees) gives the same red as 0. A hue
    // that is not finite also becomes red.
    float hh = std::isfinite(h) ? h - std::floor(h) : 0.0f;
    hh *= 6.0f;
    int i = static_cast<int>(hh);
    if (i > 5) i = 0;
    const float f = hh - static_cast<float>(i);
    // For hue 30/360 with full saturation and brightness, hh is 0.5, so sector 0 is used with f =
    // 0.5. That gives p = 0 and t = 0.5, the orange {1, 0.5, 0}.
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    switch (i) {
        case 0: return {v, t, p, 1.0f};
        case 1: return {q, v, p, 1.0f};
        case 2: return {p, v, t, 1.0f};
        case 3: return {p, q, v, 1.0f};
        case 4: return {t, p, v, 1.0f};
        default: return {v, p, q, 1.0f};
    }
}

// The platform's dark gray.
QBColor darkGray() { return QBColor::calibratedWhite(1.0f / 3.0f); }

// Decorations belong to the interface thread; a process without one (tests,
// the command line) applies them where the change is reported.
void onMainQueue(std::function<void()> fn) {
    // Posted work runs later, so closures handed in here must hold weak pointers and copies, not
    // references to the caller's locals.
    if (umbrix::MainQueue::current())
        umbrix::postToMainQueue(std::move(fn));
    else
        fn();
}

// q and p are the highest and lowest level a channel can take. Lightness 0.5 with saturation 1
// gives q = 1 and p = 0; saturation 0 gives q = p = l, a grey.
inline void hslToRgb(float h, float s, float l, float rgb[3]) {
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    rgb[0] = hueLane(p, q, h + kOneThird);
    rgb[1] = hueLane(p, q, h);
    rgb[2] = hueLane(p, q, h - kOneThird);
}

inline void hsl(float R, float G, float B, float& h, float& s, float& l) {
    const float mx = std::fmax(R, std::fmax(G, B));
    const float mn = std::fmin(R, std::fmin(G, B));
    l = (mx + mn) * 0.5f;
    h = 0.0f;
    s = 0.0f;
    // A grey pixel has no hue and would divide by zero below, so it keeps h = 0 and s = 0.
    if (mx != mn) {
        const float d = mx - mn;
        const float den = l > 0.5f ? 2.0f - mx - mn : mx + mn;
        // Channels above 1 can make the divisor zero or negative: 3, 1, 1 gives 2 - 3 - 1 = -2.
        // Such a pixel counts as unsaturated.
        s = den > 0.0f ? d / den : 0.0f;
        if (!std::isfinite(s)) s = 0.0f;
        // Adding 6 keeps reddish hues with more blue than green positive: 1, 0, 0.5 gives -0.5 + 6
        // = 5.5, and 5.5 / 6 is about 0.917, or 330 degrees.
        if (mx == R)
            h = (G - B) / d + (G < B ? 6.0f : 0.0f);
        else if (mx == G)
            h = (B - R) / d + 2.0f;
        else
            h = (R - G) / d + 4.0f;
        h = h / 6.0f;
    }
}

// One pixel; reads all four lanes before writing (input and output may alias).
inline void tonePixel(const float* src, float* dst, const QBSplitToningEffect::Factors& f, float hS15,
                      float oneMinusHS, float oneMinusSS, float protectK) {
    const float A = src[0];
    const float c[3] = {finiteOrZero(src[1]), finiteOrZero(src[2]), finiteOrZero(src[3])};

    float h, s, l;
    hsl(c[0], c[1], c[2], h, s, l);
    (void)h;
    const float Y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    // The weight of the highlight tone, 0 for shadows only and 1 for highlights only. With balance
    // 0, bal is 0.5 and the last term vanishes, so Y = 0.5 gives an even mix. Balance 100 gives
    // bal = 0.7 and shifts the weight up by 0.4.
    const float hw = clampUnit(1.5f * (Y - 0.5f) + 0.5f + (2.0f * f.bal - 1.0f));

    // Both tones start as a grey of the pixel's lightness, which is already the result for a
    // saturation of 0.
    float th[3] = {l, l, l}, ts[3] = {l, l, l};
    if (hS15 != 0.0f) hslToRgb(f.hH, hS15, l, th);
    if (f.sS != 0.0f) hslToRgb(f.sH, f.sS, l, ts);

    float m[3];
    for (int k = 0; k < 3; ++k) {
        // The first step moves the tint back towards the pixel by the pixel's own saturation, so
        // greys take the full tint and vivid colours keep theirs. The second moves it back by the
        // unused part of the slider; at saturation 0 that restores the pixel exactly.
        float ch = th[k] + (c[k] - th[k]) * s;
        ch = ch + (c[k] - ch) * oneMinusHS;
        float cs = ts[k] + (c[k] - ts[k]) * s;
        cs = cs + (c[k] - cs) * oneMinusSS;
        m[k] = cs + (ch - cs) * hw;
    }

    // Only the colour difference of the mix is used; the brightness is the Y of the original
    // pixel, so a tint does not darken or lighten it. A grey mix has Cb and Cr of about 0 and
    // gives a grey of level Y.
    const float Cb = -0.1687f * m[0] - 0.3313f * m[1] + 0.5f * m[2];
    const float Cr = 0.5f * m[0] - 0.4187f * m[1] - 0.0813f * m[2];
    float X[3] = {Y + 1.402f * Cr, Y - 0.34414f * Cb - 0.71414f * Cr, Y + 1.772f * Cb};

    if (f.hP < 1.0f)
        for (int k = 0; k < 3; ++k) {
            // With less than full protection, bright pixels are pulled towards a tint between
            // white and the pure hue; Y squared keeps dark ones nearly unaffected. For white, a
            // red hue, saturation 100 and protection 0, pk for green is 0.25 and the pull is 0.75,
            // so green falls from 1 to 0.4375.
            const float pk = 1.0f + (f.pure[k] - 1.0f) * f.hS;
            X[k] += (pk - X[k]) * Y * Y * protectK;
        }

    dst[0] = A;
    // The amount blends from the cleaned input to the toned colour. The clamp comes last because
    // the steps before it can leave 0..1. Alpha is passed on as it was read.
    for (int k = 0; k < 3; ++k) dst[k + 1] = clampUnit(c[k] + (X[k] - c[k]) * f.amt);
}

// toneBuffer steps 4 floats a pixel with no gap between rows, so padded rows or differing sizes
// must be turned away before it runs.
bool packedSameSize(const QBImage& a, const QBImage& b) {
    return a.hasData() && b.hasData() && a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           a.bytesPerRow() == a.imageWidth() * 16 && b.bytesPerRow() == b.imageWidth() * 16 && a.dataSize() != 0 &&
           b.dataSize() == a.dataSize();
}

}  // namespace

QBParameterList QBSplitToningEffect::defaultParameters() {
    // Null when no shared pointer owns the effect yet, for instance during construction.
    const std::shared_ptr<QBEffect> self = weak_from_this().lock();
    auto loc = [](const char* key) { return umbrix::Localization::string(key, key); };
    const std::vector<QBColor> hueColors{{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1},
                                         {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}};
    auto slider = [&](const char* title, const char* suffix, float min, float max, float def) {
        return QBParameter::parameterWithName(loc(title), min, max, def, identifier(suffix));
    };
    auto hue = [&](const char* suffix) {
        return QBColorParameter::parameterWithName(loc("Tint"), 0, 360, 0, identifier(suffix), hueColors);
    };
    auto divider = [] { return QBSepparatorParameter::parameterWithName(std::nullopt, false); };

    // The order here must match the seven numbers of each preset below, as they are paired by
    // index. The first preset thus means highlight hue 232, saturation 52, protection 100, balance
    // 80, shadow hue 220, saturation 100 and amount 11.
    const std::string ids[7] = {identifier("HighlightsHue"), identifier("HighlightsSaturation"),
                                identifier("HighlightsProt"), identifier("Balance"),
                                identifier("ShadowsHue"),    identifier("ShadowsSaturation"),
                                identifier("Amount")};
    auto preset = [&](QBColor highlight, QBColor shadow, const double (&v)[7]) {
        QBColorFilterPreset::ParameterValues values;
        for (int k = 0; k < 7; ++k) values.emplace_back(ids[k], v[k]);
        return umbrix::archive::Object(
            QBSplitToningPreset::presetWithGradientColors({highlight, shadow}, self, std::move(values)));
    };
    QBValueList presets{
        preset(colorFrom255(71, 87, 145), colorFrom255(13, 19, 62), {232, 52, 100, 80, 220, 100, 11}),
        preset(colorFrom255(69, 95, 130), colorFrom255(27, 36, 48), {198, 7, 48, -64, 220, 53, 100}),
        preset(colorFrom255(160, 108, 73), colorFrom255(25, 30, 48), {21, 42, 64, 0, 220, 35, 51}),
        preset(colorFrom255(169, 85, 29), colorFrom255(8, 17, 48), {226, 35, 79, 0, 31, 64, 52}),
        preset(colorFrom255(78, 88, 161), colorFrom255(44, 33, 26), {34, 61, 0, 0, 232, 55, 53}),
        preset(colorFrom255(179, 108, 199), colorFrom255(26, 38, 25), {287, 35, 100, 80, 128, 32, 100}),
        preset(colorFrom255(188, 117, 82), colorFrom255(58, 10, 16), {24, 41, 58, 58, 12, 60, 71}),
        preset(colorFrom255(179, 179, 179), colorFrom255(81, 20, 11), {24, 0, 0, 41, 24, 100, 100}),
    };
    auto strip = QBCustomCellParameter::parameterWithCellClass(kPresetCellClass, presets, kPresetStripIdentifier);
    strip->setVirtualParameter(true);

    // parameterChanged and currentFactors find parameters by position, so inserting or moving an
    // entry, dividers included, means adjusting the position constants too. Both saturations start
    // at 0, which leaves a picture with channels in 0..1 practically unchanged.
    return {strip,
            divider(),
            QBPicWithTitleSeparatorParameter::parameterWithName(loc("Highlights"), "highlights_icon"),
            hue("HighlightsHue"),
            slider("Saturation", "HighlightsSaturation", 0, 100, 0),
            slider("Protection", "HighlightsProt", 0, 100, 100),
            divider(),
            slider("Balance", "Balance", -100, 100, 0),
            divider(),
            QBPicWithTitleSeparatorParameter::parameterWithName(loc("Shadows"), "shadows_icon"),
            hue("ShadowsHue"),
            slider("Saturation", "ShadowsSaturation", 0, 100, 0),
            divider(),
            slider("Amount", "Amount", 0, 100, 100)};
}

// Returns null past the end, which currentFactors relies on to use its fallbacks.
QBParameterRef QBSplitToningEffect::parameterAt(std::size_t position) {
    const QBParameterList& p = parameters();
    return position < p.size() ? p[position] : nullptr;
}

void QBSplitToningEffect::parameterChanged(QBParameter& parameter, bool* notifyParent) {
    if (notifyParent) *notifyParent = true;
    const QBParameterList& p = parameters();
    // The positions below are used as indexes without further checks, so a shorter list ends here.
    // The parent has already been marked for notification by then.
    if (p.size() < kParameterCount) return;

    // A hue moved: the saturation slider of the same tone shows it on its track.
    auto trackFollowsHue = [&](std::size_t saturationPosition) {
        std::weak_ptr<QBParameter> target = p[saturationPosition];
        const float hueValue = parameter.value();
        onMainQueue([target, hueValue] {
            if (auto sat = target.lock())
                sat->setGradientColors({darkGray(), colorFromHSB(hueValue / 360.0f, 1.0f, 1.0f)});
        });
    };
    // A saturation moved: the hue button of the same tone shows the colour.
    auto buttonFollowsSaturation = [&](std::size_t huePosition) {
        std::weak_ptr<QBParameter> target = p[huePosition];
        const float saturation = parameter.value();
        onMainQueue([target, saturation] {
            auto hueParameter = std::dynamic_pointer_cast<QBColorParameter>(target.lock());
            if (!hueParameter) return;
            // Brightness rises with saturation, from a mid grey of 0.5 at 0 to the full colour at
            // 100. The hue is read when the closure runs, while the saturation is the one captured
            // at the change.
            hueParameter->setRepresentedColor(colorFromHSB(hueParameter->value() / 360.0f, saturation / 100.0f,
                                                           0.5f + 0.5f * saturation / 100.0f));
        });
    };

    // Parameters are matched by address, not by identifier. The others, such as balance and
    // amount, have no control to recolour.
    if (&parameter == p[kHighlightsHue].get())
        trackFollowsHue(kHighlightsSaturation);
    else if (&parameter == p[kShadowsHue].get())
        trackFollowsHue(kShadowsSaturation);
    else if (&parameter == p[kHighlightsSaturation].get())
        buttonFollowsSaturation(kHighlightsHue);
    else if (&parameter == p[kShadowsSaturation].get())
        buttonFollowsSaturation(kShadowsHue);
}

QBSplitToningEffect::Factors QBSplitToningEffect::factorsFor(float highlightsHue, float highlightsSaturation,
                                                             float highlightsProt, float balance, float shadowsHue,
                                                             float shadowsSaturation, float amount) {
    Factors f;
    f.hH = highlightsHue * 0.0027777778f;
    f.sH = shadowsHue * 0.0027777778f;
    // Scales 0..100 to 0..0.75, so even a full slider leaves a quarter of the original colour in
    // the tone.
    f.hS = highlightsSaturation * 0.0075f;
    f.sS = shadowsSaturation * 0.0075f;
    f.hP = highlightsProt / 100.0f;
    const float tb = (balance + 100.0f) * 0.005f;
    // Balance -100, 0 and 100 give tb = 0, 0.5 and 1, and so bal = 0.3, 0.5 and 0.7.
    f.bal = tb <= 0.5f ? 0.3f + 0.39999998f * tb : 0.5f + 0.39999998f * (tb - 0.5f);
    const float ta = amount * 0.01f;
    // Amount 25 gives 0.5 and amount 50 already gives 1, which then holds up to 100.
    f.amt = ta <= 0.5f ? 2.0f * ta : 1.0f;

    // The pure colour of the highlight hue: six sectors around the circle.
    float hh = std::isfinite(f.hH) ? std::fmod(f.hH * 6.0f, 6.0f) : 0.0f;
    // fmod keeps the sign of its argument, so a negative hue is lifted back into the circle.
    if (hh < 0.0f) hh += 6.0f;
    int i = static_cast<int>(hh);
    if (i < 0 || i > 5) i = 0;
    const float fr = hh - static_cast<float>(i);
    // Hue 232 gives hh of about 3.867, so row 3 with fr = 0.867 yields {0, 0.133, 1}, a blue.
    const float sectors[6][3] = {{1, fr, 0}, {1 - fr, 1, 0}, {0, 1, fr}, {0, 1 - fr, 1}, {fr, 0, 1}, {1, 0, 1 - fr}};
    for (int k = 0; k < 3; ++k) f.pure[k] = sectors[i][k];
    return f;
}

// The fallbacks equal the sliders' defaults, so a missing parameter acts like an untouched one.
QBSplitToningEffect::Factors QBSplitToningEffect::currentFactors() {
    auto v = [&](std::size_t position, float fallback) {
        QBParameterRef p = parameterAt(position);
        return p ? p->value() : fallback;
    };
    return factorsFor(v(kHighlightsHue, 0), v(kHighlightsSaturation, 0), v(kHighlightsProt, 100), v(kBalance, 0),
                      v(kShadowsHue, 0), v(kShadowsSaturation, 0), v(kAmount, 100));
}

void QBSplitToningEffect::colorFromHSL(float h, float s, float l, float rgb[3]) { hslToRgb(h, s, l, rgb); }

void QBSplitToningEffect::hueSaturationLightness(float r, float g, float b, float& h, float& s, float& l) {
    hsl(r, g, b, h, s, l);
}

void QBSplitToningEffect::tonePixels(const float* input, float* output, std::size_t count, const Factors& f) {
    umbrix::splittoning::toneRow(umbrix::splittoning::bestIsa(), input, output, count, f);
}

// Computes pixel by pixel with tonePixel, whereas tonePixels hands the row to the routine picked
// by bestIsa.
void QBSplitToningEffect::tonePixelsReference(const float* input, float* output, std::size_t count,
                                              const Factors& f) {
    // At saturation 100, hS is 0.75 and this becomes 1.125. The tint may thus overshoot 0..1 until
    // tonePixel's final clamp.
    const float hS15 = 1.5f * f.hS;
    const float oneMinusHS = 1.0f - f.hS, oneMinusSS = 1.0f - f.sS;
    const float protectK = (1.0f - f.hP) * f.hS;
    for (std::size_t x = 0; x < count; ++x)
        tonePixel(input + 4 * x, output + 4 * x, f, hS15, oneMinusHS, oneMinusSS, protectK);
}

void QBSplitToningEffect::toneBuffer(const float* input, float* output, std::size_t width, std::size_t height,
                                     const Factors& f) {
    if (!input || !output || width == 0 || height == 0) return;
    const umbrix::splittoning::Isa isa = umbrix::splittoning::bestIsa();
    // Each row is read and written by one task only and the factors are shared read-only, so no
    // lock is needed. The call returns when all rows are done.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y != r.end(); ++y)
            umbrix::splittoning::toneRow(isa, input + y * 4 * width, output + y * 4 * width, width, f);
    });
}

void QBSplitToningEffect::processImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                       const std::shared_ptr<QBImage>&, QBPreprocessor*) {
    // Images that do not fit leave the output as it was, with no error reported.
    if (!input || !output || !packedSameSize(*input, *output)) return;
    toneBuffer(input->data(), output->data(), input->imageWidth(), input->imageHeight(), currentFactors());
}
