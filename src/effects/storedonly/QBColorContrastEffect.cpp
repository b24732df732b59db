#include "effects/storedonly/QBColorContrastEffect.h"

#include <cfloat>
#include <cmath>

#include "effects/model/QBEffectRegistration.h"
#include "effects/storedonly/ChunkedPixels.h"
#include "effects/storedonly/StoredOnlySupport.h"

QB_REGISTER_EFFECT(QBColorContrastEffect)

using namespace umbrix::storedonly;

namespace {

constexpr float kE = 2.7182817f;

// The three tone weights exp(-(e d)^2) of the lane mean m, about the tone
// centres 0, 0.5 and 1. With kMiddleFromEnds the middle one comes from the
// other two: (2e (m - 0.5))^2 = 2 (e m)^2 + 2 (e (m - 1))^2 - e^2, so
// wm = (wd wl)^2 exp(e^2) (where wd wl is too small for that, wm is far
// below the larger of wd and wl).
template <bool kMiddleFromEnds>
[[gnu::always_inline]] inline void toneWeights(const float* R, const float* G, const float* B, float* wd, float* wm,
                                               float* wl) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float xd[kChunk], xm[kChunk], xl[kChunk];
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float m = (R[j] + G[j] + B[j]) / 3.0f;
        const float me = m * kE;
        const float ml = kE * (m - 1.0f);
        xd[j] = -(me * me);
        xl[j] = -(ml * ml);
        if constexpr (!kMiddleFromEnds) {
            const float mm = 2.0f * kE * (m - 0.5f);
            xm[j] = -(mm * mm);
        }
    }
    expNegative(xd, wd);
    expNegative(xl, wl);
    if constexpr (kMiddleFromEnds) {
        constexpr float kExpE2 = 1618.17725f;  // exp(kE * kE)
        for (std::size_t j = 0; j < kChunk; ++j) {
            const float ends = wd[j] * wl[j];
            wm[j] = ends * ends * kExpE2;
        }
    } else {
        expNegative(xm, wm);
    }
}

// The contrast in closed form. Each new lane is the tone-weighted mean
//   (wd x + wm ((x - 0.5) c + 0.5) + wl ((x - 1) c + 1)) / sum = (x D + K) / sum
// with D = wd + c (wm + wl) > 0 and K = (1 - c) (wm / 2 + wl), rising with x,
// so the new largest and smallest lanes are those of the input and the new
// saturation is S' = D (V - min) / (V D + K). Rebuilding the input's hue and
// brightest lane V with S' scales every lane's distance below V by
// S' / S = V D / (V D + K) (S the input's saturation); by 0 (a gray of V) when
// the new colour has no positive brightest lane.
[[gnu::always_inline]] inline void contrastModest(float* R, float* G, float* B, float c) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float wd[kChunk], wm[kChunk], wl[kChunk];
    toneWeights<true>(R, G, B, wd, wm, wl);
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float d = wd[j], md = wm[j], l = wl[j];
        // Below the smallest normal weight sum the lanes stay as they are.
        const bool weighted = std::fabs(d + md + l) >= FLT_MIN;
        const float slope = weighted ? d + c * (md + l) : 1.0f;
        const float offset = weighted ? (1.0f - c) * (0.5f * md + l) : 0.0f;
        const float r = R[j], g = G[j], b = B[j];
        const float rg = r > g ? r : g;
        const float V = rg > b ? rg : b;
        const float top = V * slope;
        const float den = top + offset;
        const float ratio = top / den;
        const float scale = den > 0.0f ? ratio : 0.0f;
        R[j] = V - (V - r) * scale;
        G[j] = V - (V - g) * scale;
        B[j] = V - (V - b) * scale;
    }
}

