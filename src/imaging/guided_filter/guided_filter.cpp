#include "imaging/guided_filter/guided_filter.h"

#include <cstring>
#include <limits>

#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/PixelViews.h"
#include "imaging/kernels/ScratchBuffer.h"

using namespace umbrix::kernels;

namespace {

// r' = trunc(radius), limited to 0 .. kGuidedFilterMaxRadius (NaN gives 0).
int32_t boxRadius(float radius) {
    if (!(radius >= 1.0f)) return 0;
    if (radius >= float(kGuidedFilterMaxRadius)) return kGuidedFilterMaxRadius;
    return static_cast<int32_t>(radius);
}

// Whether width x lanes and height fit the box blurs' 32-bit sizes.
bool sizeFits(std::uint64_t width, std::uint64_t height, int lanes) {
    constexpr auto kMax = std::uint64_t(std::numeric_limits<int32_t>::max());
    return width <= kMax / std::uint64_t(lanes) && height <= kMax;
}

bool buffersOverlap(const float* a, std::size_t aCount, const float* b, std::size_t bCount) {
    return a < b + bCount && b < a + aCount;
}

// Runs f(first, end) over the floats of each of the sixteen row stripes.
template <typename F>
void forEachStripe(int32_t height, std::size_t rowLength, F&& f) {
    forEachRowStripe(height, kFilterRowStripes,
                     [&](int32_t y0, int32_t y1) { f(std::size_t(y0) * rowLength, std::size_t(y1) * rowLength); });
}

// The steps of the filter on packed buffers of Lanes floats a pixel. `m` is
// a working buffer of the source's size; the destination serves as a second
// one until the last pass (the box means run in place, so no third is needed).
//   m = box(I); d = I*I; d = box(d)                      (d: mean of I^2)
//   var = d - m*m; a = var/(var + e); d = a; m = m - a*m (m: b)
//   d = box(d); m = box(m); d = d*I + m
template <int Lanes, typename Box>
void guidedFilter(const float* source, float* destination, int32_t width, int32_t height, float radius,
                  float epsilon, float* m, Box box) {
    const int32_t r = boxRadius(radius);
    const float e = epsilon * epsilon;
    float reg[Lanes];
    for (int l = 0; l < Lanes; ++l) reg[l] = (Lanes == 4 && l == kLaneA) ? 0.0f : e;
    const std::size_t rowLength = std::size_t(width) * Lanes;
    const float* I = source;
    float* d = destination;

    box(m, I, r);
    forEachStripe(height, rowLength, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) d[i] = I[i] * I[i];
    });
    box(d, d, r);
    forEachStripe(height, rowLength, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t p = i0; p < i1; p += Lanes) {
            for (int l = 0; l < Lanes; ++l) {
                const std::size_t i = p + std::size_t(l);
                const float mu = m[i];
                const float var = d[i] - mu * mu;
                const float den = var + reg[l];
                const float q = var / den;
                // var + e = 0 only with e = 0 on a flat window: take its mean.
                const float a = den != 0.0f ? q : 0.0f;
                d[i] = a;
                m[i] = mu - a * mu;
            }
        }
    });
    box(d, d, r);
    box(m, m, r);
    forEachStripe(height, rowLength, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) d[i] = d[i] * I[i] + m[i];
        if constexpr (Lanes == 4) {
            // The alpha lane means nothing; keep the source's.
            for (std::size_t p = i0; p < i1; p += 4) d[p + kLaneA] = I[p + kLaneA];
        }
    });
}

template <int Lanes, typename Box>
void run(const float* source, float* destination, std::uint64_t width, std::uint64_t height, float radius,
         float epsilon, float* scratch, Box box) {
    if (width == 0 || height == 0 || !source || !destination) return;
    const std::size_t count = std::size_t(width) * std::size_t(height) * Lanes;
    UMBRIX_KERNEL_ASSERT(!buffersOverlap(source, count, destination, count) && "source and destination overlap");
    if (!sizeFits(width, height, Lanes)) {  // beyond the box blurs' sizes: leave the image as it is
        std::memcpy(destination, source, count * sizeof(float));
        return;
    }
    ScratchBuffer<float> own;
    if (!scratch) {
        own = ScratchBuffer<float>(count);
        scratch = own.data();
    }
    guidedFilter<Lanes>(source, destination, int32_t(width), int32_t(height), radius, epsilon, scratch, box);
}

}  // namespace

std::size_t guidedFilterScratchFloats(std::uint64_t width, std::uint64_t height, int lanes) {
    return std::size_t(width) * std::size_t(height) * std::size_t(lanes > 0 ? lanes : 1);
}

void guided_filter_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch) {
    const auto w = int32_t(width);
    const auto h = int32_t(height);
    run<1>(source, destination, width, height, radius, epsilon, scratch,
           [w, h](float* dst, const float* src, int32_t r) {
               PXFX_FastBlurPlanarF(PlaneF(dst, w, h), ConstPlaneF(src, w, h), r);
           });
}

void guided_filter_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon) {
    guided_filter_gray(source, destination, width, height, radius, epsilon, nullptr);
}

void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch) {
    const auto w = int32_t(width);
    const auto h = int32_t(height);
    run<4>(source, destination, width, height, radius, epsilon, scratch,
           [w, h](float* dst, const float* src, int32_t r) {
               PXFX_FastBlurARGBFFFF(ImageARGBF(dst, w, h), ConstImageARGBF(src, w, h), uint32_t(r));
           });
}

void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon) {
    guided_filter_argb(source, destination, width, height, radius, epsilon, nullptr);
}
