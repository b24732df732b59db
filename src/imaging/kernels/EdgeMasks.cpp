#include "imaging/kernels/EdgeMasks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define UMBRIX_EDGES_X86 1
#else
#define UMBRIX_EDGES_X86 0
#endif

#include "imaging/CExposure.h"
#include "imaging/accel/Accel.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelSupport.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "imaging/kernels/VectorSupport.h"

using namespace umbrix::kernels;

namespace {

constexpr float kGaussianSigma = 5.0f;
constexpr float kScharrNorm = 0.11111111f;

// The Scharr table weighted by w = 0.5 a + 0.25, each entry K * w in single
// precision. Zero entries are left out of the sums below.
struct WeightedScharr {
    float x00, x02, x10, x12, x20, x22;              // Kx: 3, -3, 10, -10, 3, -3
    float y00, y01, y02, y20, y21, y22;              // Ky: 3, 10, 3, -3, -10, -3
    explicit WeightedScharr(float amount) {
        const float w = 0.5f * amount + 0.25f;
        x00 = 3.0f * w, x02 = -3.0f * w, x10 = 10.0f * w, x12 = -10.0f * w, x20 = 3.0f * w, x22 = -3.0f * w;
        y00 = 3.0f * w, y01 = 10.0f * w, y02 = 3.0f * w, y20 = -3.0f * w, y21 = -10.0f * w, y22 = -3.0f * w;
    }
    // clamp(10 |g|, 0, 1) at one pixel from the rows above (u), at (m) and
    // below (d), with the left, centre and right columns already resolved.
    float at(const float* u, const float* m, const float* d, int32_t l, int32_t c, int32_t r) const {
        // Opposite taps are paired so that a constant neighbourhood gives
        // exactly 0 (each pair cancels before anything is added to it).
        float gx = x00 * u[l] + x02 * u[r];
        gx += x10 * m[l] + x12 * m[r];
        gx += x20 * d[l] + x22 * d[r];
        float gy = y00 * u[l] + y20 * d[l];
        gy += y01 * u[c] + y21 * d[c];
        gy += y02 * u[r] + y22 * d[r];
        gx *= kScharrNorm;
        gy *= kScharrNorm;
        return unitClamp(10.0f * std::sqrt(gx * gx + gy * gy));
    }
};

// One row of magnitudes from the smoothed rows above (u), at (m) and below (d)
// of width w; `out` aliases none of them.
[[gnu::always_inline]] inline void magnitudeRowOf(float* out, const float* u, const float* m, const float* d,
                                                  int32_t w, const WeightedScharr& k) {
    out[0] = k.at(u, m, d, 0, 0, w > 1 ? 1 : 0);
    for (int32_t x = 1; x + 1 < w; ++x) out[x] = k.at(u, m, d, x - 1, x, x + 1);
    if (w > 1) out[w - 1] = k.at(u, m, d, w - 2, w - 1, w - 1);
}

// One row of magnitudes; `out` may not alias the smoothed plane.
void magnitudeRow(float* out, ConstPlaneF b, int32_t y, const WeightedScharr& k) {
    const int32_t h = b.height();
    const float* m = b.row(y);
    const float* u = y > 0 ? b.row(y - 1) : m;
    const float* d = y + 1 < h ? b.row(y + 1) : m;
    magnitudeRowOf(out, u, m, d, b.width(), k);
}

// clamp(apply_exposure(v, a^4 + 1, 0.8, 0.5), 0, 1) over n values in place.
[[gnu::always_inline]] inline void exposeRowScalar(float* v, int32_t n, float lift) {
    const auto& curve = exposureInstanceD();
    for (int32_t i = 0; i < n; ++i) v[i] = unitClamp(curve.apply(v[i], lift, 0.8f, 0.5f));
}

void exposeRow(float* v, int32_t n, float lift) { exposeRowScalar(v, n, lift); }

// ---------------------------------------------------------------------------
// The planar mask in one pass over the picture. Each block of rows smooths the
// rows it needs (its own and one on each side) into a ring of three rows and
// turns them into mask rows at once, so the smoothed picture never exists as a
// whole and every row is read and written while it is in cache. Smoothing is
// the separable Gaussian of the blurs, columns first, then rows, each tap pair
// at equal distance summed before it is weighted; edges repeat.

constexpr float kGaussianSigmaTaps = kGaussianSigma;
constexpr int kRadius = 5;  // 2 * ceil(5) + 1 = 11 taps
constexpr int32_t kMaskBlockRows = 64;

struct GaussianTaps {
    float w[kRadius + 1];  // w[0] at the centre, w[k] at distance k
};

GaussianTaps gaussianTaps() {
    const std::vector<float> k = gaussianKernel1D(kGaussianSigmaTaps);
    UMBRIX_KERNEL_ASSERT(k.size() == 2 * kRadius + 1 && "edge mask smoothing has 11 taps");
    GaussianTaps g{};
    for (int i = 0; i <= kRadius; ++i) g.w[i] = k[std::size_t(kRadius + i)];
    return g;
}

// Smoothed row y of `s` into `out`; `padded` holds width + 2 * kRadius floats.
[[gnu::always_inline]] inline void smoothRow(float* __restrict out, float* __restrict padded, ConstPlaneF s,
                                             int32_t y, const GaussianTaps& g) {
    const int32_t w = s.width();
    const int32_t last = s.height() - 1;
    const float* r[2 * kRadius + 1];
    for (int k = -kRadius; k <= kRadius; ++k) r[k + kRadius] = s.row(std::clamp(y + k, 0, last));
    const float* __restrict c = r[kRadius];
    const float* __restrict u1 = r[kRadius - 1];
    const float* __restrict d1 = r[kRadius + 1];
    const float* __restrict u2 = r[kRadius - 2];
    const float* __restrict d2 = r[kRadius + 2];
    const float* __restrict u3 = r[kRadius - 3];
    const float* __restrict d3 = r[kRadius + 3];
    const float* __restrict u4 = r[kRadius - 4];
    const float* __restrict d4 = r[kRadius + 4];
    const float* __restrict u5 = r[kRadius - 5];
    const float* __restrict d5 = r[kRadius + 5];
    float* __restrict p = padded + kRadius;
    for (int32_t x = 0; x < w; ++x) {
        float v = g.w[5] * (u5[x] + d5[x]);
        v += g.w[4] * (u4[x] + d4[x]);
        v += g.w[3] * (u3[x] + d3[x]);
        v += g.w[2] * (u2[x] + d2[x]);
        v += g.w[1] * (u1[x] + d1[x]);
        v += g.w[0] * c[x];
        p[x] = v;
    }
    for (int k = 1; k <= kRadius; ++k) {
        p[-k] = p[0];
        p[w - 1 + k] = p[w - 1];
    }
    for (int32_t x = 0; x < w; ++x) {
        float v = g.w[5] * (p[x - 5] + p[x + 5]);
        v += g.w[4] * (p[x - 4] + p[x + 4]);
        v += g.w[3] * (p[x - 3] + p[x + 3]);
        v += g.w[2] * (p[x - 2] + p[x + 2]);
        v += g.w[1] * (p[x - 1] + p[x + 1]);
        v += g.w[0] * p[x];
        out[x] = v;
    }
}

struct MaskPlan {
    GaussianTaps taps;
    WeightedScharr scharr;
    float lift;
};

// Mask rows [y0, y1) of `d` from `s` (which d does not overlap); `scratch`
// holds 4 * width + 2 * kRadius floats.
template <typename Expose>
[[gnu::always_inline]] inline void maskBlock(PlaneF d, ConstPlaneF s, int32_t y0, int32_t y1, const MaskPlan& plan,
                                             float* scratch, Expose expose) {
    const int32_t w = s.width();
    const int32_t h = s.height();
    float* padded = scratch;
    float* ring[3] = {scratch + w + 2 * kRadius, scratch + 2 * w + 2 * kRadius, scratch + 3 * w + 2 * kRadius};
    for (int32_t yy = y0 > 0 ? y0 - 1 : 0; yy <= y0; ++yy) smoothRow(ring[yy % 3], padded, s, yy, plan.taps);
    for (int32_t y = y0; y < y1; ++y) {
        if (y + 1 < h) smoothRow(ring[(y + 1) % 3], padded, s, y + 1, plan.taps);
        const float* m = ring[y % 3];
        const float* u = y > 0 ? ring[(y - 1) % 3] : m;
        const float* dn = y + 1 < h ? ring[(y + 1) % 3] : m;
        float* out = d.row(y);
        magnitudeRowOf(out, u, m, dn, w, plan.scharr);
        expose(out, w, plan.lift);
    }
}

struct ScalarExpose {
    [[gnu::always_inline]] void operator()(float* v, int32_t n, float lift) const { exposeRowScalar(v, n, lift); }
};

void maskBlockPortable(PlaneF d, ConstPlaneF s, int32_t y0, int32_t y1, const MaskPlan& plan, float* scratch) {
    maskBlock(d, s, y0, y1, plan, scratch, ScalarExpose{});
}

#if UMBRIX_EDGES_X86
// trunc(t) clamped to 0 .. top, NaN to 0 (min gives `top` for NaN, the mask 0).
[[gnu::always_inline, gnu::target("avx2")]] inline __m256i tableIndex(__m256 t, __m256 top) {
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(t, top));
    return _mm256_and_si256(i, _mm256_castps_si256(_mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

// The exposure step eight values at a time: the same single-precision
// operations as CExposure::apply, the two table reads gathered.
struct Avx2Expose {
    [[gnu::target("avx2")]] void operator()(float* v, int32_t n, float lift) const {
        using Curve = std::remove_cvref_t<decltype(exposureInstanceD())>;
        const auto& curve = exposureInstanceD();
        const float* forward = curve.forward();
        const float* inverse = curve.inverse();
        const __m256 c = _mm256_set1_ps(0.5f), b = _mm256_set1_ps(0.8f), zero = _mm256_setzero_ps();
        const __m256 one = _mm256_set1_ps(1.0f), a = _mm256_set1_ps(lift);
        const __m256 size = _mm256_set1_ps(static_cast<float>(Curve::kCount));
        const __m256 top = _mm256_set1_ps(static_cast<float>(Curve::kCount - 1));
        int32_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 x = _mm256_loadu_ps(v + i);
            const __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(x, c), b), c), size);
            const __m256 g = _mm256_i32gather_ps(inverse, tableIndex(t, top), 4);
            const __m256 f = _mm256_i32gather_ps(forward, tableIndex(_mm256_mul_ps(_mm256_mul_ps(a, g), size), top), 4);
            const __m256 r = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(f, c), b), c);
            // unitClamp; the table values are finite, so max/min order is immaterial.
            _mm256_storeu_ps(v + i, _mm256_min_ps(_mm256_max_ps(r, zero), one));
        }
        for (; i < n; ++i) v[i] = unitClamp(curve.apply(v[i], lift, 0.8f, 0.5f));
    }
};

