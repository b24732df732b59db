#pragma once
// Separable, antialiased resampling of interleaved float ARGB buffers
// (four floats a pixel, rows stored top row first).
//
// The filter is Lanczos-3; when shrinking by a scale s < 1 its support is
// widened by 1/s so that it also acts as the low-pass prefilter (no aliasing).
// Samples outside the source repeat the nearest edge pixel. The result may be
// clipped to 0..1 in the same pass.
//
// Geometry: coordinates are in source pixels with y counting upwards from the
// bottom edge of the picture. Result pixel (i, j), counted from the result's
// bottom-left corner, shows the picture around
//     (originX + (i + 0.5) / scale, originY + (j + 0.5) / scale),
// where a source pixel (k, l) covers [k, k + 1) x [l, l + 1). Fractional
// origins are honoured exactly.
#include <cstddef>

namespace umbrix {

// What happens to source values as they are read; the source itself is never
// written.
enum class ResampleSourceTransform {
    None,
    // lane^(1/2.4) in single precision: reading linear raw values as their
    // preview-mode encoding.
    PreviewGamma,
};

struct ResampleSource {
    const float* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t rowStride = 0;  // floats between the starts of two rows (>= 4 * width)
};

struct ResampleTarget {
    float* pixels = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t rowStride = 0;  // floats between the starts of two rows (>= 4 * width)
};

struct ResampleOptions {
    double scale = 1.0;    // result pixels per source pixel, > 0
    double originX = 0.0;  // source coordinates of the result's bottom-left corner
    double originY = 0.0;
    ResampleSourceTransform transform = ResampleSourceTransform::None;
    bool clipToUnit = true;  // clip every lane of the result to 0..1
};

// High-quality resampling (Lanczos-3, widened when shrinking). Runs over
// blocks of result rows on all cores and returns when the result is complete.
// Returns false (and writes nothing) when an argument is unusable: null
// buffers, empty sizes, a scale that is not a positive finite number, or a
// non-finite origin.
bool resampleARGBFFFF(const ResampleSource& src, const ResampleTarget& dst,
                      const ResampleOptions& options);

// Point sampling with the same geometry (the nearest source pixel to each
// result pixel's centre, edges clamped): the fast path for callers that do
// not ask for quality.
bool resampleNearestARGBFFFF(const ResampleSource& src, const ResampleTarget& dst,
                             const ResampleOptions& options);

// The Lanczos-3 kernel, exposed for tests: sinc(t) * sinc(t / 3) for |t| < 3.
double lanczos3(double t);

}  // namespace umbrix