// The contrast worked through the new lanes and an HSV rebuild, for chunks
// holding infinities, NaNs or huge lanes: the new saturation from the new
// lanes, then the colour rebuilt with the original hue (HSV sectors from the
// first largest lane, 0 for grays) and brightest lane.
[[gnu::always_inline]] inline void contrastBySectors(float* R, float* G, float* B, float c) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float wd[kChunk], wm[kChunk], wl[kChunk];
    toneWeights<false>(R, G, B, wd, wm, wl);
    // The new saturation (into wd), the hue in sectors (into wm) and the
    // brightest lane (into wl).
    float* sNew = wd;
    float* hue = wm;
    float* value = wl;
    for (std::size_t j = 0; j < kChunk; ++j) {
        // expNegative's results lie in 0..1 already (NaN gives 0).
        const float d = wd[j], md = wm[j], l = wl[j];
        const float sum = d + md + l;
        const float r = R[j], g = G[j], b = B[j];
        const float yr = (d * r + md * ((r - 0.5f) * c + 0.5f) + l * ((r - 1.0f) * c + 1.0f)) / sum;
        const float yg = (d * g + md * ((g - 0.5f) * c + 0.5f) + l * ((g - 1.0f) * c + 1.0f)) / sum;
        const float yb = (d * b + md * ((b - 0.5f) * c + 0.5f) + l * ((b - 1.0f) * c + 1.0f)) / sum;
        const float nr = std::fabs(sum) >= FLT_MIN ? yr : r;
        const float ng = std::fabs(sum) >= FLT_MIN ? yg : g;
        const float nb = std::fabs(sum) >= FLT_MIN ? yb : b;
        const float nmax = maxOf(nr, maxOf(ng, nb));
        const float nmin = minOf(nr, minOf(ng, nb));
        const float spread = (nmax - nmin) / nmax;
        sNew[j] = nmax - nmin <= 0.0f ? 0.0f : spread;
    }
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float r = R[j], g = G[j], b = B[j];
        const float V = maxOf(r, maxOf(g, b));
        const float mn = minOf(r, minOf(g, b));
        // Hue in sectors 0..6 from the largest lane (0 for grays).
        const float dd = V - mn;
        // One division: the largest lane's numerator and offset picked first.
        const float numNotRed = V == g ? b - r : r - g;
        const float addNotRed = V == g ? 2.0f : 4.0f;
        const float num = V == r ? g - b : numNotRed;
        const float quotient = num / dd;
        const float largest = V == r ? quotient : addNotRed + quotient;
        float h = dd > 0.0f ? largest : 0.0f;
        h = h < 0.0f ? h + 6.0f : h;
        // 6 (and anything not a number) wraps to 0.
        const float below6 = h < 6.0f ? h : 0.0f;
        hue[j] = h >= 0.0f ? below6 : 0.0f;
        value[j] = V;
    }
    for (std::size_t j = 0; j < kChunk; ++j) {
        const float V = value[j], h = hue[j], S = sNew[j];
        const float sector = static_cast<float>(static_cast<int32_t>(h));
        const float f = h - sector;
        const float pp = V * (1.0f - S);
        const float q = V * (1.0f - S * f);
        const float t = V * (1.0f - S * (1.0f - f));
        // Sectors 0..5: r = V q p p t V, g = t V V q p p, b = p p t V V q.
        float rr = sector == 0.0f ? V : pp;
        rr = sector == 1.0f ? q : rr;
        rr = sector == 4.0f ? t : rr;
        rr = sector == 5.0f ? V : rr;
        float gg = sector == 0.0f ? t : pp;
        gg = sector == 1.0f ? V : gg;
        gg = sector == 2.0f ? V : gg;
        gg = sector == 3.0f ? q : gg;
        float bb = sector == 2.0f ? t : pp;
        bb = sector == 3.0f ? V : bb;
        bb = sector == 4.0f ? V : bb;
        bb = sector == 5.0f ? q : bb;
        R[j] = S > 0.0f ? rr : V;
        G[j] = S > 0.0f ? gg : V;
        B[j] = S > 0.0f ? bb : V;
    }
}

// The contrast about three tone centres weighted by exp(-(e d)^2); hue and
// brightest lane stay, the saturation follows the contrast.
[[gnu::always_inline]] inline void colorContrastChunk(const float* in, float* out, std::size_t n, const float& c) {
    using namespace umbrix::storedonly::chunked;
    alignas(64) float A[kChunk], R[kChunk], G[kChunk], B[kChunk];
    split(in, n, A, R, G, B);
    if (allModest(R, G, B))
        contrastModest(R, G, B, c);
    else
        contrastBySectors(R, G, B, c);
    join(out, n, A, R, G, B);
}

UMBRIX_CHUNKED_ROW(colorContrastRow, colorContrastChunk, float)

}  // namespace

QBParameterList QBColorContrastEffect::defaultParameters() {
    return {slider(kClassName, "ColorContrast", "Color Contrast", 0, 100, 0)};
}

float QBColorContrastEffect::factorFor(float amount) { return amount == 0.0f ? 1.0f : 1.0f + 0.7f * amount / 100.0f; }

void QBColorContrastEffect::processPixels(const float* input, float* output, std::size_t count, float c) {
    colorContrastRow(input, output, count, c);
}

void QBColorContrastEffect::processImage(const std::shared_ptr<QBImage>& input,
                                         const std::shared_ptr<QBImage>& output, const std::shared_ptr<QBImage>&,
                                         QBPreprocessor*) {
    const float c = factorFor(parameters()[0]->value());
    forEachRow(input, output, [&](const float* in, float* out, std::size_t w) { processPixels(in, out, w, c); });
}
