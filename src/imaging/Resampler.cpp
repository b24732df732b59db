#include "imaging/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <tbb/task_arena.h>

#include "platform/dispatch/ParallelFor.h"

namespace umbrix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLobes = 3;
// Single-precision exponent of the preview encoding (1/2.4).
constexpr float kPreviewExponent = 0.41666666f;

using v4sf = float __attribute__((vector_size(16)));
// The same, readable from addresses aligned to a float only.
using v4su = float __attribute__((vector_size(16), aligned(4)));
using v16sf = float __attribute__((vector_size(64)));
using v16su = float __attribute__((vector_size(64), aligned(4)));
// An unaligned 16-float load (vector types may alias their element type).
#define UMBRIX_LOAD16(p) (*reinterpret_cast<const v16su*>(p))

// Per-axis filter table: result index i reads the contiguous source indices
// [start[i], start[i] + count[i]) with weights[i * stride + t]. Taps falling
// outside the source are folded onto the edge pixel (clamp-to-edge), so every
// range lies inside the source and the inner loops need no bounds checks.
struct AxisTable {
    int stride = 0;
    std::vector<int> start;
    std::vector<int> count;
    std::vector<float> weights;

    int windowBegin() const { return start.empty() ? 0 : start.front(); }
    int windowEnd() const {
        int e = 0;
        for (std::size_t i = 0; i < start.size(); ++i) e = std::max(e, start[i] + count[i]);
        return e;
    }
};

// The result's pixel i has its centre at origin + (i + 0.5) / scale in
// picture coordinates; source pixel k has its centre at k + 0.5.
AxisTable buildAxis(std::size_t outCount, std::size_t srcCount, double origin, double scale) {
    AxisTable table;
    const double widen = scale < 1.0 ? 1.0 / scale : 1.0;
    const double radius = kLobes * widen;
    const int last = static_cast<int>(srcCount) - 1;
    // Widest possible footprint: floor(c + R) - ceil(c - R) + 1 <= 2R + 1.
    table.stride = std::min<long long>(static_cast<long long>(std::floor(2.0 * radius)) + 2,
                                       static_cast<long long>(srcCount));
    table.stride = std::max(table.stride, 1);
    table.start.resize(outCount);
    table.count.resize(outCount);
    table.weights.assign(outCount * static_cast<std::size_t>(table.stride), 0.0f);
    std::vector<double> acc(static_cast<std::size_t>(table.stride));

    for (std::size_t i = 0; i < outCount; ++i) {
        const double centre = origin + (static_cast<double>(i) + 0.5) / scale - 0.5;
        float* w = &table.weights[i * static_cast<std::size_t>(table.stride)];
        if (centre - radius >= last) {  // entirely past the far edge
            table.start[i] = last;
            table.count[i] = 1;
            w[0] = 1.0f;
            continue;
        }
        if (centre + radius <= 0.0) {  // entirely before the near edge
            table.start[i] = 0;
            table.count[i] = 1;
            w[0] = 1.0f;
            continue;
        }
        const long long kmin = static_cast<long long>(std::ceil(centre - radius));
        const long long kmax = static_cast<long long>(std::floor(centre + radius));
        const int first = static_cast<int>(std::clamp<long long>(kmin, 0, last));
        const int end = static_cast<int>(std::clamp<long long>(kmax, 0, last));
        const int n = end - first + 1;
        std::fill(acc.begin(), acc.begin() + n, 0.0);
        double sum = 0.0;
        for (long long k = kmin; k <= kmax; ++k) {
            const double t = (static_cast<double>(k) - centre) / widen;
            const double v = lanczos3(t);
            const int idx = static_cast<int>(std::clamp<long long>(k, 0, last)) - first;
            acc[static_cast<std::size_t>(idx)] += v;
            sum += v;
        }
        table.start[i] = first;
        table.count[i] = n;
        if (!(sum > 1e-12)) {  // cannot happen with a Lanczos footprint of >= 6 taps
            const int nearest =
                static_cast<int>(std::clamp<long long>(std::llround(centre), 0, last));
            table.start[i] = nearest;
            table.count[i] = 1;
            w[0] = 1.0f;
            continue;
        }
        for (int t = 0; t < n; ++t) w[t] = static_cast<float>(acc[static_cast<std::size_t>(t)] / sum);
    }
    return table;
}

