#include "imaging/guided_filter/guided_filter.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "imaging/kernels/Blurs.h"
#include "imaging/kernels/BoxBlurStripes.h"
#include "imaging/kernels/KernelAssert.h"
#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/PixelViews.h"
#include "imaging/kernels/ScratchBuffer.h"

using namespace umbrix::kernels;

namespace {

// r' = trunc(radius), limited to 0 .. kGuidedFilterMaxRadius (NaN gives 0).
int32_t boxRadius(float radius) {
    if (!(radius >= 1.0f)) return 0;
    if (radius >= float(kGuidedFilterMaxRadius)) return kGuidedFilterMaxRadius;
    return static_cast<int32_t>(radius);
}

// Whether width x lanes and height fit the box blurs' 32-bit sizes.
bool sizeFits(std::uint64_t width, std::uint64_t height, int lanes) {
    constexpr auto kMax = std::uint64_t(std::numeric_limits<int32_t>::max());
    return width <= kMax / std::uint64_t(lanes) && height <= kMax;
}

bool buffersOverlap(const float* a, std::size_t aCount, const float* b, std::size_t bCount) {
    return a < b + bCount && b < a + aCount;
}

// Runs f(first, end) over the floats of each of the sixteen row stripes.
template <typename F>
void forEachStripe(int32_t height, std::size_t rowLength, F&& f) {
    forEachRowStripe(height, kFilterRowStripes,
                     [&](int32_t y0, int32_t y1) { f(std::size_t(y0) * rowLength, std::size_t(y1) * rowLength); });
}

// The filter step by step, for r' = 0 (the box means are copies, which the
// running sums would not reproduce for -0 and NaN payloads). `m` is a working
// buffer of the source's size; the destination serves as a second one.
//   m = box(I); d = I*I; d = box(d)                      (d: mean of I^2)
//   var = d - m*m; a = var/(var + e); d = a; m = m - a*m (m: b)
//   d = box(d); m = box(m); d = d*I + m
template <int Lanes, typename Box>
void guidedFilterSteps(const float* source, float* destination, int32_t width, int32_t height, int32_t r,
                       const float* reg, float* m, Box box) {
    const std::size_t rowLength = std::size_t(width) * Lanes;
    const float* I = source;
    float* d = destination;

    box(m, I, r);
    forEachStripe(height, rowLength, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) d[i] = I[i] * I[i];
    });
    box(d, d, r);
    forEachStripe(height, rowLength, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t p = i0; p < i1; p += Lanes) {
            for (int l = 0; l < Lanes; ++l) {
                const std::size_t i = p + std::size_t(l);
                const float mu = m[i];
                const float var = d[i] - mu * mu;
                const float den = var + reg[l];
                const float q = var / den;
                // var + e = 0 only with e = 0 on a flat window: take its mean.
                const float a = den != 0.0f ? q : 0.0f;
                d[i] = a;
                m[i] = mu - a * mu;
            }
        }
    });
    box(d, d, r);
    box(m, m, r);
    forEachStripe(height, rowLength, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) d[i] = d[i] * I[i] + m[i];
        if constexpr (Lanes == 4) {
            // The alpha lane means nothing; keep the source's.
            for (std::size_t p = i0; p < i1; p += 4) d[p + kLaneA] = I[p + kLaneA];
        }
    });
}

// ---------------------------------------------------------------------------
// The same filter in two running-sum passes (r' >= 1), with the operations of
// the steps above in the same order, so the result is the same bit for bit:
//   1. the window sums of I and of I*I side by side (the squares taken as the
//      column sums read the source); each pixel's means become a and b at
//      once, a into the destination and b into the working buffer;
//   2. the window sums of a and b side by side (in place over a); each
//      pixel's means become mean(a) * I + mean(b).
// A mean is the window sum divided by (2r'+1)^2 for A,R,G,B pixels and
// multiplied by 1/(2r'+1)^2 for a plane, as the box blurs compute it.
template <int Lanes>
struct WindowMean {
    float k;
    static WindowMean of(int32_t r) {
        const float area = boxsums::windowArea(r);
        return {Lanes == 1 ? 1.0f / area : area};
    }
    float operator()(float s) const { return Lanes == 1 ? s * k : s / k; }
};

