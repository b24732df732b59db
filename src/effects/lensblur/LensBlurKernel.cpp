#include "effects/lensblur/LensBlurKernel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <tbb/enumerable_thread_specific.h>

#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/VectorSupport.h"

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
// as the entries lo, i, i + 1 and hi + 1 of the window (channel c at
// [c * cs]), edges repeated (first and last: the line's end samples, channel
// c at [c]).
[[gnu::always_inline]] inline void windowMeanAt(const double* pLo, const double* pI, const double* pI1,
                                                const double* pHi, const double* qLo, const double* qI,
                                                const double* qI1, const double* qHi, std::size_t cs,
                                                const WindowRun& w, int k, const float* first, const float* last,
                                                float rgb[3]) {
    const double invRho = w.invRho[k];
    const double invTotal = w.invTotal[k];
    const double wl = w.wl[k];
    const double wr = w.wr[k];
    const double di = double(w.index[k]);
    for (int c = 0; c < 3; ++c) {
        const std::size_t o = std::size_t(c) * cs;
        const double s0 = pHi[o] - pLo[o];
        const double sl = di * (pI[o] - pLo[o]) - (qI[o] - qLo[o]);
        const double sr = (qHi[o] - qI1[o]) - di * (pHi[o] - pI1[o]);
        const double sum = s0 - (sl + sr) * invRho + double(first[c]) * wl + double(last[c]) * wr;
        rgb[c] = static_cast<float>(sum * invTotal);
    }
}

// Running sums of v and k*v of a line (or of a ring of rows), one plane per
// channel.
struct LineSums {
    std::vector<double> P;
    std::vector<double> Q;
};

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

std::atomic<int> gLanes{8};

// The lane count of the row loops to run: what setLensBlurLanes allows and
// the processor supports.
int laneCount() {
    const int allowed = gLanes.load(std::memory_order_relaxed);
#if defined(__x86_64__)
    if (allowed >= 8 && umbrix::kernels::vectorSupport().avx512f) return 8;
    if (allowed >= 4 && umbrix::kernels::vectorSupport().avx2) return 4;
#endif
    return 1;
}

tbb::enumerable_thread_specific<LineSums>& lineSums() {
    static tbb::enumerable_thread_specific<LineSums> sums;
    return sums;
}

// The vector helpers below are always inlined into the functions built for
// the wider instruction sets, so their vector arguments never cross a call
// (the compiler's note on their calling convention does not apply).
#pragma GCC diagnostic ignored "-Wpsabi"

// Wide-vector forms of the window means. Where N neighbouring samples of a
// line share one tap reach m and no tap of theirs passes an end of the line,
// their windows are N runs of the same shape, one sample apart (horizontal)
// or side by side (vertical): then the steps of windowMeanAt run on N lanes
// at once, the same double operations in the same order (no contraction
// into multiply-adds), so the results are those of the scalar form bit for
// bit. Other runs take the scalar form. N is 4 (AVX2) or 8 (AVX-512),
// chosen at run time; 1 keeps only the scalar form.
template <int N>
struct Lanes;
template <>
struct Lanes<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef float W __attribute__((vector_size(32)));  // two pixels
};
template <>
struct Lanes<8> {
    typedef double D __attribute__((vector_size(64)));
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef float W __attribute__((vector_size(64)));  // four pixels
};

