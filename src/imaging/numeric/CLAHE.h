#pragma once
// Contrast-limited adaptive histogram equalisation of 16-bit pixels holding
// 12-bit values, in place (xres x yres, rows packed).
//
// Arguments are validated first; status codes in this order:
//   -1 regions in x greater than 16      -2 regions in y greater than 16
//   -3 xres not a multiple of regions x   -4 yres not a multiple of regions y
//   -5 maximum greater than 4095         -6 minimum not below maximum
//   -7 fewer than 2 regions in x or y    -8 no memory for the histograms
// then a clip limit of exactly 1.0 returns 0 with the image untouched.
// The clip count is trunc(N * clip / bins) (at least 1) for a positive clip
// limit, else 16384; bins 0 means 128. The 4096-entry lookup table is filled
// completely (values outside minimum..maximum clamped into it); interpolation
// divides by a shift when the sub-region's pixel count is a power of two.
#include <cstdint>

inline constexpr int kClaheMaxRegions = 16;
inline constexpr int kClaheLevels = 4096;

int CLAHE(std::uint16_t* pixels, std::uint32_t xres, std::uint32_t yres, std::uint16_t minimum, std::uint16_t maximum,
          std::uint32_t regionsX, std::uint32_t regionsY, std::uint32_t bins, float clipLimit);
