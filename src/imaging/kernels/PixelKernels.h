#pragma once
// Per-pixel and neighbourhood kernels over float planes and A,R,G,B float
// images: sharpening, shadow and highlight tone steps, a mid-range local
// contrast overlay, a rounded-rectangle vignette, gray conversion, a
// sharpness mask and a threshold.
//
// Destination first, then source, then the parameters (see PixelViews.h).
// Destination and source have the same size; unless a kernel says otherwise,
// it may also be called in place. Per-pixel steps run one row per iteration on
// all cores; results do not depend on the thread count. Values are clamped to
// 0..1 only where stated. No pixel value (NaN included) makes a kernel trap or
// read outside its buffers.
#include <cstdint>

#include "imaging/kernels/PixelViews.h"

// Unsharp mask with a float box blur: k = r (odd) or r + 1 (even), B = k x k
// box mean of all four lanes (edges extended); R, G, B = clamp(S + a (S - B), 0, 1),
// A = clamp(S.A, 0, 1).
void PXFX_UnsharpMaskF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                       int32_t radius, float amount);
// The same with B = PXFX_BoxBlur_ARGBFFFF (through 8 bits).
void PXFX_UnsharpMaskF_2(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                         int32_t radius, float amount);

// Shadow lift: a blurred inverse-luma mask (luma 0.2989 R + 0.587 G + 0.114 B,
// mask max(0.5, 1 - L), box radius trunc(width * 2s * 0.15 * 0.25)) picks a
// soft-light blend value per pixel; the result's colour lanes get a small
// contrast gain 1 + 0.15 a around 0.5. Clamped to 0..1.
void PXFX_LightenShadowsF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                          float amount, float size);

// Highlight compression through the blurred mask (L - 0.6) * 1.6666666
// (box radius trunc(2 trunc(width * s * 0.2 * 0.25) * 0.25)). a > 0 rolls
// the highlights over, a < 0 darkens them (through the luminance image when
// given, which must have the source's size); a = 0 copies. Alpha is the
// source's.
void PXFX_DarkenHighlightsF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source,
                            const umbrix::kernels::ConstImageARGBF* luminance, float amount, float size);

// Local-contrast overlay through 8 bits, limited to pixels whose difference to
// a wide box blur (k = 50 s, s = width / 1024) lies in 60..195 around 128;
// the overlay's weight is that limit blurred (k = 20 s) times the amount.
// Alpha becomes 1. Conversion failures are logged as
// "PXFX_ClarityF vImageConvert_PlanarFtoPlanar8 error %li" and
// "PXFX_ClarityF vImageConvert_Planar8toPlanarF error %li".
void PXFX_ClarityF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source, float amount);

// Rounded-rectangle vignette towards white (amount > 0) or black (< 0): a
// Bezier corner scaled by size + 0.5, filled into a byte mask padded by the
// feather, blurred three times, and blended by |amount|. Alpha becomes 1.
// Deterministic: of several curve points on one mask row, the highest wins.
void PXFX_VignetteF(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source, float amount,
                    float size, float roundness, float feather);

// destination = (R + G + B) * 0.333 for every pixel.
void rgbaToGrayscale(umbrix::kernels::PlaneF destination, umbrix::kernels::ConstImageARGBF source);

// Sharpness mask: the gray (R + G + B) * 0.333 through an 8-neighbour and a
// 4-neighbour Laplacian, Gaussian-smoothed (sigma 5); M = 1 where that is
// below the threshold. Writes (S.A, S.R (1 - a) M a, S.G, S.B) as built (the
// red formula reads like a blend written as a product; nothing calls this).
// `unused` is not read.
void PXFX_FocusMask(umbrix::kernels::ImageARGBF destination, umbrix::kernels::ConstImageARGBF source, float unused,
                    float threshold, float amount);

// destination = 1 where source < threshold, else 0; any non-zero invert swaps
// the two values.
void PXFX_Binarization(umbrix::kernels::PlaneF destination, umbrix::kernels::ConstPlaneF source, int32_t invert,
                       float threshold);
