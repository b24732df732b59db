#include "effects/glow/GlowKernel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/VectorSupport.h"

namespace umbrix::glow {

using umbrix::kernels::ConstImageARGBF;
using umbrix::kernels::ImageARGBF;

namespace {

// Floats per step of the screen's row loop. A chunk goes through the formula
// in plain loops over local buffers (which vectorise); then the colour lanes
// are written out and the alpha lane is taken from the blur.
constexpr std::size_t kChunkFloats = 256;

// Rows of the row means handled side by side (independent running sums, so
// one row's additions overlap the other's).
constexpr int kRowsTogether = 2;
// Pixels of a block of columns: a row of the block is 512 bytes, and the
// two rings of column means of a radius-63 blur (128 rows each) fit in the
// core's cache with the rows read and written.
constexpr int32_t kBlockPixels = 32;

// The four lanes of one pixel, in double precision. The helpers below are
// always inlined into the functions built for the wider instruction sets, so
// their vector values never cross a call (the compiler's note on their
// calling convention does not apply).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double D4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline D4 loadPixel(const float* p) {
    F4 f;
    std::memcpy(&f, p, sizeof f);
    return __builtin_convertvector(f, D4);
}
[[gnu::always_inline]] inline void storePixel(float* p, const D4& v) {
    const F4 f = __builtin_convertvector(v, F4);
    std::memcpy(p, &f, sizeof f);
}
[[gnu::always_inline]] inline D4 loadSum(const double* p) {
    D4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void storeSum(double* p, const D4& v) { std::memcpy(p, &v, sizeof v); }

// Window sums of n pixels at the first sample of a line of `count` samples
// (sample j of pixel i at row(j) + 4 i): samples clamp(j, 0, count - 1) for
// j = -r .. r, the repeated ends counted by multiplication.
template <typename Row>
[[gnu::always_inline]] inline void firstSums(double* sums, Row&& row, int32_t n, int64_t count, int64_t r) {
    const int64_t last = count - 1;
    const float* first = row(0);
    for (int32_t i = 0; i < n; ++i) storeSum(sums + 4 * i, loadPixel(first + 4 * i) * double(r));
    for (int64_t j = 0; j <= std::min(r, last); ++j) {
        const float* p = row(j);
        for (int32_t i = 0; i < n; ++i) storeSum(sums + 4 * i, loadSum(sums + 4 * i) + loadPixel(p + 4 * i));
    }
    if (r > last) {
        const float* p = row(last);
        const double extra = double(r - last);
        for (int32_t i = 0; i < n; ++i) storeSum(sums + 4 * i, loadSum(sums + 4 * i) + loadPixel(p + 4 * i) * extra);
    }
}

// out = sums / (2r + 1), then the window moves one sample on: sums += add - sub.
[[gnu::always_inline]] inline void emitAndStep(double* sums, float* out, const float* add, const float* sub,
                                               int32_t n, double inv) {
    for (int32_t i = 0; i < n; ++i) {
        const D4 s = loadSum(sums + 4 * i);
        storePixel(out + 4 * i, s * inv);
        storeSum(sums + 4 * i, s + (loadPixel(add + 4 * i) - loadPixel(sub + 4 * i)));
    }
}

// Box means of radius r along kRowsTogether rows of W pixels, src -> dst.
[[gnu::always_inline]] inline void rowMeans(const float* const* src, float* const* dst, int32_t W, int64_t r,
                                            double inv) {
    D4 s[kRowsTogether];
    for (int k = 0; k < kRowsTogether; ++k) {
        double first[4];
        const float* row = src[k];
        firstSums(first, [row](int64_t j) __attribute__((always_inline)) { return row + 4 * j; }, 1, W, r);
        s[k] = loadSum(first);
    }
    const int64_t last = W - 1;
    for (int32_t x = 0; x < W; ++x) {
        const std::size_t add = std::size_t(std::min<int64_t>(x + r + 1, last)) * 4;
        const std::size_t sub = std::size_t(std::max<int64_t>(x - r, 0)) * 4;
        for (int k = 0; k < kRowsTogether; ++k) {
            storePixel(dst[k] + std::size_t(x) * 4, s[k] * inv);
            s[k] += loadPixel(src[k] + add) - loadPixel(src[k] + sub);
        }
    }
}

// screenAndMixRow on n pixels, one pixel a step (the same double
// operations on the four lanes at once; the alpha lane takes the blur).
[[gnu::always_inline]] inline void screenPixels(const float* in, const float* blurred, float* out, int32_t n,
                                                double gain, double mix) {
    const D4 zero = D4{};
    const D4 one = zero + 1.0;
    typedef long long L4 __attribute__((vector_size(32)));
    const L4 alpha = {-1, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) {
        const D4 c = loadPixel(in + 4 * i);
        const D4 b = loadPixel(blurred + 4 * i);
        D4 v = 1.0 - (1.0 - b * gain) * (1.0 - c);
        v = v < 0.0 ? zero : v;
        v = v > 1.0 ? one : v;
        const D4 mixed = c + (v - c) * mix;
        storePixel(out + 4 * i, alpha ? b : mixed);
    }
}

// Each thread's working rows for one call (freed when the call returns).
struct Scratch {
    std::vector<float> rows;    // row means: kRowsTogether rows
    std::vector<double> sums;   // column means: three stages' sums
    std::vector<float> rings;   // column means: two rings and a finished row
};
using ThreadScratch = tbb::enumerable_thread_specific<Scratch>;

struct RowJob {
    ThreadScratch* scratch;
    ConstImageARGBF source;
    ImageARGBF destination;
    int32_t W;
    int32_t H;
    int64_t r;
    double inv;
};

// Rows g * kRowsTogether .. of the three row means: source -> destination ->
// scratch -> destination. A missing last row of an odd height repeats the
// one before it (its results are written to scratch only).
[[gnu::always_inline]] inline void rowGroup(const RowJob& job, int32_t g) {
    Scratch& sc = job.scratch->local();
    const std::size_t rowFloats = std::size_t(job.W) * 4;
    sc.rows.resize(rowFloats * 2 * kRowsTogether);
    const float* in[kRowsTogether];
    float* out[kRowsTogether];
    float* tmp[kRowsTogether];
    for (int k = 0; k < kRowsTogether; ++k) {
        const int32_t y = g * kRowsTogether + k;
        tmp[k] = sc.rows.data() + rowFloats * std::size_t(k);
        if (y < job.H) {
            in[k] = job.source.row(y);
            out[k] = job.destination.row(y);
        } else {
            in[k] = in[0];
            out[k] = sc.rows.data() + rowFloats * std::size_t(kRowsTogether + k);
        }
    }
    rowMeans(in, out, job.W, job.r, job.inv);
    rowMeans(out, tmp, job.W, job.r, job.inv);
    rowMeans(tmp, out, job.W, job.r, job.inv);
}

struct ColumnJob {
    ThreadScratch* scratch;
    const float* rows;       // the row means, W x H pixels
    const float* picture;    // the picture screened over (with a mix)
    float* destination;
    int32_t W;
    int32_t H;
    int64_t r;
    double inv;
    const GlowMix* screen;
};

// Columns b * kBlockPixels .. of the three column means, from top to bottom:
// the first means read the row means from memory, the second and third read
// the rows before them from rings of 2r + 2 rows (or the whole height),
// and every finished row goes straight to the destination.
[[gnu::always_inline]] inline void columnBlock(const ColumnJob& job, int32_t b) {
    const int32_t x0 = b * kBlockPixels;
    const int32_t n = std::min(kBlockPixels, job.W - x0);
    const int64_t H = job.H;
    const int64_t r = job.r;
    const int64_t last = H - 1;
    const int64_t top = std::min(r, last);
    const std::size_t rowStride = std::size_t(job.W) * 4;
    const std::size_t seg = std::size_t(n) * 4;
    const int64_t R = std::min<int64_t>(2 * r + 2, H);

    Scratch& sc = job.scratch->local();
    sc.sums.resize(seg * 3);
    sc.rings.resize(seg * (2 * std::size_t(R) + 1));
    double* s1 = sc.sums.data();
    double* s2 = s1 + seg;
    double* s3 = s2 + seg;
    float* ring1 = sc.rings.data();
    float* ring2 = ring1 + seg * std::size_t(R);
    float* finished = ring2 + seg * std::size_t(R);

    const float* rows0 = job.rows + std::size_t(x0) * 4;
    auto row0 = [&](int64_t y) __attribute__((always_inline)) { return rows0 + std::size_t(y) * rowStride; };
    auto row1 = [&](int64_t y) __attribute__((always_inline)) { return ring1 + std::size_t(y % R) * seg; };
    auto row2 = [&](int64_t y) __attribute__((always_inline)) { return ring2 + std::size_t(y % R) * seg; };

    constexpr int64_t kAhead = 6;
    auto prefetch = [&](const float* p) __attribute__((always_inline)) {
        const char* c = reinterpret_cast<const char*>(p);
        for (std::size_t o = 0; o < seg * sizeof(float); o += 64) __builtin_prefetch(c + o, 0, 3);
    };

    int64_t p1 = 0;  // next row of the first means
    auto produce1 = [&](int64_t upTo) __attribute__((always_inline)) {
        for (; p1 <= upTo; ++p1) {
            const int64_t add = std::min(p1 + r + 1, last);
            if (add + kAhead <= last) prefetch(row0(add + kAhead));
            emitAndStep(s1, row1(p1), row0(add), row0(std::max<int64_t>(p1 - r, 0)), n, job.inv);
        }
    };
    int64_t p2 = 0;  // next row of the second means
    auto produce2 = [&](int64_t upTo) __attribute__((always_inline)) {
        for (; p2 <= upTo; ++p2) {
            const int64_t add = std::min(p2 + r + 1, last);
            produce1(add);
            emitAndStep(s2, row2(p2), row1(add), row1(std::max<int64_t>(p2 - r, 0)), n, job.inv);
        }
    };

    firstSums(s1, row0, n, H, r);
    produce1(top);
    firstSums(s2, row1, n, H, r);
    produce2(top);
    firstSums(s3, row2, n, H, r);
    for (int64_t y = 0; y < H; ++y) {
        const int64_t add = std::min(y + r + 1, last);
        produce2(add);
        const std::size_t at = std::size_t(y) * rowStride + std::size_t(x0) * 4;
        float* out = job.destination + at;
        if (job.screen) {
            emitAndStep(s3, finished, row2(add), row2(std::max<int64_t>(y - r, 0)), n, job.inv);
            screenPixels(job.picture + at, finished, out, n, job.screen->gain, job.screen->mix);
        } else {
            emitAndStep(s3, out, row2(add), row2(std::max<int64_t>(y - r, 0)), n, job.inv);
        }
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void rowGroupAvx2(const RowJob& job, int32_t g) { rowGroup(job, g); }
[[gnu::target("avx2")]] void columnBlockAvx2(const ColumnJob& job, int32_t b) { columnBlock(job, b); }
#endif
void rowGroupPlain(const RowJob& job, int32_t g) { rowGroup(job, g); }
void columnBlockPlain(const ColumnJob& job, int32_t b) { columnBlock(job, b); }

}  // namespace

void screenAndMixRow(const float* in, const float* blurred, float* out, std::size_t floats, double gain,
                     double mix) {
    alignas(64) double screened[kChunkFloats] = {};
    alignas(64) float mixed[kChunkFloats] = {};
    for (std::size_t j0 = 0; j0 < floats; j0 += kChunkFloats) {
        const std::size_t n = floats - j0 < kChunkFloats ? floats - j0 : kChunkFloats;
        const float* c = in + j0;
        const float* b = blurred + j0;
        if (n == kChunkFloats) {
            for (std::size_t j = 0; j < kChunkFloats; ++j)
                screened[j] = 1.0 - (1.0 - double(b[j]) * gain) * (1.0 - double(c[j]));
        } else {
            for (std::size_t j = 0; j < n; ++j) screened[j] = 1.0 - (1.0 - double(b[j]) * gain) * (1.0 - double(c[j]));
        }
        for (std::size_t j = 0; j < kChunkFloats; ++j) {
            double v = screened[j];
            v = v < 0.0 ? 0.0 : v;
            v = v > 1.0 ? 1.0 : v;
            screened[j] = v;
        }
        if (n == kChunkFloats) {
            for (std::size_t j = 0; j < kChunkFloats; ++j) {
                const double v = c[j];
                mixed[j] = static_cast<float>(v + (screened[j] - v) * mix);
            }
        } else {
            for (std::size_t j = 0; j < n; ++j) {
                const double v = c[j];
                mixed[j] = static_cast<float>(v + (screened[j] - v) * mix);
            }
        }
        float* o = out + j0;
        for (std::size_t j = 0; j < n; j += 4) {
            o[j] = b[j];
            o[j + 1] = mixed[j + 1];
            o[j + 2] = mixed[j + 2];
            o[j + 3] = mixed[j + 3];
        }
    }
}

void glowBlur(ImageARGBF destination, ConstImageARGBF source, ImageARGBF scratch, uint32_t radius,
              const GlowMix* screen) {
    const int32_t W = source.width();
    const int32_t H = source.height();
    if (W <= 0 || H <= 0 || !destination.sameSize(source) || !scratch.sameSize(source)) return;
    const int64_t r = std::max<int64_t>(radius, 1);
    const double inv = 1.0 / double(2 * r + 1);
#if defined(__x86_64__)
    const bool avx2 = umbrix::kernels::vectorSupport().avx2;
#else
    const bool avx2 = false;
#endif
    // The row means of every row into scratch (the source is read whole
    // before the destination, which may be the source, is written).
    ThreadScratch working;
    const RowJob rows{&working, source, scratch, W, H, r, inv};
    umbrix::kernels::forEachIndex((H + kRowsTogether - 1) / kRowsTogether, [&](int32_t g) {
#if defined(__x86_64__)
        if (avx2) return rowGroupAvx2(rows, g);
#endif
        rowGroupPlain(rows, g);
    });
    const ColumnJob columns{&working, scratch.data(), source.data(), destination.data(), W, H, r, inv, screen};
    umbrix::kernels::forEachIndex((W + kBlockPixels - 1) / kBlockPixels, [&](int32_t b) {
#if defined(__x86_64__)
        if (avx2) return columnBlockAvx2(columns, b);
#endif
        columnBlockPlain(columns, b);
    });
}

}  // namespace umbrix::glow
