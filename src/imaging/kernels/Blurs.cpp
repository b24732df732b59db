#include "imaging/kernels/Blurs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imaging/accel/Accel.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "imaging/kernels/VectorSupport.h"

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
// Running-sum box blur of packed buffers of C floats per pixel, over a set of
// column stripes [x0, x1). The arithmetic is that of one stripe processed one
// row at a time, every sum a single-precision float updated in this order:
//   lo = max(x0 - r, 0), hi = min(x1 + r, W)
//   colsum[x]  = sum of source[clamp(dy, 0, H-1)][x] for dy = -r..r       (row 0)
//   each row y:
//     s          = sum of colsum[clamp(xx, lo, hi-1)] for xx = x0-r..x0+r
//     out[y][x]  = finish(s);  s += colsum[min(x+r+1, hi-1)] - colsum[max(x-r, lo)]
//     colsum[x] += source[min(y+r+1, H-1)][x] - source[max(y-r, 0)][x]
// A column's sums follow the same sequence whichever stripe holds it, and the
// horizontal sums restart on every row. So the work is done in bands of rows:
// first the column sums of the band's rows over the stripes' whole span
// (column chunks in parallel, carried from band to band), then the horizontal
// sums (stripes x groups of rows in parallel). kGroup rows of a group run side
// by side, their column sums interleaved, so that each vector lane carries
// exactly the scalar sequence of one row. Results do not depend on the thread
// count, and the cost per pixel does not grow with the radius beyond the
// 2r + 1 rows of the first column sums.
struct ColumnStripe {
    int32_t x0 = 0;
    int32_t x1 = 0;
};

// One row step of a chunk's column sums: each pixel's sums go to its lane
// of the band (pixel x at lane[x * kLanes]), then move down a row:
// cs += add - sub. One pass over the sums; the buffers never overlap (add
// and sub may be the same row, which is only read).
template <int C, int kLanes>
inline void storeAndMoveDown(float* __restrict lane, float* __restrict cs, const float* __restrict add,
                             const float* __restrict sub, std::size_t pixels) {
    if constexpr (C == 4) {
#if defined(__SSE2__)
        for (std::size_t x = 0; x < pixels; ++x) {
            const __m128 v = _mm_loadu_ps(cs + x * 4);
            _mm_storeu_ps(lane + x * kLanes, v);
            _mm_storeu_ps(cs + x * 4, _mm_add_ps(v, _mm_sub_ps(_mm_loadu_ps(add + x * 4), _mm_loadu_ps(sub + x * 4))));
        }
        return;
#endif
    }
    for (std::size_t x = 0; x < pixels; ++x)
        for (int c = 0; c < C; ++c) lane[x * kLanes + c] = cs[x * C + c];
    for (std::size_t i = 0; i < pixels * C; ++i) cs[i] += add[i] - sub[i];
}

struct PlaneFinish {
    float q;
    void operator()(float* out, const float* s) const { out[0] = s[0] * q; }
};
struct ARGBFinish {
    float divisor;
    void operator()(float* out, const float* s) const {
#if defined(__SSE2__)
        _mm_storeu_ps(out, _mm_div_ps(_mm_loadu_ps(s), _mm_set1_ps(divisor)));
#else
        const float d = divisor;
        for (int c = 0; c < 4; ++c) out[c] = s[c] / d;
#endif
    }
};

