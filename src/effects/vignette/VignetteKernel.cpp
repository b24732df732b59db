#include "effects/vignette/VignetteKernel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <tbb/enumerable_thread_specific.h>

#include "imaging/CExposure.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ArgbTranspose.h"
#include "imaging/kernels/VectorSupport.h"

namespace umbrix::vignette {

using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;
using umbrix::kernels::ScratchBuffer;

namespace {

// Above this many mask bytes (per buffer) the frame is treated as unusable
// rather than allocated: only a crop rectangle far smaller than the working
// image (a broken context) gets there.
constexpr int64_t kMaxMaskBytes = int64_t(1) << 33;
// Frames beyond this many pixels a side cannot come from a real picture
// (the outline keeps about one sample and one span per frame row).
constexpr double kMaxFrameSide = double(1 << 24);

struct Sample {
    double x;
    double y;
};

}  // namespace

VignetteSettings vignetteSettings(float amount, float size, float roundness, float feather, float luminosity,
                                  double centreX, double centreY) {
    VignetteSettings s;
    const float a = amount == 0.0f ? 0.0f : (amount + 100.0f) * 0.01f - 1.0f;
    s.p = std::pow(a, 3.0f);
    if (s.p < 0.0f) s.p = 0.45f * s.p;

    const float t = size * 0.01f;
    s.m = t <= 0.5f ? 0.75f * t + 0.125f : 0.6f * (t - 0.5f) + 0.5f;

    s.r = roundness == 0.0f ? 0.0f : (roundness + 100.0f) * 0.01f - 1.0f;

    const float f = (feather + 100.0f) * 0.005f;
    s.g = f <= 0.5f ? 1.76f * f + 0.05f : 2.64f * (f - 0.5f) + 0.93f;

    s.c = luminosity == 0.0f ? 0.0f : luminosity * 0.005f;

    s.u = static_cast<float>(1.0 - centreX);
    s.v = static_cast<float>(1.0 - centreY);
    return s;
}

VignetteOutline vignetteOutline(const VignetteSettings& st, const VignetteFrame& fr) {
    VignetteOutline out;
    const int32_t W = fr.width;
    const float s = static_cast<float>(double(W) / fr.cropWidth);
    const double owS = fr.originalWidth * s;
    const double ohS = fr.originalHeight * s;
    if (!(W > 0 && fr.height > 0) || !std::isfinite(s) || !(s > 0) || !(owS < kMaxFrameSide) ||
        !(ohS < kMaxFrameSide) || !std::isfinite(fr.cropX) || !std::isfinite(fr.cropY)) {
        out.valid = false;
        return out;
    }
    const int32_t OW = static_cast<int32_t>(owS);
    const int32_t OH = static_cast<int32_t>(ohS);
    out.frameWidth = OW;
    out.frameHeight = OH;
    const int32_t hx = OW / 2;
    const int32_t hy = OH / 2;
    const double dxD = ((st.u - 0.5) * fr.originalWidth + fr.cropX) * s;
    const double dyD = ((st.v - 0.5) * fr.originalHeight + fr.cropY) * s;
    if (!(std::fabs(dxD) < kMaxFrameSide) || !(std::fabs(dyD) < kMaxFrameSide)) {
        out.valid = false;
        return out;
    }
    const int32_t dx = static_cast<int32_t>(dxD);
    const int32_t dy = static_cast<int32_t>(dyD);

    // Feather radius: s * (g * (ow / 10)), the tenth of the width taken in double.
    const float ow10 = static_cast<float>(fr.originalWidth / 10.0);
    const float rf = s * (st.g * ow10);
    if (!(rf >= 0.0f) || !(double(rf) < kMaxFrameSide)) {
        out.valid = false;
        return out;
    }
    out.featherRadius = static_cast<int32_t>(rf);
    const int64_t maskBytes = (int64_t(W) + 4 * int64_t(out.featherRadius)) *
                              (int64_t(fr.height) + 4 * int64_t(out.featherRadius));
    if (maskBytes > kMaxMaskBytes) {
        out.valid = false;
        return out;
    }

    // Corner points of the quarter outline.
    const float Q = static_cast<float>(std::min(OW, OH)) / 10.0f;
    const float q = Q / 2.0f;
    const float k = st.m + 0.5f;
    const float A = q * (1.0f - 2.0f * st.m);
    const float r = st.r;
    double X0, Y0, X1, Y1;
    if (r > 0.0f) {
        const float h = static_cast<float>(hx + hy) / 2.0f;
        X0 = hx + double(k) * ((double(hx) - h) * r + double(A) * (1.0 - r) - hx);
        Y0 = hy;
        X1 = hx;
        Y1 = hy + double(k) * ((double(hy) - h) * r + double(A) * (1.0 - r) - hy);
    } else {
        const double r1 = 1.0 + double(r);
        X0 = r1 * (hx + double(k) * (double(A) - hx)) + (1.0 - r1) * A;
        Y0 = r1 * hy + (1.0 - r1) * Q;
        X1 = r1 * hx + (1.0 - r1) * Q;
        Y1 = r1 * (hy + double(k) * (double(A) - hy)) + (1.0 - r1) * A;
    }

    // Samples of the cubic curve (X0,Y0) -> (X1,Y1); the end point is never sampled.
    const double span = Y0 - Y1;
    if (!(span >= 1.0)) return out;  // no sample: no inside
    const int64_t N = static_cast<int64_t>(span);
    const double factor = double(0.55f);
    const double c1x = X0, c1y = Y0 - factor * (Y0 - Y1);
    const double c2x = X1 - factor * (X1 - X0), c2y = Y1;
    std::vector<Sample> samples(static_cast<std::size_t>(N));
    for (int64_t i = 0; i < N; ++i) {
        const double t = double(i) / double(N);
        const double mt = 1.0 - t;
        const double b0 = mt * mt * mt, b1 = 3.0 * mt * mt * t, b2 = 3.0 * mt * t * t, b3 = t * t * t;
        samples[std::size_t(i)] = {b0 * X0 + b1 * c1x + b2 * c2x + b3 * X1, b0 * Y0 + b1 * c1y + b2 * c2y + b3 * Y1};
    }
    std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.y < b.y; });

    const int64_t ymin = static_cast<int64_t>(samples.front().y);
    const int64_t rows64 = 2 * (int64_t(hy) - ymin);
    if (rows64 <= 0) return out;  // no row: no inside
    if (rows64 > int64_t(INT32_MAX) / 2) {
        out.valid = false;
        return out;
    }
    const int32_t rows = static_cast<int32_t>(rows64);

    // Span table, built serially in ascending y: the later sample wins a row
    // that several samples reach, directly or through the mirror.
    std::vector<VignetteSpan> spans(static_cast<std::size_t>(rows));
    std::vector<std::uint8_t> reached(static_cast<std::size_t>(rows), 0);
    const float smallest = static_cast<float>(samples.front().y);
    const float fdx = static_cast<float>(dx);
    const float fdy = static_cast<float>(dy);
    const float fOW = static_cast<float>(OW);
    for (const Sample& sm : samples) {
        const float yf = static_cast<float>(sm.y);
        const float xf = static_cast<float>(sm.x);
        const float rowF = yf - smallest;
        if (!(rowF >= 0.0f) || !(rowF < float(rows))) continue;
        const int32_t row = static_cast<int32_t>(rowF);
        if (row < 0 || row >= rows) continue;
        const int32_t left = static_cast<int32_t>(xf - fdx);
        const int32_t right = static_cast<int32_t>(fOW - xf - fdx);
        const int32_t mirror = rows - 1 - row;
        spans[std::size_t(row)].left = left;
        spans[std::size_t(row)].right = right;
        spans[std::size_t(row)].y = static_cast<int32_t>(yf - fdy);
        spans[std::size_t(mirror)].left = left;
        spans[std::size_t(mirror)].right = right;
        reached[std::size_t(row)] = 1;
        reached[std::size_t(mirror)] = 1;
    }
    // Rows no sample reached repeat the extent of the row before them.
    for (int32_t i = 1; i < rows; ++i) {
        if (!reached[std::size_t(i)]) {
            spans[std::size_t(i)].left = spans[std::size_t(i - 1)].left;
            spans[std::size_t(i)].right = spans[std::size_t(i - 1)].right;
        }
    }
    const int32_t y0 = spans[0].y;
    for (int32_t i = 0; i < rows; ++i) spans[std::size_t(i)].y = static_cast<int32_t>(int64_t(y0) + i);
    out.spans = std::move(spans);
    return out;
}

