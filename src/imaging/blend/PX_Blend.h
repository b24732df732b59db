#pragma once
// Blend modes of layer compositing. A layer pixel (b) is blended over a base
// pixel (a) lane by lane on R, G and B; pixels are four floats A, R, G, B and
// rows are packed. The mode numbers are what documents store and never change.
//
// Formulas, per lane, single precision unless noted ("b < 0.5" is the test
// 0.5 > b, so NaN takes the second branch):
//    0 Normal              b
//    1 Soft Light          b < 0.5: (1 - 2b) a^2 + 2ab;
//                          else 2a(1 - b) + (2b - 1) sqrt(a), root and sum in
//                          double (a below 0 counts as 0 under the root)
//    2 Hard Light          b < 0.5: 2b a; else 1 - 2(1 - a)(1 - b)
//    3 Overlay             a < 0.5: 2a b; else 1 - 2(1 - a)(1 - b)
//    4 Multiply            ab
//    5 Screen              a + b - ab
//    6 Luminosity          luma of the layer, chroma of the base (BT.601)
//    7 Color               luma of the base, chroma of the layer (BT.601)
//    8 Color Dodge         b = 1: 1; else min(a / (1 - b), 1)
//    9 Color Burn          b = 0: 0; else max(0, 1 - (1 - a) / b)
//   10 Linear Color Dodge  min(a + b, 1)
//   11 Linear Color Burn   max(a + b - 1, 0)
//   12 Darken              min(a, b)
//   13 Lighten             max(a, b)
//   14 Difference          |a - b|
//   15 Exclusion           a + b - 2ab
//   16 Reflex              b = 1: 1; else min(1, a^2 / (1 - b))
//   17 Linear Light        b < 0.5: max(a + 2b - 1, 0); else min(a + 2(b - 0.5), 1)
//   18 Pin Light           b < 0.5: min(a, 2b); else max(a, 2(b - 0.5))
//   19 Vivid Light         b < 0.5: t = 2b, 0 when t = 0, else max(0, 1 - (1 - a) / t);
//                          else t = 2(b - 0.5), 1 when t = 1, else min(a / (1 - t), 1)
//   20 Hard Mix            1 where a + b >= 1, else 0 (Vivid Light thresholded at 0.5)
// Results are not clamped here; the mix step of the compositing clamps.
//
// A mode outside 0..20 (a damaged document) blends as Normal.
#include <cstddef>
#include <cstdint>

enum PXBlendMode : std::int32_t {
    kPXBlendNormal = 0,
    kPXBlendSoftLight = 1,
    kPXBlendHardLight = 2,
    kPXBlendOverlay = 3,
    kPXBlendMultiply = 4,
    kPXBlendScreen = 5,
    kPXBlendLuminosity = 6,
    kPXBlendColor = 7,
    kPXBlendColorDodge = 8,
    kPXBlendColorBurn = 9,
    kPXBlendLinearColorDodge = 10,
    kPXBlendLinearColorBurn = 11,
    kPXBlendDarken = 12,
    kPXBlendLighten = 13,
    kPXBlendDifference = 14,
    kPXBlendExclusion = 15,
    kPXBlendReflex = 16,
    kPXBlendLinearLight = 17,
    kPXBlendPinLight = 18,
    kPXBlendVividLight = 19,
    kPXBlendHardMix = 20,
};
inline constexpr std::int32_t kPXBlendModeCount = 21;

// Whether `mode` is one of the 21 modes.
constexpr bool PX_BlendModeIsValid(std::int32_t mode) { return mode >= 0 && mode < kPXBlendModeCount; }

// The English name of a mode ("Normal" .. "Hard Mix"); "Normal" for a mode
// outside 0..20.
const char* PX_BlendName(std::int32_t mode);

// The blend step over whole buffers of width x height pixels: lanes R, G and
// B of every `out` pixel become the mode's blend of the `base` and `layer`
// pixels; the alpha lane of `out` is not written. `out` may be `layer`. Rows
// run concurrently; returns when all are done.
void PX_Blend(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
              std::size_t height);

namespace umbrix::blend {

// One lane of an element-wise mode (every mode but Luminosity and Color,
// which need the whole pixel; for those, and for modes outside 0..20, the
// answer is b).
float blendLane(std::int32_t mode, float a, float b);

// One pixel: lanes 1..3 of `out` from lanes 1..3 of `base` and `layer`; the
// alpha lane of `out` is not written. `out` may be `layer` or `base`.
void blendPixel(std::int32_t mode, const float* base, const float* layer, float* out);

// The blend of `count` consecutive pixels into `out`, all four lanes: R, G, B
// blended, alpha copied from `layer`. `out` must not overlap the inputs.
void blendSpan(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t count);

}  // namespace umbrix::blend
