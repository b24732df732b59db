#include "effects/structure/StructureStages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imaging/guided_filter/guided_filter.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/BoxBlurStripes.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/PixelViews.h"
#include "imaging/split_image_to_details/split_image_to_details.h"

namespace umbrix::structure {

using kernels::ConstImageARGBF;
using kernels::ConstPlaneF;
using kernels::forEachRow;
using kernels::ImageARGBF;
using kernels::PlaneF;

namespace {

inline float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Detail bounds of the clarity mask: 60/255 and 195/255.
constexpr float kMaskLow = 0.23529412f;
constexpr float kMaskHigh = 0.7647059f;

}  // namespace

namespace {

// The mask of moderate detail at one pixel: 1 where the high-pass of luma
// against the blurred picture lies within the bounds.
inline float clarityMask(const float* p, const float* q) {
    const float hp = 0.5f + luma(p[1], p[2], p[3]) - luma(q[1], q[2], q[3]);
    return (hp >= kMaskLow && hp <= kMaskHigh) ? 1.0f : 0.0f;
}

// Overlay of each lane with the gray detail value, weighted by the blurred
// mask m, then protection of bright areas against the lanes before the stage.
inline void clarityOverlay(float* px, const float* qx, float m, float c, float pc) {
    const float hp = 0.5f + luma(px[1], px[2], px[3]) - luma(qx[1], qx[2], qx[3]);
    const float gray = clamp01(hp);
    const float a = clamp01(m * c);
    const float wgt = ((px[1] + px[2] + px[3]) / 3.0f) * pc;
#if defined(__SSE2__)
    // The three lanes at once, the scalar operations in the same order (both
    // overlay branches, then the one v < 0.5 picks; the clamp's max and min
    // take the operand order of std::max/min); alpha is put back.
    const __m128 v = _mm_loadu_ps(px);
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), zero = _mm_setzero_ps();
    const __m128 dark = _mm_mul_ps(_mm_mul_ps(two, v), _mm_set1_ps(gray));
    const __m128 light = _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(two, _mm_sub_ps(one, v)), _mm_set1_ps(1.0f - gray)));
    const __m128 low = _mm_cmplt_ps(v, _mm_set1_ps(0.5f));
    const __m128 o = _mm_min_ps(one, _mm_max_ps(zero, _mm_or_ps(_mm_and_ps(low, dark), _mm_andnot_ps(low, light))));
    const __m128 r = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(o, v), _mm_set1_ps(a)));
    _mm_storeu_ps(px, _mm_move_ss(_mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(v, r), _mm_set1_ps(wgt))), v));
    return;
#endif
    for (int l = 1; l < 4; ++l) {
        const float v = px[l];
        const float o = clamp01(v < 0.5f ? 2.0f * v * gray : 1.0f - 2.0f * (1.0f - v) * (1.0f - gray));
        const float r = v + (o - v) * a;
        px[l] = r + (v - r) * wgt;
    }
}

// The blurred picture, and its mask taken as each piece of rows is finished
// (while they are in the cache).
struct ClarityBlurFinish : kernels::boxsums::ARGBMeans {
    const float* work;
    float* mask;
    std::size_t width;
    void done(int64_t y, int rows, int32_t x0, int32_t x1) const {
        for (int64_t yy = y; yy < y + rows; ++yy) {
            const float* p = work + std::size_t(yy) * width * 4;
            const float* q = base + std::size_t(yy) * width * 4;
            float* m = mask + std::size_t(yy) * width;
            for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) m[x] = clarityMask(p + x * 4, q + x * 4);
        }
    }
};

// The blurred mask, and the overlay of each finished piece of rows.
struct ClarityOverlayFinish : kernels::boxsums::PlaneMeans {
    float* work;
    const float* blurred;
    float c, pc;
    void done(int64_t y, int rows, int32_t x0, int32_t x1) const {
        const std::size_t w = rowLen;
        for (int64_t yy = y; yy < y + rows; ++yy) {
            float* p = work + std::size_t(yy) * w * 4;
            const float* q = blurred + std::size_t(yy) * w * 4;
            const float* m = base + std::size_t(yy) * w;
            for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x)
                clarityOverlay(p + x * 4, q + x * 4, m[x], c, pc);
        }
    }
};

}  // namespace