namespace {

#if defined(__x86_64__)
tbb::enumerable_thread_specific<std::vector<int32_t>>& lineBuffer() {
    static tbb::enumerable_thread_specific<std::vector<int32_t>> buffers;
    return buffers;
}

// Writes E (see below) into line[1..n] after line[0] = 0 and returns n.
std::size_t windowLine(const int32_t* v, int32_t vFirst, int32_t width, int32_t x0, int32_t count, int64_t r,
                       int32_t* line) {
    const std::size_t n = std::size_t(count) + 2 * std::size_t(r);  // entries of E
    int32_t* P = line;
    P[0] = 0;
    const int64_t k0 = int64_t(x0) - r;  // column of E[0]
    const std::size_t left = std::size_t(std::clamp<int64_t>(-k0, 0, int64_t(n)));
    const int64_t mid0 = std::max<int64_t>(k0, 0), mid1 = std::min<int64_t>(k0 + int64_t(n), width);
    const std::size_t mid = mid1 > mid0 ? std::size_t(mid1 - mid0) : 0;
    if (left > 0) std::fill(P + 1, P + 1 + left, v[0 - vFirst]);
    std::memcpy(P + 1 + left, v + (mid0 - vFirst), mid * sizeof(int32_t));
    if (left + mid < n) std::fill(P + 1 + left + mid, P + 1 + n, v[width - 1 - vFirst]);
    return n;
}

// One row of window means of a byte box blur from the row's column sums v
// (edge columns repeated), sixteen columns a step. Integer sums are exact in
// any order, so the window sums are taken as differences of prefix sums:
// with E[i] = v[clamp(i - r, 0, width - 1)] and P[k] the sum of E[0..k-1],
// the window of column x is P[x + 2r + 1] - P[x], the running sum of the
// scalar form. P wraps modulo 2^32, which the difference undoes since every
// window sum (at most 255 d) is below 2^31. The quotient by d comes from a
// single-precision estimate (off by at most one: the sum is below 255 d)
// corrected with the exact remainder, so it is floor(sum / d).
// Here the row is a part of a wider one: the means of columns x0 .. x0 +
// count - 1 of a row `width` wide, from the sums v of its columns vFirst on
// (every column the windows reach, after the edge repeat), so E[i] is
// v[clamp(x0 - r + i, 0, width - 1) - vFirst] and out[i] the mean of column
// x0 + i. `line` holds count + 2r + 17 values.
[[gnu::target("avx512f")]] void windowMeansAvx512(const int32_t* v, int32_t vFirst, int32_t width, int32_t x0,
                                                   int32_t count, int64_t r, int32_t d, int32_t* line,
                                                   std::uint8_t* out) {
    const std::size_t n = windowLine(v, vFirst, width, x0, count, r, line);
    int32_t* P = line;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i top = _mm512_set1_epi32(15);
    __m512i carry = zero;
    std::size_t k = 1;
    for (; k + 16 <= n + 1; k += 16) {
        __m512i x = _mm512_loadu_si512(P + k);
        x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 15));
        x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 14));
        x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 12));
        x = _mm512_add_epi32(x, _mm512_alignr_epi32(x, zero, 8));
        x = _mm512_add_epi32(x, carry);
        _mm512_storeu_si512(P + k, x);
        carry = _mm512_permutexvar_epi32(top, x);
    }
    for (; k <= n; ++k)
        P[k] = int32_t(std::uint32_t(P[k - 1]) + std::uint32_t(P[k]));

    const std::size_t span = 2 * std::size_t(r) + 1;
    const __m512i vd = _mm512_set1_epi32(d);
    const __m512 inv = _mm512_set1_ps(1.0f / float(d));
    const __m512i one = _mm512_set1_epi32(1);
    int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m512i s = _mm512_sub_epi32(_mm512_loadu_si512(P + x + span), _mm512_loadu_si512(P + x));
        __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(s), inv));
        const __m512i rem = _mm512_sub_epi32(s, _mm512_mullo_epi32(q, vd));
        q = _mm512_mask_sub_epi32(q, _mm512_cmplt_epi32_mask(rem, zero), q, one);
        q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(rem, vd), q, one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm512_cvtepi32_epi8(q));
    }
    for (; x < count; ++x) {
        const std::uint32_t s = std::uint32_t(P[std::size_t(x) + span]) - std::uint32_t(P[x]);
        out[x] = static_cast<std::uint8_t>(s / std::uint32_t(d));
    }
}

