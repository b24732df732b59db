/*
 * Develops float A, R, G, B images: RAW ones with white balance, camera matrix and tone curve,
 * others with a temperature shift alone. filterRawImage() compares its arguments with the members
 * of the last call, recomputes what changed and marks _imax when the white point has to be
 * measured again. calculateRAWScale() settles that mark before any pixel is written. develop()
 * serves both for output and for measuring. Because filterRawImage() changes these members, calls
 * to it on one object must not overlap; filterNormalImage() uses none of them.
 */
#include "imaging/QBEVWBFilter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "imaging/ColorTemperature.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/KernelParallel.h"

// Rows are X, Y, Z and columns R, G, B. The Y row sums to 1, so equal full RGB gives full Y.
const double xyz_rgb[3][3] = {{0.412453, 0.35758, 0.180423},
                              {0.212671, 0.71516, 0.072169},
                              {0.019334, 0.119193, 0.950227}};

namespace {

// A mark kept in _imax, not a level: calculateRAWScale() measures only while it is set.
constexpr float kMarkedForMeasuring = FLT_MAX;

// Compares bytes, so padding counts too and a NaN equals itself.
bool sameCamData(const CamData& a, const CamData& b) { return std::memcmp(&a, &b, sizeof(CamData)) == 0; }

CamData zeroCamData() {
    CamData c;
    // Cleared as raw memory so that padding is zero as well, which the bytewise comparison relies
    // on.
    std::memset(&c, 0, sizeof c);
    return c;
}

// trunc(w) as a curve white point: 1 .. 65535 (FLT_MAX and beyond give 65535).
uint32_t curveWhitePoint(float w) {
    // Negated so that NaN also ends here. The result is never 0 and can be used as a divisor.
    if (!(w >= 1.0f)) return 1;
    if (w >= 65535.0f) return 65535;
    return static_cast<uint32_t>(w);
}

// Four floats a pixel and no row padding: develop() steps from row to row by width * 4 floats.
bool usable(const std::shared_ptr<QBImage>& image) {
    return image && image->hasData() && image->imageWidth() > 0 && image->imageHeight() > 0 &&
           image->bytesPerRow() == image->imageWidth() * 16;
}

}  // namespace

// FLT_MAX as temperature and tint differs from any ordinary request, so the first filterRawImage()
// call computes the balance.
QBEVWBFilter::QBEVWBFilter()
    : _gammaCurve(std::make_unique<std::array<uint16_t, kCurveSize>>()),
      _curveValues(std::make_unique<std::array<float, kCurveSize>>()),
      _temperature(FLT_MAX),
      _tint(FLT_MAX),
      _camData(CamDataDefault()) {
    _gammaCurve->fill(0);
    _curveValues->fill(0.0f);
}

// ---------------------------------------------------------------------------
// Maths
// ---------------------------------------------------------------------------

void QBEVWBFilter::GetWBFromTemp(float out[3], float* clip, float temperature, float tint, CamData D) {
    double T = temperature;
    if (!(std::isfinite(T) && T > 0)) T = 6500.0;
    double rgb[3];
    Temperature_to_RGB(rgb, T);
    if (!(std::isfinite(rgb[0]) && std::isfinite(rgb[1]) && std::isfinite(rgb[2]))) Temperature_to_RGB(rgb, 6500.0);
    double green = tint;
    if (!(std::isfinite(green) && green > 0)) green = 1.0;
    // Tint acts on the green of the light. As the multipliers are reciprocals, less green in the
    // light means a larger green multiplier when the camera matrix is diagonal.
    rgb[1] = rgb[1] / green;

    double mul[3];
    for (int c = 0; c < 3; ++c) {
        const float pm = D.pre_mul[c];
        // A zero or non-finite pre-multiplier counts as 1, which keeps infinities out of the sum.
        const double inv = (pm != 0.0f && std::isfinite(pm)) ? 1.0 / static_cast<double>(pm) : 1.0;
        double d = 0;
        // d is what the camera channel records for the light; multiplying by 1 / d makes that
        // light neutral.
        for (int k = 0; k < 3; ++k) d += D.cam_rgb[c][k] * inv * rgb[k];
        const double m = 1.0 / d;
        mul[c] = (d > 0 && std::isfinite(m)) ? m : 1.0;
    }
    // Each multiplier is positive by now, so the division is defined. Multipliers 2, 1, 1.5 give M
    // = 2, outputs 1, 0.5, 0.75 (before r) and clip 0.5, the smallest of them.
    const double lo = std::min({mul[0], mul[1], mul[2]});
    for (double& m : mul) m = m / lo;
    const double M = std::max({mul[0], mul[1], mul[2]});
    // Stretches a sensor range below 16 bits: rgbMax 16384 gives r = 0.25, so the outputs grow
    // fourfold.
    float r = static_cast<float>(D.rgbMax) * (1.0f / 65536.0f);
    if (!(r > 0.0f)) r = 1.0f;
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>((mul[c] / M) / static_cast<double>(r));
    if (clip) *clip = static_cast<float>(1.0 / M);
}