bool validArguments(const ResampleSource& src, const ResampleTarget& dst,
                    const ResampleOptions& o) {
    if (!src.pixels || !dst.pixels) return false;
    if (src.width == 0 || src.height == 0 || dst.width == 0 || dst.height == 0) return false;
    if (src.rowStride < 4 * src.width || dst.rowStride < 4 * dst.width) return false;
    constexpr std::size_t kMaxSide = static_cast<std::size_t>(std::numeric_limits<int>::max() / 4);
    if (src.width > kMaxSide || src.height > kMaxSide || dst.width > kMaxSide ||
        dst.height > kMaxSide)
        return false;
    if (!(o.scale > 0.0) || !std::isfinite(o.scale)) return false;
    if (!std::isfinite(o.originX) || !std::isfinite(o.originY)) return false;
    return true;
}

inline void transformRow(float* __restrict out, const float* __restrict in, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) out[c] = std::pow(in[c], kPreviewExponent);
}

inline float clipUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// One horizontally filtered row: out[i] (a pixel) = sum over taps of
// w[t] * row[start[i] - windowBegin + t]. Four independent accumulators keep
// the additions from waiting on each other; their order is fixed, so every
// instruction set gives the same result.
void horizontalPass(v4su* out, const v4su* row, const AxisTable& tx, int windowBegin,
                    std::size_t width, bool clip) {
    const std::size_t stride = static_cast<std::size_t>(tx.stride);
    const v4sf zero = {0.0f, 0.0f, 0.0f, 0.0f}, one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < width; ++i) {
        const v4su* p = row + (tx.start[i] - windowBegin);
        const float* w = &tx.weights[i * stride];
        const int n = tx.count[i];
        v4sf s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        int t = 0;
        for (; t + 3 < n; t += 4) {
            s0 += p[t] * w[t];
            s1 += p[t + 1] * w[t + 1];
            s2 += p[t + 2] * w[t + 2];
            s3 += p[t + 3] * w[t + 3];
        }
        for (; t < n; ++t) s0 += p[t] * w[t];
        v4sf v = (s0 + s1) + (s2 + s3);
        if (clip) {
            v = v < zero ? zero : v;
            v = v > one ? one : v;
        }
        out[i] = v;
    }
}

// out[c] = sum over taps of w[t] * rows[t][c], for c in [0, n); then
// optionally clipped to 0..1. Written with explicit 16-float vectors so it
// vectorises at any optimisation level; each instruction-set clone performs
// the same operations in the same order, so results do not depend on the
// machine.
__attribute__((target_clones("avx512f", "avx2", "default"))) void verticalPass(
    float* out, const float* const* rows, const float* w, int taps, std::size_t n, bool clip) {
    // Taps in groups of four, each group one streaming sweep over the row:
    // the rows are read sequentially and the accumulator stays in the
    // first-level cache.
    const std::size_t bulk = n / 16 * 16;
    int t = 0;
    for (; t + 3 < taps; t += 4) {
        const float* r0 = rows[t];
        const float* r1 = rows[t + 1];
        const float* r2 = rows[t + 2];
        const float* r3 = rows[t + 3];
        const float w0 = w[t], w1 = w[t + 1], w2 = w[t + 2], w3 = w[t + 3];
        const bool first = t == 0;
        for (std::size_t c = 0; c < bulk; c += 16) {
            const v16sf sum = (UMBRIX_LOAD16(r0 + c) * w0 + UMBRIX_LOAD16(r1 + c) * w1) +
                              (UMBRIX_LOAD16(r2 + c) * w2 + UMBRIX_LOAD16(r3 + c) * w3);
            v16su& acc = *reinterpret_cast<v16su*>(out + c);
            acc = first ? sum : acc + sum;
        }
        for (std::size_t c = bulk; c < n; ++c) {
            const float sum = (r0[c] * w0 + r1[c] * w1) + (r2[c] * w2 + r3[c] * w3);
            out[c] = first ? sum : out[c] + sum;
        }
    }
    for (; t < taps; ++t) {
        const float* r = rows[t];
        const float wt = w[t];
        const bool first = t == 0;
        for (std::size_t c = 0; c < bulk; c += 16) {
            const v16sf sum = UMBRIX_LOAD16(r + c) * wt;
            v16su& acc = *reinterpret_cast<v16su*>(out + c);
            acc = first ? sum : acc + sum;
        }
        for (std::size_t c = bulk; c < n; ++c) out[c] = first ? r[c] * wt : out[c] + r[c] * wt;
    }
    if (clip) {
        const v16sf zero = {}, one = zero + 1.0f;
        for (std::size_t c = 0; c < bulk; c += 16) {
            v16sf v = UMBRIX_LOAD16(out + c);
            v = v < zero ? zero : v;
            v = v > one ? one : v;
            *reinterpret_cast<v16su*>(out + c) = v;
        }
        for (std::size_t c = bulk; c < n; ++c) out[c] = clipUnit(out[c]);
    }
}

