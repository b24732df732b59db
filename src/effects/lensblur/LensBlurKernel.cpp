#include "effects/lensblur/LensBlurKernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <tbb/enumerable_thread_specific.h>

#include "imaging/kernels/KernelParallel.h"

namespace umbrix::lensblur {

using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

// A radius this large already spans any real picture many times over; the
// cap only keeps the tap count an integer for broken frames.
constexpr float kMaxRho = 1.0e8f;

// Largest tap distance with a non-zero weight: the largest j with j < rho.
inline int64_t tapReach(float rho) { return static_cast<int64_t>(std::ceil(rho)) - 1; }

// Sum of the weights 1 - t / rho for t = a .. m (a >= 1), in double.
inline double weightRun(int64_t a, int64_t m, double rho) {
    const int64_t count = m - a + 1;
    if (count <= 0) return 0.0;
    return double(count) - double(a + m) * double(count) * 0.5 / rho;
}

// The window data of up to kWindowRun samples of a line, each with its own
// index i and radius rho: taps |j| <= m, edge weights, and the two
// reciprocals of the tent mean. The reciprocals of a run are taken in plain
// loops over the run, which the compiler turns into vector divisions (the
// same correctly rounded quotients, several at a time).
constexpr int kWindowRun = 8;

struct WindowRun {
    int64_t index[kWindowRun];
    int64_t m[kWindowRun];
    int64_t lo[kWindowRun];
    int64_t hi[kWindowRun];
    double rho[kWindowRun];
    double taps[kWindowRun];    // 2m + 1
    double corner[kWindowRun];  // m (m + 1)
    double invRho[kWindowRun];
    double invTotal[kWindowRun];
    double wl[kWindowRun];
    double wr[kWindowRun];
};

// Fills samples 0 .. n - 1 of `w` for a line of L samples; index[] and
// rho[] (as floats in rhos) come from the caller. Unused samples get rho 1.
inline void prepareWindows(WindowRun& w, int n, const float* rhos, int64_t L) {
    for (int k = 0; k < kWindowRun; ++k) {
        const float rho = k < n ? rhos[k] : 1.0f;
        const int64_t m = tapReach(rho);
        const int64_t i = k < n ? w.index[k] : 0;
        w.m[k] = m;
        w.rho[k] = double(rho);
        w.taps[k] = double(2 * m + 1);
        w.corner[k] = double(m) * double(m + 1);
        w.lo[k] = std::max<int64_t>(i - m, 0);
        w.hi[k] = std::min<int64_t>(i + m, L - 1);
    }
    for (int k = 0; k < kWindowRun; ++k) w.invRho[k] = 1.0 / w.rho[k];
    for (int k = 0; k < kWindowRun; ++k) w.invTotal[k] = 1.0 / (w.taps[k] - w.corner[k] * w.invRho[k]);
    for (int k = 0; k < n; ++k) {
        const int64_t i = w.index[k];
        const int64_t m = w.m[k];
        w.wl[k] = i - m < 0 ? weightRun(i + 1, m, w.rho[k]) : 0.0;
        w.wr[k] = i + m > L - 1 ? weightRun(L - i, m, w.rho[k]) : 0.0;
    }
}

// The tent mean of sample k of a prepared run from running sums P, Q, given
// as the entries lo, i, i + 1 and hi + 1 of the window (channel c at [c]),
// edges repeated.
[[gnu::always_inline]] inline void windowMeanAt(const double* pLo, const double* pI, const double* pI1,
                                                const double* pHi, const double* qLo, const double* qI,
                                                const double* qI1, const double* qHi, const WindowRun& w, int k,
                                                const float* first, const float* last, float rgb[3]) {
    const double invRho = w.invRho[k];
    const double invTotal = w.invTotal[k];
    const double wl = w.wl[k];
    const double wr = w.wr[k];
    const double di = double(w.index[k]);
    for (int c = 0; c < 3; ++c) {
        const double s0 = pHi[c] - pLo[c];
        const double sl = di * (pI[c] - pLo[c]) - (qI[c] - qLo[c]);
        const double sr = (qHi[c] - qI1[c]) - di * (pHi[c] - pI1[c]);
        const double sum = s0 - (sl + sr) * invRho + double(first[c]) * wl + double(last[c]) * wr;
        rgb[c] = static_cast<float>(sum * invTotal);
    }
}

// The same from running sums stored whole (entry e of channel c at
// [e * stride + c]).
[[gnu::always_inline]] inline void windowMean(const double* P, const double* Q, std::size_t stride,
                                              const WindowRun& w, int k, const float* first, const float* last,
                                              float rgb[3]) {
    const std::size_t lo = std::size_t(w.lo[k]) * stride;
    const std::size_t i = std::size_t(w.index[k]) * stride;
    const std::size_t hi = std::size_t(w.hi[k] + 1) * stride;
    windowMeanAt(P + lo, P + i, P + i + stride, P + hi, Q + lo, Q + i, Q + i + stride, Q + hi, w, k, first, last,
                 rgb);
}

// One line of L samples of three channels, read through `at(k)` (pointer to
// the R lane of sample k); writes the tent means through `put(i, rgb)`.
// Running sums of v and k*v in double; edge samples repeat.
struct LineSums {
    std::vector<double> P;  // 3 * (L + 1)
    std::vector<double> Q;
};

template <typename At, typename Rho, typename Put>
void fastLine(int64_t L, LineSums& sums, At&& at, Rho&& rhoAt, Put&& put) {
    sums.P.resize(std::size_t(3 * (L + 1)));
    sums.Q.resize(std::size_t(3 * (L + 1)));
    double* P = sums.P.data();
    double* Q = sums.Q.data();
    P[0] = P[1] = P[2] = 0.0;
    Q[0] = Q[1] = Q[2] = 0.0;
    for (int64_t k = 0; k < L; ++k) {
        const float* v = at(k);
        for (int c = 0; c < 3; ++c) {
            P[3 * (k + 1) + c] = P[3 * k + c] + double(v[c]);
            Q[3 * (k + 1) + c] = Q[3 * k + c] + double(k) * double(v[c]);
        }
    }
    const float* first = at(0);
    const float* last = at(L - 1);
    WindowRun w;
    for (int64_t i0 = 0; i0 < L; i0 += kWindowRun) {
        const int n = int(std::min<int64_t>(kWindowRun, L - i0));
        float rhos[kWindowRun];
        for (int k = 0; k < n; ++k) {
            w.index[k] = i0 + k;
            rhos[k] = rhoAt(i0 + k);
        }
        prepareWindows(w, n, rhos, L);
        for (int k = 0; k < n; ++k) {
            float rgb[3];
            if (w.m[k] <= 0) {
                const float* v = at(i0 + k);
                rgb[0] = v[0];
                rgb[1] = v[1];
                rgb[2] = v[2];
            } else {
                windowMean(P, Q, 3, w, k, first, last, rgb);
            }
            put(i0 + k, rgb);
        }
    }
}

// The direct form of one tap sum: taps j = -m .. m with weight 1 - |j| / rho,
// sample index clamped to 0 .. L - 1.
template <typename At>
inline void directTaps(int64_t i, int64_t L, float rho, At&& at, float rgb[3]) {
    const int64_t m = tapReach(rho);
    if (m <= 0) {
        const float* v = at(i);
        rgb[0] = v[0];
        rgb[1] = v[1];
        rgb[2] = v[2];
        return;
    }
    float r = 0, g = 0, b = 0, ws = 0;
    for (int64_t j = -m; j <= m; ++j) {
        const float w = 1.0f - float(j < 0 ? -j : j) / rho;
        const float* v = at(std::clamp<int64_t>(i + j, 0, L - 1));
        r += w * v[0];
        g += w * v[1];
        b += w * v[2];
        ws += w;
    }
    rgb[0] = r / ws;
    rgb[1] = g / ws;
    rgb[2] = b / ws;
}

tbb::enumerable_thread_specific<LineSums>& lineSums() {
    static tbb::enumerable_thread_specific<LineSums> sums;
    return sums;
}

}  // namespace