#if defined(__SSE2__)
// One column step of four one-lane pixels whose sums come in pairs (u, v),
// interleaved at c: the pairs go to their lanes of the band, kLanes floats
// apart, then move down a row: u += addU - subU, v += addV - subV.
template <int kLanes>
inline void movePairsDown(float* lane, float* c, __m128 addU, __m128 addV, __m128 subU, __m128 subV) {
    const __m128 c0 = _mm_loadu_ps(c);
    const __m128 c1 = _mm_loadu_ps(c + 4);
    _mm_storel_pi(reinterpret_cast<__m64*>(lane), c0);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lane + kLanes), c0);
    _mm_storel_pi(reinterpret_cast<__m64*>(lane + 2 * kLanes), c1);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lane + 3 * kLanes), c1);
    _mm_storeu_ps(c, _mm_add_ps(c0, _mm_sub_ps(_mm_unpacklo_ps(addU, addV), _mm_unpacklo_ps(subU, subV))));
    _mm_storeu_ps(c + 4, _mm_add_ps(c1, _mm_sub_ps(_mm_unpackhi_ps(addU, addV), _mm_unpackhi_ps(subU, subV))));
}
#endif

// Pass 1 columns: I and I*I (2 x Lanes sums a pixel).
template <int Lanes>
struct MomentColumns {
    static constexpr int kSums = 2 * Lanes;
    static constexpr int kFirst = Lanes;
    const float* I;
    std::size_t rowLen;
    const float* row0(int64_t y) const { return I + std::size_t(y) * rowLen; }
    void init(float* cs, int64_t, const float* in, std::size_t xa, std::size_t xb) const {
        for (std::size_t x = xa; x < xb; ++x)
            for (int c = 0; c < Lanes; ++c) {
                const float v = in[x * Lanes + c];
                cs[x * kSums + c] += v;
                cs[x * kSums + Lanes + c] += v * v;
            }
    }
    template <int kLanes>
    void step(float* lane, float* cs, int64_t, const float* add, int64_t, const float* sub, std::size_t xa,
              std::size_t xb) const {
        std::size_t x = xa;
#if defined(__SSE2__)
        if constexpr (Lanes == 1) {
            // Four pixels at a time: their (I, I*I) pairs interleaved as the sums are.
            for (; x + 4 <= xb; x += 4) {
                const __m128 a = _mm_loadu_ps(add + x);
                const __m128 b = _mm_loadu_ps(sub + x);
                movePairsDown<kLanes>(lane + x * kLanes, cs + x * 2, a, _mm_mul_ps(a, a), b, _mm_mul_ps(b, b));
            }
        }
#endif
        for (; x < xb; ++x) {
            float* l = lane + x * kLanes;
            float* c = cs + x * kSums;
            const float* p = add + x * Lanes;
            const float* q = sub + x * Lanes;
#if defined(__SSE2__)
            if constexpr (Lanes == 4) {
                const __m128 s1 = _mm_loadu_ps(c);
                const __m128 s2 = _mm_loadu_ps(c + 4);
                const __m128 a = _mm_loadu_ps(p);
                const __m128 b = _mm_loadu_ps(q);
                _mm_storeu_ps(l, s1);
                _mm_storeu_ps(l + 4, s2);
                _mm_storeu_ps(c, _mm_add_ps(s1, _mm_sub_ps(a, b)));
                _mm_storeu_ps(c + 4, _mm_add_ps(s2, _mm_sub_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b))));
                continue;
            }
#endif
            for (int k = 0; k < kSums; ++k) l[k] = c[k];
            for (int k = 0; k < Lanes; ++k) {
                c[k] += p[k] - q[k];
                c[Lanes + k] += p[k] * p[k] - q[k] * q[k];
            }
        }
    }
};

// Pass 1 finish: the means of I and I*I become a (into A) and b (into B).
template <int Lanes>
struct CoefficientFinish {
    float* A;
    float* B;
    std::size_t rowLen;
    WindowMean<Lanes> mean;
    float reg[Lanes];
    void operator()(int64_t y, int32_t x, const float* s) const {
        const std::size_t i = std::size_t(y) * rowLen + std::size_t(x) * Lanes;
#if defined(__SSE2__)
        if constexpr (Lanes == 4) {
            const __m128 k = _mm_set1_ps(mean.k);
            const __m128 mu = _mm_div_ps(_mm_loadu_ps(s), k);
            const __m128 d = _mm_div_ps(_mm_loadu_ps(s + 4), k);
            const __m128 var = _mm_sub_ps(d, _mm_mul_ps(mu, mu));
            const __m128 den = _mm_add_ps(var, _mm_loadu_ps(reg));
            const __m128 q = _mm_div_ps(var, den);
            // var + e = 0 only with e = 0 on a flat window: take its mean.
            const __m128 a = _mm_and_ps(q, _mm_cmpneq_ps(den, _mm_setzero_ps()));
            _mm_storeu_ps(A + i, a);
            _mm_storeu_ps(B + i, _mm_sub_ps(mu, _mm_mul_ps(a, mu)));
            return;
        }
#endif
        for (int l = 0; l < Lanes; ++l) {
            const float mu = mean(s[l]);
            const float var = mean(s[Lanes + l]) - mu * mu;
            const float den = var + reg[l];
            const float q = var / den;
            const float a = den != 0.0f ? q : 0.0f;
            A[i + std::size_t(l)] = a;
            B[i + std::size_t(l)] = mu - a * mu;
        }
    }
};

