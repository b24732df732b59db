#pragma once
// Edge-preserving smoothing of one float plane with the truncated-kernel
// fast bilateral filter. Source first, then destination (distinct planes),
// width, height, spatial width sigma_s (pixels) and range width sigma_r
// (value units). The output is clamped to 0..1.
#include "imaging/truncated_kernel_bf/Array_2D.h"
#include "imaging/truncated_kernel_bf/Image_filter_truncated.h"

#include <cstdint>

extern template class Image_filter_truncated<Array_2D<float>, Array_2D<float>, float>;

void truncated_kernel_bf_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                              float sigma_s, float sigma_r);
