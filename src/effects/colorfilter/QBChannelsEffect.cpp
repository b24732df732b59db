/*
 * Turns a float ARGB picture into black and white, or into a picture that keeps a chosen share of
 * its colour, steered by six luminance and six saturation sliders spread around the hue circle.
 * processImage picks one of three paths from the colour source and the group's state; the
 * conversion path turns the sliders into a Factors table and sends the rows to parallel workers.
 * Each worker reads the same exposure tables, built before the workers start. The hue arithmetic
 * stands in hueWeight, convertBlock and convertRowAvx2 alike, so a change to one has to be carried
 * to the others or their results drift apart.
 */
#include "effects/colorfilter/QBChannelsEffect.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/chain/QBOriginalSourceProvider.h"
#include "effects/colorfilter/QBColorFilterPreset.h"
#include "effects/model/QBEffectRegistration.h"
#include "effects/model/QBSepparatorParameter.h"
#include "imaging/CExposure.h"
#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/QBSaturationFilter.h"
#include "imaging/kernels/ArgbTranspose.h"
#include "imaging/kernels/VectorSupport.h"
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
// One NaN or infinite lane would otherwise spread through the maximum, the luma sum and the table
// index of its pixel.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// On a tie the second operand is returned, as _mm256_max_ps does, which lets the vector code match
// this exactly.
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
    // Both run from 0 to 6, where 6 is red again; they are equal only when the hue lands exactly
    // on 6.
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
    // The usual HSL saturation divisor, which shrinks towards black and towards white. For R 0.8,
    // G 0.4, B 0.2 the lightness is 0.5, the divisor 1 and the saturation 0.6.
    const float den = l > 0.5f ? 2.0f - mx - mn : mx + mn;
    const bool gray = !(mx != mn);
    // Both sides of a select may be computed, so a bad divisor is replaced by 1 before dividing
    // and the result is dropped on the next line.
    float sat = dd / (den > 0.0f ? den : 1.0f);
    sat = (den > 0.0f && std::isfinite(sat) && !gray) ? sat : 0.0f;
    // Red wins ties, then green.
    const bool isR = mx == R, isG = !isR && mx == G;
    // The strongest channel picks a third of the circle and the other two the place within it. R
    // 0.8, G 0.4, B 0.2 gives 0.2 / 0.6, or 0.33 of a sector past red. With G and B swapped the
    // quotient is -0.33, and the offset of 6 moves it to 5.67, between violet and red.
    const float num = isR ? G - B : (isG ? B - R : R - G);
    const float off = isR ? (G < B ? 6.0f : 0.0f) : (isG ? 2.0f : 4.0f);
    float h = num / (gray ? 1.0f : dd) + off;
    h = gray ? 0.0f : h / 6.0f;

    // Hue sector and the fraction towards the next one, clamped before the cast.
    HueWeight w;
    // Back from 0..1 to sectors in double. The comparisons are arranged so that NaN ends at 0,
    // since casting NaN or an out-of-range value to int is undefined.
    double hh = static_cast<double>(h) * 6.0;
    hh = hh > 0.0 ? (hh < 6.0 ? hh : 6.0) : 0.0;
    w.i = static_cast<int>(hh);
    w.fr = hh - static_cast<double>(w.i);
    w.j = w.i < 6 ? w.i + 1 : 6;

    // With the red factor at 2 and yellow at 1, a hue 0.33 of the way to yellow blends to about
    // 1.67.
    const float fL = static_cast<float>(f.lum[w.i] + (f.lum[w.j] - f.lum[w.i]) * w.fr);
    // Saturation and mid lightness give the factor its strength, so greys, black and white keep a
    // weight of 1. Saturation 0.6, lightness 0.5 and a factor of 1.67 give 1 + 0.6 * 0.2 * 0.67 =
    // 1.08.
    const float e = 1.0f + sat * 0.2f * (fL - 1.0f) * (1.0f - 2.0f * std::fabs(0.5f - l));
    w.e = std::isfinite(e) ? e : 1.0f;
    return w;
}