// Result rows are filtered horizontally four at a time. The vertical pass
// leaves each row's pixels in a quad buffer where pixel k of the four rows
// occupies the 16 floats [16 k, 16 k + 16) (row r at 4 r), so one 16-float
// vector carries a pixel of four rows and the horizontal weights, which all
// rows share, are applied to four rows per operation.
void interleaveRow(float* quad, const float* row, std::size_t pixels, int lane) {
    float* q = quad + 4 * lane;
    for (std::size_t k = 0; k < pixels; ++k) std::memcpy(q + 16 * k, row + 4 * k, 4 * sizeof(float));
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void horizontalPassQuad(
    const float* quad, const AxisTable& tx, int windowBegin, std::size_t width, float* const* outRows,
    int rowCount, bool clip) {
    const std::size_t stride = static_cast<std::size_t>(tx.stride);
    const v16sf zero = {}, one = zero + 1.0f;
    for (std::size_t i = 0; i < width; ++i) {
        const float* p = quad + static_cast<std::size_t>(tx.start[i] - windowBegin) * 16;
        const float* w = &tx.weights[i * stride];
        const int n = tx.count[i];
        v16sf s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        int t = 0;
        for (; t + 3 < n; t += 4) {
            s0 += UMBRIX_LOAD16(p + 16 * t) * w[t];
            s1 += UMBRIX_LOAD16(p + 16 * (t + 1)) * w[t + 1];
            s2 += UMBRIX_LOAD16(p + 16 * (t + 2)) * w[t + 2];
            s3 += UMBRIX_LOAD16(p + 16 * (t + 3)) * w[t + 3];
        }
        for (; t < n; ++t) s0 += UMBRIX_LOAD16(p + 16 * t) * w[t];
        v16sf v = (s0 + s1) + (s2 + s3);
        if (clip) {
            v = v < zero ? zero : v;
            v = v > one ? one : v;
        }
        float lanes[16];
        std::memcpy(lanes, &v, sizeof lanes);
        for (int r = 0; r < rowCount; ++r) std::memcpy(outRows[r] + 4 * i, lanes + 4 * r, 4 * sizeof(float));
    }
}

// Scratch memory of the calling thread, kept between calls so that large
// buffers are not mapped and zeroed by the kernel over and over. Only up to
// kScratchKeep floats stay allocated after a call.
constexpr std::size_t kScratchKeep = std::size_t(1) << 20;

struct Scratch {
    float* ptr = nullptr;
    std::size_t capacity = 0;
    ~Scratch() { ::operator delete[](ptr, std::align_val_t(64)); }
    float* get(std::size_t floats) {
        if (floats > capacity) {
            ::operator delete[](ptr, std::align_val_t(64));
            ptr = nullptr;
            capacity = 0;
            ptr = static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t(64)));
            capacity = floats;
        }
        return ptr;
    }
    void trim() {
        if (capacity > kScratchKeep) {
            ::operator delete[](ptr, std::align_val_t(64));
            ptr = nullptr;
            capacity = 0;
        }
    }
};


}  // namespace

