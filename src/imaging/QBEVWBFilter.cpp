#include "imaging/QBEVWBFilter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "imaging/ColorTemperature.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/KernelParallel.h"

const double xyz_rgb[3][3] = {{0.412453, 0.35758, 0.180423},
                              {0.212671, 0.71516, 0.072169},
                              {0.019334, 0.119193, 0.950227}};

namespace {

constexpr float kMarkedForMeasuring = FLT_MAX;

bool sameCamData(const CamData& a, const CamData& b) { return std::memcmp(&a, &b, sizeof(CamData)) == 0; }

CamData zeroCamData() {
    CamData c;
    std::memset(&c, 0, sizeof c);
    return c;
}

// trunc(w) as a curve white point: 1 .. 65535 (FLT_MAX and beyond give 65535).
uint32_t curveWhitePoint(float w) {
    if (!(w >= 1.0f)) return 1;
    if (w >= 65535.0f) return 65535;
    return static_cast<uint32_t>(w);
}

bool usable(const std::shared_ptr<QBImage>& image) {
    return image && image->hasData() && image->imageWidth() > 0 && image->imageHeight() > 0 &&
           image->bytesPerRow() == image->imageWidth() * 16;
}

// Per-thread scratch of the white-point measurement: three histograms and one
// developed row.
struct MeasureScratch {
    std::vector<uint32_t> bins;
    std::vector<float> row;
};

}  // namespace

QBEVWBFilter::QBEVWBFilter()
    : _gammaCurve(std::make_unique<std::array<uint16_t, kCurveSize>>()),
      _temperature(FLT_MAX),
      _tint(FLT_MAX),
      _camData(CamDataDefault()) {
    _gammaCurve->fill(0);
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
    rgb[1] = rgb[1] / green;

    double mul[3];
    for (int c = 0; c < 3; ++c) {
        const float pm = D.pre_mul[c];
        const double inv = (pm != 0.0f && std::isfinite(pm)) ? 1.0 / static_cast<double>(pm) : 1.0;
        double d = 0;
        for (int k = 0; k < 3; ++k) d += D.cam_rgb[c][k] * inv * rgb[k];
        const double m = 1.0 / d;
        mul[c] = (d > 0 && std::isfinite(m)) ? m : 1.0;
    }
    const double lo = std::min({mul[0], mul[1], mul[2]});
    for (double& m : mul) m = m / lo;
    const double M = std::max({mul[0], mul[1], mul[2]});
    float r = static_cast<float>(D.rgbMax) * (1.0f / 65536.0f);
    if (!(r > 0.0f)) r = 1.0f;
    for (int c = 0; c < 3; ++c) out[c] = static_cast<float>((mul[c] / M) / static_cast<double>(r));
    if (clip) *clip = static_cast<float>(1.0 / M);
}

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
        const float f = static_cast<float>(i) / I;
        double v;
        if (f >= 1.0f)
            v = 65535.0;
        else if (f >= t)
            v = std::pow(static_cast<double>(f) * k.s + k.b * k.s, k.a) * 65536.0;
        else
            v = static_cast<double>(f) * k.g * 65535.0;
        table[i] = v >= 65535.0 ? uint16_t(65535) : static_cast<uint16_t>(v > 0 ? v : 0.0);
    }
}

uint32_t QBEVWBFilter::whitePointFromHistograms(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                                                uint64_t limit) {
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
    return 8u * static_cast<uint32_t>(highest);
}

void QBEVWBFilter::rgb_to_cielch(const int32_t rgb[3], float* L, float* C, float* h) {
    static const std::vector<float> cbrt = [] {
        std::vector<float> t(65536);
        for (int i = 0; i < 65536; ++i) {
            const float u = static_cast<float>(i) / 65535.0f;
            t[i] = u > 0.008856f ? std::pow(u, 1.0f / 3.0f) : 7.787f * u + 0.13793103448275862f;
        }
        return t;
    }();
    float f[3];
    for (int k = 0; k < 3; ++k) {
        double xyz = 0.5;
        for (int c = 0; c < 3; ++c) xyz += xyz_rgb[k][c] * rgb[c];
        const double i = std::clamp(std::trunc(xyz), 0.0, 65535.0);
        f[k] = cbrt[static_cast<size_t>(i)];
    }
    const float l = 116.0f * f[1] - 16.0f;
    const float a = 500.0f * (f[0] - f[1]);
    const float b = 200.0f * (f[1] - f[2]);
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
    const uint32_t evFixed = static_cast<uint32_t>(std::clamp(_ev * 65536.0f, 0.0f, 4294967040.0f));
    BuildEVGammaCurve(evFixed, _gammaCurve->data(), whitePoint, kCurveToe, kCurveExponent);
    _curveWhitePoint = whitePoint;
}