LensBlurSettings lensBlurSettings(float amount, float radius, float transition, float opacity, double centreX,
                                  double centreY) {
    LensBlurSettings s;
    s.b = amount == 0.0f ? 0.0f : amount * 0.01f * 30.0f;
    const float t = radius * 0.01f;
    s.rad = t <= 0.5f ? 0.35f * t : 0.175f + 0.35f * (t - 0.5f);
    const float f = (transition + 100.0f) * 0.005f;
    s.tr = f <= 0.5f ? f + 0.5f : 2.0f * (f - 0.5f) + 1.0f;
    const float o = opacity / 100.0f;
    s.op = o < 0.3f ? 0.5f * o / 0.3f : 0.5f + 0.5f * (o - 0.3f) / 0.7f;
    s.centreX = static_cast<float>(centreX);
    s.centreY = static_cast<float>(centreY);
    return s;
}

LensBlurGeometry::LensBlurGeometry(const LensBlurSettings& st, int32_t width, int32_t height,
                                   umbrix::Size originalSize, umbrix::Rect cropRect)
    : _width(std::max(width, 0)), _height(std::max(height, 0)), _rad(st.rad), _exponent(2.0f * st.tr) {
    const float ow = static_cast<float>(originalSize.width);
    const float oh = static_cast<float>(originalSize.height);
    const float cx = static_cast<float>(cropRect.minX());
    const float cy = static_cast<float>(cropRect.minY());
    const float cw = static_cast<float>(cropRect.width());
    const float ch = static_cast<float>(cropRect.height());
    const float W = static_cast<float>(_width);
    const float H = static_cast<float>(_height);
    const float Cx = st.centreX * ow;
    const float Cy = st.centreY * oh;

    const float bw = st.b * (W * (1.0f / 1024.0f));
    _B = static_cast<float>(double(bw) * (originalSize.width / cropRect.width()));
    if (!std::isfinite(_B) || _B < 0.0f) _B = 0.0f;

    const float ow2 = ow * ow;
    const float oh2 = oh * oh;
    _columnTerm.resize(std::size_t(_width));
    for (int32_t x = 0; x < _width; ++x) {
        const float px = float(x) * cw / W + cx;
        const float d = Cx - px;
        _columnTerm[std::size_t(x)] = d * d / ow2;
    }
    _rowTerm.resize(std::size_t(_height));
    for (int32_t r = 0; r < _height; ++r) {
        const float py = ch * float(_height - 1 - r) / H + cy;
        const float d = Cy - py;
        _rowTerm[std::size_t(r)] = d * d / oh2;
    }
}

