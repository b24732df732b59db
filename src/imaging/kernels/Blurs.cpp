#include "imaging/kernels/Blurs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/accel/Accel.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"

using namespace umbrix::kernels;

namespace {

constexpr double kEuler = 2.718281828459045;

void logKernelError(const char* kernel, long code) { std::fprintf(stderr, "%s error %li\n", kernel, code); }

template <typename A, typename B, int L>
void copyPixels(const PackedView<A, L>& dst, const PackedView<B, L>& src) {
    if (sameBuffer(dst, src)) return;
    forEachRowBlock(src.height(), 256, [&](int32_t y0, int32_t y1) {
        std::memcpy(dst.row(y0), src.row(y0), src.rowBytes() * std::size_t(y1 - y0));
    });
}

// ---------------------------------------------------------------------------
// Gaussian

// One side of the separable Gaussian kernel: k = 2*ceil(sigma) + 1 (at least
// 3) weights exp(-(e*|dx|/sigma)^2), normalised. The two-dimensional kernel
// exp(-(e*d/sigma)^2) with d^2 = dx^2 + dy^2 is the outer product of this one
// with itself, and so is its normalising sum.
std::vector<float> gaussianKernel1D(float sigma) {
    const int c = static_cast<int>(std::ceil(sigma));
    int k = 2 * c + 1;
    if (k < 3) k = 3;
    std::vector<float> w(static_cast<std::size_t>(k));
    float sum = 0.0f;
    for (int i = 0; i < k; ++i) {
        const float dx = float(i) + 0.5f - float(k) * 0.5f;
        const float d = std::fabs(dx);
        const float t = static_cast<float>(double(d / sigma) * kEuler);
        w[std::size_t(i)] = std::exp(-(t * t));
        sum += w[std::size_t(i)];
    }
    for (float& v : w) v /= sum;
    return w;
}

// ---------------------------------------------------------------------------
// Running-sum box blur of columns [x0, x1) of a packed buffer of C floats per
// pixel. The arithmetic is that of one row at a time:
//   colsum[x]  = sum of source[clamp(dy)][x], dy = -r..r              (row 0)
//   s          = sum of colsum[clamp(xx, lo, hi-1)], xx = x0-r..x0+r   (each row)
//   out[y][x]  = finish(s); s += colsum[min(x+r+1, hi-1)] - colsum[max(x-r, lo)]
//   colsum[x] += source[min(y+r+1, H-1)][x] - source[max(y-r, 0)][x]
// with every sum a single-precision float updated in this order. To keep the
// serial dependency of s from bounding the speed, kBatch consecutive rows run
// side by side: the column sums of those rows are stored interleaved, and each
// lane of the vector loops below carries exactly the scalar sequence of one row.
template <int C, int kBatch, typename Finish>
void boxBlurColumns(float* dstBase, const float* srcBase, int32_t width, int32_t height, int64_t r, int32_t x0,
                    int32_t x1, Finish finish) {
    x0 = std::max<int32_t>(x0, 0);
    x1 = std::min<int32_t>(x1, width);
    if (x0 >= x1 || height <= 0 || r < 0) return;

    constexpr int kLanes = kBatch * C;
    const int64_t lo = std::max<int64_t>(int64_t(x0) - r, 0);
    const int64_t hi = std::min<int64_t>(int64_t(x1) + r, width);
    const std::size_t n = std::size_t(hi - lo);
    const std::size_t rowLen = std::size_t(width) * C;
    const std::size_t spanLen = n * C;
    auto srcRow = [&](int64_t y) { return srcBase + std::size_t(y) * rowLen + std::size_t(lo) * C; };

    ScratchBuffer<float> colsum(spanLen, true);
    ScratchBuffer<float> lanes(n * kLanes, true);
    float* cs = colsum.data();
    float* ls = lanes.data();

    // Column sums of row 0.
    for (int64_t dy = -r; dy <= r; ++dy) {
        const float* in = srcRow(std::clamp<int64_t>(dy, 0, height - 1));
        for (std::size_t i = 0; i < spanLen; ++i) cs[i] += in[i];
    }

    const int64_t last = hi - 1;
    for (int32_t yb = 0; yb < height; yb += kBatch) {
        const int nb = std::min<int32_t>(kBatch, height - yb);
        // Column sums of rows yb .. yb+nb-1 into the lanes, moving down a row each time.
        for (int l = 0; l < nb; ++l) {
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < C; ++c) ls[i * kLanes + std::size_t(l) * C + c] = cs[i * C + c];
            const int64_t y = yb + l;
            const float* add = srcRow(std::min<int64_t>(y + r + 1, height - 1));
            const float* sub = srcRow(std::max<int64_t>(y - r, 0));
            for (std::size_t i = 0; i < spanLen; ++i) cs[i] += add[i] - sub[i];
        }

        float s[kLanes] = {};
        for (int64_t xx = int64_t(x0) - r; xx <= int64_t(x0) + r; ++xx) {
            const float* col = ls + std::size_t(std::clamp<int64_t>(xx, lo, last) - lo) * kLanes;
            for (int k = 0; k < kLanes; ++k) s[k] += col[k];
        }

        for (int32_t x = x0; x < x1; ++x) {
            for (int l = 0; l < nb; ++l)
                finish(dstBase + std::size_t(yb + l) * rowLen + std::size_t(x) * C, s + l * C);
            const float* plus = ls + std::size_t(std::min<int64_t>(x + r + 1, last) - lo) * kLanes;
            const float* minus = ls + std::size_t(std::max<int64_t>(x - r, lo) - lo) * kLanes;
            for (int k = 0; k < kLanes; ++k) s[k] += plus[k] - minus[k];
        }
    }
}

