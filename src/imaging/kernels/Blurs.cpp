/*
 * Blurs float planes, A,R,G,B float pictures and byte channels by three routes: Gaussian weights
 * handed to the accel filters, single-precision running-sum box means, and exact integer running
 * sums. The float entry points check sizes, treat a zero radius or unusable sigma as a copy, and
 * settle buffer overlap before any filtering starts. For the box means, boxSums gets a PlaneMeans
 * or ARGBMeans object whose rows() turns sixteen column sums per step into finished pixels, four
 * or sixteen rows at a time. Which vector form rows() takes depends on the processor and on one
 * process-wide atomic setting, the only mutable state shared between calls.
 */
#include "imaging/kernels/Blurs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imaging/accel/Accel.h"
#include "imaging/kernels/BoxBlurStripes.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"
#include "imaging/kernels/VectorSupport.h"

using namespace umbrix::kernels;

namespace {

// Scales the distance in the Gaussian exponent, so sigma is not a standard deviation here:
// exp(-(e*d/sigma)^2) has a standard deviation of sigma / (e * sqrt(2)), about 0.26 sigma.
constexpr double kEuler = 2.718281828459045;

void logKernelError(const char* kernel, long code) { std::fprintf(stderr, "%s error %li\n", kernel, code); }

// Each block is one memcpy spanning several rows, which relies on both views being packed with the
// same row length. The early return also keeps memcpy from being given identical source and
// destination ranges.
template <typename A, typename B, int L>
void copyPixels(const PackedView<A, L>& dst, const PackedView<B, L>& src) {
    if (sameBuffer(dst, src)) return;
    forEachRowBlock(src.height(), 256, [&](int32_t y0, int32_t y1) {
        std::memcpy(dst.row(y0), src.row(y0), src.rowBytes() * std::size_t(y1 - y0));
    });
}


// ---------------------------------------------------------------------------
// Running-sum box blurs: the engine is in BoxBlurStripes.h; here the plane's
// and the A,R,G,B picture's ways of turning window sums into means.
using boxsums::ColumnStripe;
using boxsums::PlainColumns;

#if defined(__x86_64__)
// The horizontal sums of a full group of four A,R,G,B rows over columns
// [x0, x1) with one 16-lane vector: lane l * 4 + c is row l's lane c, the
// layout of the band. Each step divides the sums by the window size and
// moves them right, the operations of the scalar step in the same order.
[[gnu::target("avx512f")]] void argbGroupRowsAvx512(float* out, std::size_t rowLen, const float* sums,
                                                     const float* start, int32_t x0, int32_t x1, int64_t r,
                                                     int64_t lo, int64_t last, float divisor) {
    // `start` holds the sixteen window sums for column x0 itself, so each pass of the loop writes
    // first and slides afterwards.
    __m512 s = _mm512_loadu_ps(start);
    const __m512 d = _mm512_set1_ps(divisor);
    float* o0 = out;
    float* o1 = out + rowLen;
    float* o2 = out + 2 * rowLen;
    float* o3 = out + 3 * rowLen;
    for (int32_t x = x0; x < x1; ++x) {
        // Divides instead of multiplying by a reciprocal: the two round differently, and the
        // result has to match the scalar step bit for bit.
        const __m512 q = _mm512_div_ps(s, d);
        const std::size_t at = std::size_t(x) * 4;
        _mm_storeu_ps(o0 + at, _mm512_castps512_ps128(q));
        // The mask 0xF keeps all four lanes, so this yields the same values as an unmasked extract
        // of rows 1, 2 and 3.
        _mm_storeu_ps(o1 + at, _mm512_maskz_extractf32x4_ps(0xF, q, 1));
        _mm_storeu_ps(o2 + at, _mm512_maskz_extractf32x4_ps(0xF, q, 2));
        _mm_storeu_ps(o3 + at, _mm512_maskz_extractf32x4_ps(0xF, q, 3));
        // Going from column x to x + 1, column x + r + 1 enters and x - r leaves. With r = 2 and x
        // = 5 the window 3..7 gains 8 and loses 3. Clamping repeats the edge columns: with last =
        // 9 and x = 8, column 9 enters again. It also keeps the reads in range on the final step,
        // whose sum is not used.
        const float* plus = sums + std::size_t(std::min<int64_t>(x + r + 1, last)) * 16;
        const float* minus = sums + std::size_t(std::max<int64_t>(x - r, lo)) * 16;
        // The difference is formed first and then added to the sum. Float addition is not
        // associative, so regrouping this as (s + plus) - minus would change low bits.
        s = _mm512_add_ps(s, _mm512_sub_ps(_mm512_loadu_ps(plus), _mm512_loadu_ps(minus)));
    }
}

// The same with two 8-lane vectors (rows 0 and 1, rows 2 and 3), for
// processors with AVX2 but not AVX-512.
[[gnu::target("avx2")]] void argbGroupRowsAvx2(float* out, std::size_t rowLen, const float* sums,
                                                const float* start, int32_t x0, int32_t x1, int64_t r, int64_t lo,
                                                int64_t last, float divisor) {
    // The sixteen sums are split by row pairs: floats 0..7 are rows 0 and 1, floats 8..15 are rows
    // 2 and 3. Both halves must advance in the same step to stay on one column.
    __m256 s01 = _mm256_loadu_ps(start);
    __m256 s23 = _mm256_loadu_ps(start + 8);
    const __m256 d = _mm256_set1_ps(divisor);
    float* o0 = out;
    float* o1 = out + rowLen;
    float* o2 = out + 2 * rowLen;
    float* o3 = out + 3 * rowLen;
    for (int32_t x = x0; x < x1; ++x) {
        const __m256 q01 = _mm256_div_ps(s01, d);
        const __m256 q23 = _mm256_div_ps(s23, d);
        const std::size_t at = std::size_t(x) * 4;
        _mm_storeu_ps(o0 + at, _mm256_castps256_ps128(q01));
        _mm_storeu_ps(o1 + at, _mm256_extractf128_ps(q01, 1));
        _mm_storeu_ps(o2 + at, _mm256_castps256_ps128(q23));
        _mm_storeu_ps(o3 + at, _mm256_extractf128_ps(q23, 1));
        const float* plus = sums + std::size_t(std::min<int64_t>(x + r + 1, last)) * 16;
        const float* minus = sums + std::size_t(std::max<int64_t>(x - r, lo)) * 16;
        s01 = _mm256_add_ps(s01, _mm256_sub_ps(_mm256_loadu_ps(plus), _mm256_loadu_ps(minus)));
        s23 = _mm256_add_ps(s23, _mm256_sub_ps(_mm256_loadu_ps(plus + 8), _mm256_loadu_ps(minus + 8)));
    }
}
#endif

// Read with relaxed order because no other data depends on it. A change made during a blur may
// leave some row groups on the old form and others on the new one, which is harmless as long as
// the forms give equal bits.
std::atomic<BoxBlurVectors> widestBoxBlurVectors{BoxBlurVectors::Widest};

}  // namespace