float LensBlurGeometry::computeRho(int32_t x, int32_t r) const {
    if (_B == 0.0f) return 1.0f;
    const float d = std::sqrt(_columnTerm[std::size_t(x)] + _rowTerm[std::size_t(r)]);
    const float rho = 1.0f + _B * std::pow(std::max(0.0f, d - _rad), _exponent);
    if (!(rho >= 1.0f)) return 1.0f;
    return std::min(rho, kMaxRho);
}

namespace {

// With the exponent 2 (the default transition), std::pow in single precision
// returns t * t except where the exact square lies very near the midpoint of
// two floats, or where t is tiny or huge: over every float t in [2^-62, 2^63),
// the exact square (a double) of each t where they differ has its 29 bits
// below float precision within 888704 of the midpoint 2^28. So t * t is taken
// where those bits are at least kMidpointMargin = 2^21 away from the midpoint,
// and std::pow elsewhere: the values are those of std::pow. With the exponent
// 1, std::pow returns t itself for every float.
constexpr float kSquareLow = 0x1p-62f;
constexpr float kSquareHigh = 0x1p63f;
constexpr int32_t kMidpointMargin = 1 << 21;

// One table row with the exponent 2 (`square`) or 1, four pixels a step: the
// single-precision steps of LensBlurGeometry::computeRho. Pixels whose square
// might differ from std::pow's are left to `plain(x)`.
template <typename Plain>
void fastRhoRow(float* row, const float* columnTerm, int32_t width, float rowTerm, float rad, float B, bool square,
                Plain plain) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128 rt = _mm_set1_ps(rowTerm);
    const __m128 vrad = _mm_set1_ps(rad);
    const __m128 vB = _mm_set1_ps(B);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 cap = _mm_set1_ps(kMaxRho);
    const __m128 low = _mm_set1_ps(kSquareLow);
    const __m128 high = _mm_set1_ps(kSquareHigh);
    const __m128i below = _mm_set1_epi32(0x1FFFFFFF);
    const __m128i midpoint = _mm_set1_epi32(1 << 28);
    const __m128i marginLow = _mm_set1_epi32(-kMidpointMargin);
    const __m128i marginHigh = _mm_set1_epi32(kMidpointMargin);
    for (; x + 4 <= width; x += 4) {
        const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(columnTerm + x), rt));
        // std::max(0, v): v when 0 < v, else 0 (also for NaN).
        const __m128 v = _mm_sub_ps(d, vrad);
        const __m128 t = _mm_and_ps(_mm_cmplt_ps(zero, v), v);
        __m128 p = t;
        int unsure = 0;
        if (square) {
            p = _mm_mul_ps(t, t);
            // The low 32 bits of each exact square in double, in lane order.
            const __m128d s01 = _mm_cvtps_pd(t);
            const __m128d s23 = _mm_cvtps_pd(_mm_movehl_ps(t, t));
            const __m128 lows = _mm_shuffle_ps(_mm_castpd_ps(_mm_mul_pd(s01, s01)),
                                               _mm_castpd_ps(_mm_mul_pd(s23, s23)), _MM_SHUFFLE(2, 0, 2, 0));
            const __m128i dist = _mm_sub_epi32(_mm_and_si128(_mm_castps_si128(lows), below), midpoint);
            const __m128i near = _mm_and_si128(_mm_cmpgt_epi32(dist, marginLow), _mm_cmplt_epi32(dist, marginHigh));
            // t = 0 squares exactly; other t outside [low, high) are left to the plain form.
            const __m128 outside = _mm_andnot_ps(_mm_cmpeq_ps(t, zero),
                                                 _mm_or_ps(_mm_cmplt_ps(t, low), _mm_cmpge_ps(t, high)));
            unsure = _mm_movemask_ps(_mm_or_ps(_mm_castsi128_ps(near), outside));
        }
        const __m128 rho = _mm_add_ps(one, _mm_mul_ps(vB, p));
        // !(rho >= 1) gives 1, then std::min(rho, cap), i.e. cap < rho ? cap : rho.
        const __m128 atLeastOne = _mm_cmpge_ps(rho, one);
        const __m128 r1 = _mm_or_ps(_mm_and_ps(atLeastOne, rho), _mm_andnot_ps(atLeastOne, one));
        const __m128 capped = _mm_cmplt_ps(cap, r1);
        _mm_storeu_ps(row + x, _mm_or_ps(_mm_and_ps(capped, cap), _mm_andnot_ps(capped, r1)));
        if (unsure)
            for (int k = 0; k < 4; ++k)
                if (unsure & (1 << k)) row[x + k] = plain(x + k);
    }
