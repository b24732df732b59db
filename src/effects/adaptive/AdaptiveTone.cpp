#include "effects/adaptive/AdaptiveTone.h"

#include "effects/adaptive/AdaptiveKernels.h"

#include "effects/model/QBKernelImage.h"
#include "effects/model/QBPooledScratch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "imaging/QBImage.h"
#include "imaging/QBPreprocessor.h"
#include "imaging/guided_filter/guided_filter.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"

namespace umbrix::adaptive {
namespace {

constexpr float kSmallestNormal = std::numeric_limits<float>::min();  // 1.1754944e-38

using PlaneScratch = QBPooledScratch;

// A lane as the operation reads it: NaN and -inf as 0, +inf as 1.
inline float finiteLane(float v) { return std::isfinite(v) ? v : (v > 0.0f ? 1.0f : 0.0f); }

// The working copy's lane: the lane, or 1 minus it on the inverted picture.
inline float workingLane(float v, bool invert) {
    const float f = finiteLane(v);
    return invert ? 1.0f - f : f;
}

// Lin of every pixel with the floor taken as 0 (R, G and B as they are,
// which is what subtracting a floor of 0 gives), and the floor: min(0, every
// working lane). min is exact, so the split does not matter.
float lumaAndFloor(const float* pixels, float* luma, std::size_t width, int32_t height, bool invert) {
    const std::size_t rowLength = width * 4;
    const umbrix::tone::RowIsa isa = umbrix::tone::bestRowIsa();
    return tbb::parallel_reduce(
        tbb::blocked_range<int32_t>(0, height, 8), 0.0f,
        [&](const tbb::blocked_range<int32_t>& rows, float m) {
            for (int32_t y = rows.begin(); y != rows.end(); ++y)
                m = std::min(m, lumaRow(isa, pixels + std::size_t(y) * rowLength, luma + std::size_t(y) * width,
                                        width, invert));
            return m;
        },
        [](float a, float b) { return std::min(a, b); });
}

// min(0, every working lane).
float floorOf(const float* pixels, std::size_t width, int32_t height, bool invert) {
    const std::size_t rowLength = width * 4;
    return tbb::parallel_reduce(
        tbb::blocked_range<int32_t>(0, height, 8), 0.0f,
        [&](const tbb::blocked_range<int32_t>& rows, float m) {
            for (int32_t y = rows.begin(); y != rows.end(); ++y) {
                const float* p = pixels + std::size_t(y) * rowLength;
                for (std::size_t x = 0; x < width; ++x) {
                    m = std::min(m, workingLane(p[x * 4 + 1], invert));
                    m = std::min(m, workingLane(p[x * 4 + 2], invert));
                    m = std::min(m, workingLane(p[x * 4 + 3], invert));
                }
            }
            return m;
        },
        [](float a, float b) { return std::min(a, b); });
}

}  // namespace

float filterRadius(std::size_t inputWidth, float ratio) {
    return ratio * (static_cast<float>(inputWidth) * 23.04f) * 0.0009765625f;
}

bool apply(const QBImage& input, QBImage& output, Mode mode, float strength, float radius, float epsilon,
           QBPreprocessor* preprocessor) {
    if (!QBIsKernelImage(input) || !QBIsKernelImage(output)) return false;
    const std::size_t w = input.imageWidth();
    const std::size_t h = input.imageHeight();
    if (output.imageWidth() != w || output.imageHeight() != h) return false;

    const auto height = static_cast<int32_t>(h);
    const std::size_t rowLength = w * 4;
    const float* src = input.data();
    float* dst = output.data();
    const float a = std::isfinite(strength) ? strength : 0.0f;
    const bool invert = a < 0.0f;

    if (a == 0.0f) {
        const float m = floorOf(src, w, height, invert);
        // Final step of every lane: back over the floor, clamped.
        auto finish = [m](float lane) { return std::clamp(lane + m, 0.0f, 1.0f); };
        // No gain: both operations leave c as it is; only the clamp acts.
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            const float* in = src + std::size_t(y) * rowLength;
            float* out = dst + std::size_t(y) * rowLength;
            for (std::size_t x = 0; x < w; ++x)
                for (int l = 1; l < 4; ++l) out[x * 4 + l] = finish(workingLane(in[x * 4 + l], false) - m);
        });
        return true;
    }

    PlaneScratch planes(preprocessor, w, h);
    const std::size_t planeSize = w * h;
    float* luma = planes.data();
    float* base = luma + planeSize;
    float* filterScratch = base + planeSize;  // the filter's working plane

    // One pass gives the floor and, when the floor is 0 (no lane below 0,
    // the usual case), the luma plane as well; otherwise the luma is taken
    // again over the floor.
    const float m = lumaAndFloor(src, luma, w, height, invert);
    if (m < 0.0f)
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            const float* in = src + std::size_t(y) * rowLength;
            float* L = luma + std::size_t(y) * w;
            for (std::size_t x = 0; x < w; ++x) {
                const float r = workingLane(in[x * 4 + 1], invert);
                const float g = workingLane(in[x * 4 + 2], invert);
                const float b = workingLane(in[x * 4 + 3], invert);
                L[x] = 0.299f * (r - m) + 0.587f * (g - m) + 0.114f * (b - m);
            }
        });

    guided_filter_gray(luma, base, w, h, radius, epsilon, filterScratch);

    const float k = 1.0f - 0.65f * std::fabs(a);
    const umbrix::tone::RowIsa isa = umbrix::tone::bestRowIsa();
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const std::size_t offset = std::size_t(y) * rowLength;
        gainRow(isa, mode, src + offset, dst + offset, w, luma + std::size_t(y) * w, base + std::size_t(y) * w, m,
                invert, a, k);
    });
    return true;
}

}  // namespace umbrix::adaptive
