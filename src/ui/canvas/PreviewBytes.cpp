/*
 * Converts float pictures to packed bytes and keeps one such copy for reuse. assign() sizes the
 * buffer and converts the whole picture through pixelsToBytes; assignRect() then refreshes part of
 * it and needs an earlier assign() of the same size. Both end in floatsToBytes, whose vector loop
 * and scalar tail follow the same rounding and limits, so a pixel's bytes do not depend on which
 * of them handled it.
 */
#include "ui/canvas/PreviewBytes.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/QBImage.h"
#include "platform/dispatch/ParallelFor.h"

namespace umbrix {

namespace {

inline std::uint8_t laneToByte(float v) {
    v *= 255.0f;
    // Written so that NaN fails both tests and ends at 0.
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    // A lane of 0.5 becomes 127.5 and rounds to 128, the even neighbour.
    return static_cast<std::uint8_t>(std::nearbyint(v));  // default rounding: ties to even
}

}  // namespace

void floatsToBytes(const float* src, std::uint8_t* dst, std::size_t lanes) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(255.0f);
    // Sixteen lanes a turn; 20 lanes make one turn here and leave four to laneToByte. The values
    // are already within 0..255, so the saturating packs below only narrow them and keep their
    // order.
    for (; i + 16 <= lanes; i += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            __m128 v = _mm_mul_ps(_mm_loadu_ps(src + i + 4 * k), scale);
            // maxps answers its second operand when the first is NaN: NaN -> 0.
            v = _mm_min_ps(_mm_max_ps(v, zero), top);
            q[k] = _mm_cvtps_epi32(v);  // rounds to nearest even under the default mode
        }
        const __m128i lo = _mm_packs_epi32(q[0], q[1]);
        const __m128i hi = _mm_packs_epi32(q[2], q[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < lanes; ++i) dst[i] = laneToByte(src[i]);
}

void pixelsToBytes(const float* src, std::size_t width, std::size_t height, std::size_t srcBytesPerRow,
                   std::uint8_t* dst) {
    if (!src || !dst || width == 0 || height == 0) return;
    const std::size_t lanes = width * 4;
    const auto* base = reinterpret_cast<const std::uint8_t*>(src);
    // A block of rows per task, about 64 K lanes, so small previews do not
    // pay for scheduling.
    const int grain = static_cast<int>(std::max<std::size_t>(1, 65536 / lanes));
    // A picture 1000 pixels wide has 4000 lanes a row, so a task takes 65536 / 4000 = 16 rows.
    // Beyond 16384 pixels the division gives 0, hence the lower limit of 1.
    parallelForRows(
        0, static_cast<int>(height),
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                floatsToBytes(reinterpret_cast<const float*>(base + static_cast<std::size_t>(y) * srcBytesPerRow),
                              dst + static_cast<std::size_t>(y) * lanes, lanes);
        },
        grain);
}

bool PreviewBytes::assign(const QBImage* image) {
    if (!image || !image->hasData() || image->imageWidth() == 0 || image->imageHeight() == 0) {
        clear();
        return true;
    }
    const std::size_t w = image->imageWidth(), h = image->imageHeight();
    if (w != width_ || h != height_ || buffer_.empty()) {
        // The old buffer goes before the new one is requested, so the two are not held together.
        // Zeroing the size as well means a failed return leaves a consistent empty copy.
        buffer_.reset();
        width_ = height_ = 0;
        std::size_t bytes = 0;
        if (!checkedMultiply(w, h, &bytes) || !checkedMultiply(bytes, 4, &bytes)) return false;
        buffer_ = ImageBuffer::tryAllocate(bytes);
        if (buffer_.empty()) return false;
        ++allocations_;
        width_ = w;
        height_ = h;
    }
    // A pixel is four floats, 16 bytes. A reported stride shorter than a packed row is replaced by
    // the packed one, so rows do not overlap.
    const std::size_t stride = image->bytesPerRow() >= w * 16 ? image->bytesPerRow() : w * 16;
    pixelsToBytes(image->data(), w, h, stride, buffer_.bytes());
    return true;
}

bool PreviewBytes::assignRect(const QBImage* image, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
    if (!image || !image->hasData() || buffer_.empty() || image->imageWidth() != width_ ||
        image->imageHeight() != height_)
        return false;
    // Only the far edges are limited; a rectangle wholly outside then turns out empty and counts
    // as success.
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x0 >= x1 || y0 >= y1) return true;
    const std::size_t stride = image->bytesPerRow() >= width_ * 16 ? image->bytesPerRow() : width_ * 16;
    const auto* src = reinterpret_cast<const std::uint8_t*>(image->data());
    for (std::size_t y = y0; y < y1; ++y)
        floatsToBytes(reinterpret_cast<const float*>(src + y * stride) + x0 * 4,
                      buffer_.bytes() + (y * width_ + x0) * 4, (x1 - x0) * 4);
    return true;
}

void PreviewBytes::clear() {
    buffer_.reset();
    width_ = height_ = 0;
}

}  // namespace umbrix