#endif
    for (; x < width; ++x) {
        if (square) {
            row[x] = plain(x);
            continue;
        }
        const float d = std::sqrt(columnTerm[x] + rowTerm);
        const float rho = 1.0f + B * std::max(0.0f, d - rad);
        row[x] = !(rho >= 1.0f) ? 1.0f : std::min(rho, kMaxRho);
    }
}

}  // namespace

void LensBlurGeometry::tabulate() {
    if (_map || _width <= 0 || _height <= 0) return;
    auto map = std::make_shared<umbrix::kernels::ScratchBuffer<float>>(std::size_t(_width) * std::size_t(_height));
    float* m = map->data();
    std::vector<float> rowMax(std::size_t(_height), 1.0f);
    // The power is the costly step; the usual transitions need none.
    const bool exact = _B != 0.0f && (_exponent == 2.0f || _exponent == 1.0f);
    umbrix::kernels::forEachRow(_height, [&](int32_t r) {
        float* row = m + std::size_t(r) * std::size_t(_width);
        if (exact)
            fastRhoRow(row, _columnTerm.data(), _width, _rowTerm[std::size_t(r)], _rad, _B, _exponent == 2.0f,
                       [&](int32_t x) { return computeRho(x, r); });
        else
            for (int32_t x = 0; x < _width; ++x) row[x] = computeRho(x, r);
        float most = 1.0f;
        for (int32_t x = 0; x < _width; ++x) most = std::max(most, row[x]);
        rowMax[std::size_t(r)] = most;
    });
    _map = std::move(map);
    _mapMax = *std::max_element(rowMax.begin(), rowMax.end());
}