// windowMeansAvx512 eight columns a step, for processors without AVX-512:
// the same prefix sums (wrapping the same way) and the same quotients.
[[gnu::target("avx2")]] void windowMeansAvx2(const int32_t* v, int32_t vFirst, int32_t width, int32_t x0,
                                             int32_t count, int64_t r, int32_t d, int32_t* line, std::uint8_t* out) {
    const std::size_t n = windowLine(v, vFirst, width, x0, count, r, line);
    int32_t* P = line;
    const __m256i seven = _mm256_set1_epi32(7);
    __m256i carry = _mm256_setzero_si256();
    std::size_t k = 1;
    for (; k + 8 <= n + 1; k += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + k));
        x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
        // The low half's total into the high half.
        const __m256i lowTotal = _mm256_shuffle_epi32(x, 0xff);
        x = _mm256_add_epi32(x, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        x = _mm256_add_epi32(x, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(P + k), x);
        carry = _mm256_permutevar8x32_epi32(x, seven);
    }
    for (; k <= n; ++k)
        P[k] = int32_t(std::uint32_t(P[k - 1]) + std::uint32_t(P[k]));

    const std::size_t span = 2 * std::size_t(r) + 1;
    const __m256i vd = _mm256_set1_epi32(d);
    const __m256 inv = _mm256_set1_ps(1.0f / float(d));
    const __m256i zero = _mm256_setzero_si256();
    // Byte 0 of each 32-bit lane to the low four bytes of each half, then
    // both halves' words together.
    const __m256i pickBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i pickWords = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + x + span)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + x)));
        __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(s), inv));
        const __m256i rem = _mm256_sub_epi32(s, _mm256_mullo_epi32(q, vd));
        // q - 1 where rem < 0, q + 1 where rem >= d (compare masks are -1).
        q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(zero, rem));
        q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rem, _mm256_sub_epi32(vd, _mm256_set1_epi32(1))));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(q, pickBytes), pickWords);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
    for (; x < count; ++x) {
        const std::uint32_t s = std::uint32_t(P[std::size_t(x) + span]) - std::uint32_t(P[x]);
        out[x] = static_cast<std::uint8_t>(s / std::uint32_t(d));
    }
}