double lanczos3(double t) {
    t = std::fabs(t);
    if (t >= kLobes) return 0.0;
    if (t < 1e-12) return 1.0;
    // Exactly zero at the other integers, so a scale of 1 at a whole-pixel
    // origin reproduces the source bit for bit.
    const double nearest = std::round(t);
    if (std::fabs(t - nearest) < 1e-12) return 0.0;
    const double x = kPi * t;
    return kLobes * std::sin(x) * std::sin(x / kLobes) / (x * x);
}

bool resampleARGBFFFF(const ResampleSource& src, const ResampleTarget& dst,
                      const ResampleOptions& o) {
    if (!validArguments(src, dst, o)) return false;

    const AxisTable tx = buildAxis(dst.width, src.width, o.originX, o.scale);
    // Rows are stored top first: turn the y-up origin into a top-down one.
    const double originTop = static_cast<double>(src.height) - o.originY -
                             static_cast<double>(dst.height) / o.scale;
    const AxisTable ty = buildAxis(dst.height, src.height, originTop, o.scale);

    const int winBegin = tx.windowBegin();
    const int winEnd = tx.windowEnd();
    const std::size_t winFloats = static_cast<std::size_t>(winEnd - winBegin) * 4;
    const std::size_t rowFloats = dst.width * 4;
    const float* window = src.pixels + static_cast<std::size_t>(winBegin) * 4;
    const int rows = static_cast<int>(dst.height);
    const int workers = std::max(1, tbb::this_task_arena::max_concurrency());
    const int grain = std::max(4, rows / (2 * workers));
    const auto verticalWeights = [&](int m) {
        return &ty.weights[static_cast<std::size_t>(m) * static_cast<std::size_t>(ty.stride)];
    };

    if (o.transform == ResampleSourceTransform::None) {
        // Vertical pass first, over column tiles: a tile of the source rows a
        // few result rows share stays in the second-level cache, so each
        // source row comes from memory about once per block. The horizontal
        // pass then works on result rows only.
        // Up to 32 result rows a block (a multiple of four), fewer for very
        // wide windows so that the block's vertical results stay within a few
        // megabytes.
        const int kSubBlock = static_cast<int>(
            std::clamp<std::size_t>(kScratchKeep / 4 / std::max<std::size_t>(winFloats, 1), 1, 8) * 4);
        constexpr std::size_t kTile = 2048;  // floats
        const std::size_t winPixels = winFloats / 4;
        const std::size_t quadFloats = winPixels * 16;
        parallelForRows(
            0, rows,
            [&](int m0, int m1) {
                thread_local Scratch quadScratch, rowScratch;
                const int blockRows = std::min(kSubBlock, (m1 - m0 + 3) / 4 * 4);
                float* quads = quadScratch.get(static_cast<std::size_t>(blockRows / 4) * quadFloats);
                float* tile = rowScratch.get(kTile);
                std::vector<const float*> tapRows(static_cast<std::size_t>(ty.stride));
                for (int b0 = m0; b0 < m1; b0 += kSubBlock) {
                    const int b1 = std::min(m1, b0 + kSubBlock);
                    if ((b1 - b0) % 4 != 0) {
                        // Lanes of a last, incomplete quad are computed but
                        // never stored; keep them harmless zeros.
                        std::memset(quads + static_cast<std::size_t>((b1 - b0) / 4) * quadFloats, 0,
                                    quadFloats * sizeof(float));
                    }
                    for (std::size_t c0 = 0; c0 < winFloats; c0 += kTile) {
                        const std::size_t len = std::min(kTile, winFloats - c0);
                        for (int m = b0; m < b1; ++m) {
                            const int first = ty.start[static_cast<std::size_t>(m)];
                            const int n = ty.count[static_cast<std::size_t>(m)];
                            for (int t = 0; t < n; ++t)
                                tapRows[static_cast<std::size_t>(t)] =
                                    window + static_cast<std::size_t>(first + t) * src.rowStride + c0;
                            verticalPass(tile, tapRows.data(), verticalWeights(m), n, len, false);
                            const int k = m - b0;
                            interleaveRow(quads + static_cast<std::size_t>(k / 4) * quadFloats + c0 * 4, tile,
                                          len / 4, k % 4);
                        }
                    }
                    for (int q0 = b0; q0 < b1; q0 += 4) {
                        float* outRows[4];
                        const int count = std::min(4, b1 - q0);
                        for (int r = 0; r < count; ++r)
                            outRows[r] = dst.pixels + static_cast<std::size_t>(q0 + r) * dst.rowStride;
                        horizontalPassQuad(quads + static_cast<std::size_t>((q0 - b0) / 4) * quadFloats, tx,
                                           winBegin, dst.width, outRows, count, o.clipToUnit);
                    }
                }
                quadScratch.trim();
            },
            grain);
        return true;
    }

    // With a transform on read, filter horizontally first so every source row
    // is transformed once per block of result rows; the filtered rows wait in
    // a ring of as many rows as the vertical filter has taps.
    const int ringSize = ty.stride;
    parallelForRows(
        0, rows,
        [&](int m0, int m1) {
            thread_local Scratch ringScratch, encodedScratch;
            float* ring = ringScratch.get(rowFloats * static_cast<std::size_t>(ringSize));
            std::vector<int> ringTag(static_cast<std::size_t>(ringSize), -1);
            float* encoded = encodedScratch.get(winFloats);
            std::vector<const float*> tapRows(static_cast<std::size_t>(ty.stride));
            for (int m = m0; m < m1; ++m) {
                const int first = ty.start[static_cast<std::size_t>(m)];
                const int n = ty.count[static_cast<std::size_t>(m)];
                for (int t = 0; t < n; ++t) {
                    const int r = first + t;
                    const std::size_t slot = static_cast<std::size_t>(r % ringSize);
                    float* filtered = ring + slot * rowFloats;
                    if (ringTag[slot] != r) {
                        transformRow(encoded, window + static_cast<std::size_t>(r) * src.rowStride, winFloats);
                        horizontalPass(reinterpret_cast<v4su*>(filtered),
                                       reinterpret_cast<const v4su*>(encoded), tx, winBegin, dst.width,
                                       false);
                        ringTag[slot] = r;
                    }
                    tapRows[static_cast<std::size_t>(t)] = filtered;
                }
                verticalPass(dst.pixels + static_cast<std::size_t>(m) * dst.rowStride, tapRows.data(),
                             verticalWeights(m), n, rowFloats, o.clipToUnit);
            }
            ringScratch.trim();
            encodedScratch.trim();
        },
        grain);
    return true;
}

