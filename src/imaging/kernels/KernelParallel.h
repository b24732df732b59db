#pragma once
// Concurrent loops of the pixel kernels, over oneTBB.
//
// Iterations write disjoint parts of the destination and read only sources and
// scratch that no iteration writes, so the result never depends on how many
// threads run the loop. Splits are fixed by the image size alone (never by the
// thread count): a serial run and a parallel run give bit-identical results.
//
//   forEachColumnStripe(width, 4, f)   the box blurs: four column stripes
//   forEachRow(height, f)              per-pixel kernels: one iteration per row
//   forEachRowStripe(height, 16, f)    guided filter, detail pyramid level 0
//
// To run a kernel serially (tests, debugging), call it inside a
// tbb::task_arena with max_concurrency 1.
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

namespace umbrix::kernels {

inline constexpr int32_t kBoxBlurColumnStripes = 4;
inline constexpr int32_t kFilterRowStripes = 16;

// Half-open range [begin, end).
struct IndexSpan {
    int32_t begin = 0;
    int32_t end = 0;
    constexpr bool empty() const noexcept { return end <= begin; }
    constexpr int32_t size() const noexcept { return end > begin ? end - begin : 0; }
};

// Stripe `index` of `count` over [0, extent): trunc(extent*index/count) up to,
// not including, trunc(extent*(index+1)/count); the last stripe ends at extent.
// Together the stripes cover every index exactly once; when extent < count some
// stripes are empty.
constexpr IndexSpan stripeBounds(int32_t extent, int32_t index, int32_t count) noexcept {
    const auto lo = static_cast<int32_t>(int64_t(extent) * index / count);
    const auto hi = index + 1 == count ? extent : static_cast<int32_t>(int64_t(extent) * (index + 1) / count);
    return {lo, hi};
}

// Runs f(i) for i in [0, count) concurrently and waits for all of them.
template <typename F>
void forEachIndex(int32_t count, F&& f) {
    if (count <= 0) return;
    if (count == 1) {
        f(int32_t(0));
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, count, 1),
                      [&](const tbb::blocked_range<int32_t>& r) {
                          for (int32_t i = r.begin(); i != r.end(); ++i) f(i);
                      },
                      tbb::simple_partitioner());
}

// Runs f(x0, x1) for each non-empty column stripe of `count` over [0, width).
template <typename F>
void forEachColumnStripe(int32_t width, int32_t count, F&& f) {
    forEachIndex(count, [&](int32_t i) {
        const IndexSpan s = stripeBounds(width, i, count);
        if (!s.empty()) f(s.begin, s.end);
    });
}

// Runs f(y0, y1) for each non-empty row stripe of `count` over [0, height).
template <typename F>
void forEachRowStripe(int32_t height, int32_t count, F&& f) {
    forEachIndex(count, [&](int32_t i) {
        const IndexSpan s = stripeBounds(height, i, count);
        if (!s.empty()) f(s.begin, s.end);
    });
}

// Runs f(y0, y1) over consecutive blocks of at most `blockRows` rows.
template <typename F>
void forEachRowBlock(int32_t height, int32_t blockRows, F&& f) {
    if (height <= 0) return;
    if (blockRows < 1) blockRows = 1;
    const int32_t blocks = (height + blockRows - 1) / blockRows;
    forEachIndex(blocks, [&](int32_t b) {
        const int32_t y0 = b * blockRows;
        const int32_t y1 = y0 + blockRows < height ? y0 + blockRows : height;
        f(y0, y1);
    });
}

// Runs f(y) once for every row y in [0, height), rows spread over the threads.
template <typename F>
void forEachRow(int32_t height, F&& f) {
    if (height <= 0) return;
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, height, 8),
                      [&](const tbb::blocked_range<int32_t>& r) {
                          for (int32_t y = r.begin(); y != r.end(); ++y) f(y);
                      });
}

}  // namespace umbrix::kernels