// Constants of a curve that is a line g * f below t and the power ((f + b) * s)^a above it. Value
// and slope agree at t, and the power part reaches 1 at f = 1. For t = 0.1 and p = 0.5: a = 0.474,
// b = -0.053, s = 1.056, g = 2.42. t must be above 0 because g divides by it; from 1 upwards the
// curve is a plain line.
QBEVWBFilter::CurveConstants QBEVWBFilter::curveConstants(float t, float p) {
    CurveConstants k;
    if (t < 1.0f) {
        const float pt = p * t;
        k.a = (1.0 - static_cast<double>(t)) * static_cast<double>(p) / (1.0 - static_cast<double>(pt));
        k.b = (k.a - 1.0) * static_cast<double>(t);
        k.s = 1.0 / (k.b + 1.0);
        k.g = std::pow(static_cast<double>(t) * k.s + k.b * k.s, k.a) / static_cast<double>(t);
    } else {
        k.a = k.b = k.s = 0;
        k.g = 1;
    }
    return k;
}

void QBEVWBFilter::BuildEVGammaCurve(uint32_t /*exposureFixed*/, uint16_t* table, uint32_t whitePoint, float t,
                                     float p) {
    const CurveConstants k = curveConstants(t, p);
    const float I = static_cast<float>(whitePoint > 0 ? whitePoint : 1);
    for (uint32_t i = 0; i < kCurveSize; ++i) {
        // Inputs are measured against the white point: with 32768, entry 16384 has f = 0.5 and
        // entries from 32768 on are full white.
        const float f = static_cast<float>(i) / I;
        double v;
        if (f >= 1.0f)
            v = 65535.0;
        else if (f >= t)
            v = std::pow(static_cast<double>(f) * k.s + k.b * k.s, k.a) * 65536.0;
        else
            v = static_cast<double>(f) * k.g * 65535.0;
        // Limited before the cast, since the power part is scaled by 65536 and converting a double
        // outside the 16-bit range is undefined.
        table[i] = v >= 65535.0 ? uint16_t(65535) : static_cast<uint16_t>(v > 0 ? v : 0.0);
    }
}

// Walks each histogram down from the brightest bin until more than `limit` samples lie at or above
// it, and takes the highest such bin of the three. With limit 100 and top counts 60 and 50, the
// second bin from the top is chosen.
uint32_t QBEVWBFilter::whitePointFromHistograms(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                                                uint64_t limit) {
    // The search also stops at this bin, so a dark image cannot push the white point below 8 *
    // kHistogramFloorBin.
    int highest = kHistogramFloorBin;
    for (const uint32_t* h : {red, green, blue}) {
        uint64_t sum = 0;
        int bin = kHistogramBins - 1;
        for (; bin > kHistogramFloorBin; --bin) {
            sum += h[bin];
            if (sum > limit) break;
        }
        highest = std::max(highest, bin);
    }
    // Bins are 8 index steps wide, matching the shift by 3 in developFour(): bin 1000 means 8000.
    return 8u * static_cast<uint32_t>(highest);
}