#if defined(__x86_64__)
// The horizontal sums of a full group of four A,R,G,B rows over columns
// [x0, x1) with one 16-lane vector: lane l * 4 + c is row l's lane c, the
// layout of the band. Each step divides the sums by the window size and
// moves them right, the operations of the scalar step in the same order.
[[gnu::target("avx512f")]] void argbGroupRowsAvx512(float* out, std::size_t rowLen, const float* sums,
                                                     const float* start, int32_t x0, int32_t x1, int64_t r,
                                                     int64_t lo, int64_t last, float divisor) {
    __m512 s = _mm512_loadu_ps(start);
    const __m512 d = _mm512_set1_ps(divisor);
    float* o0 = out;
    float* o1 = out + rowLen;
    float* o2 = out + 2 * rowLen;
    float* o3 = out + 3 * rowLen;
    for (int32_t x = x0; x < x1; ++x) {
        const __m512 q = _mm512_div_ps(s, d);
        const std::size_t at = std::size_t(x) * 4;
        _mm_storeu_ps(o0 + at, _mm512_castps512_ps128(q));
        _mm_storeu_ps(o1 + at, _mm512_maskz_extractf32x4_ps(0xF, q, 1));
        _mm_storeu_ps(o2 + at, _mm512_maskz_extractf32x4_ps(0xF, q, 2));
        _mm_storeu_ps(o3 + at, _mm512_maskz_extractf32x4_ps(0xF, q, 3));
        const float* plus = sums + std::size_t(std::min<int64_t>(x + r + 1, last)) * 16;
        const float* minus = sums + std::size_t(std::max<int64_t>(x - r, lo)) * 16;
        s = _mm512_add_ps(s, _mm512_sub_ps(_mm512_loadu_ps(plus), _mm512_loadu_ps(minus)));
    }
}
#endif

