#pragma once
// Pixel work of the lens blur: a sharp elliptical zone around a centre point
// and a tent blur whose radius grows towards the outside, pixel by pixel.
// The zone is measured in the frame of the whole original image, so a crop
// shows a window of the same blur.
//
// Each pass has two forms that give the same sums: the direct form adds the
// taps one by one (cost grows with the radius); the fast form (the default)
// takes each window from running sums of v and j*v along the line, in double
// precision, so a pixel costs the same whatever its radius.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/kernels/PixelViews.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "platform/foundation/Geometry.h"

namespace umbrix::lensblur {

// Slider values mapped to the working quantities (single precision).
struct LensBlurSettings {
    float b = 0;       // strength, 0 .. 30
    float rad = 0;     // radius of the sharp zone, 0 .. 0.35
    float tr = 1;      // transition exponent half, 0.5 .. 2
    float op = 1;      // opacity, 0 .. 1
    float centreX = 0.5f;
    float centreY = 0.5f;
};

// Amount 0..100, radius 0..100, transition -100..100, opacity 0..100; centre
// relative to the original image.
LensBlurSettings lensBlurSettings(float amount, float radius, float transition, float opacity, double centreX,
                                  double centreY);

enum class LensBlurForm { Direct, Fast };

// The widest row loops the fast form may use: 8 (AVX-512), 4 (AVX2) or 1
// (the scalar loops only); the processor's own support still applies. The
// default is 8. Lets tests run the narrower loops on any machine.
void setLensBlurLanes(int lanes);

// The per-pixel tent radius rho of a W x H working image placed in the
// original image (size ow x oh) through the crop rectangle (original pixels,
// y up). Rows of the buffer count from the top, the original's from the bottom.
class LensBlurGeometry {
public:
    LensBlurGeometry(const LensBlurSettings& settings, int32_t width, int32_t height, umbrix::Size originalSize,
                     umbrix::Rect cropRect);

    int32_t width() const { return _width; }
    int32_t height() const { return _height; }
    float blurScale() const { return _B; }
    // rho = 1 + B * max(0, d - rad)^(2 tr) at column x, buffer row r.
    float rho(int32_t x, int32_t r) const {
        return _map ? _map->data()[std::size_t(r) * std::size_t(_width) + std::size_t(x)] : computeRho(x, r);
    }
    // Computes rho of every pixel once (rows on all cores) so that the passes
    // read it instead of evaluating the power again: width x height floats.
    // Same values as without the table.
    void tabulate();
    // Row r of the table, or null when not tabulated.
    const float* rhoRow(int32_t r) const {
        return _map ? _map->data() + std::size_t(r) * std::size_t(_width) : nullptr;
    }
    // The largest rho of the picture (from the table when there is one, else
    // by evaluating every pixel); 1 for an empty picture.
    float maxRho() const;

private:
    float computeRho(int32_t x, int32_t r) const;

    int32_t _width;
    int32_t _height;
    float _B;
    float _rad;
    float _exponent;
    std::vector<float> _columnTerm;  // (Cx - px)^2 / ow^2
    std::vector<float> _rowTerm;     // (Cy - py)^2 / oh^2
    std::shared_ptr<const umbrix::kernels::ScratchBuffer<float>> _map;  // rho per pixel, when tabulated
    float _mapMax = 1.0f;                                                // largest entry of _map
};

// Vertical tent pass (taps on rows r + j, edge rows repeated; values not clamped);
// the alpha lane of each result is the source pixel's.
void lensBlurVertical(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                      const LensBlurGeometry& geometry, LensBlurForm form);
// Horizontal tent pass (taps on columns x + j, edge columns repeated; results clamped to 0..1).
void lensBlurHorizontal(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                        const LensBlurGeometry& geometry, LensBlurForm form);
// out = in + (out - in) * op on R, G, B (no clamping).
void lensBlurOpacity(umbrix::kernels::ImageARGBF output, umbrix::kernels::ConstImageARGBF input, float op);

// Two iterations of vertical + horizontal from `original` through `scratch`
// into `output`, then the opacity mix against `original`. `original` must not
// be `output` or `scratch`. Only R, G, B of output are written.
void lensBlur(umbrix::kernels::ImageARGBF output, umbrix::kernels::ConstImageARGBF original,
              umbrix::kernels::ImageARGBF scratch, const LensBlurGeometry& geometry, float op, LensBlurForm form);

// The same through two scratch pictures (neither may be `output` or
// `original`), so that `output` may be `original` itself: original ->
// scratch -> second -> scratch -> output, the last pass mixing each pixel
// with the original value it replaces. Same results as above. Does nothing
// unless all four pictures have the geometry's size.
void lensBlur(umbrix::kernels::ImageARGBF output, umbrix::kernels::ConstImageARGBF original,
              umbrix::kernels::ImageARGBF scratch, umbrix::kernels::ImageARGBF second, const LensBlurGeometry& geometry,
              float op, LensBlurForm form);

}  // namespace umbrix::lensblur
