#pragma once
// Summed-area tables in the layout of their source: element (x, y) at index
// (y * width + x) * stride, where stride is the number of floats per pixel
// (only the elements at those indices are written or read).
#include <cstdint>

// table(x, y) = sum of source over 0..x x 0..y, in double precision.
void integral_image(const float* source, double* table, std::uint64_t width, std::uint64_t height, int stride);

// Mean of the source over the inclusive rectangle x0..x1 x y0..y1. x1 and y1
// are lowered to the last column and row when larger, compared as unsigned
// values (so a negative x1 or y1 also becomes the last column or row); a
// rectangle starting left of or above the picture counts from column or row
// 0. A rectangle of zero cells ((y1 + 1 - y0)(x1 - x0 + 1) = 0 in 32-bit
// arithmetic) gives the raw table value at (x1, y1). Coordinates that would
// read outside the table give 0.
double integral_image_get_area(const double* table, std::uint64_t width, std::uint64_t height, int stride, int x0,
                               int y0, int x1, int y1);

// integral_image_get_area over x - r .. x + r, y - r .. y + r.
double integral_image_get_area_with_radius(const double* table, std::uint64_t width, std::uint64_t height, int stride,
                                           int x, int y, int r);
