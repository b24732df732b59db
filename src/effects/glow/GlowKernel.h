#pragma once
// Pixel work of the glow: three box means of one radius over the picture
// (edge pixels repeat, all four lanes), then the brightened blur screened
// over the picture and mixed in by the amount.
//
// A box mean with repeated edges is a mean along the row followed by a mean
// along the column, and the row and column means commute, so the three box
// blurs are three row means followed by three column means. Each row's three
// means run in the core's cache, and so do a block of columns' three means,
// which hand each finished row straight to the screen: the picture goes
// through memory twice instead of once per pass. Sums are kept in double
// precision, so the means are those of exact sums rounded to single precision.
#include <cstddef>
#include <cstdint>

#include "imaging/kernels/PixelViews.h"

namespace umbrix::glow {

// The screen and mix of one glow: per R, G, B lane, with c the picture's
// value and b the blurred one, c + (clamp(1 - (1 - b gain)(1 - c), 0, 1) - c)
// mix in double precision; the alpha lane takes the blurred alpha.
struct GlowMix {
    double gain = 0.7;
    double mix = 0.0;
};

// Three box means of `radius` (at least 1) of `source` into `destination`,
// or, with `screen`, the picture screened and mixed with them. `scratch`
// holds a picture of the same size and must not be either image;
// `destination` may be `source`.
void glowBlur(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
              umbrix::kernels::ImageARGBF scratch, uint32_t radius, const GlowMix* screen);

// The screen and mix of one row of `floats` values (4 a pixel); `in` and
// `out` may be the same row.
void screenAndMixRow(const float* in, const float* blurred, float* out, std::size_t floats, double gain,
                     double mix);

}  // namespace umbrix::glow