void umbrix::kernels::setBoxBlurVectors(BoxBlurVectors widest) { widestBoxBlurVectors.store(widest); }

// Writes the means of sixteen rows starting at y for columns [x0, x1). A false result means
// nothing was written, so the caller still has to produce these pixels; true means the whole range
// is done.
bool boxsums::PlaneMeans::rows(int64_t y, const float* sums, const float* start, int32_t x0, int32_t x1, int64_t r,
                              int64_t lo, int64_t last) const {
#if defined(__SSE2__)
    // Any setting except Plain uses the SSE form, so narrowing to Avx2 changes nothing for planes.
    if (widestBoxBlurVectors.load(std::memory_order_relaxed) == BoxBlurVectors::Plain) return false;
    // s[b] holds rows 4b .. 4b+3. Four columns' means are gathered, then each
    // block of four rows is transposed so that every row gets its four
    // columns in one store.
    __m128 s[4];
    for (int b = 0; b < 4; ++b) s[b] = _mm_loadu_ps(start + 4 * b);
    const __m128 qv = _mm_set1_ps(q);
    float* out = base + std::size_t(y) * rowLen;
    // Slides all sixteen windows one column to the right. It must run exactly once per column, in
    // ascending order, and only after the means of that column have been taken from s.
    auto advance = [&](int32_t x) {
        const float* plus = sums + std::size_t(std::min<int64_t>(x + r + 1, last)) * 16;
        const float* minus = sums + std::size_t(std::max<int64_t>(x - r, lo)) * 16;
        for (int b = 0; b < 4; ++b)
            s[b] = _mm_add_ps(s[b], _mm_sub_ps(_mm_loadu_ps(plus + 4 * b), _mm_loadu_ps(minus + 4 * b)));
    };
    int32_t x = x0;
    // Takes whole groups of four columns only: for x0 = 0 and x1 = 10 it handles 0..3 and 4..7 and
    // leaves 8 and 9 to the loop below.
    for (; x + 4 <= x1; x += 4) {
        __m128 m[4][4];  // m[b][k]: rows 4b .. 4b+3 at column x + k
        for (int k = 0; k < 4; ++k) {
            for (int b = 0; b < 4; ++b) m[b][k] = _mm_mul_ps(s[b], qv);
            advance(x + k);
        }
        for (int b = 0; b < 4; ++b) {
            // Before this, m[b][k] is one column across four rows; afterwards m[b][l] is row 4b +
            // l across columns x .. x + 3.
            _MM_TRANSPOSE4_PS(m[b][0], m[b][1], m[b][2], m[b][3]);
            for (int l = 0; l < 4; ++l)
                _mm_storeu_ps(out + std::size_t(4 * b + l) * rowLen + std::size_t(x), m[b][l]);
        }
    }
    // At most three columns remain. They are stored one float at a time because a four-float store
    // would write past x1, into columns outside this call's range.
    for (; x < x1; ++x) {
        alignas(16) float q4[16];
        for (int b = 0; b < 4; ++b) _mm_store_ps(q4 + 4 * b, _mm_mul_ps(s[b], qv));
        for (int l = 0; l < 16; ++l) out[std::size_t(l) * rowLen + std::size_t(x)] = q4[l];
        advance(x);
    }
    return true;
#else
    (void)y, (void)sums, (void)start, (void)x0, (void)x1, (void)r, (void)lo, (void)last;
    return false;
#endif
}

