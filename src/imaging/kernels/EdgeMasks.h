#pragma once
// Edge masks: the Scharr magnitude of a Gaussian-smoothed picture, lifted by
// an exposure curve, and the plain cross-difference edge filter.
//
// The two edge masks take the SOURCE FIRST. Their Scharr table (Kx then Ky,
// rows dy = -1, 0, 1 top to bottom, columns dx = -1, 0, 1):
//   Kx:  3 0 -3 / 10 0 -10 / 3 0 -3
//   Ky:  3 10 3 /  0 0   0 / -3 -10 -3
// A neighbour outside the picture repeats the centre pixel's row or column,
// so a constant picture has no edge, borders included.
#include "imaging/kernels/PixelViews.h"

// B = PXFX_GaussianBlurF(source, sigma 5); w = 0.5 a + 0.25;
// g = (sum K[dy][dx] * w * B(x', y')) * 0.11111111 for Kx and Ky;
// v = clamp(10 sqrt(gx^2 + gy^2), 0, 1), then
// clamp(apply_exposure(v, a^4 + 1, 0.8, 0.5), 0, 1). Destination may be the source.
void PXFX_MakeEdgesMaskPlanarF(umbrix::kernels::ConstPlaneF source, umbrix::kernels::PlaneF destination,
                               float amount);

// The same on the luma 0.299 R + 0.587 G + 0.114 B of the Gaussian-smoothed
// (all four lanes, sigma 5) A,R,G,B picture: the mask goes to R, G and B,
// alpha is 1.
void PXFX_MakeEdgesMaskARGBFFFF(umbrix::kernels::ConstImageARGBF source, umbrix::kernels::ImageARGBF destination,
                                float amount);

// All four lanes filtered with 0 1 0 / -1 0 -1 / 0 1 0 (up + down - left -
// right), bias 0, edges extended.
void PXFX_EdgesARGBFFFF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source);

namespace umbrix::kernels::edges {
// The mask before its exposure step: clamp(10 * Scharr magnitude, 0, 1) of
// the already smoothed plane `smoothed`. Exposed for tests.
void scharrMagnitude(PlaneF destination, ConstPlaneF smoothed, float amount);
}  // namespace umbrix::kernels::edges