void QBEVWBFilter::setHistogramImage(std::shared_ptr<QBImage> image) {
    if (image == _histogramImage) return;
    _histogramImage = std::move(image);
    calculateRAWScale();
}

void QBEVWBFilter::calculateRAWScale() {
    if (_imax != kMarkedForMeasuring) return;
    _imax = 65535.0f;
    if (usable(_histogramImage) && _histogramImage->isRaw()) {
        // The measurement develops the histogram image with its own camera
        // data on a development of its own: the filter's balance, matrix and
        // camera data stay those of the image it develops.
        const CamData hist = _histogramImage->camData();
        const float e = std::exp2(1.0f);
        Development dev;
        if (sameCamData(hist, _camData)) {
            dev = makeDevelopment(_daylightWB, _rgbWB, _max, e, _camData);
            std::memcpy(dev.matrix, _colorMatrix, sizeof dev.matrix);
        } else {
            float daylight[3], wb[3], clip = 1;
            GetWBFromTemp(daylight, nullptr, 6500.0f, 1.0f, hist);
            GetWBFromTemp(wb, &clip, _temperature, _tint, hist);
            dev = makeDevelopment(daylight, wb, clip, e, hist);
        }
        _imax = static_cast<float>(develop(*_histogramImage, nullptr, dev, false, true));
    }
    const uint32_t w = curveWhitePoint(_imax);
    if (w != _curveWhitePoint) rebuildCurve(w);
}

// ---------------------------------------------------------------------------
// Development
// ---------------------------------------------------------------------------