bool resampleNearestARGBFFFF(const ResampleSource& src, const ResampleTarget& dst,
                             const ResampleOptions& o) {
    if (!validArguments(src, dst, o)) return false;
    const auto nearestIndex = [](double origin, std::size_t i, double scale, std::size_t n) {
        const double u = origin + (static_cast<double>(i) + 0.5) / scale;
        const double k = std::floor(u);
        if (!(k > 0.0)) return std::size_t{0};
        if (k >= static_cast<double>(n - 1)) return n - 1;
        return static_cast<std::size_t>(k);
    };
    std::vector<std::size_t> cols(dst.width);
    for (std::size_t i = 0; i < dst.width; ++i) cols[i] = nearestIndex(o.originX, i, o.scale, src.width);
    const double originTop = static_cast<double>(src.height) - o.originY -
                             static_cast<double>(dst.height) / o.scale;
    const bool gamma = o.transform == ResampleSourceTransform::PreviewGamma;
    parallelForRows(
        0, static_cast<int>(dst.height),
        [&](int m0, int m1) {
            for (int m = m0; m < m1; ++m) {
                const std::size_t r =
                    nearestIndex(originTop, static_cast<std::size_t>(m), o.scale, src.height);
                const float* row = src.pixels + r * src.rowStride;
                float* out = dst.pixels + static_cast<std::size_t>(m) * dst.rowStride;
                for (std::size_t i = 0; i < dst.width; ++i) {
                    for (int l = 0; l < 4; ++l) {
                        float v = row[4 * cols[i] + static_cast<std::size_t>(l)];
                        if (gamma) v = std::pow(v, kPreviewExponent);
                        if (o.clipToUnit) v = clipUnit(v);
                        out[4 * i + static_cast<std::size_t>(l)] = v;
                    }
                }
            }
        },
        16);
    return true;
}

}  // namespace umbrix