template <int C, int kGroup, typename Finish>
void boxBlurStripes(float* dstBase, const float* srcBase, int32_t width, int32_t height, int64_t r,
                    const ColumnStripe* stripes, int stripeCount, Finish finish, bool inPlace = false) {
    if (height <= 0 || width <= 0 || r < 0) return;
    constexpr int kLanes = kGroup * C;
    constexpr int32_t kBandRows = kGroup * 8;
    constexpr int32_t kChunkColumns = 512;
    constexpr int64_t kAhead = 4;

    // Clamp the stripes to the image, drop empty ones; the span is the union
    // of their working spans.
    ColumnStripe work[kBoxBlurColumnStripes];
    int n = 0;
    int64_t spanLo = width, spanHi = 0;
    for (int i = 0; i < stripeCount && n < kBoxBlurColumnStripes; ++i) {
        const int32_t x0 = std::max<int32_t>(stripes[i].x0, 0);
        const int32_t x1 = std::min<int32_t>(stripes[i].x1, width);
        if (x0 >= x1) continue;
        work[n++] = {x0, x1};
        spanLo = std::min<int64_t>(spanLo, std::max<int64_t>(int64_t(x0) - r, 0));
        spanHi = std::max<int64_t>(spanHi, std::min<int64_t>(int64_t(x1) + r, width));
    }
    if (n == 0) return;

    const std::size_t rowLen = std::size_t(width) * C;
    const int32_t span = int32_t(spanHi - spanLo);
    const int32_t chunks = (span + kChunkColumns - 1) / kChunkColumns;
    const int32_t groupsPerBand = kBandRows / kGroup;
    auto srcRow = [&](int64_t y) { return srcBase + std::size_t(y) * rowLen; };

    // colsum over the whole width (only the span is used); band holds the
    // column sums of kBandRows rows as groups of kGroup interleaved rows:
    // band[((g * width + x) * kGroup + l) * C + c].
    ScratchBuffer<float> colsum(rowLen, true);
    ScratchBuffer<float> band(std::size_t(kBandRows) * rowLen, true);
    float* cs = colsum.data();
    float* bd = band.data();

    // In place (destination = source, every column written): a band's rows
    // are overwritten once its column sums are taken, but the next r rows
    // still subtract them. Each task keeps the source values it overwrites
    // in a ring of r + kBandRows rows, which holds every row from r above
    // the band being summed down to the band itself.
    const std::size_t ringRows = inPlace ? std::size_t(std::min<int64_t>(r + kBandRows, height)) : 0;
    ScratchBuffer<float> ring(ringRows * rowLen);
    float* rg = ring.data();
    int32_t firstSourceRow = 0;  // rows above it are in the ring
    auto subRow = [&](int64_t y) {
        return y < firstSourceRow ? rg + std::size_t(y) % ringRows * rowLen : srcRow(y);
    };

    forEachIndex(chunks, [&](int32_t k) {
        const std::size_t a = std::size_t(spanLo + int64_t(k) * kChunkColumns) * C;
        const std::size_t b = std::size_t(std::min<int64_t>(spanLo + int64_t(k + 1) * kChunkColumns, spanHi)) * C;
        for (int64_t dy = -r; dy <= r; ++dy) {
            const float* in = srcRow(std::clamp<int64_t>(dy, 0, height - 1));
            for (std::size_t i = a; i < b; ++i) cs[i] += in[i];
        }
    });

    for (int32_t yb = 0; yb < height; yb += kBandRows) {
        const int32_t rows = std::min<int32_t>(kBandRows, height - yb);
        const int32_t groups = (rows + kGroup - 1) / kGroup;

        // Column sums of rows yb .. yb + rows - 1, moving down one row each time.
        forEachIndex(chunks, [&](int32_t k) {
            const int64_t xa = spanLo + int64_t(k) * kChunkColumns;
            const int64_t xb = std::min<int64_t>(xa + kChunkColumns, spanHi);
            for (int32_t l = 0; l < rows; ++l) {
                float* lane = bd + std::size_t(l / kGroup) * rowLen * kGroup + std::size_t(l % kGroup) * C;
                const int64_t y = yb + l;
                const float* add = srcRow(std::min<int64_t>(y + r + 1, height - 1));
                const float* sub = subRow(std::max<int64_t>(y - r, 0));
                if constexpr (C == 1) {
                    // A plane's chunk row is short and the next one a picture
                    // row away: ask for it ahead. (Packed pixels make rows long
                    // enough for the hardware to follow.)
                    const float* ahead = srcRow(std::min<int64_t>(y + r + 1 + kAhead, height - 1)) + xa;
                    const char* next = reinterpret_cast<const char*>(ahead);
                    for (std::size_t byte = 0; byte < std::size_t(xb - xa) * sizeof(float); byte += 64)
                        __builtin_prefetch(next + byte, 0, 3);
                }
                storeAndMoveDown<C, kLanes>(lane + std::size_t(xa) * kLanes, cs + std::size_t(xa) * C,
                                            add + std::size_t(xa) * C, sub + std::size_t(xa) * C, std::size_t(xb - xa));
            }
        });

        // Horizontal running sums, one task per stripe and group of rows.
        forEachIndex(n * groupsPerBand, [&](int32_t task) {
            const ColumnStripe st = work[task / groupsPerBand];
            const int32_t g = task % groupsPerBand;
            if (g >= groups) return;
            const int nb = std::min<int32_t>(kGroup, rows - g * kGroup);
            const int64_t lo = std::max<int64_t>(int64_t(st.x0) - r, 0);
            const int64_t last = std::min<int64_t>(int64_t(st.x1) + r, width) - 1;
            const float* sums = bd + std::size_t(g) * rowLen * kGroup;
            float* out = dstBase + std::size_t(yb + g * kGroup) * rowLen;
            if (inPlace) {
                for (int l = 0; l < nb; ++l) {
                    const std::size_t y = std::size_t(yb + g * kGroup + l);
                    std::memcpy(rg + y % ringRows * rowLen + std::size_t(st.x0) * C,
                                out + std::size_t(l) * rowLen + std::size_t(st.x0) * C,
                                std::size_t(st.x1 - st.x0) * C * sizeof(float));
                }
            }

            float s[kLanes] = {};
            for (int64_t xx = int64_t(st.x0) - r; xx <= int64_t(st.x0) + r; ++xx) {
                const float* col = sums + std::size_t(std::clamp<int64_t>(xx, lo, last)) * kLanes;
                for (int k = 0; k < kLanes; ++k) s[k] += col[k];
            }
            auto step = [&](int32_t x, auto rowsInGroup) {
                for (int l = 0; l < rowsInGroup(); ++l)
                    finish(out + std::size_t(l) * rowLen + std::size_t(x) * C, s + l * C);
                const float* plus = sums + std::size_t(std::min<int64_t>(x + r + 1, last)) * kLanes;
                const float* minus = sums + std::size_t(std::max<int64_t>(x - r, lo)) * kLanes;
                for (int k = 0; k < kLanes; ++k) s[k] += plus[k] - minus[k];
            };
            if (nb == kGroup) {
#if defined(__x86_64__)
                if constexpr (C == 4 && kGroup == 4 && std::is_same_v<Finish, ARGBFinish>) {
                    if (vectorSupport().avx512f) {
                        argbGroupRowsAvx512(out, rowLen, sums, s, st.x0, st.x1, r, lo, last, finish.divisor);
                        return;
                    }
                }
#endif
                for (int32_t x = st.x0; x < st.x1; ++x) step(x, [] { return kGroup; });
            } else {
                for (int32_t x = st.x0; x < st.x1; ++x) step(x, [nb] { return nb; });
            }
        });
        if (inPlace) firstSourceRow = yb + rows;
    }
}