[[gnu::target("avx2")]] void maskBlockAvx2(PlaneF d, ConstPlaneF s, int32_t y0, int32_t y1, const MaskPlan& plan,
                                           float* scratch) {
    maskBlock(d, s, y0, y1, plan, scratch, Avx2Expose{});
}
#endif

float exposureLift(float amount) { return amount * amount * amount * amount + 1.0f; }

void checkSameSize(bool same) { UMBRIX_KERNEL_ASSERT(same && "destination and source differ in size"); }

}  // namespace

namespace umbrix::kernels::edges {

void scharrMagnitude(PlaneF destination, ConstPlaneF smoothed, float amount) {
    checkSameSize(destination.sameSize(smoothed));
    if (smoothed.empty()) return;
    const WeightedScharr k(amount);
    forEachRow(smoothed.height(), [&](int32_t y) { magnitudeRow(destination.row(y), smoothed, y, k); });
}

}  // namespace umbrix::kernels::edges

void PXFX_MakeEdgesMaskPlanarF(ConstPlaneF source, PlaneF destination, float amount) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    // Blocks read up to six rows beyond their own: in place, they read a copy.
    ScratchBuffer<float> copy;
    ConstPlaneF src = source;
    if (overlaps(destination, source)) {
        copy = ScratchBuffer<float>(source.elementCount());
        const PlaneF c(copy.data(), source.width(), source.height());
        copyRows(c, source);
        src = ConstPlaneF(c);
    }
    const MaskPlan plan{gaussianTaps(), WeightedScharr(amount), exposureLift(amount)};
    auto block = maskBlockPortable;