// Handles four rows of four lanes, again sixteen sums per column. The widest permitted form is
// tried first; if neither applies, false is returned with nothing written.
bool boxsums::ARGBMeans::rows(int64_t y, const float* sums, const float* start, int32_t x0, int32_t x1, int64_t r,
                              int64_t lo, int64_t last) const {
#if defined(__x86_64__)
    float* out = base + std::size_t(y) * rowLen;
    const BoxBlurVectors widest = widestBoxBlurVectors.load(std::memory_order_relaxed);
    if (widest == BoxBlurVectors::Plain) return false;
    // Needs both processor support and the Widest setting, so choosing Avx2 makes an AVX-512
    // machine take the branch below.
    if (vectorSupport().avx512f && widest == BoxBlurVectors::Widest) {
        argbGroupRowsAvx512(out, rowLen, sums, start, x0, x1, r, lo, last, divisor);
        return true;
    }
    if (vectorSupport().avx2) {
        argbGroupRowsAvx2(out, rowLen, sums, start, x0, x1, r, lo, last, divisor);
        return true;
    }
#endif
    (void)y, (void)sums, (void)start, (void)x0, (void)x1, (void)r, (void)lo, (void)last;
    return false;
}

namespace {

// The means of one plane (C = 1) or of A,R,G,B pixels (C = 4).
template <int C, int kGroup>
void boxBlurStripes(float* dstBase, const float* srcBase, int32_t width, int32_t height, int64_t r,
                    const ColumnStripe* stripes, int stripeCount, bool inPlace = false) {
    // The row length is counted in floats, hence the factor C, and is widened before the
    // multiplication.
    const PlainColumns<C> cols{srcBase, std::size_t(width) * C};
    if constexpr (C == 1)
        boxsums::boxSums<kGroup>(cols, width, height, r, stripes, stripeCount,
                                 boxsums::PlaneMeans::of(dstBase, width, r), inPlace);
    else
        boxsums::boxSums<kGroup>(cols, width, height, r, stripes, stripeCount,
                                 boxsums::ARGBMeans::of(dstBase, width, r), inPlace);
}

// kGroup is the number of rows summed together. The callers pair C = 1 with 16 and C = 4 with 4,
// so kGroup * C is 16, matching the sixteen floats per column that the rows() methods read.
template <int C, int kGroup>
void boxBlurFourStripes(float* dst, const float* src, int32_t width, int32_t height, int64_t r) {
    ColumnStripe stripes[kBoxBlurColumnStripes];
    // The stripe layout is part of the numerical result: horizontal sums restart at each stripe's
    // first column, so another split would round differently.
    boxsums::fourStripes(width, stripes);
    // The stripes cover every column, so the same buffer may be both sides.
    boxBlurStripes<C, kGroup>(dst, src, width, height, r, stripes, kBoxBlurColumnStripes, dst == src);
}

// The string literal is always true; it only puts its text into the asserted expression.
void checkSameSize(bool same) { UMBRIX_KERNEL_ASSERT(same && "destination and source differ in size"); }

}  // namespace

