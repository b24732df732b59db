/*
 * Turns repeated box averages into a few table reads. One pass accumulates the source into a table
 * of running sums; a query then combines up to four corners of that table and divides by the cell
 * count. A query must pass the same width, height and stride the table was built with.
 */
#include "imaging/numeric/IntegralImage.h"

#include <cstddef>

namespace {

// Products of coordinate differences in wrapping 32-bit arithmetic.
int32_t mul32(int64_t a, int64_t b) { return int32_t(uint32_t(uint64_t(a) * uint64_t(b))); }

}  // namespace

void integral_image(const float* source, double* table, std::uint64_t width, std::uint64_t height, int stride) {
    if (!source || !table || width == 0 || height == 0 || stride <= 0) return;
    const std::size_t s = std::size_t(stride);
    auto at = [&](std::uint64_t x, std::uint64_t y) { return (std::size_t(y) * std::size_t(width) + std::size_t(x)) * s; };
    table[at(0, 0)] = double(source[at(0, 0)]);
    for (std::uint64_t x = 1; x < width; ++x) table[at(x, 0)] = double(source[at(x, 0)]) + table[at(x - 1, 0)];
    for (std::uint64_t y = 1; y < height; ++y) {
        table[at(0, y)] = double(source[at(0, y)]) + table[at(0, y - 1)];
        // The left neighbour and the row above must be complete first; the block they share is in
        // both sums, so it is subtracted once.
        for (std::uint64_t x = 1; x < width; ++x)
            table[at(x, y)] = double(source[at(x, y)]) + table[at(x - 1, y)] + table[at(x, y - 1)] -
                              table[at(x - 1, y - 1)];
    }
}

double integral_image_get_area(const double* table, std::uint64_t width, std::uint64_t height, int stride, int x0,
                               int y0, int x1, int y1) {
    if (!table || width == 0 || height == 0 || stride <= 0) return 0.0;
    if (std::uint64_t(std::int64_t(x1)) > width - 1) x1 = int(width - 1);
    if (std::uint64_t(std::int64_t(y1)) > height - 1) y1 = int(height - 1);
    // Every table read goes through here; one outside the table ends the call with 0.
    bool outside = false;
    auto I = [&](int64_t x, int64_t y) {
        if (x < 0 || y < 0 || std::uint64_t(x) >= width || std::uint64_t(y) >= height) {
            outside = true;
            return 0.0;
        }
        return table[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(stride)];
    };
    double sum = I(x1, y1);
    if (outside) return 0.0;
    const int32_t n = mul32(int64_t(y1) + 1 - y0, int64_t(x1) - x0 + 1);
    // Keeps the division by n at the end from dividing by zero.
    if (n == 0) return sum;
    if (x0 < 1 && y0 < 1) return sum / double(mul32(int64_t(y1) + 1, int64_t(x1) + 1));
    // Only the strip above is removed here, and the divisor counts columns from 0: x0 = -2 and x1
    // = 4 average 5 columns, not 7.
    if (x0 < 1) {
        sum -= I(x1, int64_t(y0) - 1);
        return outside ? 0.0 : sum / double(mul32(int64_t(y1) + 1 - y0, int64_t(x1) + 1));
    }
    if (y0 < 1) {
        sum -= I(int64_t(x0) - 1, y1);
        return outside ? 0.0 : sum / double(mul32(int64_t(y1) + 1, int64_t(x1) - x0 + 1));
    }
    // For x 2..4 and y 1..2 this is I(4,2) + I(1,0) - I(4,0) - I(1,2) over 6 cells; the corner
    // block was removed twice, so it is added back.
    sum += I(int64_t(x0) - 1, int64_t(y0) - 1) - I(x1, int64_t(y0) - 1) - I(int64_t(x0) - 1, y1);
    return outside ? 0.0 : sum / double(n);
}

double integral_image_get_area_with_radius(const double* table, std::uint64_t width, std::uint64_t height, int stride,
                                           int x, int y, int r) {
    return integral_image_get_area(table, width, height, stride, int(int64_t(x) - r), int(int64_t(y) - r),
                                   int(int64_t(x) + r), int(int64_t(y) + r));
}
