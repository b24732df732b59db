#pragma once
// The running-sum box blur engine behind PXFX_FastBlurPlanarF,
// PXFX_FastBlurARGBFFFF and the guided filter, for kernels that read their
// column sums from one or two pictures and turn the window sums into their own
// outputs.
//
// The arithmetic is that of one column stripe [x0, x1) processed one row at a
// time, every sum a single-precision float updated in this order:
//   lo = max(x0 - r, 0), hi = min(x1 + r, W)
//   colsum[x]  = sum of value(clamp(dy, 0, H-1), x) for dy = -r..r        (row 0)
//   each row y:
//     s          = sum of colsum[clamp(xx, lo, hi-1)] for xx = x0-r..x0+r
//     finish(y, x, s);  s += colsum[min(x+r+1, hi-1)] - colsum[max(x-r, lo)]
//     colsum[x] += value(min(y+r+1, H-1), x) - value(max(y-r, 0), x)
// A column's sums follow the same sequence whichever stripe holds it, and the
// horizontal sums restart on every row. So the work is done in bands of rows:
// first the column sums of the band's rows over the stripes' whole span
// (column chunks in parallel, carried from band to band), then the horizontal
// sums (stripes x groups of rows in parallel). kGroup rows of a group run side
// by side, their column sums interleaved, so that each vector lane carries
// exactly the scalar sequence of one row. Results do not depend on the thread
// count, and the cost per pixel does not grow with the radius beyond the
// 2r + 1 rows of the first column sums.
//
// Columns (what the sums add up), with C floats of sums per pixel:
//   static constexpr int C, P;          P: floats per pixel of the first source
//   const float* row0(int64_t y)        row y of the first source
//   void init(float* cs, int64_t y, const float* row0, size_t xa, size_t xb)
//       cs[x*C + c] += value(y, x)_c for pixels xa <= x < xb
//   template <int kLanes> void step(float* lane, float* cs, int64_t yAdd, const float* add0,
//                                   int64_t ySub, const float* sub0, size_t xa, size_t xb)
//       lane[x*kLanes + c] = cs[x*C + c]; cs[x*C + c] += value(yAdd, x)_c - value(ySub, x)_c
//   (row0 / add0 / sub0 point at the first source's row, already resolved by
//   the engine: sub0 may come from the ring of an in-place run; the pointers
//   passed in are those of pixel 0 of the row; cs and lane likewise.)
// Finish (what becomes of the sums): void operator()(int64_t y, int32_t x, const float* s)
//   with s the C sums of row y at column x. It may also provide
//   bool rows(int64_t y, const float* sums, const float* start, int32_t x0, int32_t x1,
//             int64_t r, int64_t lo, int64_t last)
//   for a full group of kGroup rows (kGroupRows, which must equal kGroup) (sums: the group's interleaved column
//   sums, start: its kGroup * C first window sums), returning false to leave
//   the group to the plain loop, and
//   void done(int64_t y, int rows, int32_t x0, int32_t x1)
//   called once rows y .. y + rows - 1 are finished over columns [x0, x1).
// In place: the first source is also the picture the finish writes (P floats
// a pixel, every column written). A band's rows are overwritten once its
// column sums are taken, but the next r rows still subtract them; each task
// keeps the values it overwrites in a ring of r + kBandRows rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <concepts>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/ScratchBuffer.h"

