#pragma once
// QBEVWBFilter: development of the linear camera values of a raw image into
// displayable values, and the colour-temperature shift of ordinary images.
//
// Raw development, per pixel: the daylight balance the decoder applied is
// taken out, the balance of the requested temperature and tint is applied,
// the clipping level is normalised, the camera's matrix converts to RGB, a
// soft knee compresses highlights and a tone curve maps the result. The
// curve's white point is measured on a small image (the histogram image,
// normally the layer thumbnail) whenever the exposure, the balance or the
// camera data change.
//
// The filter keeps its last camera data, balance, exposure, curve and white
// point between calls and recomputes each only when its inputs change. It has
// no lock: one instance is used on one queue at a time. The pixel loops run
// their rows on all cores and finish before a call returns.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/CamData.h"

class QBImage;

class QBEVWBFilter {
public:
    // Toe and exponent of the filter's tone curve.
    static constexpr float kCurveToe = 0.04045f;
    static constexpr float kCurveExponent = 0.45454547f;
    static constexpr std::size_t kCurveSize = 65536;
    // Bins of each channel histogram of the white-point measurement.
    static constexpr int kHistogramBins = 8192;
    // The white-point measurement never stops below this bin.
    static constexpr int kHistogramFloorBin = 32;

    QBEVWBFilter();
    QBEVWBFilter(const QBEVWBFilter&) = delete;
    QBEVWBFilter& operator=(const QBEVWBFilter&) = delete;

    // Holds `image` as the picture the white point is measured on (when it is
    // not the one already held) and runs calculateRAWScale.
    void setHistogramImage(std::shared_ptr<QBImage> image);
    const std::shared_ptr<QBImage>& histogramImage() const { return _histogramImage; }

    // Develops `input` into `output` (same size; may be the same image) at
    // `temperature` kelvin, `tint` (green ratio) and `exposure` EV. With
    // calculateScale the white point is measured on the developed output,
    // which keeps the linear developed values; otherwise the values go
    // through the tone curve. Images without pixels or of different sizes
    // are left alone.
    void filterRawImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                        float temperature, float tint, float exposure, bool calculateScale = false);

    // Measures the white point again when a change marked it for measuring:
    // 65535 without a raw histogram image, otherwise measured on a
    // development of the histogram image with its own camera data. The
    // filter's balance and camera data are left as they are.
    void calculateRAWScale();

    // Colour-temperature shift of a non-raw image (exposure is not used).
    // At 6500 K and tint 1 nothing is computed: an output that is the input
    // is not written, a separate output receives a copy of the input.
    void filterNormalImage(const std::shared_ptr<QBImage>& input, const std::shared_ptr<QBImage>& output,
                           float temperature, float tint, float exposure);

    // ---- State, for callers that show or check it -----------------------
    // White point in 0..65535 units; FLT_MAX while marked for measuring.
    float whitePoint() const { return _imax; }
    const std::array<uint16_t, kCurveSize>& gammaCurve() const { return *_gammaCurve; }
    const float* daylightWB() const { return _daylightWB; }
    const float* rgbWB() const { return _rgbWB; }
    float clippingLevel() const { return _max; }
    float exposureMultiplier() const { return _ev; }
    float temperature() const { return _temperature; }
    float tint() const { return _tint; }
    const CamData& camData() const { return _camData; }

    // ---- The filter's maths ---------------------------------------------
    // White-balance multipliers of `temperature` and `tint` for the camera
    // data `D`, scaled to its white level; `clip` (when given) receives the
    // clipping level 1 / largest normalised multiplier. A zero pre_mul, a
    // non-positive divisor, a non-positive white level or an unusable
    // temperature or tint count as neutral (1; 6500 K; green 1), so every
    // result is finite and positive.
    static void GetWBFromTemp(float out[3], float* clip, float temperature, float tint, CamData D);

    // Constants of the tone curve for toe t and exponent p.
    struct CurveConstants {
        double a = 0, b = 0, s = 0, g = 1;
    };
    static CurveConstants curveConstants(float toe, float exponent);
    // The tone curve with white point `whitePoint` (0..65535 units; 0 counts
    // as 1), toe and exponent. The exposure (16.16 fixed point) does not
    // shape this curve; it is taken for the callers' symmetry.
    static void BuildEVGammaCurve(uint32_t exposureFixed, uint16_t* table, uint32_t whitePoint, float toe,
                                  float exponent);

    // The white point of three 8192-bin histograms: for each, the walk from
    // the top bin down stops at the first bin where the running count exceeds
    // `limit` (never below bin 32); the answer is 8 x the largest stop.
    static uint32_t whitePointFromHistograms(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                                             uint64_t limit);

    // CIE L, C, h of three 16-bit linear sRGB values (D65).
    static void rgb_to_cielch(const int32_t rgb[3], float* L, float* C, float* h);

private:
    // Per-pixel constants of one development.
    struct Development {
        float invDaylight[3] = {1, 1, 1};
        float wb[3] = {1, 1, 1};
        float clip = 1;   // _max
        float scale = 1;  // min(1, e) / _max
        float matrix[3][3] = {};
    };
    static Development makeDevelopment(const float daylight[3], const float wb[3], float clip, float e,
                                       const CamData& D);
    Development currentDevelopment() const;
    void rebuildCurve(uint32_t whitePoint);
    // Develops `input` with `dev`; measures the white point of the developed
    // values when `measure`; writes them into `output` (when not null),
    // through the curve when `applyCurve`.
    uint32_t develop(const QBImage& input, QBImage* output, const Development& dev, bool applyCurve,
                     bool measure) const;

    std::unique_ptr<std::array<uint16_t, kCurveSize>> _gammaCurve;
    // The curve as the development reads it: entry / 65535.
    std::unique_ptr<std::array<float, kCurveSize>> _curveValues;
    float _daylightWB[3] = {0, 0, 0};
    float _rgbWB[3] = {0, 0, 0};
    float _colorMatrix[3][3] = {};
    float _max = 0;
    float _ev = 0;
    float _temperature;
    float _tint;
    CamData _camData;
    std::shared_ptr<QBImage> _histogramImage;
    float _imax = 65535.0f;
    // White point the curve was last built with (0: never built).
    uint32_t _curveWhitePoint = 0;
};

// Linear sRGB to XYZ (D65), row-major.
extern const double xyz_rgb[3][3];
