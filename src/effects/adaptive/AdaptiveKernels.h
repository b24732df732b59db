#pragma once
// The per-pixel gain step of adaptive brightness and smart contrast (steps
// 5 to 9 of AdaptiveTone.h) over one row, in the forms of the tone row loops
// (ToneKernels.h): plain C++, AVX2 with FMA, AVX-512, all giving the same
// bits.
#include <cstddef>

#include "effects/adaptive/AdaptiveTone.h"
#include "effects/tone/ToneKernels.h"

namespace umbrix::adaptive {

// `in` and `out` (may be the same row) hold `count` packed A, R, G, B pixels,
// `luma` and `base` the row's Lin and Lbase; `floor` is m, `invert` tells
// whether the strength a is negative, k = 1 - 0.65 |a|. A is not written.
void gainRow(umbrix::tone::RowIsa isa, Mode mode, const float* in, float* out, std::size_t count,
             const float* luma, const float* base, float floor, bool invert, float a, float k);

// Lin of `count` pixels with the floor taken as 0 (0.299 R + 0.587 G +
// 0.114 B of the working lanes) into `luma`; returns min(0, every working
// lane of the row).
float lumaRow(umbrix::tone::RowIsa isa, const float* in, float* luma, std::size_t count, bool invert);

// Lin over a floor m below 0: 0.299 (R - m) + 0.587 (G - m) + 0.114 (B - m)
// of the working lanes (plain C++ only: pictures with negative lanes are rare).
void lumaOverFloorRow(const float* in, float* luma, std::size_t count, bool invert, float floor);

// Strength 0 (no gain): the floor of the row, min(0, every lane as read),
// and the row's lanes c = lane - m put back over the floor m and clamped to
// 0..1 (A not written).
float floorRow(umbrix::tone::RowIsa isa, const float* in, std::size_t count);
void clampRow(umbrix::tone::RowIsa isa, const float* in, float* out, std::size_t count, float floor);

}  // namespace umbrix::adaptive