float LensBlurGeometry::maxRho() const {
    if (_map) return _mapMax;
    float most = 1.0f;
    for (int32_t r = 0; r < _height; ++r)
        for (int32_t x = 0; x < _width; ++x) most = std::max(most, computeRho(x, r));
    return most;
}

void lensBlurVertical(ImageARGBF destination, ConstImageARGBF source, const LensBlurGeometry& geo,
                      LensBlurForm form) {
    const int32_t W = geo.width();
    const int32_t H = geo.height();
    if (W <= 0 || H <= 0) return;
    if (form == LensBlurForm::Direct) {
        umbrix::kernels::forEachRow(H, [&](int32_t r) {
            float* out = destination.row(r);
            for (int32_t x = 0; x < W; ++x) {
                float rgb[3];
                directTaps(r, H, geo.rho(x, r), [&](int64_t k) { return source.pixel(x, int32_t(k)) + 1; }, rgb);
                float* o = out + std::size_t(x) * 4;
                o[1] = rgb[0];
                o[2] = rgb[1];
                o[3] = rgb[2];
            }
        });
        return;
    }
    // Each task owns a block of neighbouring columns and walks down it once.
    // Row r's windows reach rows r - M .. r + M + 1 of the running sums (M the
    // largest tap reach of the picture), so the sums live in a ring of rows
    // the window never outgrows: entry k is built from source row k - 1 just
    // before the first window that needs it, and stays in the core's cache
    // until the last one has read it. The block is as wide as a ring of about
    // kRingBytes allows (8 to 64 columns), so every row the pass reads or
    // writes is a run of whole cache lines. The sums, and so the results, are
    // those of whole columns: only where they are kept differs.
    const int64_t reach = std::max<int64_t>(tapReach(std::min(geo.maxRho(), kMaxRho)), 0);
    const int64_t span = std::min<int64_t>(2 * reach + 2, int64_t(H) + 1);
    const std::size_t ringRows = std::bit_ceil(std::size_t(span));
    const std::size_t mask = ringRows - 1;
    constexpr std::size_t kRingBytes = 384 * 1024;
    constexpr int32_t kMaxBlockColumns = 8 * kWindowRun;
    const std::size_t perColumn = ringRows * 3 * sizeof(double) * 2;
    const int32_t blockColumns = int32_t(std::clamp<std::size_t>(kRingBytes / perColumn / kWindowRun, 1,
                                                                 kMaxBlockColumns / kWindowRun)) *
                                 kWindowRun;
    const int32_t blocks = (W + blockColumns - 1) / blockColumns;
    const float* rhoTable = geo.rhoRow(0);
    umbrix::kernels::forEachIndex(blocks, [&](int32_t bIdx) {
        LineSums& sums = lineSums().local();
        const int32_t x0 = bIdx * blockColumns;
        const int32_t x1 = std::min(W, x0 + blockColumns);
        const int32_t cols = x1 - x0;
        const std::size_t stride = std::size_t(cols) * 3;  // doubles per ring row
        sums.P.resize(stride * ringRows);
        sums.Q.resize(stride * ringRows);
        double* P = sums.P.data();
        double* Q = sums.Q.data();
        for (std::size_t i = 0; i < stride; ++i) P[i] = Q[i] = 0.0;
        auto pRow = [&](int64_t e) { return P + (std::size_t(e) & mask) * stride; };
        auto qRow = [&](int64_t e) { return Q + (std::size_t(e) & mask) * stride; };
        // The block's rows lie a whole picture row apart, too far for the
        // hardware to see coming: ask for them a few rows ahead.
        constexpr int32_t kAhead = 8;
        const std::size_t blockBytes = std::size_t(cols) * 4 * sizeof(float);
        auto prefetch = [](const void* p, std::size_t bytes, auto write) {
            const char* c = static_cast<const char*>(p);
            for (std::size_t b = 0; b < bytes + 63; b += 64) __builtin_prefetch(c + b, decltype(write)::value, 3);
        };
        using Read = std::integral_constant<int, 0>;
        using Write = std::integral_constant<int, 1>;
        int64_t built = 0;  // entries 0 .. built are in the ring
        auto buildUpTo = [&](int64_t last) {
            for (; built < last; ++built) {
                const int64_t k = built;  // source row of entry k + 1
                if (k + kAhead < H) prefetch(source.pixel(x0, int32_t(k + kAhead)), blockBytes, Read{});
                const float* row = source.pixel(x0, int32_t(k));
                const double dk = double(k);
                const double* p0 = pRow(k);
                const double* q0 = qRow(k);
                double* p1 = pRow(k + 1);
                double* q1 = qRow(k + 1);
                for (int32_t c = 0; c < cols; ++c)
                    for (int ch = 0; ch < 3; ++ch) {
                        const double v = double(row[std::size_t(c) * 4 + 1 + ch]);
                        p1[c * 3 + ch] = p0[c * 3 + ch] + v;
                        q1[c * 3 + ch] = q0[c * 3 + ch] + dk * v;
                    }
            }
        };
        WindowRun w;
        for (int32_t r = 0; r < H; ++r) {
            buildUpTo(std::min<int64_t>(int64_t(r) + reach + 1, H));
            if (r + kAhead < H) {
                prefetch(destination.pixel(x0, r + kAhead), blockBytes, Write{});
                if (rhoTable) prefetch(geo.rhoRow(r + kAhead) + x0, std::size_t(cols) * sizeof(float), Read{});
            }
            for (int32_t c0 = 0; c0 < cols; c0 += kWindowRun) {
                const int n = std::min<int32_t>(kWindowRun, cols - c0);
                float rhos[kWindowRun];
                for (int k = 0; k < n; ++k) {
                    w.index[k] = r;
                    rhos[k] = geo.rho(x0 + c0 + k, r);
                }
                prepareWindows(w, n, rhos, H);
                for (int k = 0; k < n; ++k) {
                    const int32_t c = c0 + k;
                    const int32_t x = x0 + c;
                    float* o = destination.pixel(x, r);
                    if (w.m[k] <= 0) {
                        const float* v = source.pixel(x, r) + 1;
                        o[1] = v[0];
                        o[2] = v[1];
                        o[3] = v[2];
                        continue;
                    }
                    const std::size_t at = std::size_t(c) * 3;
                    float rgb[3];
                    windowMeanAt(pRow(w.lo[k]) + at, pRow(r) + at, pRow(r + 1) + at, pRow(w.hi[k] + 1) + at,
                                 qRow(w.lo[k]) + at, qRow(r) + at, qRow(r + 1) + at, qRow(w.hi[k] + 1) + at, w, k,
                                 source.pixel(x, 0) + 1, source.pixel(x, H - 1) + 1, rgb);
                    o[1] = rgb[0];
                    o[2] = rgb[1];
                    o[3] = rgb[2];
                }
            }
        }
    });
}