// The box means are those of PXFX_FastBlurARGBFFFF and PXFX_FastBlurPlanarF
// (same stripes, same sums); the per-pixel steps ride on their finished rows.
// A radius of 0 (a copy there) takes the steps one pass at a time.
void clarityStage(float* work, int32_t width, int32_t height, float c, float pc, int32_t blurRadius,
                  int32_t maskRadius, float* blurred, float* mask, float* maskBlurred) {
    namespace bs = kernels::boxsums;
    const std::size_t w = std::size_t(width);
    if (blurRadius > 0 && maskRadius > 0) {
        bs::ColumnStripe stripes[kernels::kBoxBlurColumnStripes];
        bs::fourStripes(width, stripes);
        ClarityBlurFinish blur{bs::ARGBMeans::of(blurred, width, blurRadius), work, mask, w};
        bs::boxSums<4>(bs::PlainColumns<4>{work, w * 4}, width, height, blurRadius, stripes,
                       kernels::kBoxBlurColumnStripes, blur);
        ClarityOverlayFinish overlay{bs::PlaneMeans::of(maskBlurred, width, maskRadius), work, blurred, c, pc};
        bs::boxSums<16>(bs::PlainColumns<1>{mask, w}, width, height, maskRadius, stripes,
                        kernels::kBoxBlurColumnStripes, overlay);
        return;
    }

    PXFX_FastBlurARGBFFFF(ImageARGBF(blurred, width, height), ConstImageARGBF(work, width, height),
                          uint32_t(blurRadius));
    forEachRow(height, [&](int32_t y) {
        const float* p = work + std::size_t(y) * w * 4;
        const float* q = blurred + std::size_t(y) * w * 4;
        float* m = mask + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) m[x] = clarityMask(p + x * 4, q + x * 4);
    });
    PXFX_FastBlurPlanarF(PlaneF(maskBlurred, width, height), ConstPlaneF(mask, width, height), maskRadius);
    forEachRow(height, [&](int32_t y) {
        float* p = work + std::size_t(y) * w * 4;
        const float* q = blurred + std::size_t(y) * w * 4;
        const float* m = maskBlurred + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) clarityOverlay(p + x * 4, q + x * 4, m[x], c, pc);
    });
}

namespace {

struct StructureBlend {
    float* work;
    std::size_t rowLen;
    float k, p, protect;
};

// Detail against the filtered base, blended into the picture row piece by
// row piece as the filter finishes them (it reads no picture pixel of a
// piece after handing it over).
void blendStructure(void* context, std::int64_t y, std::int32_t x0, std::int32_t x1, const float* base) {
    const auto& c = *static_cast<const StructureBlend*>(context);
    float* px = c.work + std::size_t(y) * c.rowLen + std::size_t(x0) * 4;
    const std::size_t n = std::size_t(x1 - x0) * 4;
#if defined(__SSE2__)
    // R, G and B at once, the scalar operations in the same order (the
    // clamp's max and min take the same operand order as std::max/min);
    // alpha is put back.
    const __m128 k = _mm_set1_ps(c.k), p = _mm_set1_ps(c.p), protect = _mm_set1_ps(c.protect);
    const __m128 oneMinusK = _mm_set1_ps(1.0f - c.k), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (std::size_t i = 0; i < n; i += 4) {
        const __m128 v = _mm_loadu_ps(px + i);
        const __m128 b = _mm_loadu_ps(base + i);
        const __m128 d = _mm_sub_ps(v, b);
        const __m128 A = _mm_add_ps(_mm_mul_ps(oneMinusK, _mm_mul_ps(protect, b)), k);
        const __m128 dk = _mm_mul_ps(d, k);
        const __m128 r = _mm_add_ps(_mm_add_ps(b, dk), _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(A, d), dk), p));
        _mm_storeu_ps(px + i, _mm_move_ss(_mm_min_ps(one, _mm_max_ps(zero, r)), v));
    }
    return;