namespace umbrix::kernels::boxsums {

struct ColumnStripe {
    int32_t x0 = 0;
    int32_t x1 = 0;
};

// The four column stripes of the box blurs over [0, width).
inline void fourStripes(int32_t width, ColumnStripe* stripes) {
    for (int i = 0; i < kBoxBlurColumnStripes; ++i) {
        const IndexSpan s = stripeBounds(width, i, kBoxBlurColumnStripes);
        stripes[i] = {s.begin, s.end};
    }
}

// One row step of a chunk's column sums of C floats a pixel read straight
// from the source: each pixel's sums go to its lane of the band (pixel x at
// lane[x * kLanes]), then move down a row: cs += add - sub. The buffers never
// overlap (add and sub may be the same row, which is only read).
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

// The plain blur's columns: the values are the source's own (C = P).
template <int C>
struct PlainColumns {
    static constexpr int kSums = C;
    static constexpr int kFirst = C;
    const float* base;
    std::size_t rowLen;
    const float* row0(int64_t y) const { return base + std::size_t(y) * rowLen; }
    void init(float* cs, int64_t, const float* in, std::size_t xa, std::size_t xb) const {
        for (std::size_t i = xa * C; i < xb * C; ++i) cs[i] += in[i];
    }
    template <int kLanes>
    void step(float* lane, float* cs, int64_t, const float* add, int64_t, const float* sub, std::size_t xa,
              std::size_t xb) const {
        storeAndMoveDown<C, kLanes>(lane + xa * kLanes, cs + xa * C, add + xa * C, sub + xa * C, xb - xa);
    }
};

// The box blurs' means: of one plane, the sum times 1/(2r+1)^2; of A,R,G,B
// pixels, the sum divided by (2r+1)^2 (both computed once, in single
// precision), written to a picture of the source's layout.
// (2r+1)^2 in single precision.
inline float windowArea(int64_t r) {
    const float side = float(2 * r + 1);
    return side * side;
}

struct PlaneMeans {
    float* base;
    std::size_t rowLen;
    float q;
    static PlaneMeans of(float* destination, int32_t width, int64_t r) {
        return {destination, std::size_t(width), 1.0f / windowArea(r)};
    }
    void operator()(int64_t y, int32_t x, const float* s) const {
        base[std::size_t(y) * rowLen + std::size_t(x)] = s[0] * q;
    }
    // A full group of sixteen rows, four columns at a time in vectors (the
    // same operations in the same order); false: use the plain loop.
    static constexpr int kGroupRows = 16;
    bool rows(int64_t y, const float* sums, const float* start, int32_t x0, int32_t x1, int64_t r, int64_t lo,
              int64_t last) const;
};

struct ARGBMeans {
    float* base;
    std::size_t rowLen;
    float divisor;
    static ARGBMeans of(float* destination, int32_t width, int64_t r) {
        return {destination, std::size_t(width) * 4, windowArea(r)};
    }
    void operator()(int64_t y, int32_t x, const float* s) const {
        float* out = base + std::size_t(y) * rowLen + std::size_t(x) * 4;
#if defined(__SSE2__)
        _mm_storeu_ps(out, _mm_div_ps(_mm_loadu_ps(s), _mm_set1_ps(divisor)));
#else
        for (int c = 0; c < 4; ++c) out[c] = s[c] / divisor;
#endif
    }
    // A full group of four rows with the widest vectors the processor runs
    // (the same operations in the same order); false: none, use the plain loop.
    static constexpr int kGroupRows = 4;
    bool rows(int64_t y, const float* sums, const float* start, int32_t x0, int32_t x1, int64_t r, int64_t lo,
              int64_t last) const;
};

template <typename F>
concept HasGroupRows = requires(F f, const float* p, int32_t x, int64_t v) {
    { f.rows(v, p, p, x, x, v, v, v) } -> std::same_as<bool>;
};

template <typename F>
concept HasRowsDone = requires(F f, int64_t y, int n, int32_t x) { f.done(y, n, x, x); };

template <int kGroup, typename Columns, typename Finish>
void boxSums(const Columns& cols, int32_t width, int32_t height, int64_t r, const ColumnStripe* stripes,
             int stripeCount, Finish finish, bool inPlace = false) {
    if (height <= 0 || width <= 0 || r < 0) return;
    constexpr int C = Columns::kSums;
    constexpr int P = Columns::kFirst;
    constexpr int kLanes = kGroup * C;
    constexpr int32_t kBandRows = kGroup * 8 > 32 ? kGroup * 8 : 32;
    // Column chunks small enough that every core gets a share of a band
    // (24 chunks over a 6000-pixel row).
    constexpr int32_t kChunkColumns = 256;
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
    const std::size_t firstLen = std::size_t(width) * P;
    const int32_t span = int32_t(spanHi - spanLo);
    const int32_t chunks = (span + kChunkColumns - 1) / kChunkColumns;
    const int32_t groupsPerBand = kBandRows / kGroup;

    // colsum over the whole width (only the span is used); band holds the
    // column sums of kBandRows rows as groups of kGroup interleaved rows:
    // band[((g * width + x) * kGroup + l) * C + c].
    ScratchBuffer<float> colsum(rowLen, true);
    ScratchBuffer<float> band(std::size_t(kBandRows) * rowLen, true);
    float* cs = colsum.data();
    float* bd = band.data();

    const std::size_t ringRows = inPlace ? std::size_t(std::min<int64_t>(r + kBandRows, height)) : 0;
    ScratchBuffer<float> ring(ringRows * firstLen);
    float* rg = ring.data();
    int32_t firstSourceRow = 0;  // rows above it are in the ring
    auto subRow = [&](int64_t y) {
        return y < firstSourceRow ? rg + std::size_t(y) % ringRows * firstLen : cols.row0(y);
    };

    forEachIndex(chunks, [&](int32_t k) {
        const std::size_t a = std::size_t(spanLo + int64_t(k) * kChunkColumns);
        const std::size_t b = std::size_t(std::min<int64_t>(spanLo + int64_t(k + 1) * kChunkColumns, spanHi));
        for (int64_t dy = -r; dy <= r; ++dy) {
            const int64_t y = std::clamp<int64_t>(dy, 0, height - 1);
            cols.init(cs, y, cols.row0(y), a, b);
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
                const int64_t yAdd = std::min<int64_t>(y + r + 1, height - 1);
                const int64_t ySub = std::max<int64_t>(y - r, 0);
                if constexpr (P == 1) {
                    // A plane's chunk row is short and the next one a picture
                    // row away: ask for it ahead. (Packed pixels make rows long
                    // enough for the hardware to follow.)
                    const float* ahead = cols.row0(std::min<int64_t>(y + r + 1 + kAhead, height - 1)) + xa;
                    const char* next = reinterpret_cast<const char*>(ahead);
                    for (std::size_t byte = 0; byte < std::size_t(xb - xa) * sizeof(float); byte += 64)
                        __builtin_prefetch(next + byte, 0, 3);
                }
                cols.template step<kLanes>(lane, cs, yAdd, cols.row0(yAdd), ySub, subRow(ySub), std::size_t(xa),
                                           std::size_t(xb));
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
            const int64_t y0 = yb + g * kGroup;
            if (inPlace) {
                for (int l = 0; l < nb; ++l) {
                    const std::size_t y = std::size_t(y0 + l);
                    std::memcpy(rg + y % ringRows * firstLen + std::size_t(st.x0) * P,
                                cols.row0(int64_t(y)) + std::size_t(st.x0) * P,
                                std::size_t(st.x1 - st.x0) * P * sizeof(float));
                }
            }

            float s[kLanes] = {};
            for (int64_t xx = int64_t(st.x0) - r; xx <= int64_t(st.x0) + r; ++xx) {
                const float* col = sums + std::size_t(std::clamp<int64_t>(xx, lo, last)) * kLanes;
                for (int k = 0; k < kLanes; ++k) s[k] += col[k];
            }
            auto step = [&](int32_t x, auto rowsInGroup) {
                for (int l = 0; l < rowsInGroup(); ++l) finish(y0 + l, x, s + l * C);
                const float* plus = sums + std::size_t(std::min<int64_t>(x + r + 1, last)) * kLanes;
                const float* minus = sums + std::size_t(std::max<int64_t>(x - r, lo)) * kLanes;
                for (int k = 0; k < kLanes; ++k) s[k] += plus[k] - minus[k];
            };
            if (nb == kGroup) {
                bool done = false;
                if constexpr (HasGroupRows<Finish>) {
                    static_assert(Finish::kGroupRows == kGroup, "the finish's row form is for another group size");
                    done = finish.rows(y0, sums, s, st.x0, st.x1, r, lo, last);
                }
                if (!done)
                    for (int32_t x = st.x0; x < st.x1; ++x) step(x, [] { return kGroup; });
            } else {
                for (int32_t x = st.x0; x < st.x1; ++x) step(x, [nb] { return nb; });
            }
            if constexpr (HasRowsDone<Finish>) finish.done(y0, nb, st.x0, st.x1);
        });
        if (inPlace) firstSourceRow = yb + rows;
    }
}

}  // namespace umbrix::kernels::boxsums
