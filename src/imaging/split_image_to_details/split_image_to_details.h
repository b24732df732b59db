#pragma once
// Detail pyramid: level 0 is the luma of a colour image, each further level
// an edge-preserving smoothing of the level before it with its own spatial
// and range widths (entry 0 of the width arrays is not read). Levels are
// float planes of width x height owned by the caller, who releases each with
// free_detail_level; a null entry means "not computed yet".
// use_grid picks the bilateral grid (non-zero) or the truncated-kernel
// bilateral filter (zero).
#include <cstdint>

// 8-bit A, R, G, B source. Level 0 is filled only when it is null; levels 1
// and up are recomputed on every call.
void split_color_image_to_gray_details(const std::uint8_t* image, float** levels, const float* sigma_s,
                                       const float* sigma_r, int count, int width, int height, int use_grid);

// Float A, R, G, B source. Only null levels are computed: keep the array to
// reuse levels between calls, free an entry to force its recomputation.
void split_color_image_to_gray_details_f(const float* image, float** levels, const float* sigma_s,
                                         const float* sigma_r, std::uint64_t count, std::uint64_t width,
                                         std::uint64_t height, int use_grid);

// Releases a level made by the functions above (null is ignored). Large
// levels come from the image-buffer allocator and reuse the blocks it keeps.
void free_detail_level(float* level);

// Multiplies count floats in place by factor.
void PX_MultiplyVectorF(float* values, std::uint64_t count, float factor);

// Running median in place: r = ceil(fraction * count); value i becomes the
// upper median of the original values in [i - r, i + r) (clipped to the
// array). With r <= 0 the values are left unchanged.
void filter_histogram(std::int32_t* values, int count, float fraction);