void QBEVWBFilter::rgb_to_cielch(const int32_t rgb[3], float* L, float* C, float* h) {
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    static const std::vector<float> cbrt = [] {
        std::vector<float> t(65536);
        for (int i = 0; i < 65536; ++i) {
            const float u = static_cast<float>(i) / 65535.0f;
            // The CIELAB function: a cube root, with a straight line near black where the root
            // would be too steep.
            t[i] = u > 0.008856f ? std::pow(u, 1.0f / 3.0f) : 7.787f * u + 0.13793103448275862f;
        }
        return t;
    }();
    float f[3];
    for (int k = 0; k < 3; ++k) {
        // Starting at 0.5 turns the truncation below into rounding to nearest.
        double xyz = 0.5;
        for (int c = 0; c < 3; ++c) xyz += xyz_rgb[k][c] * rgb[c];
        const double i = std::clamp(std::trunc(xyz), 0.0, 65535.0);
        f[k] = cbrt[static_cast<size_t>(i)];
    }
    const float l = 116.0f * f[1] - 16.0f;
    const float a = 500.0f * (f[0] - f[1]);
    const float b = 200.0f * (f[1] - f[2]);
    // Each result is optional; a null pointer skips it. The hue is in radians, from -pi to pi.
    if (L) *L = l;
    if (C) *C = std::sqrt(a * a + b * b);
    if (h) *h = std::atan2(b, a);
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

QBEVWBFilter::Development QBEVWBFilter::makeDevelopment(const float daylight[3], const float wb[3], float clip,
                                                        float e, const CamData& D) {
    Development d;
    for (int c = 0; c < 3; ++c) {
        d.invDaylight[c] = 1.0f / daylight[c];
        d.wb[c] = wb[c];
    }
    d.clip = clip;
    // Dividing by clip brings the common clipping level back to 1. A saturated pixel balanced to
    // 1, 0.5, 0.75 with clip 0.5 is cut to 0.5 three times and scaled to neutral white. An e below
    // 1 dims the result, one above 1 does not raise it.
    d.scale = std::min(1.0f, e) / clip;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d.matrix[i][j] = static_cast<float>(D.rgb_cam[i][j]);
    return d;
}

QBEVWBFilter::Development QBEVWBFilter::currentDevelopment() const {
    Development d = makeDevelopment(_daylightWB, _rgbWB, _max, _ev, _camData);
    std::memcpy(d.matrix, _colorMatrix, sizeof d.matrix);
    return d;
}

void QBEVWBFilter::rebuildCurve(uint32_t whitePoint) {
    const float fixed = _ev * 65536.0f;
    // 4294967040 is the largest float below 2^32; converting anything larger to uint32_t would be
    // undefined.
    const uint32_t evFixed = fixed > 0.0f ? static_cast<uint32_t>(std::min(fixed, 4294967040.0f)) : 0u;
    BuildEVGammaCurve(evFixed, _gammaCurve->data(), whitePoint, kCurveToe, kCurveExponent);
    // The same curve as floats in 0..1, so developFour() can store entries without converting
    // them.
    for (std::size_t i = 0; i < kCurveSize; ++i) (*_curveValues)[i] = static_cast<float>((*_gammaCurve)[i]) / 65535.0f;
    // Remembered so that calculateRAWScale() can tell whether a rebuild is needed.
    _curveWhitePoint = whitePoint;
}

void QBEVWBFilter::setHistogramImage(std::shared_ptr<QBImage> image) {
    if (image == _histogramImage) return;
    _histogramImage = std::move(image);
    calculateRAWScale();
}

void QBEVWBFilter::calculateRAWScale() {
    // Without the mark the white point in force stands and nothing is measured.
    if (_imax != kMarkedForMeasuring) return;
    // Clears the mark, and is the result when there is no usable RAW histogram image.
    _imax = 65535.0f;
    if (usable(_histogramImage) && _histogramImage->isRaw()) {
        // The measurement develops the histogram image with its own camera
        // data on a development of its own: the filter's balance, matrix and
        // camera data stay those of the image it develops.
        const CamData hist = _histogramImage->camData();
        // One stop up, so e = 2 and min(1, e) = 1: the measurement is not dimmed, whatever
        // exposure is set.
        const float e = std::exp2(1.0f);
        Development dev;
        // With the same camera data the cached balance can be reused. It has to be current, which
        // is why filterRawImage() updates the balance before it measures.
        if (sameCamData(hist, _camData)) {
            dev = makeDevelopment(_daylightWB, _rgbWB, _max, e, _camData);
            std::memcpy(dev.matrix, _colorMatrix, sizeof dev.matrix);
        } else {
            float daylight[3], wb[3], clip = 1;
            GetWBFromTemp(daylight, nullptr, 6500.0f, 1.0f, hist);
            GetWBFromTemp(wb, &clip, _temperature, _tint, hist);
            dev = makeDevelopment(daylight, wb, clip, e, hist);
        }
        // No output image and no curve: the linear values are only counted.
        _imax = static_cast<float>(develop(*_histogramImage, nullptr, dev, false, true));
    }
    const uint32_t w = curveWhitePoint(_imax);
    if (w != _curveWhitePoint) rebuildCurve(w);
}

// ---------------------------------------------------------------------------
// Development
// ---------------------------------------------------------------------------

namespace {

// Four lanes of single precision; plain arithmetic on them is exactly the
// scalar arithmetic lane by lane.
using v4sf = float __attribute__((vector_size(16)));
using v4si = int32_t __attribute__((vector_size(16)));

inline v4sf splat(float v) { return v4sf{v, v, v, v}; }
// mask ? a : b, lane by lane.
inline v4sf select(v4si mask, v4sf a, v4sf b) {
    // Vector comparisons give lanes of all ones or all zeros, so bitwise operations pick whole
    // floats.
    return reinterpret_cast<v4sf>((reinterpret_cast<v4si>(a) & mask) | (reinterpret_cast<v4si>(b) & ~mask));
}
// a < b ? a : b and a > b ? a : b: a NaN in `a` gives `b`.
inline v4sf minv(v4sf a, v4sf b) { return select(a < b, a, b); }
inline v4sf maxv(v4sf a, v4sf b) { return select(a > b, a, b); }

// Four pixels A, R, G, B in, lanes A, R, G, B out (and back: the transpose
// is its own inverse).
inline void transpose4(v4sf& a, v4sf& b, v4sf& c, v4sf& d) {
#if defined(__SSE2__)
    __m128 x = a, y = b, z = c, w = d;
    _MM_TRANSPOSE4_PS(x, y, z, w);
    a = x, b = y, c = z, d = w;
#else
    // Copies first, because the assignments overwrite their own inputs.
    const v4sf p = a, q = b, r = c, s = d;
    a = v4sf{p[0], q[0], r[0], s[0]};
    b = v4sf{p[1], q[1], r[1], s[1]};
    c = v4sf{p[2], q[2], r[2], s[2]};
    d = v4sf{p[3], q[3], r[3], s[3]};
#endif
}

// Per-pixel constants as four-lane values.
struct Lanes {
    v4sf d0, d1, d2, w0, w1, w2, clip, scale;
    v4sf m[3][3];
    Lanes(const float invD[3], const float wb[3], float c, float s, const float (*mat)[3])
        : d0(splat(invD[0])), d1(splat(invD[1])), d2(splat(invD[2])), w0(splat(wb[0])), w1(splat(wb[1])),
          w2(splat(wb[2])), clip(splat(c)), scale(splat(s)) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = splat(mat[i][j]);
    }
};

// Steps 5.1 to 5.5 on four pixels held as lanes R, G, B (single precision as
// the steps are written; comparisons arranged so that NaN lanes end up 0).
inline void developLanes(v4sf& r, v4sf& g, v4sf& b, const Lanes& k) {
    const v4sf one = splat(1.0f), zero = splat(0.0f), quarter = splat(0.25f);
    // 1. Daylight balance out (clipped at 1), requested balance in.
    v4sf v0 = minv(r * k.d0, one) * k.w0;
    v4sf v1 = minv(g * k.d1, one) * k.w1;
    v4sf v2 = minv(b * k.d2, one) * k.w2;
    // 2. Clipping level.
    v0 = minv(v0, k.clip) * k.scale;
    v1 = minv(v1, k.clip) * k.scale;
    v2 = minv(v2, k.clip) * k.scale;
    // 3. Camera matrix, negatives to 0.
    v4sf o0 = maxv(k.m[0][0] * v0 + k.m[0][1] * v1 + k.m[0][2] * v2, zero);
    v4sf o1 = maxv(k.m[1][0] * v0 + k.m[1][1] * v1 + k.m[1][2] * v2, zero);
    v4sf o2 = maxv(k.m[2][0] * v0 + k.m[2][1] * v1 + k.m[2][2] * v2, zero);
    // 4. Soft knee above 1: o x (1 / m) x ((m - 1) x 0.25 + 1).
    const v4sf mx = maxv(maxv(o0, o1), o2);
    const v4si over = mx > one;
    // Lanes that are not over 1 divide by 1 instead of by mx, which may be 0.
    const v4sf inv = one / select(over, mx, one);
    // For (2, 1, 0.5) the maximum 2 gives a knee of 1.25 and a factor of 0.5 * 1.25, so (1.25,
    // 0.625, 0.3125). All three share the factor, which keeps their proportions until the final
    // clamp.
    const v4sf knee = (mx - one) * quarter + one;
    o0 = select(over, o0 * inv * knee, o0);
    o1 = select(over, o1 * inv * knee, o1);
    o2 = select(over, o2 * inv * knee, o2);
    // 5. Clamp to 0..1 (every lane is >= 0 here).
    r = minv(o0, one);
    g = minv(o1, one);
    b = minv(o2, one);
}

// trunc(v x 65535) of values in 0..1.
inline v4si curveIndex(v4sf v) { return __builtin_convertvector(v * splat(65535.0f), v4si); }

// Develops four pixels (A, R, G, B each) from src into dst (which may be
// src, or null when only counting); `n` of them are real. With `curve` (the
// curve as floats, entry / 65535) the values go through it, with `bins` they
// are counted.
inline void developFour(const float* src, float* dst, std::size_t n, const Lanes& k, const float* curve,
                        uint32_t* bins) {
    v4sf a, r, g, b;
    std::memcpy(&a, src, sizeof a);
    std::memcpy(&r, src + 4, sizeof r);
    std::memcpy(&g, src + 8, sizeof g);
    std::memcpy(&b, src + 12, sizeof b);
    // Turns four pixels into one vector per channel, as developLanes() works on a channel at a
    // time.
    transpose4(a, r, g, b);
    developLanes(r, g, b, k);
    if (bins || curve) {
        const v4si ir = curveIndex(r), ig = curveIndex(g), ib = curveIndex(b);
        if (bins) {
            uint32_t* hr = bins;
            uint32_t* hg = bins + QBEVWBFilter::kHistogramBins;
            uint32_t* hb = bins + 2 * QBEVWBFilter::kHistogramBins;
            // Only real pixels are counted; padding would add false black samples. Counting uses
            // the linear index, before the curve.
            for (std::size_t i = 0; i < n; ++i) {
                ++hr[ir[i] >> 3];
                ++hg[ig[i] >> 3];
                ++hb[ib[i] >> 3];
            }
        }
        if (curve) {
            // All four lanes are looked up even in a padded block, since an unused lane still
            // holds a valid index.
            r = v4sf{curve[ir[0]], curve[ir[1]], curve[ir[2]], curve[ir[3]]};
            g = v4sf{curve[ig[0]], curve[ig[1]], curve[ig[2]], curve[ig[3]]};
            b = v4sf{curve[ib[0]], curve[ib[1]], curve[ib[2]], curve[ib[3]]};
        }
    }
    if (!dst) return;
    // The input's alpha is not carried over; the first sample of each output pixel is written as
    // 0.
    a = splat(0.0f);
    transpose4(a, r, g, b);
    std::memcpy(dst, &a, sizeof a);
    std::memcpy(dst + 4, &r, sizeof r);
    std::memcpy(dst + 8, &g, sizeof g);
    std::memcpy(dst + 12, &b, sizeof b);
}

// One row of `width` pixels; the last one to three pixels go through a
// zero-padded block.
void developRow(const float* src, float* dst, std::size_t width, const Lanes& k, const float* curve,
                uint32_t* bins) {
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4)
        developFour(src + 4 * x, dst ? dst + 4 * x : nullptr, 4, k, curve, bins);
    if (x == width) return;
    const std::size_t n = width - x;
    // A width of 10 leaves two pixels after two full blocks; copying them here avoids reading or
    // writing past the row's end.
    float block[16] = {};
    std::memcpy(block, src + 4 * x, n * 4 * sizeof(float));
    // The block is its own destination, so this works even when dst is null and only counts are
    // wanted.
    developFour(block, block, n, k, curve, bins);
    if (dst) std::memcpy(dst + 4 * x, block, n * 4 * sizeof(float));
}

}  // namespace