// One row step of the column sums for n columns, sixteen at a time: v = cs,
// then cs += add - sub (integers: the order of the columns does not matter).
// Returns the number of columns done.
[[gnu::target("avx2")]] int32_t rollColumnSumsAvx2(int32_t* v, int32_t* cs, const std::uint8_t* add,
                                                   const std::uint8_t* sub, int32_t n) {
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + x));
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cs + x));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cs + x + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x), c0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x + 8), c1);
        const __m256i d0 = _mm256_sub_epi32(_mm256_cvtepu8_epi32(a), _mm256_cvtepu8_epi32(b));
        const __m256i d1 =
            _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_srli_si128(a, 8)), _mm256_cvtepu8_epi32(_mm_srli_si128(b, 8)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cs + x), _mm256_add_epi32(c0, d0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cs + x + 8), _mm256_add_epi32(c1, d1));
    }
    return x;
}
#endif

}  // namespace

VignetteMask vignetteHardMask(const VignetteOutline& outline, int32_t W, int32_t H) {
    VignetteMask mask;
    if (outline.spans.empty() || W <= 0 || H <= 0) return mask;
    const int64_t Rf = outline.featherRadius;
    const int64_t MW = int64_t(W) + 4 * Rf;
    const int64_t MH = int64_t(H) + 4 * Rf;
    if (MW > INT32_MAX || MH > INT32_MAX || MW * MH > kMaxMaskBytes) return mask;
    mask.width = static_cast<int32_t>(MW);
    mask.height = static_cast<int32_t>(MH);
    mask.bytes = ScratchBuffer<std::uint8_t>(std::size_t(MW * MH));
    std::uint8_t* base = mask.bytes.data();
    umbrix::kernels::forEachRowBlock(mask.height, 64, [&](int32_t a, int32_t b) {
        std::memset(base + std::size_t(a) * std::size_t(MW), 255, std::size_t(b - a) * std::size_t(MW));
    });
    // Entries cover distinct rows, so they can be drawn side by side.
    const auto& spans = outline.spans;
    umbrix::kernels::forEachRowBlock(int32_t(spans.size()), 256, [&](int32_t a, int32_t b) {
        for (int32_t i = a; i < b; ++i) {
            const VignetteSpan& e = spans[std::size_t(i)];
            const int64_t y = int64_t(e.y) + 2 * Rf;
            const int64_t l = int64_t(e.left) + 2 * Rf;
            const int64_t rt = int64_t(e.right) + 2 * Rf;
            if (y < 0 || rt <= 0 || l >= MW || y >= MH) continue;
            const int64_t from = std::max<int64_t>(l, 0);
            const int64_t to = std::min<int64_t>(rt, MW);
            if (to > from) std::memset(base + std::size_t(y * MW + from), 0, std::size_t(to - from));
        }
    });
    return mask;
}

