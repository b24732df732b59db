#pragma once
// Maps the pixels of a cropped (possibly rotated and scaled) working image
// back into a layer mask kept at the size of the uncropped original, and reads
// one mask byte per pixel.
//
// Inputs, as integer parts: the crop rectangle (cx, cy, cw, ch) in original
// pixels with its y origin counted from the bottom edge, the original size
// (ow, oh), the mask size (mw, mh) and the working image size (W, H). A crop
// wider or taller than the original is reported on standard output and cut to
// the original. Output pixel (x, y) counts y from the top row.
//
// Nearest rule (no crop description, or an identity one), integer arithmetic
// with truncating divisions:
//   mx = ((cw x) / W + cx) mw / ow
//   my = mh - 1 - (((ch (H - 1 - y)) / H + cy) mh) / oh
//
// Rotated rule (any other crop description, with its crop rectangle
// (dx, dy, dw, dh), rotation r and image height ih): the crop rectangle of
// the run is scaled into the description's crop, each pixel is turned about
// the centre of the description's crop by r (single precision per pixel) and
// the mask is read bilinearly with 8-bit fixed-point weights (0..256 a side,
// rounded), so a uniform mask reads back exactly.
//
// Every sample is kept inside the mask (positions outside take the nearest
// edge pixel). A working image one pixel wide or high maps that pixel to the
// crop's first column or row.
#include <cstdint>
#include <vector>

#include "platform/foundation/Geometry.h"

class QBPreprocessor;

namespace umbrix::blend {

class MaskSampler {
public:
    // The crop of the run in original pixels (integer parts), the original
    // size and the working image size.
    struct RunGeometry {
        std::int32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
        std::int32_t originalWidth = 0, originalHeight = 0;
        std::int32_t width = 0, height = 0;  // working image
    };
    // The crop description's values the rotated rule reads.
    struct Rotation {
        umbrix::Rect cropRect;  // y-up, in pixels of the uncropped image
        double radians = 0;
        double imageHeight = 0;
    };

    MaskSampler() = default;

    // Nearest rule. `mask` holds maskWidth x maskHeight bytes, rows top first.
    static MaskSampler nearest(const std::uint8_t* mask, std::int32_t maskWidth, std::int32_t maskHeight,
                               RunGeometry run);
    // Rotated bilinear rule.
    static MaskSampler rotated(const std::uint8_t* mask, std::int32_t maskWidth, std::int32_t maskHeight,
                               RunGeometry run, const Rotation& rotation);

    // The sampler for a processing context: its crop rectangle, original size
    // and crop description, over a working image of width x height pixels.
    // Prints the crop diagnostics. An invalid sampler when there is no mask.
    static MaskSampler forContext(const QBPreprocessor& context, const std::uint8_t* mask, umbrix::Size maskSize,
                                  std::int32_t width, std::int32_t height);

    // The same for a mask held as one value (every byte `value`): each
    // sample is `value`, which is what either rule reads from bytes all equal
    // to it (the bilinear weights of a pixel add up to one exactly). Same
    // diagnostics; no bytes are read.
    static MaskSampler forUniformContext(const QBPreprocessor& context, std::uint8_t value, umbrix::Size maskSize,
                                         std::int32_t width, std::int32_t height);

    // A rectangle of pixels: columns x0 <= x < x1 of rows y0 <= y < y1, rows top first.
    struct PixelRect {
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
    };
    // The working-image pixels whose samples may read a mask pixel inside
    // `maskRect`: a rectangle holding every one of them (the whole working
    // image when a rotated sample there may be taken from the mask's edge).
    PixelRect pixelsReading(PixelRect maskRect) const;

    bool valid() const { return _mask != nullptr; }
    bool isRotated() const { return _rotated; }

    // Mask bytes of `count` pixels of row y starting at column x.
    void sampleRow(std::int32_t y, std::int32_t x, std::int32_t count, std::uint8_t* out) const;
    std::uint8_t sample(std::int32_t x, std::int32_t y) const {
        std::uint8_t k = 0;
        sampleRow(y, x, 1, &k);
        return k;
    }

private:
    const std::uint8_t* _mask = nullptr;
    std::int32_t _mw = 0, _mh = 0;
    std::int32_t _width = 0, _height = 0;  // working image
    bool _rotated = false;
    bool _uniform = false;
    std::uint8_t _value = 0;
    // Nearest: mask column of every working column, and the row terms.
    std::vector<std::int32_t> _columns;
    std::int64_t _ch = 0, _cy = 0, _oh = 1, _h = 1;
    // Rotated: single-precision per-pixel constants.
    float _x0 = 0, _y0 = 0, _kx = 0, _ky = 0, _xc = 0, _yc = 0, _sin = 0, _cos = 1;
};

// Fills the 256-entry weight table of a mask: entry i = i / 255 x opacity, so
// a fully painted byte applies the full opacity and 0 leaves the base.
void fillMaskWeights(float* table, float opacity);

}  // namespace umbrix::blend