template <int C, int kGroup, typename Finish>
void boxBlurFourStripes(float* dst, const float* src, int32_t width, int32_t height, int64_t r, Finish finish) {
    ColumnStripe stripes[kBoxBlurColumnStripes];
    for (int i = 0; i < kBoxBlurColumnStripes; ++i) {
        const IndexSpan s = stripeBounds(width, i, kBoxBlurColumnStripes);
        stripes[i] = {s.begin, s.end};
    }
    // The stripes cover every column, so the same buffer may be both sides.
    boxBlurStripes<C, kGroup>(dst, src, width, height, r, stripes, kBoxBlurColumnStripes, finish, dst == src);
}

// q = 1/(2r+1)^2, once, in single precision.
PlaneFinish planeFinish(int64_t r) {
    const float side = float(2 * r + 1);
    return {1.0f / (side * side)};
}
ARGBFinish argbFinish(int64_t r) {
    const float side = float(2 * r + 1);
    return {side * side};
}

void checkSameSize(bool same) { UMBRIX_KERNEL_ASSERT(same && "destination and source differ in size"); }

}  // namespace

// ---------------------------------------------------------------------------
// Gaussian

// One side of the separable Gaussian kernel: k = 2*ceil(sigma) + 1 (at least
// 3) weights exp(-(e*|dx|/sigma)^2), normalised. The two-dimensional kernel
// exp(-(e*d/sigma)^2) with d^2 = dx^2 + dy^2 is the outer product of this one
// with itself, and so is its normalising sum.
std::vector<float> umbrix::kernels::gaussianKernel1D(float sigma) {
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
    if (overlaps(destination, source) && !sameBuffer(destination, source)) {
        ScratchBuffer<float> scratch(source.elementCount());
        PlaneF tmp(scratch.data(), width, height);
        boxBlurFourStripes<1, 16>(tmp.data(), source.data(), width, height, radius, planeFinish(radius));
        copyPixels(destination, ConstPlaneF(tmp));
        return;
    }
    boxBlurFourStripes<1, 16>(destination.data(), source.data(), width, height, radius, planeFinish(radius));
}

void PXFX_FastBlurColumnPlanarF(PlaneF destination, ConstPlaneF source, int32_t radius, int32_t firstColumn,
                                int32_t endColumn) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const ColumnStripe stripe{firstColumn, endColumn};
    boxBlurStripes<1, 16>(destination.data(), source.data(), source.width(), source.height(), radius, &stripe, 1,
                         planeFinish(radius));
}

void PXFX_FastBlurARGBFFFF(ImageARGBF destination, ConstImageARGBF source, uint32_t radius) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    if (radius == 0) {
        copyPixels(destination, source);
        return;
    }
    if (overlaps(destination, source) && !sameBuffer(destination, source)) {
        ScratchBuffer<float> scratch(source.elementCount());
        ImageARGBF tmp(scratch.data(), source.width(), source.height());
        boxBlurFourStripes<4, 4>(tmp.data(), source.data(), source.width(), source.height(), int64_t(radius),
                                 argbFinish(radius));
        copyPixels(destination, ConstImageARGBF(tmp));
        return;
    }
    boxBlurFourStripes<4, 4>(destination.data(), source.data(), source.width(), source.height(), int64_t(radius),
                             argbFinish(radius));
}

void PXFX_FastBlurColumnARGBFFFF(ImageARGBF destination, ConstImageARGBF source, uint32_t radius,
                                 int32_t firstColumn, int32_t endColumn) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const ColumnStripe stripe{firstColumn, endColumn};
    boxBlurStripes<4, 4>(destination.data(), source.data(), source.width(), source.height(), int64_t(radius), &stripe,
                         1, argbFinish(radius));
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