VignetteMask vignetteMask(const VignetteOutline& outline, int32_t W, int32_t H) {
    VignetteMask hard = vignetteHardMask(outline, W, H);
    if (hard.empty()) return hard;
    const int32_t Rf = outline.featherRadius;
    const int32_t r1 = Rf / 4, r2 = Rf / 2, r3 = Rf;
    // Borders each blur's output needs around the picture: the next blurs' radii.
    const int32_t m2 = r3, m1 = r3 + r2;
    const int32_t c = 2 * Rf;  // the picture's offset in the hard mask
    const int32_t w1 = W + 2 * m1, h1 = H + 2 * m1, w2 = W + 2 * m2, h2 = H + 2 * m2;
    ScratchBuffer<std::uint8_t> first(std::size_t(w1) * std::size_t(h1));
    byteBoxBlurRegion(hard.bytes.data(), hard.width, hard.height, first.data(), c - m1, c - m1, w1, h1, r1);
    hard.bytes = ScratchBuffer<std::uint8_t>();
    ScratchBuffer<std::uint8_t> second(std::size_t(w2) * std::size_t(h2));
    byteBoxBlurRegion(first.data(), w1, h1, second.data(), m1 - m2, m1 - m2, w2, h2, r2);
    first = ScratchBuffer<std::uint8_t>();
    VignetteMask mask;
    mask.bytes = ScratchBuffer<std::uint8_t>(std::size_t(W) * std::size_t(H));
    mask.width = W;
    mask.height = H;
    byteBoxBlurRegion(second.data(), w2, h2, mask.bytes.data(), m2, m2, W, H, r3);
    return mask;
}

void parallelByteBoxBlur(const std::uint8_t* source, std::uint8_t* destination, int32_t width, int32_t height,
                         int32_t radius, BlurForm form) {
    byteBoxBlurRegion(source, width, height, destination, 0, 0, width, height, radius, form);
}