// Pixels are converted in blocks, in three passes over small lane arrays: the
// colour arithmetic of the first and last pass vectorises; the middle pass
// does the table lookups one pixel at a time. Same arithmetic as hueWeight.
constexpr std::size_t kBlock = 64;

#if defined(__GNUC__) && !defined(__clang__)
// GCC does not vectorise loops at every optimisation level, and the pass structure below only pays
// off when it does.
__attribute__((optimize("tree-vectorize")))
#endif
void convertBlock(const float* in, float* out, std::size_t n, const QBChannelsEffect::Factors& f,
                  const CExposure<CTableCurveDarkness>& exposure) {
    // Fixed stack arrays, so n must not exceed kBlock; the callers cut their runs with std::min.
    float Rs[kBlock], Gs[kBlock], Bs[kBlock];
    float Ys[kBlock], Cbs[kBlock], Crs[kBlock], hs[kBlock], satPart[kBlock], lightPart[kBlock], ks[kBlock];
    // Lane 0 of a pixel is alpha and is not read here. Colours are copied out before anything is
    // written, which lets in and out be the same buffer.
    for (std::size_t x = 0; x < n; ++x) {
        Rs[x] = finiteOrZero(in[4 * x + 1]);
        Gs[x] = finiteOrZero(in[4 * x + 2]);
        Bs[x] = finiteOrZero(in[4 * x + 3]);
    }
    // First pass: hue, the two parts of the exposure weight, and luma with two colour differences.
    // Nothing here depends on a table, so the loop can run in vector lanes.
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
        // The weight is multiplied in the order saturation, 0.2, factor, lightness, as in
        // hueWeight; regrouping the product could change the last bit.
        satPart[x] = sat * 0.2f;
        lightPart[x] = 1.0f - 2.0f * std::fabs(0.5f - l);
        Ys[x] = 0.299f * R + 0.587f * G + 0.114f * B;
        Cbs[x] = -0.1687f * R - 0.3313f * G + 0.5f * B;
        Crs[x] = 0.5f * R - 0.4187f * G - 0.0813f * B;
    }
    // Second pass: the sector indexes the factor tables and the luma indexes the exposure tables,
    // so each pixel reads from its own addresses.
    for (std::size_t x = 0; x < n; ++x) {
        double hh = static_cast<double>(hs[x]) * 6.0;
        hh = hh > 0.0 ? (hh < 6.0 ? hh : 6.0) : 0.0;
        const int i = static_cast<int>(hh);
        const double fr = hh - static_cast<double>(i);
        const int j = i < 6 ? i + 1 : 6;
        const float fL = static_cast<float>(f.lum[i] + (f.lum[j] - f.lum[i]) * fr);
        float e = 1.0f + satPart[x] * (fL - 1.0f) * lightPart[x];
        e = std::isfinite(e) ? e : 1.0f;
        // The share of colour to keep, blended between neighbouring hues just like the luminance
        // factor.
        ks[x] = static_cast<float>(f.sat[i] + (f.sat[j] - f.sat[i]) * fr);
        // The squared weight acts as the exposure gain, so 1.08 becomes about 1.17. A darkening
        // weight also squeezes luma around 0.5 by 0.8 before the lookup and stretches it back
        // afterwards.
        Ys[x] = exposure.apply(Ys[x], e * e, e < 1.0f ? 0.8f : 1.0f, 0.5f);
    }
    // Third pass: the new luma is joined with the old colour differences, then the result is split
    // again so that the colour can be scaled.
    for (std::size_t x = 0; x < n; ++x) {
        const float Y1 = Ys[x], Cb = Cbs[x], Cr = Crs[x], k = ks[x];
        const float R1 = Y1 + 1.402f * Cr;
        const float G1 = Y1 - 0.34414f * Cb - 0.71414f * Cr;
        const float B1 = Y1 + 1.772f * Cb;
        // Luma is measured anew because the rounded coefficients of the two directions are not
        // exact inverses, so Y2 can differ slightly from Y1.
        const float Y2 = 0.299f * R1 + 0.587f * G1 + 0.114f * B1;
        // A share of 0 removes both differences and leaves all three channels at Y2, a plain grey;
        // a share of 1 keeps the colour.
        const float Cb2 = 0.565f * (B1 - Y2) * k;
        const float Cr2 = 0.713f * (R1 - Y2) * k;
        out[4 * x] = in[4 * x];
        out[4 * x + 1] = clampUnit(Y2 + 1.403f * Cr2);
        // The last product is taken in double and rounded to float once. The vector code widens at
        // the same point, so doing this in float would break the match.
        out[4 * x + 2] =
            clampUnit(static_cast<float>(static_cast<double>(Y2 - 0.344f * Cb2) - 0.714 * static_cast<double>(Cr2)));
        out[4 * x + 3] = clampUnit(Y2 + 1.77f * Cb2);
    }
}