namespace {

// The horizontal pass; with `mix`, each result (clamped) is then mixed with
// the pixel of `mix` as lensBlurOpacity does, in the same store.
void horizontalPass(ImageARGBF destination, ConstImageARGBF source, const LensBlurGeometry& geo, LensBlurForm form,
                    const ConstImageARGBF* mix, float op) {
    const int32_t W = geo.width();
    const int32_t H = geo.height();
    if (W <= 0 || H <= 0) return;
    umbrix::kernels::forEachRow(H, [&](int32_t r) {
        const float* in = source.row(r);
        float* out = destination.row(r);
        const float* original = mix ? mix->row(r) : nullptr;
        auto store = [&](int64_t x, const float* rgb) {
            float* o = out + std::size_t(x) * 4;
            o[1] = std::clamp(rgb[0], 0.0f, 1.0f);
            o[2] = std::clamp(rgb[1], 0.0f, 1.0f);
            o[3] = std::clamp(rgb[2], 0.0f, 1.0f);
            if (original) {
                const float* m = original + std::size_t(x) * 4;
                o[1] = m[1] + (o[1] - m[1]) * op;
                o[2] = m[2] + (o[2] - m[2]) * op;
                o[3] = m[3] + (o[3] - m[3]) * op;
            }
        };
        auto at = [&](int64_t k) { return in + std::size_t(k) * 4 + 1; };
        if (form == LensBlurForm::Direct) {
            for (int32_t x = 0; x < W; ++x) {
                float rgb[3];
                directTaps(x, W, geo.rho(x, r), at, rgb);
                store(x, rgb);
            }
            return;
        }
        LineSums& sums = lineSums().local();
        fastLine(W, sums, at, [&](int64_t x) { return geo.rho(int32_t(x), r); }, store);
    });
}

}  // namespace