void byteBoxBlurRegion(const std::uint8_t* source, int32_t width, int32_t height, std::uint8_t* destination,
                       int32_t ox, int32_t oy, int32_t ow, int32_t oh, int32_t radius, BlurForm form) {
    if (width <= 0 || height <= 0 || ow <= 0 || oh <= 0) return;
    const std::size_t W = std::size_t(width), OW = std::size_t(ow);
    if (radius <= 0) {
        for (int32_t y = 0; y < oh; ++y)
            std::memcpy(destination + std::size_t(y) * OW, source + std::size_t(oy + y) * W + std::size_t(ox), OW);
        return;
    }
    const int64_t r = radius;
    const int64_t divisor = (2 * r + 1) * (2 * r + 1);
    const WindowDivider divide{uint64_t(divisor)};
    const bool exact = divide.exact();
#if defined(__x86_64__)
    // Window sums below 2^31 fit the 32-bit lanes of the vector form.
    const bool fits = divisor < (int64_t(1) << 31) / 255;
    const bool avx512 = form == BlurForm::Best && umbrix::kernels::vectorSupport().avx512f && fits;
    const bool avx2 = form != BlurForm::Plain && umbrix::kernels::vectorSupport().avx2;
    const bool wide = avx512 || (avx2 && fits);
#endif
    const int64_t lastY = height - 1;
    const int64_t lastX = width - 1;
    auto srcRow = [&](int64_t y) { return source + std::size_t(std::clamp<int64_t>(y, 0, lastY)) * W; };
    // Columns whose sums the windows of the output columns reach.
    const int32_t cx0 = int32_t(std::max<int64_t>(0, int64_t(ox) - r));
    const int32_t cx1 = int32_t(std::min<int64_t>(width, int64_t(ox) + ow + r));
    const std::size_t CW = std::size_t(cx1 - cx0);

    // Column sums, each stripe of columns rolled down by its own task.
    // Narrow enough that every core gets several stripes of a wide mask.
    constexpr int32_t kStripeColumns = 256;
    const int32_t stripes = int32_t((CW + kStripeColumns - 1) / kStripeColumns);
    ScratchBuffer<int32_t> colsum(CW, true);
    // Stripe sIdx: columns [x0, x1) of the plane, entries x0 - cx0 on of the sums.
    umbrix::kernels::forEachIndex(stripes, [&](int32_t sIdx) {
        const int32_t x0 = cx0 + sIdx * kStripeColumns, x1 = std::min(cx1, x0 + kStripeColumns);
        int32_t* cs = colsum.data() + (x0 - cx0);
        for (int64_t dy = -r; dy <= r; ++dy) {
            const std::uint8_t* in = srcRow(int64_t(oy) + dy) + x0;
            for (int32_t i = 0; i < x1 - x0; ++i) cs[i] += in[i];
        }
    });

    constexpr int32_t kBlockRows = 64;
    ScratchBuffer<int32_t> vertical(CW * kBlockRows);
    for (int32_t yb = 0; yb < oh; yb += kBlockRows) {
        const int32_t ye = std::min(oh, yb + kBlockRows);
        // Vertical sums of the block's rows.
        umbrix::kernels::forEachIndex(stripes, [&](int32_t sIdx) {
            const int32_t x0 = cx0 + sIdx * kStripeColumns, x1 = std::min(cx1, x0 + kStripeColumns);
            const int32_t n = x1 - x0;
            int32_t* cs = colsum.data() + (x0 - cx0);
            for (int32_t y = yb; y < ye; ++y) {
                int32_t* v = vertical.data() + std::size_t(y - yb) * CW + (x0 - cx0);
                const std::uint8_t* add = srcRow(int64_t(oy) + y + r + 1) + x0;
                const std::uint8_t* sub = srcRow(int64_t(oy) + y - r) + x0;
                int32_t i = 0;
#if defined(__x86_64__)
                if (avx2) i = rollColumnSumsAvx2(v, cs, add, sub, n);
#endif
                for (; i < n; ++i) {
                    v[i] = cs[i];
                    cs[i] += int32_t(add[i]) - int32_t(sub[i]);
                }
            }
        });
        // Horizontal running sums, one row per task.
        umbrix::kernels::forEachIndex(ye - yb, [&](int32_t i) {
            const int32_t* v = vertical.data() + std::size_t(i) * CW;  // column cx0 first
            std::uint8_t* out = destination + std::size_t(yb + i) * OW;
#if defined(__x86_64__)
            if (wide) {
                std::vector<int32_t>& line = lineBuffer().local();
                line.resize(OW + 2 * std::size_t(r) + 1 + 16);
                if (avx512)
                    windowMeansAvx512(v, cx0, width, ox, ow, r, int32_t(divisor), line.data(), out);
                else
                    windowMeansAvx2(v, cx0, width, ox, ow, r, int32_t(divisor), line.data(), out);
                return;
            }
#endif
            auto at = [&](int64_t k) { return int64_t(v[std::clamp<int64_t>(k, 0, lastX) - cx0]); };
            int64_t s = 0;
            for (int64_t k = int64_t(ox) - r; k <= int64_t(ox) + r; ++k) s += at(k);
            for (int64_t x = 0; x < ow; ++x) {
                out[x] = static_cast<std::uint8_t>(exact ? divide(uint64_t(s)) : uint64_t(s) / uint64_t(divisor));
                s += at(ox + x + r + 1) - at(ox + x - r);
            }
        });
    }
}