void checkSameSize(bool same) { UMBRIX_KERNEL_ASSERT(same && "destination and source differ in size"); }

void fastBlurColumnsPlanar(PlaneF dst, ConstPlaneF src, int32_t radius, int32_t x0, int32_t x1) {
    // q = 1/(2r+1)^2, once, in single precision.
    const float side = float(2 * int64_t(radius) + 1);
    const float q = 1.0f / (side * side);
    boxBlurColumns<1, 8>(dst.data(), src.data(), src.width(), src.height(), radius, x0, x1,
                         [q](float* out, const float* s) { out[0] = s[0] * q; });
}

void fastBlurColumnsARGB(ImageARGBF dst, ConstImageARGBF src, uint32_t radius, int32_t x0, int32_t x1) {
    const float side = float(2 * int64_t(radius) + 1);
    const float divisor = side * side;
    boxBlurColumns<4, 4>(dst.data(), src.data(), src.width(), src.height(), int64_t(radius), x0, x1,
                         [divisor](float* out, const float* s) {
                             for (int c = 0; c < 4; ++c) out[c] = s[c] / divisor;
                         });
}

}  // namespace

// ---------------------------------------------------------------------------

void PXFX_GaussianBlurF(PlaneF destination, ConstPlaneF source, float sigma) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    if (!(sigma > 0.0f)) {  // the weights divide by sigma
        copyPixels(destination, source);
        return;
    }
    const std::vector<float> k = gaussianKernel1D(sigma);
    if (overlaps(destination, source)) {
        ScratchBuffer<float> scratch(source.elementCount());
        PlaneF tmp(scratch.data(), source.width(), source.height());
        if (auto err = umbrix::accel::separableFilterPlanarF(tmp, source, k, k))
            logKernelError("PXFX_GaussianBlurF", err);
        else
            copyPixels(destination, ConstPlaneF(tmp));
        return;
    }
    if (auto err = umbrix::accel::separableFilterPlanarF(destination, source, k, k))
        logKernelError("PXFX_GaussianBlurF", err);
}

