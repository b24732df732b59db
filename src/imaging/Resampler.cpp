#include "imaging/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/dispatch/ParallelFor.h"

namespace umbrix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLobes = 3;
// Single-precision exponent of the preview encoding (1/2.4).
constexpr float kPreviewExponent = 0.41666666f;

using v4sf = float __attribute__((vector_size(16)));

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

// acc[c] = sum over taps of w[t] * rows[t][c], for c in [0, n).
void verticalPass(float* __restrict acc, const float* const* rows, const float* w, int taps,
                  std::size_t n) {
    // Column chunks keep the accumulator in the first-level cache while the
    // tap rows stream past.
    constexpr std::size_t kChunk = 1024;
    for (std::size_t c0 = 0; c0 < n; c0 += kChunk) {
        const std::size_t len = std::min(kChunk, n - c0);
        float* __restrict a = acc + c0;
        {
            const float* __restrict r = rows[0] + c0;
            const float w0 = w[0];
            for (std::size_t c = 0; c < len; ++c) a[c] = w0 * r[c];
        }
        int t = 1;
        for (; t + 1 < taps; t += 2) {
            const float* __restrict r0 = rows[t] + c0;
            const float* __restrict r1 = rows[t + 1] + c0;
            const float w0 = w[t];
            const float w1 = w[t + 1];
            for (std::size_t c = 0; c < len; ++c) a[c] = a[c] + (w0 * r0[c] + w1 * r1[c]);
        }
        if (t < taps) {
            const float* __restrict r = rows[t] + c0;
            const float wt = w[t];
            for (std::size_t c = 0; c < len; ++c) a[c] = a[c] + wt * r[c];
        }
    }
}

// One result row from the vertically filtered window row `acc` (pixels from
// source column `windowBegin`).
void horizontalPass(float* out, const v4sf* acc, const AxisTable& tx, int windowBegin,
                    std::size_t width, bool clip) {
    const std::size_t stride = static_cast<std::size_t>(tx.stride);
    for (std::size_t i = 0; i < width; ++i) {
        const v4sf* p = acc + (tx.start[i] - windowBegin);
        const float* w = &tx.weights[i * stride];
        const int n = tx.count[i];
        v4sf s = p[0] * w[0];
        for (int t = 1; t < n; ++t) s += p[t] * w[t];
        float v[4];
        std::memcpy(v, &s, sizeof v);
        if (clip) {
            for (float& x : v) x = clipUnit(x);
        }
        std::memcpy(out + 4 * i, v, sizeof v);
    }
}

struct AlignedFloats {
    explicit AlignedFloats(std::size_t n)
        : ptr(static_cast<float*>(::operator new[](std::max<std::size_t>(n, 4) * sizeof(float),
                                                   std::align_val_t(64)))) {}
    ~AlignedFloats() { ::operator delete[](ptr, std::align_val_t(64)); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    float* ptr;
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
    const bool gamma = o.transform == ResampleSourceTransform::PreviewGamma;
    const int ringSize = ty.stride;

    // Coarse blocks of rows: each block allocates its scratch once.
    const int rows = static_cast<int>(dst.height);
    const int grain = std::max(1, std::min(16, rows / 64 + 1));
    parallelForRows(
        0, rows,
        [&](int m0, int m1) {
            AlignedFloats acc(winFloats);
            std::unique_ptr<AlignedFloats> ring;
            std::vector<int> ringTag;
            if (gamma) {
                ring = std::make_unique<AlignedFloats>(winFloats * static_cast<std::size_t>(ringSize));
                ringTag.assign(static_cast<std::size_t>(ringSize), -1);
            }
            std::vector<const float*> tapRows(static_cast<std::size_t>(ty.stride));

            for (int m = m0; m < m1; ++m) {
                const int first = ty.start[static_cast<std::size_t>(m)];
                const int n = ty.count[static_cast<std::size_t>(m)];
                for (int t = 0; t < n; ++t) {
                    const int r = first + t;
                    const float* row = src.pixels + static_cast<std::size_t>(r) * src.rowStride +
                                       static_cast<std::size_t>(winBegin) * 4;
                    if (gamma) {
                        const int slot = r % ringSize;
                        float* cached = ring->ptr + static_cast<std::size_t>(slot) * winFloats;
                        if (ringTag[static_cast<std::size_t>(slot)] != r) {
                            transformRow(cached, row, winFloats);
                            ringTag[static_cast<std::size_t>(slot)] = r;
                        }
                        row = cached;
                    }
                    tapRows[static_cast<std::size_t>(t)] = row;
                }
                verticalPass(acc.ptr, tapRows.data(),
                             &ty.weights[static_cast<std::size_t>(m) * static_cast<std::size_t>(ty.stride)],
                             n, winFloats);
                horizontalPass(dst.pixels + static_cast<std::size_t>(m) * dst.rowStride,
                               reinterpret_cast<const v4sf*>(acc.ptr), tx, winBegin, dst.width,
                               o.clipToUnit);
            }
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