namespace {

void applyVignetteRows(ImageARGBF destination, ConstImageARGBF source, const VignetteMask& mask,
                       const VignetteSettings& st, bool vector);

constexpr int kExposureLast = CExposure<CTableCurveDarkness>::kCount - 1;

#if defined(__x86_64__)
#define VG_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// clampIndex of CExposure for eight lanes: NaN and values up to 0 give 0,
// values from N - 1 up give N - 1, the rest their truncation.
VG_AVX2 __m256i exposureIndex(__m256 v) {
    const __m256 top = _mm256_set1_ps(float(kExposureLast));
    const __m256i t = _mm256_cvttps_epi32(_mm256_min_ps(v, top));
    const __m256i positive = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
    const __m256i high = _mm256_castps_si256(_mm256_cmp_ps(v, top, _CMP_GE_OQ));
    return _mm256_blendv_epi8(_mm256_and_si256(t, positive), _mm256_set1_epi32(kExposureLast), high);
}

// CExposure::apply(x, a, 0.9, 0.5) for eight lanes, the same operations in
// the same order, the two table reads gathered.
VG_AVX2 __m256 exposureApply(__m256 x, __m256 a, const float* forward, const float* inverse) {
    const __m256 c = _mm256_set1_ps(0.5f), b = _mm256_set1_ps(0.9f), n = _mm256_set1_ps(float(kExposureLast + 1));
    const __m256i i = exposureIndex(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(x, c), b), c), n));
    const __m256 g = _mm256_i32gather_ps(inverse, i, 4);
    const __m256i j = exposureIndex(_mm256_mul_ps(_mm256_mul_ps(a, g), n));
    const __m256 f = _mm256_i32gather_ps(forward, j, 4);
    return _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(f, c), b), c);
}

// std::clamp(v, 0, 1) for eight lanes, NaN and signed zeros kept.
VG_AVX2 __m256 clampUnit(__m256 v) {
    return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), v));
}

// 1 - (1 - v)(1 - e) in double, rounded to float, for eight lanes.
VG_AVX2 __m256 lightenLanes(__m256 v, __m256d eLo, __m256d eHi) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d lo = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, _mm256_cvtps_pd(_mm256_castps256_ps128(v))),
                                                        _mm256_sub_pd(one, eLo)));
    const __m256d hi = _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))),
                                                        _mm256_sub_pd(one, eHi)));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
}

// Pixels [0, count - count % 8) of one row, eight a step, with the
// operations of the plain loop in its order (bit for bit); returns the
// number done.
[[gnu::target("avx2")]] int32_t applyVignetteRowAvx2(const float* in, float* out, const std::uint8_t* m, int32_t count,
                                                     const VignetteSettings& st, const float* forward,
                                                     const float* inverse) {
    const float c = st.c, p = st.p;
    const __m256 absP = _mm256_set1_ps(std::fabs(p));
    const __m256 cBoost = _mm256_set1_ps(c + 0.5f), cGain = _mm256_set1_ps(1.0f + 0.35f * c);
    const __m256 bend = _mm256_set1_ps(1.0f - 2.0f * (c + 0.5f));
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), half = _mm256_set1_ps(0.5f);
    const __m256 inv255 = _mm256_set1_ps(1.0f / 255.0f);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256 A = _mm256_loadu_ps(in + 4 * std::size_t(x)), R = _mm256_loadu_ps(in + 4 * std::size_t(x) + 8);
        __m256 G = _mm256_loadu_ps(in + 4 * std::size_t(x) + 16), B = _mm256_loadu_ps(in + 4 * std::size_t(x) + 24);
        umbrix::kernels::transposeArgb8(A, R, G, B);
        // Lane k of the planes is pixel (0, 2, 4, 6, 1, 3, 5, 7)[k] of the step.
        __m256 w;
        if (m) {
            const __m256i bytes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)));
            const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
            w = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(bytes, order)), inv255);
        } else {
            w = _mm256_mul_ps(_mm256_set1_ps(255.0f), inv255);
        }
        const __m256 e = _mm256_mul_ps(absP, w);
        const __m256 oneMinusE = _mm256_sub_ps(one, e);
        const __m256 oneMinusW = _mm256_sub_ps(one, w);
        __m256d eLo = _mm256_setzero_pd(), eHi = _mm256_setzero_pd();
        if (p > 0.0f) {
            eLo = _mm256_cvtps_pd(_mm256_castps256_ps128(e));
            eHi = _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1));
        }
        __m256* planes[3] = {&R, &G, &B};
        for (__m256* plane : planes) {
            const __m256 val = *plane;
            __m256 val1 = val;
            if (c > 0.0f) {
                const __m256 lin = _mm256_mul_ps(_mm256_mul_ps(two, val), cBoost);
                const __m256 sq = _mm256_mul_ps(_mm256_mul_ps(val, val), bend);
                const __m256 b = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(lin, sq), half), cGain), half);
                val1 = clampUnit(_mm256_add_ps(val, _mm256_mul_ps(_mm256_sub_ps(b, val), oneMinusW)));
            }
            const __m256 val2 = p > 0.0f ? lightenLanes(val1, eLo, eHi) : exposureApply(val1, oneMinusE, forward, inverse);
            *plane = clampUnit(val2);
        }
        umbrix::kernels::transposeArgb8(A, R, G, B);
        _mm256_storeu_ps(out + 4 * std::size_t(x), A);
        _mm256_storeu_ps(out + 4 * std::size_t(x) + 8, R);
        _mm256_storeu_ps(out + 4 * std::size_t(x) + 16, G);
        _mm256_storeu_ps(out + 4 * std::size_t(x) + 24, B);
    }
    return x;
}
#undef VG_AVX2
#endif

}  // namespace

