/*
 * Builds a chain of gray float planes in the caller's array, plus two small helpers that scale a
 * float array and median-filter an integer one in place. Both split functions first turn a
 * four-channel image into level 0 across parallel rows, then derive each further level from the
 * finished one before it, so the levels run in sequence. They differ in reuse: the 8-bit version
 * smooths levels 1 and up on every call, while the float version skips entries already present.
 * When an allocation fails they stop early, and the levels stored so far stay with the caller.
 */
#include "imaging/split_image_to_details/split_image_to_details.h"

#include "imaging/ImageBuffer.h"
#include "imaging/split_image_to_details/dt_bilateral.h"
#include "imaging/truncated_kernel_bf/truncated_kernel_bf.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Levels are released by the caller with free_detail_level. They come from
// the image-buffer allocator: large ones are 2 MB aligned, offered huge pages,
// and take blocks the groups before gave back (pages already resident).
float* allocate_level(std::uint64_t width, std::uint64_t height, std::uint64_t level)
{
    const std::uint64_t n = width * height;
    float* p = nullptr;
    // The division detects a product that wrapped around 64 bits, and the height test keeps it
    // from dividing by zero. The second bound keeps the byte count below 2^60.
    if ((height == 0 || n / height == width) && n < (std::uint64_t(1) << 60) / sizeof(float)) {
        // An empty image still requests one float (4 bytes), so a zero size never reaches the
        // allocator.
        const std::uint64_t bytes = std::max<std::uint64_t>(n, 1) * sizeof(float);
        try {
            p = static_cast<float*>(umbrix::imageBufferAlloc(std::size_t(bytes)));
        } catch (const std::bad_alloc&) {
            p = nullptr;
        }
    }
    if (!p)
        std::fprintf(stderr, "split_color_image_to_gray_details: cannot allocate level %llu (%llux%llu)\n",
                     (unsigned long long)level, (unsigned long long)width, (unsigned long long)height);
    return p;
}

void smooth_level(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                  float sigma_s, float sigma_r, int use_grid)
{
    if (use_grid)
        dt_bilateral_gray(source, destination, std::uint32_t(width), std::uint32_t(height), sigma_s, sigma_r);
    else
        truncated_kernel_bf_gray(source, destination, width, height, sigma_s, sigma_r);
}

}  // namespace

void split_color_image_to_gray_details(const std::uint8_t* image, float** levels, const float* sigma_s,
                                       const float* sigma_r, int count, int width, int height, int use_grid)
{
    // Negative sizes must be stopped before the casts below, which would turn them into huge
    // unsigned values.
    if (count < 1 || width < 0 || height < 0)
        return;
    const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
    if (!levels[0]) {
        float* l0 = allocate_level(w, h, 0);
        if (!l0)
            return;
        // Sixteen row stripes; the last one also takes the rows left over by
        // the integer division (all of them when height < 16).
        const int q = height / 16;
        // With height 100, q is 6: stripes 0 to 14 cover rows 0 to 89 and the last one takes rows
        // 90 to 99.
        tbb::parallel_for(0, 16, [=](int stripe) {
            const int y0 = stripe * q;
            const int y1 = stripe < 15 ? (stripe + 1) * q : height;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = image + std::size_t(y) * w * 4;
                float* d = l0 + std::size_t(y) * w;
                for (std::uint64_t x = 0; x < w; ++x) {
                    const std::uint8_t* px = s + x * 4;
                    // Byte 0 of the pixel is ignored. The last factor is about 1/255, so bytes
                    // 200, 100, 50 give 124.2 and then about 0.487.
                    d[x] = (0.299f * float(px[1]) + 0.587f * float(px[2]) + 0.114f * float(px[3])) * 0.003921569f;
                }
            }
        });
        levels[0] = l0;
    }
    for (int k = 1; k < count; ++k) {
        if (!levels[k]) {
            levels[k] = allocate_level(w, h, std::uint64_t(k));
            if (!levels[k])
                return;
        }
        smooth_level(levels[k - 1], levels[k], w, h, sigma_s[k], sigma_r[k], use_grid);
    }
}

void split_color_image_to_gray_details_f(const float* image, float** levels, const float* sigma_s,
                                         const float* sigma_r, std::uint64_t count, std::uint64_t width,
                                         std::uint64_t height, int use_grid)
{
    if (count == 0)
        return;
    if (!levels[0]) {
        float* l0 = allocate_level(width, height, 0);
        if (!l0)
            return;
        tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, height), [=](const tbb::blocked_range<std::uint64_t>& r) {
            for (std::uint64_t y = r.begin(); y != r.end(); ++y) {
                const float* s = image + y * width * 4;
                float* d = l0 + y * width;
                // Unlike the 8-bit version there is no scaling, so the plane keeps the range of
                // the source values.
                for (std::uint64_t x = 0; x < width; ++x)
                    d[x] = 0.299f * s[4 * x + 1] + 0.587f * s[4 * x + 2] + 0.114f * s[4 * x + 3];
            }
        });
        levels[0] = l0;
    }
    for (std::uint64_t k = 1; k < count; ++k) {
        // A kept level is not compared with its predecessor: clearing only entry 1 leaves level 2
        // as it was computed before.
        if (levels[k])
            continue;
        float* level = allocate_level(width, height, k);
        if (!level)
            return;
        smooth_level(levels[k - 1], level, width, height, sigma_s[k], sigma_r[k], use_grid);
        // Stored only after smoothing, so the skip test above never meets a level this loop left
        // half filled.
        levels[k] = level;
    }
}

void free_detail_level(float* level)
{
    umbrix::imageBufferFree(level);
}

void PX_MultiplyVectorF(float* values, std::uint64_t count, float factor)
{
    std::uint64_t i = 0;
    // With count 10 this loop handles eight values and the one below the last two.
    for (; i + 4 <= count; i += 4) {
        values[i] *= factor;
        values[i + 1] *= factor;
        values[i + 2] *= factor;
        values[i + 3] *= factor;
    }
    for (; i < count; ++i)
        values[i] *= factor;
}

void filter_histogram(std::int32_t* values, int count, float fraction)
{
    if (count <= 0)
        return;
    const float reach = std::ceil(fraction * float(count));
    // Written as a negation so that a NaN reach also returns here.
    if (!(reach >= 1.0f))
        return;  // empty windows: nothing to take the median of
    // Comparing as floats first keeps a huge fraction from overflowing the conversion to int.
    const int r = reach >= float(count) ? count : int(reach);
    // Windows read from this copy because the results overwrite values as the loop advances.
    const std::vector<std::int32_t> original(values, values + count);
    std::vector<std::int32_t> window;
    window.reserve(std::size_t(std::min(2 * r, count)));
    for (int i = 0; i < count; ++i) {
        const int lo = std::max(i - r, 0);
        const int hi = std::min(i + r, count);
        window.assign(original.begin() + lo, original.begin() + hi);
        std::sort(window.begin(), window.end());
        // Since r is at least 1, the window always holds element i. With count 10 and r 2, i = 0
        // sees two values and takes the larger; i = 5 sees elements 3 to 6 and takes the third
        // smallest.
        values[i] = window[window.size() / 2];
    }
}