uint32_t QBEVWBFilter::develop(const QBImage& input, QBImage* output, const Development& dev, bool applyCurve,
                               bool measure) const {
    const std::size_t width = input.imageWidth();
    const int32_t height = static_cast<int32_t>(input.imageHeight());
    const float* src = input.data();
    float* dst = output ? output->data() : nullptr;
    // Counted in floats, not bytes.
    const std::size_t stride = width * 4;
    const float* curve = applyCurve ? _curveValues->data() : nullptr;
    const Lanes k(dev.invDaylight, dev.wb, dev.clip, dev.scale, dev.matrix);

    if (!measure) {
        if (!dst) return 0;
        // Rows do not depend on each other, and each block is loaded before it is stored, so input
        // and output may be the same image.
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            developRow(src + y * stride, dst + y * stride, width, k, curve, nullptr);
        });
        return 0;
    }

    // Three histograms a thread, added up afterwards (counts do not depend on
    // the order).
    tbb::enumerable_thread_specific<std::vector<uint32_t>> bins(
        [] { return std::vector<uint32_t>(3 * kHistogramBins, 0); });
    // Each thread counts into its own vector, so the increments need no atomics.
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        developRow(src + y * stride, dst ? dst + y * stride : nullptr, width, k, curve, bins.local().data());
    });
    std::vector<uint32_t> total(3 * kHistogramBins, 0);
    for (const std::vector<uint32_t>& b : bins)
        for (std::size_t i = 0; i < total.size(); ++i) total[i] += b[i];
    // One percent of the pixels may lie above the white point in each channel: 4000 x 3000 gives
    // 120000.
    const uint64_t limit = static_cast<uint64_t>(static_cast<double>(width) * static_cast<double>(height) * 0.01);
    return whitePointFromHistograms(total.data(), total.data() + kHistogramBins, total.data() + 2 * kHistogramBins,
                                    limit);
}

