#include "imaging/kernels/EdgeMasks.h"

#include <cmath>
#include <cstdio>

#include "imaging/CExposure.h"
#include "imaging/accel/Accel.h"
#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelSupport.h"
#include "imaging/kernels/ScratchBuffer.h"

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

// One row of magnitudes; `out` may not alias the smoothed plane.
void magnitudeRow(float* out, ConstPlaneF b, int32_t y, const WeightedScharr& k) {
    const int32_t w = b.width();
    const int32_t h = b.height();
    const float* m = b.row(y);
    const float* u = y > 0 ? b.row(y - 1) : m;
    const float* d = y + 1 < h ? b.row(y + 1) : m;
    out[0] = k.at(u, m, d, 0, 0, w > 1 ? 1 : 0);
    for (int32_t x = 1; x + 1 < w; ++x) out[x] = k.at(u, m, d, x - 1, x, x + 1);
    if (w > 1) out[w - 1] = k.at(u, m, d, w - 2, w - 1, w - 1);
}

// clamp(apply_exposure(v, a^4 + 1, 0.8, 0.5), 0, 1) over n values in place.
void exposeRow(float* v, int32_t n, float lift) {
    const auto& curve = exposureInstanceD();
    for (int32_t i = 0; i < n; ++i) v[i] = unitClamp(curve.apply(v[i], lift, 0.8f, 0.5f));
}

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
    ScratchBuffer<float> smoothed(source.elementCount());
    const PlaneF b(smoothed.data(), source.width(), source.height());
    PXFX_GaussianBlurF(b, source, kGaussianSigma);
    const WeightedScharr k(amount);
    const float lift = exposureLift(amount);
    forEachRow(source.height(), [&](int32_t y) {
        float* out = destination.row(y);
        magnitudeRow(out, b, y, k);
        exposeRow(out, source.width(), lift);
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