#if defined(__x86_64__)
// The target attribute permits AVX2 here without raising the requirements of the whole build.
// Because of the forced inlining, these helpers can only be called from functions that have the
// same target.
#define CF_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

CF_AVX2 __m256 kf(float v) { return _mm256_set1_ps(v); }
// clampUnit for eight lanes: NaN and up to 0 give 0 (a signed zero too).
CF_AVX2 __m256 clampUnit8(__m256 v) {
    // _mm256_max_ps returns its second operand when either one is NaN, so the zero has to stand
    // second.
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}
CF_AVX2 __m256 selectPs(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

// clampIndex of CExposure for eight lanes.
CF_AVX2 __m256i exposureIndex(__m256 v) {
    constexpr int kLast = CExposure<CTableCurveDarkness>::kCount - 1;
    const __m256 top = kf(float(kLast));
    // Limiting to the top index first keeps huge values out of the conversion, which would turn
    // them into the most negative integer.
    const __m256i t = _mm256_cvttps_epi32(_mm256_min_ps(v, top));
    const __m256i positive = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
    const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(v, top, _CMP_GE_OQ));
    // NaN fails both comparisons, so it ends at index 0 together with negative values; anything
    // from the top index upwards gets the last entry.
    return _mm256_blendv_epi8(_mm256_and_si256(t, positive), _mm256_set1_epi32(kLast), high);
}

// f.lum or f.sat at i + (at j - at i) fr in double, rounded to float; the
// seven table entries sit in the lanes of `table`.
CF_AVX2 __m256 tableBlend(__m256 table, __m256i i, __m256i j, __m256d frLo, __m256d frHi) {
    // The difference is taken in float and only then widened, as the scalar expression does
    // through its operand types.
    const __m256 ti = _mm256_permutevar8x32_ps(table, i);
    const __m256 diff = _mm256_sub_ps(_mm256_permutevar8x32_ps(table, j), ti);
    const __m256d lo = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(ti)),
                                     _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(diff)), frLo));
    const __m256d hi = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(ti, 1)),
                                     _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(diff, 1)), frHi));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

// Sector and fraction of four hues (h * 6 clamped to 0..6, NaN to 0).
CF_AVX2 __m128i sector(__m128 h, __m256d& fr) {
    const __m256d hh0 = _mm256_mul_pd(_mm256_cvtps_pd(h), _mm256_set1_pd(6.0));
    // A false comparison gives an all-zero mask, so negative and NaN hues become 0 without a
    // branch.
    const __m256d hh = _mm256_and_pd(_mm256_cmp_pd(hh0, _mm256_setzero_pd(), _CMP_GT_OQ),
                                     _mm256_min_pd(hh0, _mm256_set1_pd(6.0)));
    const __m128i i = _mm256_cvttpd_epi32(hh);
    fr = _mm256_sub_pd(hh, _mm256_cvtepi32_pd(i));
    return i;
}