#endif
    for (std::size_t i = 0; i < n; i += 4) {
        for (std::size_t l = 1; l < 4; ++l) {
            const float b = base[i + l];
            const float d = px[i + l] - b;
            const float A = (1.0f - c.k) * (c.protect * b) + c.k;
            px[i + l] = clamp01(b + d * c.k + (A * d - d * c.k) * c.p);
        }
    }
}

}  // namespace

void structureStage(float* work, int32_t width, int32_t height, float k, float p, float radius, float* base,
                    float* filterScratch) {
    StructureBlend blend{work, std::size_t(width) * 4, k, p, 0.29999995f * p + 1.0f};
    guided_filter_argb(work, base, std::uint64_t(width), std::uint64_t(height), radius, 0.04f, filterScratch,
                       blendStructure, &blend);
}

void boostStage(float* work, int32_t width, int32_t height, float boost, float pm, float spatial,
                float edgeSigma, float* edge, float* edgeBlurred) {
    const std::size_t w = std::size_t(width);
    const auto h = std::size_t(height);

    float* levels[2] = {nullptr, nullptr};
    const float spatialWidths[2] = {1.0f, spatial};
    const float rangeWidths[2] = {1.0f, 0.06f};
    split_color_image_to_gray_details_f(work, levels, spatialWidths, rangeWidths, 2, w, h, 0);
    const float* Y0 = levels[0];
    const float* Y1 = levels[1];
    if (!Y0 || !Y1) {  // the pyramid could not be allocated: leave the picture as it is
        free_detail_level(levels[0]);
        free_detail_level(levels[1]);
        return;
    }

    // Edge strength: central differences, neighbours outside the picture
    // replaced by the pixel itself.
    forEachRow(height, [&](int32_t y) {
        const float* row = Y0 + std::size_t(y) * w;
        const float* up = Y0 + std::size_t(y > 0 ? y - 1 : y) * w;
        const float* down = Y0 + std::size_t(y + 1 < height ? y + 1 : y) * w;
        float* e = edge + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            const float right = row[x + 1 < w ? x + 1 : x];
            const float left = row[x > 0 ? x - 1 : x];
            const float gx = right - left;
            const float gy = up[x] - down[x];
            e[x] = clamp01(std::sqrt(gx * gx + gy * gy) * 16.0f * 0.8f);
        }
    });

    PXFX_GaussianBlurF(PlaneF(edgeBlurred, width, height), ConstPlaneF(edge, width, height), edgeSigma);

    const float gainOfDetail = 4.0f * 0.954f * boost + 1.0f;
    forEachRow(height, [&](int32_t y) {
        float* px = work + std::size_t(y) * w * 4;
        const float* y0 = Y0 + std::size_t(y) * w;
        const float* y1 = Y1 + std::size_t(y) * w;
        const float* e = edgeBlurred + std::size_t(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            float* p = px + x * 4;
            const float yb = clamp01(y1[x] + (y0[x] - y1[x]) * gainOfDetail);
            const float yn = clamp01(yb + (y0[x] - yb) * e[x]);
            const float num = yn < 0.0f ? 0.001f : yn + 0.001f;
            const float den = y0[x] < 0.0f ? 0.001f : y0[x] + 0.001f;
            const float g = num / den;
            const float wgt = ((p[1] + p[2] + p[3]) / 3.0f) * pm;
            for (int l = 1; l < 4; ++l) {
                const float s = clamp01(p[l] * g);
                p[l] = s + (p[l] - s) * wgt;
            }
            p[0] = 1.0f;
        }
    });

    free_detail_level(levels[0]);
    free_detail_level(levels[1]);
}

}  // namespace umbrix::structure