template <typename V, typename T>
[[gnu::always_inline]] inline V loadLanes(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// With GCC an empty asm keeps storePixels' two permutations apart and the
// streaming store is written as the instruction; clang keeps the
// permutations apart itself and has a builtin for the store.
template <class W>
[[gnu::always_inline]] inline void keepShuffle([[maybe_unused]] W& t) {
#if !defined(__clang__)
    asm("" : "+v"(t));
#endif
}
template <class W>
[[gnu::always_inline]] inline void streamStore(W* at, const W& v) {
#if defined(__clang__)
    __builtin_nontemporal_store(v, at);
#else
    asm volatile("vmovntps %1, %0" : "=m"(*at) : "v"(v));
#endif
}

// Lane k of r, g and b with the alpha of pixel k of `from` as N whole
// pixels at `o` (`from` may be `o`: the alpha lanes are kept); with
// `stream`, written past the caches (o 64-byte aligned): the pass's output
// is read again only by the next pass, long after. Each half: one
// two-vector permutation, then one more that takes the alpha lanes in (kept
// as two steps: merged into one three-way permutation, the compiler takes
// the vector apart lane by lane).
template <int N>
[[gnu::always_inline]] inline void storePixels(float* o, const float* from, const typename Lanes<N>::F& r,
                                               const typename Lanes<N>::F& g, const typename Lanes<N>::F& b,
                                               bool stream) {
    using W = typename Lanes<N>::W;
    constexpr int kPixels = N / 2;
    W rg, bb;
    std::memcpy(&rg, &r, sizeof r);
    std::memcpy(reinterpret_cast<char*>(&rg) + sizeof r, &g, sizeof g);
    std::memcpy(&bb, &b, sizeof b);
    std::memcpy(reinterpret_cast<char*>(&bb) + sizeof b, &b, sizeof b);
    for (int h = 0; h < 2; ++h) {
        // Lanes A,R,G,B of each pixel: R, G and B from (r, g, b), A from `a`.
        W t, merged, a;
        std::memcpy(&a, from + 4 * kPixels * h, sizeof a);
        if constexpr (N == 8) {
            if (h == 0)
                t = __builtin_shufflevector(rg, bb, 0, 0, 8, 16, 0, 1, 9, 17, 0, 2, 10, 18, 0, 3, 11, 19);
            else
                t = __builtin_shufflevector(rg, bb, 0, 4, 12, 20, 0, 5, 13, 21, 0, 6, 14, 22, 0, 7, 15, 23);
            keepShuffle(t);
            merged = __builtin_shufflevector(a, t, 0, 17, 18, 19, 4, 21, 22, 23, 8, 25, 26, 27, 12, 29, 30, 31);
        } else {
            if (h == 0)
                t = __builtin_shufflevector(rg, bb, 0, 0, 4, 8, 0, 1, 5, 9);
            else
                t = __builtin_shufflevector(rg, bb, 0, 2, 6, 10, 0, 3, 7, 11);
            keepShuffle(t);
            merged = __builtin_shufflevector(a, t, 0, 9, 10, 11, 4, 13, 14, 15);
        }
        float* at = o + 4 * kPixels * h;
        if (stream)
            streamStore(reinterpret_cast<W*>(at), merged);
        else
            std::memcpy(at, &merged, sizeof merged);
    }
}

// tapReach of each lane (rho is at least 1 and at most kMaxRho).
template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::I reachLanes(const typename Lanes<N>::F& rho) {
    using I = typename Lanes<N>::I;
    using F = typename Lanes<N>::F;
    const I t = __builtin_convertvector(rho, I);
    const F tf = __builtin_convertvector(t, F);
    return t - 1 - (tf < rho);  // ceil(rho) - 1 (a true comparison is -1)
}

// The common reach of all lanes, or -1 when they differ.
template <int N>
[[gnu::always_inline]] inline int32_t commonReach(const typename Lanes<N>::I& m) {
    bool same = true;
    for (int k = 1; k < N; ++k) same &= m[k] == m[0];
    return same ? m[0] : -1;
}

// 1/rho and the reciprocal of the weight total of N windows of reach m.
template <int N>
struct LaneWeights {
    typename Lanes<N>::D invRho;
    typename Lanes<N>::D invTotal;
};
template <int N>
[[gnu::always_inline]] inline LaneWeights<N> laneWeights(const typename Lanes<N>::F& rho, int32_t m) {
    using D = typename Lanes<N>::D;
    const D rhoD = __builtin_convertvector(rho, D);
    const double taps = double(2 * int64_t(m) + 1);
    const double corner = double(int64_t(m)) * double(int64_t(m) + 1);
    LaneWeights<N> w;
    w.invRho = 1.0 / rhoD;
    w.invTotal = 1.0 / (taps - corner * w.invRho);
    return w;
}

// One channel's tent means of N windows: lane k reads pLo[k], pI[k], ...
// `fz` and `lz` are the end samples times the zero edge weights.
template <int N>
[[gnu::always_inline]] inline typename Lanes<N>::F tentLanes(const double* pLo, const double* pI, const double* pI1,
                                                             const double* pHi, const double* qLo, const double* qI,
                                                             const double* qI1, const double* qHi,
                                                             const typename Lanes<N>::D& di, const LaneWeights<N>& w,
                                                             const typename Lanes<N>::D& fz,
                                                             const typename Lanes<N>::D& lz) {
    using D = typename Lanes<N>::D;
    using F = typename Lanes<N>::F;
    const D PLo = loadLanes<D>(pLo), PI = loadLanes<D>(pI), PI1 = loadLanes<D>(pI1), PHi = loadLanes<D>(pHi);
    const D QLo = loadLanes<D>(qLo), QI = loadLanes<D>(qI), QI1 = loadLanes<D>(qI1), QHi = loadLanes<D>(qHi);
    const D s0 = PHi - PLo;
    const D sl = di * (PI - PLo) - (QI - QLo);
    const D sr = (QHi - QI1) - di * (PHi - PI1);
    const D sum = s0 - (sl + sr) * w.invRho + fz + lz;
    return __builtin_convertvector(sum * w.invTotal, F);
}

}  // namespace