// convertBlock for eight pixels a step, bit for bit: the same operations in
// the same order (selects for the branches, max/min in the operand order of
// the scalar comparisons, the double steps in double, the table reads
// permuted or gathered). Returns the number of pixels done.
[[gnu::target("avx2")]] std::size_t convertRowAvx2(const float* in, float* out, std::size_t n,
                                                   const QBChannelsEffect::Factors& f, const float* forward,
                                                   const float* inverse) {
    const __m256 zero = _mm256_setzero_ps(), one = kf(1.0f), half = kf(0.5f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 inf = kf(INFINITY);
    // Seven factors fill lanes 0 to 6; the eighth is padding that no index reaches, since i and j
    // stop at 6.
    const __m256 lumTable = _mm256_setr_ps(f.lum[0], f.lum[1], f.lum[2], f.lum[3], f.lum[4], f.lum[5], f.lum[6], 0.0f);
    const __m256 satTable = _mm256_setr_ps(f.sat[0], f.sat[1], f.sat[2], f.sat[3], f.sat[4], f.sat[5], f.sat[6], 0.0f);
    const __m256 N = kf(float(CExposure<CTableCurveDarkness>::kCount));
    std::size_t x = 0;
    // Only full groups of eight are taken: with n = 1003 the loop ends at 1000 and leaves three
    // pixels to the caller.
    for (; x + 8 <= n; x += 8) {
        // Each register first holds two whole pixels; the transpose leaves one channel of eight
        // pixels in each.
        __m256 A = _mm256_loadu_ps(in + 4 * x), R = _mm256_loadu_ps(in + 4 * x + 8);
        __m256 G = _mm256_loadu_ps(in + 4 * x + 16), B = _mm256_loadu_ps(in + 4 * x + 24);
        umbrix::kernels::transposeArgb8(A, R, G, B);
        // finiteOrZero for eight lanes: a magnitude that is not below infinity, NaN included, is
        // masked to 0.
        R = _mm256_and_ps(R, _mm256_cmp_ps(_mm256_and_ps(R, absMask), inf, _CMP_LT_OQ));
        G = _mm256_and_ps(G, _mm256_cmp_ps(_mm256_and_ps(G, absMask), inf, _CMP_LT_OQ));
        B = _mm256_and_ps(B, _mm256_cmp_ps(_mm256_and_ps(B, absMask), inf, _CMP_LT_OQ));

        const __m256 mx = _mm256_max_ps(_mm256_max_ps(R, G), B);
        const __m256 mn = _mm256_min_ps(_mm256_min_ps(R, G), B);
        const __m256 l = _mm256_mul_ps(_mm256_add_ps(mx, mn), half);
        const __m256 dd = _mm256_sub_ps(mx, mn);
        const __m256 den = selectPs(_mm256_cmp_ps(l, half, _CMP_GT_OQ), _mm256_sub_ps(_mm256_sub_ps(kf(2.0f), mx), mn),
                                    _mm256_add_ps(mx, mn));
        const __m256 gray = _mm256_cmp_ps(mx, mn, _CMP_EQ_UQ);  // !(mx != mn)
        const __m256 denPositive = _mm256_cmp_ps(den, zero, _CMP_GT_OQ);
        __m256 sat = _mm256_div_ps(dd, selectPs(denPositive, den, one));
        const __m256 satFinite = _mm256_cmp_ps(_mm256_and_ps(sat, absMask), inf, _CMP_LT_OQ);
        // Grey pixels, unusable divisors and overflowed quotients all end at a saturation of 0,
        // the same three conditions as in the scalar select.
        sat = _mm256_and_ps(sat, _mm256_andnot_ps(gray, _mm256_and_ps(denPositive, satFinite)));
        const __m256 isR = _mm256_cmp_ps(mx, R, _CMP_EQ_OQ);
        // Excluding the lanes already claimed by red keeps the tie order of red, then green, then
        // blue.
        const __m256 isG = _mm256_andnot_ps(isR, _mm256_cmp_ps(mx, G, _CMP_EQ_OQ));
        const __m256 num = selectPs(isR, _mm256_sub_ps(G, B), selectPs(isG, _mm256_sub_ps(B, R), _mm256_sub_ps(R, G)));
        const __m256 off = selectPs(isR, _mm256_and_ps(_mm256_cmp_ps(G, B, _CMP_LT_OQ), kf(6.0f)),
                                    selectPs(isG, kf(2.0f), kf(4.0f)));
        const __m256 h0 = _mm256_add_ps(_mm256_div_ps(num, selectPs(gray, one, dd)), off);
        const __m256 h = _mm256_andnot_ps(gray, _mm256_div_ps(h0, kf(6.0f)));
        const __m256 satPart = _mm256_mul_ps(sat, kf(0.2f));
        const __m256 lightPart =
            _mm256_sub_ps(one, _mm256_mul_ps(kf(2.0f), _mm256_and_ps(_mm256_sub_ps(half, l), absMask)));
        __m256 Y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kf(0.299f), R), _mm256_mul_ps(kf(0.587f), G)),
                                 _mm256_mul_ps(kf(0.114f), B));
        const __m256 Cb = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(kf(-0.1687f), R), _mm256_mul_ps(kf(0.3313f), G)),
                                        _mm256_mul_ps(kf(0.5f), B));
        const __m256 Cr = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(kf(0.5f), R), _mm256_mul_ps(kf(0.4187f), G)),
                                        _mm256_mul_ps(kf(0.0813f), B));

        __m256d frLo, frHi;
        // Doubles fit only four to a register, so the hue is handled in halves and the indices are
        // joined again afterwards.
        const __m128i iLo = sector(_mm256_castps256_ps128(h), frLo);
        const __m128i iHi = sector(_mm256_extractf128_ps(h, 1), frHi);
        const __m256i i = _mm256_set_m128i(iHi, iLo);
        const __m256i j = _mm256_min_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), _mm256_set1_epi32(6));
        const __m256 fL = tableBlend(lumTable, i, j, frLo, frHi);
        __m256 e = _mm256_add_ps(one, _mm256_mul_ps(_mm256_mul_ps(satPart, _mm256_sub_ps(fL, one)), lightPart));
        e = selectPs(_mm256_cmp_ps(_mm256_and_ps(e, absMask), inf, _CMP_LT_OQ), e, one);
        const __m256 k = tableBlend(satTable, i, j, frLo, frHi);
        // exposure.apply(Y, e e, e < 1 ? 0.8 : 1, 0.5)
        const __m256 b = selectPs(_mm256_cmp_ps(e, one, _CMP_LT_OQ), kf(0.8f), one);
        // Both lookups work on values scaled by the table size. A luma of 0 with b = 0.8 becomes
        // 0.1 before scaling, and the last line of this step undoes the squeeze.
        const __m256i ti = exposureIndex(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(Y, half), b), half), N));
        const __m256 g = _mm256_i32gather_ps(inverse, ti, 4);
        const __m256i tj = exposureIndex(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(e, e), g), N));
        const __m256 fv = _mm256_i32gather_ps(forward, tj, 4);
        Y = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(fv, half), b), half);

        const __m256 R1 = _mm256_add_ps(Y, _mm256_mul_ps(kf(1.402f), Cr));
        const __m256 G1 = _mm256_sub_ps(_mm256_sub_ps(Y, _mm256_mul_ps(kf(0.34414f), Cb)), _mm256_mul_ps(kf(0.71414f), Cr));
        const __m256 B1 = _mm256_add_ps(Y, _mm256_mul_ps(kf(1.772f), Cb));
        const __m256 Y2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(kf(0.299f), R1), _mm256_mul_ps(kf(0.587f), G1)),
                                        _mm256_mul_ps(kf(0.114f), B1));
        const __m256 Cb2 = _mm256_mul_ps(_mm256_mul_ps(kf(0.565f), _mm256_sub_ps(B1, Y2)), k);
        const __m256 Cr2 = _mm256_mul_ps(_mm256_mul_ps(kf(0.713f), _mm256_sub_ps(R1, Y2)), k);
        const __m256 oR = clampUnit8(_mm256_add_ps(Y2, _mm256_mul_ps(kf(1.403f), Cr2)));
        const __m256 gs = _mm256_sub_ps(Y2, _mm256_mul_ps(kf(0.344f), Cb2));
        // Green widens to double in two halves to repeat the single rounding of the scalar code.
        const __m256d gLo = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(gs)),
                                          _mm256_mul_pd(_mm256_set1_pd(0.714), _mm256_cvtps_pd(_mm256_castps256_ps128(Cr2))));
        const __m256d gHi = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(gs, 1)),
                                          _mm256_mul_pd(_mm256_set1_pd(0.714), _mm256_cvtps_pd(_mm256_extractf128_ps(Cr2, 1))));
        const __m256 oG =
            clampUnit8(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(gLo)), _mm256_cvtpd_ps(gHi), 1));
        const __m256 oB = clampUnit8(_mm256_add_ps(Y2, _mm256_mul_ps(kf(1.77f), Cb2)));
        R = oR;
        G = oG;
        B = oB;
        // Alpha goes back as it was loaded. The eight pixels were read completely before this
        // store, so working in place is possible here too.
        umbrix::kernels::storeArgb8(out + 4 * x, A, R, G, B);
    }
    return x;
}
#undef CF_AVX2
#endif

