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

using PlaneScratch = QBPooledScratch;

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

    const umbrix::tone::RowIsa isa = umbrix::tone::bestRowIsa();
    if (a == 0.0f) {
        // No gain: both operations leave c as it is; only the clamp acts.
        const float m = tbb::parallel_reduce(
            tbb::blocked_range<int32_t>(0, height, 8), 0.0f,
            [&](const tbb::blocked_range<int32_t>& rows, float low) {
                for (int32_t y = rows.begin(); y != rows.end(); ++y)
                    low = std::min(low, floorRow(isa, src + std::size_t(y) * rowLength, w));
                return low;
            },
            [](float x, float y) { return std::min(x, y); });
        umbrix::kernels::forEachRow(height, [&](int32_t y) {
            const std::size_t offset = std::size_t(y) * rowLength;
            clampRow(isa, src + offset, dst + offset, w, m);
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
            lumaOverFloorRow(src + std::size_t(y) * rowLength, luma + std::size_t(y) * w, w, invert, m);
        });

    guided_filter_gray(luma, base, w, h, radius, epsilon, filterScratch);

    const float k = 1.0f - 0.65f * std::fabs(a);
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const std::size_t offset = std::size_t(y) * rowLength;
        gainRow(isa, mode, src + offset, dst + offset, w, luma + std::size_t(y) * w, base + std::size_t(y) * w, m,
                invert, a, k);
    });
    return true;
}

}  // namespace umbrix::adaptive