void PXFX_GaussianBlurARGBFFFF(ImageARGBF destination, ConstImageARGBF source, float sigma) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    if (!(sigma > 0.0f)) {
        copyPixels(destination, source);
        return;
    }
    const std::vector<float> k = gaussianKernel1D(sigma);
    if (overlaps(destination, source)) {
        // Not meant to be called in place; blur through a scratch rather than
        // read pixels already overwritten.
        ScratchBuffer<float> scratch(source.elementCount());
        ImageARGBF tmp(scratch.data(), source.width(), source.height());
        if (auto err = umbrix::accel::separableFilterARGBFFFF(tmp, source, k, k))
            logKernelError("PXFX_GaussianBlurARGBFFFF", err);
        else
            copyPixels(destination, ConstImageARGBF(tmp));
        return;
    }
    if (auto err = umbrix::accel::separableFilterARGBFFFF(destination, source, k, k))
        logKernelError("PXFX_GaussianBlurARGBFFFF", err);
}

void PXFX_FastBlurPlanarF(PlaneF destination, ConstPlaneF source, int32_t radius) {
    const int32_t width = source.width();
    const int32_t height = source.height();
    UMBRIX_KERNEL_ASSERT(width > 0 && height > 0 && radius >= 0);
    checkSameSize(destination.sameSize(source));
    if (radius == 0) {  // the window is the pixel itself
        copyPixels(destination, source);
        return;
    }
    if (overlaps(destination, source)) {
        ScratchBuffer<float> scratch(source.elementCount());
        PlaneF tmp(scratch.data(), width, height);
        forEachColumnStripe(width, kBoxBlurColumnStripes,
                            [&](int32_t x0, int32_t x1) { fastBlurColumnsPlanar(tmp, source, radius, x0, x1); });
        copyPixels(destination, ConstPlaneF(tmp));
        return;
    }
    forEachColumnStripe(width, kBoxBlurColumnStripes, [&](int32_t x0, int32_t x1) {
        fastBlurColumnsPlanar(destination, source, radius, x0, x1);
    });
}

void PXFX_FastBlurColumnPlanarF(PlaneF destination, ConstPlaneF source, int32_t radius, int32_t firstColumn,
                                int32_t endColumn) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    fastBlurColumnsPlanar(destination, source, radius, firstColumn, endColumn);
}

void PXFX_FastBlurARGBFFFF(ImageARGBF destination, ConstImageARGBF source, uint32_t radius) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    if (radius == 0) {
        copyPixels(destination, source);
        return;
    }
    forEachColumnStripe(source.width(), kBoxBlurColumnStripes, [&](int32_t x0, int32_t x1) {
        fastBlurColumnsARGB(destination, source, radius, x0, x1);
    });
}

void PXFX_FastBlurColumnARGBFFFF(ImageARGBF destination, ConstImageARGBF source, uint32_t radius,
                                 int32_t firstColumn, int32_t endColumn) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    fastBlurColumnsARGB(destination, source, radius, firstColumn, endColumn);
}

void PXFX_FastGaussianBlurPlanarF(PlaneF destination, ConstPlaneF source, int32_t radius) {
    const auto boxRadius = static_cast<int32_t>(float(radius) * 0.39f);
    ScratchBuffer<float> scratch(source.elementCount());
    PlaneF tmp(scratch.data(), source.width(), source.height());
    PXFX_FastBlurPlanarF(destination, source, boxRadius);
    PXFX_FastBlurPlanarF(tmp, destination, boxRadius);
    PXFX_FastBlurPlanarF(destination, tmp, boxRadius);
}

