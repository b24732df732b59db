#include "effects/storedonly/QBColorContrastEffect.h"

#include <cfloat>
#include <cmath>

#include "effects/model/QBEffectRegistration.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBColorContrastEffect)

using namespace umbrix::storedonly;

namespace {

constexpr float kE = 2.7182817f;

float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Hue of (r, g, b) in sectors 0..6 from the largest lane (0 for grays).
float hueSectors(float r, float g, float b, float mx, float mn) {
    const float d = mx - mn;
    if (!(d > 0.0f)) return 0.0f;
    float h;
    if (mx == r) h = (g - b) / d;
    else if (mx == g) h = 2.0f + (b - r) / d;
    else h = 4.0f + (r - g) / d;
    return h < 0.0f ? h + 6.0f : h;
}

}  // namespace

QBParameterList QBColorContrastEffect::defaultParameters() {
    return {slider(kClassName, "ColorContrast", "Color Contrast", 0, 100, 0)};
}

float QBColorContrastEffect::factorFor(float amount) { return amount == 0.0f ? 1.0f : 1.0f + 0.7f * amount / 100.0f; }

void QBColorContrastEffect::processPixels(const float* input, float* output, std::size_t count, float c) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = input + 4 * i;
        float* o = output + 4 * i;
        const float A = p[0], R = p[1], G = p[2], B = p[3];
        const float m = (R + G + B) / 3.0f;
        const float me = m * kE;
        const float mm = 2.0f * kE * (m - 0.5f);
        const float ml = kE * (m - 1.0f);
        const float wd = unit(std::exp(-(me * me)));
        const float wm = unit(std::exp(-(mm * mm)));
        const float wl = unit(std::exp(-(ml * ml)));
        const float sum = wd + wm + wl;
        float lanes[3] = {R, G, B};
        if (std::fabs(sum) >= FLT_MIN)
            for (float& x : lanes) x = (wd * x + wm * ((x - 0.5f) * c + 0.5f) + wl * ((x - 1.0f) * c + 1.0f)) / sum;
        const float nmax = std::fmax(lanes[0], std::fmax(lanes[1], lanes[2]));
        const float nmin = std::fmin(lanes[0], std::fmin(lanes[1], lanes[2]));
        const float sNew = nmax - nmin <= 0.0f ? 0.0f : (nmax - nmin) / nmax;
        const float V = std::fmax(R, std::fmax(G, B));
        const float mn = std::fmin(R, std::fmin(G, B));
        o[0] = A;
        if (!(sNew > 0.0f)) {
            o[1] = V, o[2] = V, o[3] = V;
            continue;
        }
        float h = hueSectors(R, G, B, V, mn);
        if (!(h >= 0.0f && h < 6.0f)) h = 0.0f;  // wraps 6 (and anything not a number) to 0
        const int sector = int(h);
        const float f = h - float(sector);
        const float pp = V * (1.0f - sNew);
        const float q = V * (1.0f - sNew * f);
        const float t = V * (1.0f - sNew * (1.0f - f));
        float r, g, b;
        switch (sector) {
            case 0: r = V, g = t, b = pp; break;
            case 1: r = q, g = V, b = pp; break;
            case 2: r = pp, g = V, b = t; break;
            case 3: r = pp, g = q, b = V; break;
            case 4: r = t, g = pp, b = V; break;
            default: r = V, g = pp, b = q; break;
        }
        o[1] = r, o[2] = g, o[3] = b;
    }
}

void QBColorContrastEffect::processImage(const std::shared_ptr<QBImage>& input,
                                         const std::shared_ptr<QBImage>& output, const std::shared_ptr<QBImage>&,
                                         QBPreprocessor*) {
    const float c = factorFor(parameters()[0]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, c); });
}