// Sixteen bytes are four floats per pixel. Rows must have no padding, because convertBuffer steps
// from row to row by 4 * width floats.
bool packedSameSize(const QBImage& a, const QBImage& b) {
    return a.hasData() && b.hasData() && a.imageWidth() == b.imageWidth() && a.imageHeight() == b.imageHeight() &&
           a.bytesPerRow() == a.imageWidth() * 16 && b.bytesPerRow() == b.imageWidth() * 16 &&
           a.dataSize() != 0 && b.dataSize() == a.dataSize();
}

}  // namespace

// The order of the returned list matters: currentFactors reads the sliders by position, six in a
// row from each of two starting points. Inserting or moving an entry shifts which slider feeds
// which hue.
QBParameterList QBChannelsEffect::defaultParameters() {
    const QBColor darkGray = colorFrom255(33, 33, 33);
    auto slider = [&](const char* title, const char* suffix, QBColor hue, float min, float max, float def) {
        return QBParameter::parameterWithName(umbrix::Localization::string(title, title), min, max, def,
                                              std::string(kClassName) + "_" + suffix,
                                              std::vector<QBColor>{darkGray, hue});
    };
    // The lock yields null while no shared_ptr owns the effect, as during construction, and the
    // presets would then be made with a null effect.
    const std::shared_ptr<QBEffect> self = weak_from_this().lock();
    auto preset = [&](QBColor swatch, float r, float y, float g, float c, float b, float v) {
        const std::string p = std::string(kClassName) + "_";
        // Presets name only the six luminance sliders; the saturation sliders have their own
        // identifiers with an "s" before the colour.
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
    // The first preset sets all six values to 0, which is also the default of the sliders.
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

// An empty result means that no owner was found above the effect, which is different from an owner
// that answers false; pathForPreprocessor relies on the distinction.
std::optional<bool> QBChannelsEffect::layerUsesOriginalSource() const {
    if (const QBOriginalSourceProvider* p = QBFindOriginalSourceProvider(*this)) return p->useOriginalSource();
    return std::nullopt;
}

bool QBChannelsEffect::parentUsesOriginalSource() const { return layerUsesOriginalSource().value_or(false); }

// When the chain does not start from the original source, the effect counts as changed even with
// every slider at its default, because zero saturation still has to take the colour out.
bool QBChannelsEffect::hasChangedValuesForSource(bool usesOriginalSource) {
    if (!usesOriginalSource) return true;
    return QBEffect::hasChangedValues();
}

// Without an owner the source counts as not original, so the answer is true whatever the sliders
// say.
bool QBChannelsEffect::hasChangedValues() { return hasChangedValuesForSource(parentUsesOriginalSource()); }

// An owner's answer outranks the preprocessor's, and with neither the source counts as not
// original. An enabled group then converts regardless of slider values and a disabled one copies.
// From the original source, only an enabled group with changed values converts; everything else
// becomes grayscale. A missing group counts as disabled.
QBChannelsEffect::Path QBChannelsEffect::pathForPreprocessor(const QBPreprocessor* preprocessor) {
    const bool fromOriginal =
        layerUsesOriginalSource().value_or(preprocessor ? preprocessor->usesOriginalSource() : false);
    QBGroup* g = group();
    const bool enabled = g && g->enabled();
    if (enabled && hasChangedValuesForSource(fromOriginal)) return Path::Conversion;
    if (!fromOriginal && !enabled) return Path::Copy;
    return Path::Grayscale;
}

// Gives the weight of a single pixel through hueWeight, with the same treatment of non-finite
// channels as the block conversion.
float QBChannelsEffect::exposureWeight(float r, float g, float b, const Factors& factors) {
    return hueWeight(finiteOrZero(r), finiteOrZero(g), finiteOrZero(b), factors).e;
}

// Maps -100..0 evenly to 0..1, then continues with slope k, so both pieces meet at 1 for a slider
// at 0. At 100 the result is 1 + k / 2: 2 for red, about 1.7 for yellow and 3 for blue.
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
    // Red is repeated at the end so that hues between violet and red blend across the wrap without
    // a special case.
    f.lum[6] = f.lum[0];
    f.sat[6] = f.sat[0];
    return f;
}

QBChannelsEffect::Factors QBChannelsEffect::currentFactors() {
    const QBParameterList& p = parameters();
    float lum[6] = {}, sat[6] = {};
    // A position beyond the list leaves its value at 0, which means a luminance factor of 1 and no
    // colour kept.
    for (std::size_t n = 0; n < 6; ++n) {
        if (kLuminancePosition + n < p.size()) lum[n] = p[kLuminancePosition + n]->value();
        if (kSaturationPosition + n < p.size()) sat[n] = p[kSaturationPosition + n]->value();
    }
    return factorsForValues(lum, sat);
}

void QBChannelsEffect::convertPixels(const float* input, float* output, std::size_t count, const Factors& factors) {
    const auto& exposure = exposureInstanceD();
    std::size_t x = 0;
#if defined(__x86_64__)
    if (umbrix::kernels::vectorSupport().avx2)
        x = convertRowAvx2(input, output, count, factors, exposure.forward(), exposure.inverse());
#endif
    // Finishes what the vector loop left, fewer than eight pixels, or does the whole run in blocks
    // of 64 when AVX2 is absent.
    for (; x < count; x += kBlock)
        convertBlock(input + 4 * x, output + 4 * x, std::min(kBlock, count - x), factors, exposure);
}

// Does the same conversion without the vector path, whatever the CPU offers, and so gives the
// values that convertRowAvx2 has to reproduce.
void QBChannelsEffect::convertPixelsPlain(const float* input, float* output, std::size_t count,
                                          const Factors& factors) {
    const auto& exposure = exposureInstanceD();
    for (std::size_t x = 0; x < count; x += kBlock)
        convertBlock(input + 4 * x, output + 4 * x, std::min(kBlock, count - x), factors, exposure);
}

void QBChannelsEffect::convertBuffer(const float* input, float* output, std::size_t width, std::size_t height,
                                     const Factors& factors) {
    if (!input || !output || width == 0 || height == 0) return;
    exposureInstanceD();  // build the tables once, outside the workers
    // Rows share only read-only tables and factors and write to separate ranges, so the way the
    // work is split has no influence on the result.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y != r.end(); ++y)
            convertPixels(input + y * 4 * width, output + y * 4 * width, width, factors);
    });
}

// The path is chosen afresh on each call, so a change of source, group state or sliders takes
// effect with the next render.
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
            // Images of different size or with padded rows are not converted, and the output keeps
            // what it held.
            if (!packedSameSize(*input, *output)) return;
            convertBuffer(input->data(), output->data(), input->imageWidth(), input->imageHeight(), currentFactors());
            return;
    }
}
