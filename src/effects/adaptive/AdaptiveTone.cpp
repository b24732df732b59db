#include "effects/adaptive/AdaptiveTone.h"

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

// min(0, every working lane); min is exact, so the split does not matter.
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

struct Gain {
    Mode mode;
    float a;  // strength
    float k;  // brightness: 1 - 0.65|a|

    // c: the three working lanes minus the floor; out: their new values.
    void operator()(const float c[3], float lin, float base, float out[3]) const {
        if (mode == Mode::Brightness) {
            const float f = powf(base, (1.0f - k) * base + k) / base;
            if (a < 0.0f) {
                const float Y = (0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) * f;
                const float Cb = -0.1687f * c[0] - 0.3313f * c[1] + 0.5f * c[2];
                const float Cr = 0.5f * c[0] - 0.4187f * c[1] - 0.0813f * c[2];
                out[0] = Y + 1.402f * Cr;
                out[1] = Y - 0.34414f * Cb - 0.71414f * Cr;
                out[2] = Y + 1.772f * Cb;
            } else {
                for (int l = 0; l < 3; ++l) out[l] = c[l] * f;
            }
        } else {
            const float f = base / lin;
            for (int l = 0; l < 3; ++l) {
                const float d = c[l] * f;
                const float o = c[l] < 0.5f ? 2.0f * c[l] * d : 1.0f - 2.0f * (1.0f - c[l]) * (1.0f - d);
                out[l] = c[l] + (o - c[l]) * a;
            }
        }
    }
};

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
    const float m = floorOf(src, w, height, invert);

    // Final step of every lane: back over the floor, clamped, re-inverted.
    auto finish = [m, invert](float lane) {
        const float v = std::clamp(lane + m, 0.0f, 1.0f);
        return invert ? 1.0f - v : v;
    };

    if (a == 0.0f) {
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

    const Gain gain{mode, a, 1.0f - 0.65f * std::fabs(a)};
    umbrix::kernels::forEachRow(height, [&](int32_t y) {
        const float* in = src + std::size_t(y) * rowLength;
        float* out = dst + std::size_t(y) * rowLength;
        const float* L = luma + std::size_t(y) * w;
        const float* B = base + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            const float c[3] = {workingLane(in[x * 4 + 1], invert) - m, workingLane(in[x * 4 + 2], invert) - m,
                                workingLane(in[x * 4 + 3], invert) - m};
            float o[3] = {c[0], c[1], c[2]};
            if (L[x] > kSmallestNormal && B[x] > kSmallestNormal) {
                gain(c, L[x], B[x], o);
                for (int l = 0; l < 3; ++l)
                    if (!std::isfinite(o[l])) o[l] = c[l];
            }
            out[x * 4 + 1] = finish(o[0]);
            out[x * 4 + 2] = finish(o[1]);
            out[x * 4 + 3] = finish(o[2]);
        }
    });
    return true;
}

}  // namespace umbrix::adaptive