void QBEVWBFilter::filterRawImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                  float temperature, float tint, float exposure, bool calculateScale) {
    // 1. Camera data of the input.
    const CamData D = input ? input->camData() : zeroCamData();
    // Has to be compared before _camData is overwritten on the next line.
    const bool changed = !sameCamData(D, _camData);
    _camData = D;

    // 2. Exposure.
    const float e = std::exp2(exposure);
    if (e != _ev) {
        // Set first, because rebuildCurve() reads _ev.
        _ev = e;
        rebuildCurve(curveWhitePoint(_imax));
        // Marked after the rebuild, which still uses the previous white point; the new one comes
        // from the measurement in step 4.
        _imax = kMarkedForMeasuring;
    }

    // 3. Balance and matrix.
    if (temperature != _temperature || changed || tint != _tint) {
        _temperature = temperature;
        _tint = tint;
        // The fixed reference, 6500 K with neutral tint. developLanes() divides it out before
        // applying the requested balance, so both must come from the same camera data.
        GetWBFromTemp(_daylightWB, nullptr, 6500.0f, 1.0f, D);
        GetWBFromTemp(_rgbWB, &_max, temperature, tint, D);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) _colorMatrix[i][j] = static_cast<float>(D.rgb_cam[i][j]);
        _imax = kMarkedForMeasuring;
    }

    // 4. White point.
    calculateRAWScale();

    // Tested only now, so the members follow the arguments even when there is nothing to develop.
    if (!usable(input) || !usable(output) || input->imageWidth() != output->imageWidth() ||
        input->imageHeight() != output->imageHeight())
        return;

    // 5.-7.
    const Development dev = currentDevelopment();
    if (!calculateScale) {
        develop(*input, output.get(), dev, true, false);
        return;
    }
    // Here the output stays linear, without the curve, and the white point measured on this input
    // replaces the one from the histogram image.
    _imax = static_cast<float>(develop(*input, output.get(), dev, false, true));
    // The rebuilt curve is not applied to this output; it is ready for a later call that does not
    // measure.
    rebuildCurve(curveWhitePoint(_imax));
}

void QBEVWBFilter::filterNormalImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                     float temperature, float tint, float /*exposure*/) {
    if (!usable(input) || !usable(output) || input->imageWidth() != output->imageWidth() ||
        input->imageHeight() != output->imageHeight())
        return;
    // Unusable settings fall back to the neutral pair, which leads to the plain copy below.
    if (!std::isfinite(temperature)) temperature = 6500.0f;
    if (!(std::isfinite(tint) && tint > 0.0f)) tint = 1.0f;
    if (temperature != 6500.0f || tint != 1.0f) {
        PXFX_ColorTemperatureF(output->data(), input->data(), input->imageWidth(), input->imageHeight(), temperature,
                               tint);
        return;
    }
    // Nothing to shift: the output must still show the input.
    if (output != input) std::memcpy(output->data(), input->data(), input->dataSize());
}