namespace {

// One row of the development (single precision as the steps are written).
// Comparisons are arranged so that NaN lanes end up as 0.
inline void developRow(const float* src, float* dst, std::size_t width, const float invD[3], const float wb[3],
                       float clip, float scale, const float (*m)[3]) {
    const float d0 = invD[0], d1 = invD[1], d2 = invD[2];
    const float w0 = wb[0], w1 = wb[1], w2 = wb[2];
    for (std::size_t x = 0; x < width; ++x) {
        const float* s = src + 4 * x;
        float v0 = s[1] * d0, v1 = s[2] * d1, v2 = s[3] * d2;
        v0 = (v0 < 1.0f ? v0 : 1.0f) * w0;
        v1 = (v1 < 1.0f ? v1 : 1.0f) * w1;
        v2 = (v2 < 1.0f ? v2 : 1.0f) * w2;
        v0 = (v0 < clip ? v0 : clip) * scale;
        v1 = (v1 < clip ? v1 : clip) * scale;
        v2 = (v2 < clip ? v2 : clip) * scale;
        float o0 = m[0][0] * v0 + m[0][1] * v1 + m[0][2] * v2;
        float o1 = m[1][0] * v0 + m[1][1] * v1 + m[1][2] * v2;
        float o2 = m[2][0] * v0 + m[2][1] * v1 + m[2][2] * v2;
        o0 = o0 > 0.0f ? o0 : 0.0f;
        o1 = o1 > 0.0f ? o1 : 0.0f;
        o2 = o2 > 0.0f ? o2 : 0.0f;
        float mx = o0 > o1 ? o0 : o1;
        mx = mx > o2 ? mx : o2;
        if (mx > 1.0f) {
            const float inv = 1.0f / mx;
            const float knee = (mx - 1.0f) * 0.25f + 1.0f;
            o0 = o0 * inv * knee;
            o1 = o1 * inv * knee;
            o2 = o2 * inv * knee;
        }
        float* d = dst + 4 * x;
        d[0] = 0.0f;
        d[1] = o0 < 1.0f ? o0 : 1.0f;
        d[2] = o1 < 1.0f ? o1 : 1.0f;
        d[3] = o2 < 1.0f ? o2 : 1.0f;
    }
}

inline float clamp01(float v) {
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

inline void curveRow(float* row, std::size_t width, const uint16_t* curve) {
    for (std::size_t x = 0; x < width; ++x) {
        float* p = row + 4 * x;
        p[0] = clamp01(p[0]);
        for (int c = 1; c < 4; ++c) {
            const float v = clamp01(p[c]);
            p[c] = static_cast<float>(curve[static_cast<uint32_t>(v * 65535.0f)]) / 65535.0f;
        }
    }
}

inline void binRow(const float* row, std::size_t width, uint32_t* bins) {
    uint32_t* r = bins;
    uint32_t* g = bins + QBEVWBFilter::kHistogramBins;
    uint32_t* b = bins + 2 * QBEVWBFilter::kHistogramBins;
    for (std::size_t x = 0; x < width; ++x) {
        const float* p = row + 4 * x;
        ++r[static_cast<uint32_t>(clamp01(p[1]) * 65535.0f) >> 3];
        ++g[static_cast<uint32_t>(clamp01(p[2]) * 65535.0f) >> 3];
        ++b[static_cast<uint32_t>(clamp01(p[3]) * 65535.0f) >> 3];
    }
}

}  // namespace

uint32_t QBEVWBFilter::develop(const QBImage& input, QBImage* output, const Development& dev, bool applyCurve,
                               bool measure) const {
    const std::size_t width = input.imageWidth();
    const int32_t height = static_cast<int32_t>(input.imageHeight());
    const float* src = input.data();
    float* dst = output ? output->data() : nullptr;
    const std::size_t stride = width * 4;
    const uint16_t* curve = _gammaCurve->data();

    if (!measure) {
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            float* out = dst + y * stride;
            developRow(src + y * stride, out, width, dev.invDaylight, dev.wb, dev.clip, dev.scale, dev.matrix);
            if (applyCurve) curveRow(out, width, curve);
        });
        return 0;
    }

    tbb::enumerable_thread_specific<MeasureScratch> scratch([&] {
        MeasureScratch s;
        s.bins.assign(3 * kHistogramBins, 0);
        if (!dst) s.row.resize(stride);
        return s;
    });
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        MeasureScratch& s = scratch.local();
        float* out = dst ? dst + y * stride : s.row.data();
        developRow(src + y * stride, out, width, dev.invDaylight, dev.wb, dev.clip, dev.scale, dev.matrix);
        binRow(out, width, s.bins.data());
    });
    std::vector<uint32_t> total(3 * kHistogramBins, 0);
    for (const MeasureScratch& s : scratch)
        for (std::size_t i = 0; i < total.size(); ++i) total[i] += s.bins[i];
    const uint64_t limit = static_cast<uint64_t>(static_cast<double>(width) * static_cast<double>(height) * 0.01);
    return whitePointFromHistograms(total.data(), total.data() + kHistogramBins, total.data() + 2 * kHistogramBins,
                                    limit);
}

void QBEVWBFilter::filterRawImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                  float temperature, float tint, float exposure, bool calculateScale) {
    // 1. Camera data of the input.
    const CamData D = input ? input->camData() : zeroCamData();
    const bool changed = !sameCamData(D, _camData);
    _camData = D;

    // 2. Exposure.
    const float e = std::exp2(exposure);
    if (e != _ev) {
        _ev = e;
        rebuildCurve(curveWhitePoint(_imax));
        _imax = kMarkedForMeasuring;
    }

    // 3. Balance and matrix.
    if (temperature != _temperature || changed || tint != _tint) {
        _temperature = temperature;
        _tint = tint;
        GetWBFromTemp(_daylightWB, nullptr, 6500.0f, 1.0f, D);
        GetWBFromTemp(_rgbWB, &_max, temperature, tint, D);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) _colorMatrix[i][j] = static_cast<float>(D.rgb_cam[i][j]);
        _imax = kMarkedForMeasuring;
    }

    // 4. White point.
    calculateRAWScale();

    if (!usable(input) || !usable(output) || input->imageWidth() != output->imageWidth() ||
        input->imageHeight() != output->imageHeight())
        return;

    // 5.-7.
    const Development dev = currentDevelopment();
    if (!calculateScale) {
        develop(*input, output.get(), dev, true, false);
        return;
    }
    _imax = static_cast<float>(develop(*input, output.get(), dev, false, true));
    rebuildCurve(curveWhitePoint(_imax));
}

void QBEVWBFilter::filterNormalImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                                     float temperature, float tint, float /*exposure*/) {
    if (!usable(input) || !usable(output) || input->imageWidth() != output->imageWidth() ||
        input->imageHeight() != output->imageHeight())
        return;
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