// ---------------------------------------------------------------------------
// Gaussian

// One side of the separable Gaussian kernel: k = 2*ceil(sigma) + 1 (at least
// 3) weights exp(-(e*|dx|/sigma)^2), normalised. The two-dimensional kernel
// exp(-(e*d/sigma)^2) with d^2 = dx^2 + dy^2 is the outer product of this one
// with itself, and so is its normalising sum.
std::vector<float> umbrix::kernels::gaussianKernel1D(float sigma) {
    // Expects sigma > 0. For sigma = 2.3, c is 3 and k is 7. Any positive sigma already gives at
    // least 3 weights, since its ceiling is at least 1.
    const int c = static_cast<int>(std::ceil(sigma));
    int k = 2 * c + 1;
    if (k < 3) k = 3;
    std::vector<float> w(static_cast<std::size_t>(k));
    float sum = 0.0f;
    for (int i = 0; i < k; ++i) {
        // Signed distance from the middle weight. With k = 7 it runs from 0 + 0.5 - 3.5 = -3
        // through 0 at i = 3 to 3.
        const float dx = float(i) + 0.5f - float(k) * 0.5f;
        const float d = std::fabs(dx);
        // For sigma = 1 and distance 1, t is about 2.718 and the weight exp(-7.389), about 0.0006,
        // so after normalising the centre keeps nearly 0.999 of the total.
        const float t = static_cast<float>(double(d / sigma) * kEuler);
        w[std::size_t(i)] = std::exp(-(t * t));
        sum += w[std::size_t(i)];
    }
    // Weights that add up to one keep a flat area at its own value, apart from rounding.
    for (float& v : w) v /= sum;
    return w;
}

// ---------------------------------------------------------------------------