void setLensBlurLanes(int lanes) { gLanes.store(lanes, std::memory_order_relaxed); }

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

namespace {

// Every block of the vertical pass but the last is this wide (a multiple of
// kWindowRun, at most kMaxBlockColumns).
constexpr int32_t kMaxBlockColumns = 8 * kWindowRun;

struct VerticalJob {
    ImageARGBF destination;
    ConstImageARGBF source;
    const LensBlurGeometry* geo;
    int32_t W;
    int32_t H;
    int64_t reach;
    std::size_t ringRows;
    int32_t blockColumns;
};

// Ring entry k + 1 from entry k and source row k (`row`: the A,R,G,B pixels
// of the block's columns; channel c of column j at [c * cols + j] in the
// entries), four columns a step.
[[gnu::always_inline]] inline void ringStep(double* __restrict p1, double* __restrict q1, const double* __restrict p0,
                                            const double* __restrict q0, const float* __restrict row, int32_t cols,
                                            double dk) {
    typedef double D4 __attribute__((vector_size(32)));
    typedef float F4 __attribute__((vector_size(16)));
    const std::size_t plane = std::size_t(cols);
    int32_t j = 0;
    for (; j + 4 <= cols; j += 4) {
        F4 px[4];
        std::memcpy(px, row + std::size_t(j) * 4, sizeof px);
        for (int c = 0; c < 3; ++c) {
            const F4 f = {px[0][c + 1], px[1][c + 1], px[2][c + 1], px[3][c + 1]};
            const D4 v = __builtin_convertvector(f, D4);
            const std::size_t o = std::size_t(c) * plane + std::size_t(j);
            D4 a, b;
            std::memcpy(&a, p0 + o, sizeof a);
            std::memcpy(&b, q0 + o, sizeof b);
            a = a + v;
            b = b + dk * v;
            std::memcpy(p1 + o, &a, sizeof a);
            std::memcpy(q1 + o, &b, sizeof b);
        }
    }
    for (; j < cols; ++j)
        for (int c = 0; c < 3; ++c) {
            const std::size_t o = std::size_t(c) * plane + std::size_t(j);
            const double v = double(row[std::size_t(j) * 4 + 1 + std::size_t(c)]);
            p1[o] = p0[o] + v;
            q1[o] = q0[o] + dk * v;
        }
}

// Walks down block bIdx of the vertical pass (see lensBlurVertical).
template <int N>
[[gnu::always_inline]] inline void verticalBlock(const VerticalJob& job, int32_t bIdx) {
    const ImageARGBF& destination = job.destination;
    const ConstImageARGBF& source = job.source;
    const LensBlurGeometry& geo = *job.geo;
    const int32_t H = job.H;
    const int64_t reach = job.reach;
    const std::size_t mask = job.ringRows - 1;
    LineSums& sums = lineSums().local();
    const int32_t x0 = bIdx * job.blockColumns;
    const int32_t cols = std::min(job.W, x0 + job.blockColumns) - x0;
    // Ring entry e keeps channel c of the block's column j at
    // [(e mod ringRows) * stride + c * cols + j].
    const std::size_t stride = std::size_t(cols) * 3;
    sums.P.resize(stride * job.ringRows);
    sums.Q.resize(stride * job.ringRows);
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
    auto buildUpTo = [&](int64_t last) __attribute__((always_inline)) {
        for (; built < last; ++built) {
            const int64_t k = built;  // source row of entry k + 1
            if (k + kAhead < H) prefetch(source.pixel(x0, int32_t(k + kAhead)), blockBytes, Read{});
            ringStep(pRow(k + 1), qRow(k + 1), pRow(k), qRow(k), source.pixel(x0, int32_t(k)), cols, double(k));
        }
    };
    const float* rhoTable = geo.rhoRow(0);
    // A picture larger than the caches, whose rows of the block start on
    // cache lines: whole runs of pixels are streamed out.
    constexpr std::size_t kStreamBytes = std::size_t(64) << 20;
    const bool stream = N > 1 && std::size_t(job.W) * std::size_t(H) * 16 > kStreamBytes &&
                        reinterpret_cast<std::uintptr_t>(destination.pixel(x0, 0)) % 64 == 0 &&
                        std::size_t(job.W) * 16 % 64 == 0;
    const float* firstRow = source.pixel(x0, 0) + 1;
    const float* lastRow = source.pixel(x0, H - 1) + 1;
    int32_t r = 0;
    WindowRun w;
    // Columns c0 .. c0 + n - 1 of row r, one by one.
    auto scalarRun = [&](int32_t c0, int n) {
        float rhos[kWindowRun] = {};
        for (int k = 0; k < n; ++k) {
            w.index[k] = r;
            rhos[k] = geo.rho(x0 + c0 + k, r);
        }
        prepareWindows(w, n, rhos, H);
        for (int k = 0; k < n; ++k) {
            const int32_t c = c0 + k;
            float* o = destination.pixel(x0 + c, r);
            o[0] = source.pixel(x0 + c, r)[0];
            if (w.m[k] <= 0) {
                const float* v = source.pixel(x0 + c, r) + 1;
                o[1] = v[0];
                o[2] = v[1];
                o[3] = v[2];
                continue;
            }
            float rgb[3];
            windowMeanAt(pRow(w.lo[k]) + c, pRow(r) + c, pRow(r + 1) + c, pRow(w.hi[k] + 1) + c, qRow(w.lo[k]) + c,
                         qRow(r) + c, qRow(r + 1) + c, qRow(w.hi[k] + 1) + c, std::size_t(cols), w, k,
                         firstRow + std::size_t(c) * 4, lastRow + std::size_t(c) * 4, rgb);
            o[1] = rgb[0];
            o[2] = rgb[1];
            o[3] = rgb[2];
        }
    };
    // The end rows times the zero edge weights of the windows that stay
    // inside the column, per channel plane.
    double fz[3][kMaxBlockColumns];
    double lz[3][kMaxBlockColumns];
    if constexpr (N > 1) {
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t c = 0; c < cols; ++c) {
                fz[ch][c] = double(firstRow[std::size_t(c) * 4 + std::size_t(ch)]) * 0.0;
                lz[ch][c] = double(lastRow[std::size_t(c) * 4 + std::size_t(ch)]) * 0.0;
            }
    }
    for (; r < H; ++r) {
        buildUpTo(std::min<int64_t>(int64_t(r) + reach + 1, H));
        if (r + kAhead < H) {
            prefetch(destination.pixel(x0, r + kAhead), blockBytes, Write{});
            if (rhoTable) prefetch(geo.rhoRow(r + kAhead) + x0, std::size_t(cols) * sizeof(float), Read{});
        }
        int32_t c0 = 0;
        if constexpr (N > 1) {
            using D = typename Lanes<N>::D;
            using F = typename Lanes<N>::F;
            if (rhoTable) {
                const float* rhoRow = geo.rhoRow(r) + x0;
                const D di = D{} + double(r);
                for (; c0 + N <= cols; c0 += N) {
                    const F rho = loadLanes<F>(rhoRow + c0);
                    const int32_t m = commonReach<N>(reachLanes<N>(rho));
                    float* o = destination.pixel(x0 + c0, r);
                    if (m == 0) {
                        std::memcpy(o, source.pixel(x0 + c0, r), std::size_t(N) * 4 * sizeof(float));
                        continue;
                    }
                    if (m < 0 || r < m || int64_t(r) + m > int64_t(H) - 1) {
                        scalarRun(c0, N);
                        continue;
                    }
                    const LaneWeights<N> lw = laneWeights<N>(rho, m);
                    const double* pl = pRow(r - m) + c0;
                    const double* pi = pRow(r) + c0;
                    const double* pi1 = pRow(r + 1) + c0;
                    const double* ph = pRow(int64_t(r) + m + 1) + c0;
                    const double* ql = qRow(r - m) + c0;
                    const double* qi = qRow(r) + c0;
                    const double* qi1 = qRow(r + 1) + c0;
                    const double* qh = qRow(int64_t(r) + m + 1) + c0;
                    F v[3];
                    for (int ch = 0; ch < 3; ++ch) {
                        const std::size_t at = std::size_t(ch) * std::size_t(cols);
                        v[ch] = tentLanes<N>(pl + at, pi + at, pi1 + at, ph + at, ql + at, qi + at, qi1 + at, qh + at,
                                             di, lw, loadLanes<D>(&fz[ch][c0]), loadLanes<D>(&lz[ch][c0]));
                    }
                    storePixels<N>(o, source.pixel(x0 + c0, r), v[0], v[1], v[2], stream);
                }
            }
        }
        for (; c0 < cols; c0 += kWindowRun) scalarRun(c0, std::min<int32_t>(kWindowRun, cols - c0));
    }
    if constexpr (N > 1)
        if (stream) asm volatile("sfence" ::: "memory");  // the streamed rows are seen by whoever reads next
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] void verticalBlockAvx512(const VerticalJob& job, int32_t b) { verticalBlock<8>(job, b); }
[[gnu::target("avx2")]] void verticalBlockAvx2(const VerticalJob& job, int32_t b) { verticalBlock<4>(job, b); }
#endif
void verticalBlockPlain(const VerticalJob& job, int32_t b) { verticalBlock<1>(job, b); }

}  // namespace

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
                o[0] = source.pixel(x, r)[0];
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
    constexpr std::size_t kRingBytes = 384 * 1024;
    const std::size_t perColumn = ringRows * 3 * sizeof(double) * 2;
    const int32_t blockColumns = int32_t(std::clamp<std::size_t>(kRingBytes / perColumn / kWindowRun, 1,
                                                                 kMaxBlockColumns / kWindowRun)) *
                                 kWindowRun;
    const int32_t blocks = (W + blockColumns - 1) / blockColumns;
    const VerticalJob job{destination, source, &geo, W, H, reach, ringRows, blockColumns};
    const int lanes = form == LensBlurForm::Fast ? laneCount() : 1;
    umbrix::kernels::forEachIndex(blocks, [&](int32_t b) {
#if defined(__x86_64__)
        if (lanes == 8) return verticalBlockAvx512(job, b);
        if (lanes == 4) return verticalBlockAvx2(job, b);
#endif
        verticalBlockPlain(job, b);
    });
}