void PXFX_BoxBlur_ARGBFFFF(ImageARGBF destination, ConstImageARGBF source, int32_t radius) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const int32_t k = (radius % 2 != 0) ? radius : radius + 1;
    const int32_t width = source.width();
    const int32_t height = source.height();
    ScratchBuffer<std::uint8_t> bytes(source.elementCount());
    ScratchBuffer<std::uint8_t> blurred(source.elementCount(), true);
    ImageARGB8 in(bytes.data(), width, height);
    ImageARGB8 out(blurred.data(), width, height);

    if (auto err = umbrix::accel::convertPlanarFtoPlanar8(asPlanar(in), asPlanar(source)))
        logKernelError("PXFX_BoxBlur_ARGBFFFF", err);
    if (auto err = umbrix::accel::boxConvolveARGB8888(out, in, k, k)) logKernelError("PXFX_BoxBlur_ARGBFFFF", err);
    forEachRowBlock(height, 256, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            std::uint8_t* p = out.row(y);
            for (int32_t x = 0; x < width; ++x) p[std::size_t(x) * 4 + kLaneA] = 255;
        }
    });
    if (auto err = umbrix::accel::convertPlanar8toPlanarF(asPlanar(destination), asPlanar(ConstImageARGB8(out))))
        logKernelError("PXFX_BoxBlur_ARGBFFFF", err);
}

// ---------------------------------------------------------------------------

void fast_blur(ConstByteChannel source, ByteChannel destination, int32_t verticalRadius, int32_t horizontalRadius,
               int32_t* scratch) {
    const int32_t width = source.width();
    const int32_t height = source.height();
    checkSameSize(destination.width() == width && destination.height() == height);
    if (width <= 0 || height <= 0) return;
    const int64_t ry = verticalRadius;
    const int64_t rx = horizontalRadius;
    const int64_t divisor = (2 * ry + 1) * (2 * rx + 1);
    int32_t* colsum = scratch;
    const int64_t lastX = width - 1;
    const int64_t lastY = height - 1;
    auto clampX = [&](int64_t x) { return std::size_t(std::clamp<int64_t>(x, 0, lastX)); };

    // Column sums of row 0: rows -ry..ry, clamped (exact integer sums).
    for (int32_t x = 0; x < width; ++x) colsum[x] = 0;
    for (int64_t dy = -ry; dy <= ry; ++dy) {
        const std::uint8_t* in = source.row(int32_t(std::clamp<int64_t>(dy, 0, lastY)));
        const std::ptrdiff_t ps = source.pixelStride();
        for (int32_t x = 0; x < width; ++x) colsum[x] += in[std::ptrdiff_t(x) * ps];
    }

    for (int32_t y = 0; y < height; ++y) {
        int64_t s = 0;
        for (int64_t xx = -rx; xx <= rx; ++xx) s += colsum[clampX(xx)];
        std::uint8_t* out = destination.row(y);
        const std::ptrdiff_t dps = destination.pixelStride();
        for (int32_t x = 0; x < width; ++x) {
            out[std::ptrdiff_t(x) * dps] = static_cast<std::uint8_t>(s / divisor);
            s += colsum[clampX(x + rx + 1)] - colsum[clampX(x - rx)];
        }
        const std::uint8_t* add = source.row(int32_t(std::clamp<int64_t>(y + ry + 1, 0, lastY)));
        const std::uint8_t* sub = source.row(int32_t(std::clamp<int64_t>(y - ry, 0, lastY)));
        const std::ptrdiff_t ps = source.pixelStride();
        if (ps == 1) {
            for (int32_t x = 0; x < width; ++x) colsum[x] += int32_t(add[x]) - int32_t(sub[x]);
        } else {
            for (int32_t x = 0; x < width; ++x)
                colsum[x] += int32_t(add[std::ptrdiff_t(x) * ps]) - int32_t(sub[std::ptrdiff_t(x) * ps]);
        }
    }
}

void fast_blur_argb(ConstImageARGB8 source, ImageARGB8 destination, int32_t verticalRadius,
                    int32_t horizontalRadius) {
    if (source.width() <= 0 || source.height() <= 0) return;
    std::vector<int32_t> scratch(std::size_t(source.width()));
    for (int lane = kLaneR; lane <= kLaneB; ++lane)
        fast_blur(source.channel(lane), destination.channel(lane), verticalRadius, horizontalRadius,
                  scratch.data());
}