void PXFX_GaussianBlurF(PlaneF destination, ConstPlaneF source, float sigma) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    // Written as a negated comparison so that a NaN sigma also takes the copy path.
    if (!(sigma > 0.0f)) {  // the weights divide by sigma
        copyPixels(destination, source);
        return;
    }
    const std::vector<float> k = gaussianKernel1D(sigma);
    if (overlaps(destination, source)) {
        ScratchBuffer<float> scratch(source.elementCount());
        PlaneF tmp(scratch.data(), source.width(), source.height());
        // The copy back happens only on success, so a failed filter leaves the destination as it
        // was instead of filling it with scratch contents.
        if (auto err = umbrix::accel::separableFilterPlanarF(tmp, source, k, k))
            logKernelError("PXFX_GaussianBlurF", err);
        else
            copyPixels(destination, ConstPlaneF(tmp));
        return;
    }
    // One weight list serves both directions because the two-dimensional kernel is the product of
    // its two sides.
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
    // Three cases: separate buffers go straight to the engine, an identical buffer is run by the
    // engine in place, and a shifted overlap needs a scratch image, since the engine is told about
    // sharing only when both base pointers are equal.
    if (overlaps(destination, source) && !sameBuffer(destination, source)) {
        ScratchBuffer<float> scratch(source.elementCount());
        PlaneF tmp(scratch.data(), width, height);
        boxBlurFourStripes<1, 16>(tmp.data(), source.data(), width, height, radius);
        copyPixels(destination, ConstPlaneF(tmp));
        return;
    }
    boxBlurFourStripes<1, 16>(destination.data(), source.data(), width, height, radius);
}

void PXFX_FastBlurColumnPlanarF(PlaneF destination, ConstPlaneF source, int32_t radius, int32_t firstColumn,
                                int32_t endColumn) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    // A single stripe restarts the horizontal sums at firstColumn, so low bits may differ from the
    // full blur when that is not one of its stripe starts. The in-place flag stays false, so the
    // buffers must be distinct.
    const ColumnStripe stripe{firstColumn, endColumn};
    boxBlurStripes<1, 16>(destination.data(), source.data(), source.width(), source.height(), radius, &stripe, 1);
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
        // The unsigned radius is widened to a signed 64-bit value so that column positions such as
        // x - r can go below zero before clamping instead of wrapping.
        boxBlurFourStripes<4, 4>(tmp.data(), source.data(), source.width(), source.height(), int64_t(radius));
        copyPixels(destination, ConstImageARGBF(tmp));
        return;
    }
    boxBlurFourStripes<4, 4>(destination.data(), source.data(), source.width(), source.height(), int64_t(radius));
}

void PXFX_FastBlurColumnARGBFFFF(ImageARGBF destination, ConstImageARGBF source, uint32_t radius,
                                 int32_t firstColumn, int32_t endColumn) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    const ColumnStripe stripe{firstColumn, endColumn};
    boxBlurStripes<4, 4>(destination.data(), source.data(), source.width(), source.height(), int64_t(radius), &stripe,
                         1);
}

void PXFX_FastGaussianBlurPlanarF(PlaneF destination, ConstPlaneF source, int32_t radius) {
    // Truncates: radius 10 gives 3.9 and so box radius 3. A box seven wide has variance (49 - 1) /
    // 12 = 4, so three passes reach 12, a standard deviation of about 3.5.
    const auto boxRadius = static_cast<int32_t>(float(radius) * 0.39f);
    ScratchBuffer<float> scratch(source.elementCount());
    PlaneF tmp(scratch.data(), source.width(), source.height());
    // The data goes source, destination, scratch, destination; the odd number of passes ends in
    // the right buffer without a final copy. Source may equal destination, as the first pass can
    // run in place and the source is not read again.
    PXFX_FastBlurPlanarF(destination, source, boxRadius);
    PXFX_FastBlurPlanarF(tmp, destination, boxRadius);
    PXFX_FastBlurPlanarF(destination, tmp, boxRadius);
}