// Pass 2 columns: a (the first source, overwritten in place) and b.
template <int Lanes>
struct CoefficientColumns {
    static constexpr int kSums = 2 * Lanes;
    static constexpr int kFirst = Lanes;
    const float* A;
    const float* B;
    std::size_t rowLen;
    const float* row0(int64_t y) const { return A + std::size_t(y) * rowLen; }
    void init(float* cs, int64_t y, const float* in, std::size_t xa, std::size_t xb) const {
        const float* b = B + std::size_t(y) * rowLen;
        for (std::size_t x = xa; x < xb; ++x)
            for (int c = 0; c < Lanes; ++c) {
                cs[x * kSums + c] += in[x * Lanes + c];
                cs[x * kSums + Lanes + c] += b[x * Lanes + c];
            }
    }
    template <int kLanes>
    void step(float* lane, float* cs, int64_t yAdd, const float* add, int64_t ySub, const float* sub, std::size_t xa,
              std::size_t xb) const {
        const float* addB = B + std::size_t(yAdd) * rowLen;
        const float* subB = B + std::size_t(ySub) * rowLen;
        std::size_t x = xa;
#if defined(__SSE2__)
        if constexpr (Lanes == 1) {
            // Four pixels at a time: their (a, b) pairs interleaved as the sums are.
            for (; x + 4 <= xb; x += 4) {
                movePairsDown<kLanes>(lane + x * kLanes, cs + x * 2, _mm_loadu_ps(add + x), _mm_loadu_ps(addB + x),
                                      _mm_loadu_ps(sub + x), _mm_loadu_ps(subB + x));
            }
        }
#endif
        for (; x < xb; ++x) {
            float* l = lane + x * kLanes;
            float* c = cs + x * kSums;
            const std::size_t i = x * Lanes;
#if defined(__SSE2__)
            if constexpr (Lanes == 4) {
                const __m128 s1 = _mm_loadu_ps(c);
                const __m128 s2 = _mm_loadu_ps(c + 4);
                _mm_storeu_ps(l, s1);
                _mm_storeu_ps(l + 4, s2);
                _mm_storeu_ps(c, _mm_add_ps(s1, _mm_sub_ps(_mm_loadu_ps(add + i), _mm_loadu_ps(sub + i))));
                _mm_storeu_ps(c + 4, _mm_add_ps(s2, _mm_sub_ps(_mm_loadu_ps(addB + i), _mm_loadu_ps(subB + i))));
                continue;
            }
#endif
            for (int k = 0; k < kSums; ++k) l[k] = c[k];
            for (int k = 0; k < Lanes; ++k) {
                c[k] += add[i + k] - sub[i + k];
                c[Lanes + k] += addB[i + k] - subB[i + k];
            }
        }
    }
};

// Pass 2 finish: mean(a) * I + mean(b); four-lane pixels keep the source's
// alpha (the lane means nothing).
template <int Lanes>
struct OutputFinish {
    float* out;
    const float* I;
    std::size_t rowLen;
    WindowMean<Lanes> mean;
    GuidedFilterRowSink sink = nullptr;
    void* context = nullptr;
    // Finished rows go to the sink while they are still in the cache.
    void done(int64_t y, int rows, int32_t x0, int32_t x1) const {
        if (!sink) return;
        for (int l = 0; l < rows; ++l)
            sink(context, y + l, x0, x1, out + std::size_t(y + l) * rowLen + std::size_t(x0) * Lanes);
    }
    void operator()(int64_t y, int32_t x, const float* s) const {
        const std::size_t i = std::size_t(y) * rowLen + std::size_t(x) * Lanes;
#if defined(__SSE2__)
        if constexpr (Lanes == 4) {
            const __m128 k = _mm_set1_ps(mean.k);
            const __m128 src = _mm_loadu_ps(I + i);
            __m128 v = _mm_add_ps(_mm_mul_ps(_mm_div_ps(_mm_loadu_ps(s), k), src), _mm_div_ps(_mm_loadu_ps(s + 4), k));
            _mm_storeu_ps(out + i, v);
            out[i + kLaneA] = I[i + kLaneA];
            return;
        }
#endif
        for (int l = 0; l < Lanes; ++l)
            out[i + std::size_t(l)] = mean(s[l]) * I[i + std::size_t(l)] + mean(s[Lanes + l]);
        if constexpr (Lanes == 4) out[i + kLaneA] = I[i + kLaneA];
    }
};

