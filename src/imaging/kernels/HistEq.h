#pragma once
// Contrast-limited adaptive histogram equalisation of an 8-bit plane, in
// place, with its steps as functions of their own.
//
// PXFX_HistEq status codes (checked in this order):
//    0  done, or clip limit within 0.99..1.01 (image unchanged)
//   -1  regions in x greater than 640        -2  regions in y greater than 640
//   -3  width not a multiple of regions in x  -4  height not a multiple of regions in y
//   -5  maximum grey greater than 255        -6  minimum grey not below maximum
//   -7  fewer than 2 regions in x or in y    -8  no memory for the histograms
// Bins 0 means 128. The bin size is kept in 32 bits (one bin over 0..255 is
// 256) and the lookup table covers all 256 grey values, those outside
// minimum..maximum clamped into it.
#include <cstdint>

#include "imaging/kernels/PixelViews.h"

inline constexpr int kHistEqMaxRegions = 640;

int PXFX_HistEq(umbrix::kernels::Plane8 image, uint32_t minimum, uint32_t maximum, uint32_t regionsX,
                uint32_t regionsY, uint32_t bins, float clipLimit);

// lut[lut index] += 1 for every pixel of a width x height region.
void PXFX_MakeHistogram(const uint8_t* regionStart, uint32_t rowStride, uint32_t width, uint32_t height,
                        uint64_t* histogram, const uint8_t* lut);
// Clips to clipLimit counts and redistributes the excess.
void PXFX_ClipHistogram(uint64_t* histogram, uint32_t bins, uint64_t clipLimit);
// Cumulative mapping to minimum..maximum over `pixels` pixels.
void PXFX_MapHistogram(uint64_t* histogram, uint32_t minimum, uint32_t maximum, uint32_t bins, uint64_t pixels);
// The 256-entry grey-to-bin table (nothing written when maximum < minimum).
void PXFX_MakeLut(uint8_t* lut, uint32_t minimum, uint32_t maximum, uint32_t bins);
// Blends the four mappings over a width x height sub-region; the sum is
// scaled by 1 / (width x height) in single precision and truncated.
void PXFX_Interpolate(uint8_t* subRegion, uint32_t rowStride, const uint64_t* upperLeft, const uint64_t* upperRight,
                      const uint64_t* lowerLeft, const uint64_t* lowerRight, uint32_t width, uint32_t height,
                      const uint8_t* lut);