namespace {

// One result of the horizontal pass: R, G, B clamped to 0..1 into o, then,
// with an original pixel m, mixed with it as lensBlurOpacity does. m may be
// o itself: each value is read before it is replaced.
inline void storeClamped(float* o, const float* m, const float rgb[3], float op) {
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = std::clamp(rgb[c], 0.0f, 1.0f);
    if (m)
        for (int c = 0; c < 3; ++c) v[c] = m[c] + (v[c] - m[c]) * op;
    for (int c = 0; c < 3; ++c) o[c] = v[c];
}

struct HorizontalJob {
    ImageARGBF destination;
    ConstImageARGBF source;
    const LensBlurGeometry* geo;
    const ConstImageARGBF* mix;
    float op;
    int32_t W;
};

// Row r of the fast horizontal pass: running sums of v and k v along the
// row in double (edge samples repeat), then every pixel's tent mean.
template <int N>
[[gnu::always_inline]] inline void horizontalRow(const HorizontalJob& job, int32_t r) {
    const int32_t W = job.W;
    const LensBlurGeometry& geo = *job.geo;
    const float* in = job.source.row(r);
    float* out = job.destination.row(r);
    const float* original = job.mix ? job.mix->row(r) : nullptr;
    const float op = job.op;
    auto store = [&](int64_t x, const float* rgb) {
        storeClamped(out + std::size_t(x) * 4 + 1, original ? original + std::size_t(x) * 4 + 1 : nullptr, rgb, op);
    };
    // Entry e of channel c at [c * cs + e].
    LineSums& sums = lineSums().local();
    const std::size_t cs = std::size_t(W) + 1;
    sums.P.resize(3 * cs);
    sums.Q.resize(3 * cs);
    double* __restrict P = sums.P.data();
    double* __restrict Q = sums.Q.data();
    // Each channel's sums in registers of their own (three independent
    // chains of additions run side by side).
    for (int c = 0; c < 3; ++c) P[std::size_t(c) * cs] = Q[std::size_t(c) * cs] = 0.0;
    {
        double* __restrict P0 = P + 1;
        double* __restrict P1 = P + cs + 1;
        double* __restrict P2 = P + 2 * cs + 1;
        double* __restrict Q0 = Q + 1;
        double* __restrict Q1 = Q + cs + 1;
        double* __restrict Q2 = Q + 2 * cs + 1;
        double p0 = 0.0, p1 = 0.0, p2 = 0.0, q0 = 0.0, q1 = 0.0, q2 = 0.0;
        for (int32_t k = 0; k < W; ++k) {
            const float* v = in + std::size_t(k) * 4 + 1;
            const double dk = double(k);
            const double v0 = double(v[0]), v1 = double(v[1]), v2 = double(v[2]);
            p0 = p0 + v0;
            p1 = p1 + v1;
            p2 = p2 + v2;
            q0 = q0 + dk * v0;
            q1 = q1 + dk * v1;
            q2 = q2 + dk * v2;
            P0[k] = p0;
            P1[k] = p1;
            P2[k] = p2;
            Q0[k] = q0;
            Q1[k] = q1;
            Q2[k] = q2;
        }
    }
    const float* first = in + 1;
    const float* last = in + std::size_t(W - 1) * 4 + 1;
    WindowRun w;
    auto scalarRun = [&](int32_t i0, int n) {
        float rhos[kWindowRun] = {};
        for (int k = 0; k < n; ++k) {
            w.index[k] = i0 + k;
            rhos[k] = geo.rho(i0 + k, r);
        }
        prepareWindows(w, n, rhos, W);
        for (int k = 0; k < n; ++k) {
            float rgb[3];
            if (w.m[k] <= 0) {
                const float* v = in + std::size_t(i0 + k) * 4 + 1;
                rgb[0] = v[0];
                rgb[1] = v[1];
                rgb[2] = v[2];
            } else {
                const std::size_t lo = std::size_t(w.lo[k]);
                const std::size_t i = std::size_t(w.index[k]);
                const std::size_t hi = std::size_t(w.hi[k] + 1);
                windowMeanAt(P + lo, P + i, P + i + 1, P + hi, Q + lo, Q + i, Q + i + 1, Q + hi, cs, w, k, first, last,
                             rgb);
            }
            store(i0 + k, rgb);
        }
    };
    int32_t x = 0;
    if constexpr (N > 1) {
        using D = typename Lanes<N>::D;
        using F = typename Lanes<N>::F;
        const float* rhoRow = geo.rhoRow(r);
        if (rhoRow) {
            D iota;
            for (int k = 0; k < N; ++k) iota[k] = double(k);
            const F zero = F{};
            const F one = zero + 1.0f;
            for (; x + N <= W; x += N) {
                const F rho = loadLanes<F>(rhoRow + x);
                const int32_t m = commonReach<N>(reachLanes<N>(rho));
                if (m <= 0 || x < m || int64_t(x) + N - 1 + m > int64_t(W) - 1) {
                    scalarRun(x, N);
                    continue;
                }
                const LaneWeights<N> lw = laneWeights<N>(rho, m);
                const D di = double(x) + iota;
                float* o = out + std::size_t(x) * 4;
                const float* mo = original ? original + std::size_t(x) * 4 : nullptr;
                F v[3];
                for (int ch = 0; ch < 3; ++ch) {
                    const double* pc = P + std::size_t(ch) * cs + std::size_t(x);
                    const double* qc = Q + std::size_t(ch) * cs + std::size_t(x);
                    const D fz = D{} + double(first[ch]) * 0.0;
                    const D lz = D{} + double(last[ch]) * 0.0;
                    F c = tentLanes<N>(pc - m, pc, pc + 1, pc + m + 1, qc - m, qc, qc + 1, qc + m + 1, di, lw, fz, lz);
                    c = c < zero ? zero : (one < c ? one : c);
                    if (mo) {
                        F mv;
                        for (int k = 0; k < N; ++k) mv[k] = mo[k * 4 + 1 + ch];
                        c = mv + (c - mv) * op;
                    }
                    v[ch] = c;
                }
                // All of the run's original values are read before any is replaced.
                storePixels<N>(o, o, v[0], v[1], v[2], false);
            }
        }
    }
    for (; x < W; x += kWindowRun) scalarRun(x, std::min<int32_t>(kWindowRun, W - x));
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] void horizontalRowAvx512(const HorizontalJob& job, int32_t r) { horizontalRow<8>(job, r); }
[[gnu::target("avx2")]] void horizontalRowAvx2(const HorizontalJob& job, int32_t r) { horizontalRow<4>(job, r); }
#endif
void horizontalRowPlain(const HorizontalJob& job, int32_t r) { horizontalRow<1>(job, r); }

// The horizontal pass; with `mix`, each result (clamped) is then mixed with
// the pixel of `mix` as lensBlurOpacity does, in the same store.
void horizontalPass(ImageARGBF destination, ConstImageARGBF source, const LensBlurGeometry& geo, LensBlurForm form,
                    const ConstImageARGBF* mix, float op) {
    const int32_t W = geo.width();
    const int32_t H = geo.height();
    if (W <= 0 || H <= 0) return;
    if (form == LensBlurForm::Direct) {
        umbrix::kernels::forEachRow(H, [&](int32_t r) {
            const float* in = source.row(r);
            float* out = destination.row(r);
            const float* original = mix ? mix->row(r) : nullptr;
            for (int32_t x = 0; x < W; ++x) {
                float rgb[3];
                directTaps(x, W, geo.rho(x, r), [&](int64_t k) { return in + std::size_t(k) * 4 + 1; }, rgb);
                storeClamped(out + std::size_t(x) * 4 + 1, original ? original + std::size_t(x) * 4 + 1 : nullptr,
                             rgb, op);
            }
        });
        return;
    }
    const HorizontalJob job{destination, source, &geo, mix, op, W};
    const int lanes = laneCount();
    umbrix::kernels::forEachRow(H, [&](int32_t r) {
#if defined(__x86_64__)
        if (lanes == 8) return horizontalRowAvx512(job, r);
        if (lanes == 4) return horizontalRowAvx2(job, r);
#endif
        horizontalRowPlain(job, r);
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

void lensBlur(ImageARGBF output, ConstImageARGBF original, ImageARGBF scratch, ImageARGBF second,
              const LensBlurGeometry& geo, float op, LensBlurForm form) {
    const int32_t W = geo.width();
    const int32_t H = geo.height();
    if (W <= 0 || H <= 0) return;
    if (!(output.width() == W && output.height() == H && output.sameSize(original) && scratch.sameSize(original) &&
          second.sameSize(original)))
        return;
    LensBlurGeometry tabulated = geo;
    tabulated.tabulate();
    lensBlurVertical(scratch, original, tabulated, form);
    lensBlurHorizontal(second, scratch, tabulated, form);
    lensBlurVertical(scratch, second, tabulated, form);
    horizontalPass(output, scratch, tabulated, form, &original, op);
}

}  // namespace umbrix::lensblur