// Hands every row of a finished destination to the sink.
void sinkAllRows(const float* destination, int32_t width, int32_t height, int lanes, GuidedFilterRowSink sink,
                 void* context) {
    if (!sink) return;
    forEachRow(height, [&](int32_t y) {
        sink(context, y, 0, width, destination + std::size_t(y) * std::size_t(width) * std::size_t(lanes));
    });
}

template <int Lanes, typename Box>
void guidedFilter(const float* source, float* destination, int32_t width, int32_t height, float radius,
                  float epsilon, float* m, Box box, GuidedFilterRowSink sink, void* context) {
    const int32_t r = boxRadius(radius);
    const float e = epsilon * epsilon;
    float reg[Lanes];
    for (int l = 0; l < Lanes; ++l) reg[l] = (Lanes == 4 && l == kLaneA) ? 0.0f : e;
    if (r == 0) {
        guidedFilterSteps<Lanes>(source, destination, width, height, r, reg, m, box);
        sinkAllRows(destination, width, height, Lanes, sink, context);
        return;
    }
    // Rows in groups whose sums fill 16 lanes.
    constexpr int kGroup = 16 / (2 * Lanes);
    const std::size_t rowLen = std::size_t(width) * Lanes;
    const auto mean = WindowMean<Lanes>::of(r);
    boxsums::ColumnStripe stripes[kBoxBlurColumnStripes];
    boxsums::fourStripes(width, stripes);
    CoefficientFinish<Lanes> coefficients{destination, m, rowLen, mean, {}};
    for (int l = 0; l < Lanes; ++l) coefficients.reg[l] = reg[l];
    boxsums::boxSums<kGroup>(MomentColumns<Lanes>{source, rowLen}, width, height, r, stripes,
                             kBoxBlurColumnStripes, coefficients);
    const OutputFinish<Lanes> output{destination, source, rowLen, mean, sink, context};
    boxsums::boxSums<kGroup>(CoefficientColumns<Lanes>{destination, m, rowLen}, width, height, r, stripes,
                             kBoxBlurColumnStripes, output, true);
}

template <int Lanes, typename Box>
void run(const float* source, float* destination, std::uint64_t width, std::uint64_t height, float radius,
         float epsilon, float* scratch, Box box, GuidedFilterRowSink sink = nullptr, void* context = nullptr) {
    if (width == 0 || height == 0 || !source || !destination) return;
    const std::size_t count = std::size_t(width) * std::size_t(height) * Lanes;
    UMBRIX_KERNEL_ASSERT(!buffersOverlap(source, count, destination, count) && "source and destination overlap");
    if (!sizeFits(width, height, Lanes)) {  // beyond the box blurs' sizes: leave the image as it is
        std::memcpy(destination, source, count * sizeof(float));
        sinkAllRows(destination, int32_t(width), int32_t(height), Lanes, sink, context);
        return;
    }
    ScratchBuffer<float> own;
    if (!scratch) {
        own = ScratchBuffer<float>(count);
        scratch = own.data();
    }
    guidedFilter<Lanes>(source, destination, int32_t(width), int32_t(height), radius, epsilon, scratch, box, sink,
                        context);
}

}  // namespace

std::size_t guidedFilterScratchFloats(std::uint64_t width, std::uint64_t height, int lanes) {
    return std::size_t(width) * std::size_t(height) * std::size_t(lanes > 0 ? lanes : 1);
}

void guided_filter_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch) {
    const auto w = int32_t(width);
    const auto h = int32_t(height);
    run<1>(source, destination, width, height, radius, epsilon, scratch,
           [w, h](float* dst, const float* src, int32_t r) {
               PXFX_FastBlurPlanarF(PlaneF(dst, w, h), ConstPlaneF(src, w, h), r);
           });
}

void guided_filter_gray(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon) {
    guided_filter_gray(source, destination, width, height, radius, epsilon, nullptr);
}

void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch, GuidedFilterRowSink sink, void* context) {
    const auto w = int32_t(width);
    const auto h = int32_t(height);
    run<4>(
        source, destination, width, height, radius, epsilon, scratch,
        [w, h](float* dst, const float* src, int32_t r) {
            PXFX_FastBlurARGBFFFF(ImageARGBF(dst, w, h), ConstImageARGBF(src, w, h), uint32_t(r));
        },
        sink, context);
}

void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon, float* scratch) {
    guided_filter_argb(source, destination, width, height, radius, epsilon, scratch, nullptr, nullptr);
}

void guided_filter_argb(const float* source, float* destination, std::uint64_t width, std::uint64_t height,
                        float radius, float epsilon) {
    guided_filter_argb(source, destination, width, height, radius, epsilon, nullptr);
}