#if UMBRIX_EDGES_X86
    if (vectorSupport().avx2) block = maskBlockAvx2;
#endif
    const std::size_t scratchFloats = 4 * std::size_t(src.width()) + 2 * kRadius;
    forEachRowBlock(src.height(), kMaskBlockRows, [&](int32_t y0, int32_t y1) {
        ScratchBuffer<float> scratch(scratchFloats);
        block(destination, src, y0, y1, plan, scratch.data());
    });
}

void PXFX_MakeEdgesMaskARGBFFFF(ConstImageARGBF source, ImageARGBF destination, float amount) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const int32_t w = source.width();
    const int32_t h = source.height();
    ScratchBuffer<float> blurred(source.elementCount());
    const ImageARGBF bl(blurred.data(), w, h);
    PXFX_GaussianBlurARGBFFFF(bl, source, kGaussianSigma);
    ScratchBuffer<float> lumaBuffer(source.pixelCount());
    const PlaneF luma(lumaBuffer.data(), w, h);
    forEachRow(h, [&](int32_t y) {
        const float* p = bl.row(y);
        float* l = luma.row(y);
        for (int32_t x = 0; x < w; ++x)
            l[x] = 0.299f * p[4 * x + kLaneR] + 0.587f * p[4 * x + kLaneG] + 0.114f * p[4 * x + kLaneB];
    });
    const WeightedScharr k(amount);
    const float lift = exposureLift(amount);
    forEachRow(h, [&](int32_t y) {
        // The magnitude row goes into the blurred row, which is no longer read.
        float* m = bl.row(y);
        magnitudeRow(m, luma, y, k);
        exposeRow(m, w, lift);
        float* out = destination.row(y);
        for (int32_t x = w - 1; x >= 0; --x) {
            const float v = m[x];
            out[4 * x + kLaneA] = 1.0f;
            out[4 * x + kLaneR] = v;
            out[4 * x + kLaneG] = v;
            out[4 * x + kLaneB] = v;
        }
    });
}

void PXFX_EdgesARGBFFFF(ImageARGBF destination, ConstImageARGBF source) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    static constexpr float kCross[9] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    ScratchBuffer<float> scratch;
    ImageARGBF target = destination;
    if (overlaps(destination, source)) {
        scratch = ScratchBuffer<float>(source.elementCount());
        target = ImageARGBF(scratch.data(), source.width(), source.height());
    }
    if (auto err = umbrix::accel::filterARGBFFFF(target, source, kCross, 3, 3, 0.0f)) {
        std::fprintf(stderr, "PXFX_EdgesARGBFFFF error %li\n", err);
        return;
    }
    copyRows(destination, ConstImageARGBF(target));
}