void PXFX_BoxBlur_ARGBFFFF(ImageARGBF destination, ConstImageARGBF source, int32_t radius) {
    checkSameSize(destination.sameSize(source));
    if (source.empty()) return;
    // `radius` acts as the side of the window, not its half width, and is made odd so that the
    // window has a centre pixel: 4 and 5 both give k = 5.
    const int32_t k = (radius % 2 != 0) ? radius : radius + 1;
    const int32_t width = source.width();
    const int32_t height = source.height();
    ScratchBuffer<std::uint8_t> bytes(source.elementCount());
    ScratchBuffer<std::uint8_t> blurred(source.elementCount(), true);
    ImageARGB8 in(bytes.data(), width, height);
    ImageARGB8 out(blurred.data(), width, height);

    // The whole source is converted to bytes before the destination is written, which is what lets
    // both be the same image.
    if (auto err = umbrix::accel::convertPlanarFtoPlanar8(asPlanar(in), asPlanar(source)))
        logKernelError("PXFX_BoxBlur_ARGBFFFF", err);
    if (auto err = umbrix::accel::boxConvolveARGB8888(out, in, k, k)) logKernelError("PXFX_BoxBlur_ARGBFFFF", err);
    // Must come after the convolution, which writes all lanes of `out`, and before the conversion
    // back, where 255 becomes 1.0. The source's alpha is thereby discarded.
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
    // Radii are widened to 64 bits so that the window products and the positions beyond the edges
    // do not overflow.
    const int64_t ry = verticalRadius;
    const int64_t rx = horizontalRadius;
    const int64_t divisor = (2 * ry + 1) * (2 * rx + 1);
    // colsum[x] holds the vertical window sum of column x for the current row. Each entry is at
    // most 255 * (2 * ry + 1), so 32 bits suffice for windows up to 8,421,504 rows high.
    int32_t* colsum = scratch;
    const int64_t lastX = width - 1;
    const int64_t lastY = height - 1;
    auto clampX = [&](int64_t x) { return std::size_t(std::clamp<int64_t>(x, 0, lastX)); };

    // Column sums of row 0: rows -ry..ry, clamped (exact integer sums).
    for (int32_t x = 0; x < width; ++x) colsum[x] = 0;
    // Rows above the picture repeat row 0: for ry = 2 and a tall enough image, the rows added are
    // 0, 0, 0, 1, 2.
    for (int64_t dy = -ry; dy <= ry; ++dy) {
        const std::uint8_t* in = source.row(int32_t(std::clamp<int64_t>(dy, 0, lastY)));
        const std::ptrdiff_t ps = source.pixelStride();
        for (int32_t x = 0; x < width; ++x) colsum[x] += in[std::ptrdiff_t(x) * ps];
    }

    for (int32_t y = 0; y < height; ++y) {
        // The horizontal sum is rebuilt for each row, since the previous row's loop leaves it past
        // the right edge and the column sums have changed.
        int64_t s = 0;
        for (int64_t xx = -rx; xx <= rx; ++xx) s += colsum[clampX(xx)];
        std::uint8_t* out = destination.row(y);
        const std::ptrdiff_t dps = destination.pixelStride();
        for (int32_t x = 0; x < width; ++x) {
            // Integer division drops the fraction: with ry = 1 and rx = 2 the divisor is 15, and a
            // sum of 38 gives 2. The sum never exceeds 255 * divisor, so the quotient fits a byte.
            out[std::ptrdiff_t(x) * dps] = static_cast<std::uint8_t>(s / divisor);
            s += colsum[clampX(x + rx + 1)] - colsum[clampX(x - rx)];
        }
        // Moves the column sums from row y to y + 1: with ry = 2 and y = 3, row 6 enters and row 1
        // leaves. The leaving row is read after output for it was written, so sharing a buffer
        // would subtract blurred values that were never added.
        const std::uint8_t* add = source.row(int32_t(std::clamp<int64_t>(y + ry + 1, 0, lastY)));
        const std::uint8_t* sub = source.row(int32_t(std::clamp<int64_t>(y - ry, 0, lastY)));
        const std::ptrdiff_t ps = source.pixelStride();
        // Same arithmetic in both branches; contiguous bytes get a loop without the stride
        // multiplication, which is easier to vectorise.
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
    // Comes before the allocation because a negative width converted to size_t would request a
    // huge vector.
    if (source.width() <= 0 || source.height() <= 0) return;
    // One buffer of column sums serves the three lanes in turn, as fast_blur clears it at the
    // start of every call.
    std::vector<int32_t> scratch(std::size_t(source.width()));
    for (int lane = kLaneR; lane <= kLaneB; ++lane)
        fast_blur(source.channel(lane), destination.channel(lane), verticalRadius, horizontalRadius,
                  scratch.data());
}