void lensBlurHorizontal(ImageARGBF destination, ConstImageARGBF source, const LensBlurGeometry& geo,
                        LensBlurForm form) {
    horizontalPass(destination, source, geo, form, nullptr, 1.0f);
}

void lensBlurOpacity(ImageARGBF output, ConstImageARGBF input, float op) {
    const int32_t W = input.width();
    const int32_t H = input.height();
    if (W <= 0 || H <= 0 || !output.sameSize(input)) return;
    umbrix::kernels::forEachRow(H, [&](int32_t r) {
        const float* in = input.row(r);
        float* out = output.row(r);
        for (int32_t x = 0; x < W; ++x) {
            const std::size_t i = std::size_t(x) * 4;
            out[i + 1] = in[i + 1] + (out[i + 1] - in[i + 1]) * op;
            out[i + 2] = in[i + 2] + (out[i + 2] - in[i + 2]) * op;
            out[i + 3] = in[i + 3] + (out[i + 3] - in[i + 3]) * op;
        }
    });
}

void lensBlur(ImageARGBF output, ConstImageARGBF original, ImageARGBF scratch, const LensBlurGeometry& geo,
              float op, LensBlurForm form) {
    // The four passes read every pixel's radius: work it out once.
    LensBlurGeometry tabulated = geo;
    tabulated.tabulate();
    lensBlurVertical(scratch, original, tabulated, form);
    lensBlurHorizontal(output, scratch, tabulated, form);
    lensBlurVertical(scratch, output, tabulated, form);
    // The last pass mixes with the original as it stores (one trip through
    // memory fewer than a separate opacity pass, same arithmetic).
    if (output.sameSize(original) && original.width() == geo.width() && original.height() == geo.height()) {
        horizontalPass(output, scratch, tabulated, form, &original, op);
        return;
    }
    lensBlurHorizontal(output, scratch, tabulated, form);
    lensBlurOpacity(output, original, op);
}

}  // namespace umbrix::lensblur