void applyVignette(ImageARGBF destination, ConstImageARGBF source, const VignetteMask& mask,
                   const VignetteSettings& st) {
    applyVignetteRows(destination, source, mask, st, true);
}

void applyVignettePlain(ImageARGBF destination, ConstImageARGBF source, const VignetteMask& mask,
                        const VignetteSettings& st) {
    applyVignetteRows(destination, source, mask, st, false);
}

namespace {

void applyVignetteRows(ImageARGBF destination, ConstImageARGBF source, const VignetteMask& mask,
                       const VignetteSettings& st, bool vector) {
    const int32_t W = source.width();
    const int32_t H = source.height();
    if (W <= 0 || H <= 0 || !destination.sameSize(source)) return;
    const float c = st.c;
    const float p = st.p;
    const float absP = std::fabs(p);
    const float cBoost = c + 0.5f;
    const float cGain = 1.0f + 0.35f * c;
    const float inv255 = 1.0f / 255.0f;
    const auto& exposure = exposureInstanceD();
    const bool hasMask = !mask.empty();
#if defined(__x86_64__)
    const bool avx2 = vector && umbrix::kernels::vectorSupport().avx2;
#endif

    umbrix::kernels::forEachRow(H, [&](int32_t y) {
        const float* in = source.row(y);
        float* out = destination.row(y);
        const std::uint8_t* m = hasMask ? mask.rowForImageRow(y, W, H) : nullptr;
        int32_t x = 0;
#if defined(__x86_64__)
        if (avx2) x = applyVignetteRowAvx2(in, out, m, W, st, exposure.forward(), exposure.inverse());
#endif
        for (; x < W; ++x) {
            const float w = (m ? float(m[x]) : 255.0f) * inv255;
            const float e = absP * w;
            const float oneMinusE = 1.0f - e;
            const float* pi = in + std::size_t(x) * 4;
            float* po = out + std::size_t(x) * 4;
            po[0] = pi[0];
            for (int ch = 1; ch < 4; ++ch) {
                const float val = pi[ch];
                float val1 = val;
                if (c > 0.0f) {
                    const float b =
                        ((2.0f * val * cBoost + val * val * (1.0f - 2.0f * cBoost)) - 0.5f) * cGain + 0.5f;
                    val1 = std::clamp(val + (b - val) * (1.0f - w), 0.0f, 1.0f);
                }
                float val2;
                if (p > 0.0f)
                    val2 = static_cast<float>(1.0 - (1.0 - double(val1)) * (1.0 - double(e)));
                else
                    val2 = exposure.apply(val1, oneMinusE, 0.9f, 0.5f);
                po[ch] = std::clamp(val2, 0.0f, 1.0f);
            }
        }
    });
}

}  // namespace

}  // namespace umbrix::vignette
