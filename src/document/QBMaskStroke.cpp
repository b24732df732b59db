// Brush strokes, the smart brush's hue weighting and the linear gradient of
// QBMask.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12 flags the deliberately undefined pass-through operand inside its own
// AVX-512 intrinsics (max, min, conversions) as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

#include "document/BrushLookup.h"
#include "document/QBMask.h"
#include "document/SmartBrush.h"
#include "imaging/QBImage.h"
#include "imaging/kernels/VectorSupport.h"
#include "platform/dispatch/ParallelFor.h"
#include "platform/dispatch/ProcessingQueues.h"

using umbrix::Point;
using umbrix::Rect;

namespace {

// 1/255 as the brush arithmetic uses it.
constexpr float kInv255 = 0.003921568859368563f;
// Brush and gradient points further than this (in mask sizes) from the mask
// are refused: they could not touch it and would only make huge drags.
constexpr double kMaxRelativeReach = 4.0;

// Screen of two bytes: (a + b) - a b / 255, truncated (never negative).
inline int screen(int a, int b) { return static_cast<int>(float(a + b) - float(a * b) * kInv255); }

inline int clampByte(int v) { return v > 255 ? 255 : (v < 0 ? 0 : v); }

// The new blend byte from the new stroke byte `s` and the committed byte `d`.
inline int blendByte(int s, int d, bool erase) {
    if (erase) return clampByte(static_cast<int>(float((255 - s) * d) * kInv255));
    return clampByte(screen(s, d));
}

#if defined(__SSE2__)
// Eight pixels at a time. Bytes widen to 16-bit lanes (every sum and
// product of two bytes fits), the single-precision steps run on two halves
// of four, and results narrow back with saturating packs: the same
// operations as the scalar form, so results do not depend on the path.
inline __m128i load8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void store8(std::uint8_t* p, __m128i v16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v16, v16));
}
// trunc(float(sum) - float(product) * k) lane by lane, sums and products
// as unsigned 16-bit lanes.
inline __m128i sumMinusScaled(__m128i sum, __m128i product, __m128 k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 lo = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero)),
                                 _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(product, zero)), k));
    const __m128 hi = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero)),
                                 _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(product, zero)), k));
    return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
}
#endif

#if defined(__x86_64__)
// The eight-pixel steps below sixteen pixels at a time: the same lane
// arithmetic with 256-bit registers. Answers how many pixels it did.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i sumMinusScaled16(__m256i sum, __m256i product, __m256 k) {
    const __m256 lo = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sum))),
                                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(
                                                      _mm256_castsi256_si128(product))),
                                                  k));
    const __m256 hi = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sum, 1))),
                                    _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(
                                                      _mm256_extracti128_si256(product, 1))),
                                                  k));
    // packs works within 128-bit halves: put the four quarters back in order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi)), 0xD8);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load16(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void store16(std::uint8_t* p, __m256i v16) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v16, v16), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}

[[gnu::target("avx2")]] std::size_t strokeRowAvx2(const std::uint8_t* __restrict stamp,
                                                  std::uint8_t* __restrict session,
                                                  const std::uint8_t* __restrict committed,
                                                  std::uint8_t* __restrict blend, std::size_t n, int op, bool erase) {
    const __m256 k = _mm256_set1_ps(kInv255), minusK = _mm256_set1_ps(-kInv255);
    const __m256i opv = _mm256_set1_epi16(static_cast<short>(op));
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255);
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i S = load16(stamp + x), s = load16(session + x), d = load16(committed + x);
        const __m256i t = sumMinusScaled16(_mm256_add_epi16(S, s), _mm256_mullo_epi16(S, s), k);
        const __m256i ns = _mm256_max_epi16(s, _mm256_min_epi16(opv, t));
        __m256i b;
        if (erase) {
            b = sumMinusScaled16(zero, _mm256_mullo_epi16(_mm256_sub_epi16(full, ns), d), minusK);
        } else {
            b = sumMinusScaled16(_mm256_add_epi16(ns, d), _mm256_mullo_epi16(ns, d), k);
        }
        b = _mm256_max_epi16(zero, _mm256_min_epi16(full, b));
        store16(session + x, ns);
        store16(blend + x, b);
    }
    return x;
}
#endif

// One row of a paint or erase dab: brush values `stamp`, the stroke
// `session`, the committed mask `committed`, written to `session` and `blend`.
void strokeRow(const std::uint8_t* __restrict stamp, std::uint8_t* __restrict session,
               const std::uint8_t* __restrict committed, std::uint8_t* __restrict blend, std::size_t n, int op,
               bool erase) {
    std::size_t x = 0;
#if defined(__x86_64__)
    if (umbrix::kernels::vectorSupport().avx2) x = strokeRowAvx2(stamp, session, committed, blend, n, op, erase);
#endif
#if defined(__SSE2__)
    const __m128 k = _mm_set1_ps(kInv255);
    const __m128i opv = _mm_set1_epi16(static_cast<short>(op));
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    for (; x + 8 <= n; x += 8) {
        const __m128i S = load8(stamp + x), s = load8(session + x), d = load8(committed + x);
        const __m128i t = sumMinusScaled(_mm_add_epi16(S, s), _mm_mullo_epi16(S, s), k);
        const __m128i ns = _mm_max_epi16(s, _mm_min_epi16(opv, t));
        __m128i b;
        if (erase) {
            b = sumMinusScaled(zero, _mm_mullo_epi16(_mm_sub_epi16(full, ns), d), _mm_set1_ps(-kInv255));
        } else {
            b = sumMinusScaled(_mm_add_epi16(ns, d), _mm_mullo_epi16(ns, d), k);
        }
        b = _mm_max_epi16(zero, _mm_min_epi16(full, b));
        store8(session + x, ns);
        store8(blend + x, b);
    }
#endif
    for (; x < n; ++x) {
        const int s = session[x];
        const int ns = std::max(s, std::min(op, screen(stamp[x], s)));
        session[x] = static_cast<std::uint8_t>(ns);
        blend[x] = static_cast<std::uint8_t>(blendByte(ns, committed[x], erase));
    }
}

#if defined(__x86_64__)
// The gradient's eight-pixel steps (below) 32 pixels at a time with AVX-512:
// the same single-precision steps on 16 lanes, the 32-bit to 16-bit step
// saturating like packs, the same 16-bit lane arithmetic, and the final
// narrowing limited to 0..255 like packus, so the bytes do not depend on the
// path. Each answers how many pixels it did.
#define UMBRIX_GRADIENT_AVX512 gnu::target("avx512f,avx512bw,avx512vl,avx512dq")

// 32 bytes of 16-bit lanes narrowed to 0..255 and stored; streamed past the
// caches when `stream` (p then 32-byte aligned).
[[UMBRIX_GRADIENT_AVX512, gnu::always_inline]] inline void gradientStore32(std::uint8_t* p, __m512i v16,
                                                                          bool stream) {
    const __m512i limited = _mm512_max_epi16(_mm512_setzero_si512(), _mm512_min_epi16(v16, _mm512_set1_epi16(255)));
    const __m256i bytes = _mm512_cvtepi16_epi8(limited);
    if (stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), bytes);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), bytes);
}

struct GradientRamp512 {
    __m512 row, sin, cx, L, inv, op;
};

// g of 16 pixels at columns xs as 16-bit lanes (saturated like packs).
[[UMBRIX_GRADIENT_AVX512, gnu::always_inline]] inline __m256i gradientG16(__m512 xs, const GradientRamp512& r) {
    const __m512 e = _mm512_sub_ps(r.row, _mm512_mul_ps(r.sin, _mm512_sub_ps(xs, r.cx)));
    const __m512 v = _mm512_min_ps(_mm512_set1_ps(1.0f),
                                   _mm512_max_ps(_mm512_setzero_ps(), _mm512_mul_ps(_mm512_add_ps(e, r.L), r.inv)));
    return _mm512_cvtsepi32_epi16(_mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(v, r.op), _mm512_set1_ps(0.5f))));
}

// Columns x..x+31 of a gradient row (g from the ramp, or `constant` when
// `ramp` is null).
[[UMBRIX_GRADIENT_AVX512, gnu::always_inline]] inline void gradientStep32(const std::uint8_t* blend,
                                                                         std::uint8_t* session, std::size_t x,
                                                                         const GradientRamp512* ramp,
                                                                         __m512i constant, bool stream) {
    __m512i g = constant;
    if (ramp) {
        const __m512 xs = _mm512_add_ps(_mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                        _mm512_set1_ps(float(x)));
        g = _mm512_inserti64x4(_mm512_castsi256_si512(gradientG16(xs, *ramp)),
                               gradientG16(_mm512_add_ps(xs, _mm512_set1_ps(16.0f)), *ramp), 1);
    }
    const __m512i b = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blend + x)));
    gradientStore32(session + x, _mm512_sub_epi16(_mm512_add_epi16(b, g), _mm512_srli_epi16(_mm512_mullo_epi16(g, b), 8)),
                    stream);
}

// The columns of a gradient segment in steps of 32; the rest (fewer than 32)
// is left to the narrower forms. Streaming, the first step is an ordinary
// store and the next ones start at the first 32-byte boundary of `session`
// (columns done twice get the same bytes).
[[UMBRIX_GRADIENT_AVX512]] std::size_t gradientSegmentAvx512(const std::uint8_t* __restrict blend,
                                                             std::uint8_t* __restrict session, std::size_t n,
                                                             const GradientRamp512* ramp, int constant,
                                                             bool stream) {
    if (n < 32) return 0;
    const __m512i g = _mm512_set1_epi16(static_cast<short>(constant));
    std::size_t x = 0;
    if (stream) {
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(session) & 31;
        if (misalignment != 0) {
            gradientStep32(blend, session, 0, ramp, g, false);
            x = 32 - misalignment;
        }
        for (; x + 32 <= n; x += 32) gradientStep32(blend, session, x, ramp, g, true);
        _mm_sfence();
    } else {
        for (; x + 32 <= n; x += 32) gradientStep32(blend, session, x, ramp, g, false);
    }
    return x;
}

[[UMBRIX_GRADIENT_AVX512]] std::size_t gradientRowAvx512(const std::uint8_t* __restrict blend,
                                                         std::uint8_t* __restrict session, std::size_t n,
                                                         float rowTerm, float sinA, float cx, float L, float inv,
                                                         float opScale, bool stream) {
    const GradientRamp512 ramp{_mm512_set1_ps(rowTerm), _mm512_set1_ps(sinA), _mm512_set1_ps(cx),
                               _mm512_set1_ps(L),       _mm512_set1_ps(inv),  _mm512_set1_ps(opScale)};
    return gradientSegmentAvx512(blend, session, n, &ramp, 0, stream);
}
#endif

// One row of the gradient: columns 0..n-1 of a row whose term cos a * yy is
// `rowTerm`. v = (rowTerm - sin a * (x - cx) + L) / (2L), limited to 0..1
// (a hard edge, 0.5 on the line, when `hard`); g = round(v * opacity * 255);
// session = min(255, b + g - g b / 256) with b the blend byte.
inline float gradientValue(float rowTerm, float sinA, float cx, float L, float inv, bool hard, float x) {
    const float e = rowTerm - sinA * (x - cx);
    if (hard) return e > 0.0f ? 1.0f : (e < 0.0f ? 0.0f : 0.5f);
    return std::min(1.0f, std::max(0.0f, (e + L) * inv));
}

void gradientRow(const std::uint8_t* __restrict blend, std::uint8_t* __restrict session, std::size_t n,
                 float rowTerm, float sinA, float cx, float L, float inv, float opScale, bool hard, bool stream) {
    std::size_t x = 0;
#if defined(__x86_64__)
    if (!hard && umbrix::kernels::vectorSupport().avx512Full)
        x = gradientRowAvx512(blend, session, n, rowTerm, sinA, cx, L, inv, opScale, stream);
#endif
#if defined(__SSE2__)
    if (!hard) {
        const __m128 lane = _mm_setr_ps(0, 1, 2, 3), four = _mm_set1_ps(4);
        const __m128 vcx = _mm_set1_ps(cx), vsin = _mm_set1_ps(sinA), vrow = _mm_set1_ps(rowTerm);
        const __m128 vL = _mm_set1_ps(L), vinv = _mm_set1_ps(inv), vop = _mm_set1_ps(opScale);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
        const __m128i full = _mm_set1_epi16(255);
        auto g4 = [&](__m128 xs) {
            const __m128 e = _mm_sub_ps(vrow, _mm_mul_ps(vsin, _mm_sub_ps(xs, vcx)));
            const __m128 v = _mm_min_ps(one, _mm_max_ps(zero, _mm_mul_ps(_mm_add_ps(e, vL), vinv)));
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, vop), half));
        };
        __m128 xs = _mm_add_ps(lane, _mm_set1_ps(float(x)));
        for (; x + 8 <= n; x += 8) {
            const __m128i g = _mm_packs_epi32(g4(xs), g4(_mm_add_ps(xs, four)));
            xs = _mm_add_ps(xs, _mm_add_ps(four, four));
            const __m128i b = load8(blend + x);
            __m128i out = _mm_sub_epi16(_mm_add_epi16(b, g), _mm_srli_epi16(_mm_mullo_epi16(g, b), 8));
            store8(session + x, _mm_min_epi16(out, full));
        }
    }
#endif
    for (; x < n; ++x) {
        const float v = gradientValue(rowTerm, sinA, cx, L, inv, hard, float(x));
        const int g = static_cast<int>(v * opScale + 0.5f);
        const int b = blend[x];
        session[x] = static_cast<std::uint8_t>(std::min(255, b + g - ((g * b) >> 8)));
    }
}

// A gradient segment with one value g: session = min(255, b + g - g b / 256).
void gradientConstant(const std::uint8_t* __restrict blend, std::uint8_t* __restrict session, std::size_t n,
                      int g, bool stream) {
    std::size_t x = 0;
#if defined(__x86_64__)
    // Streaming, the wide form copies (g 0) and fills (g 255) as well.
    if (umbrix::kernels::vectorSupport().avx512Full && stream)
        x = gradientSegmentAvx512(blend, session, n, nullptr, g, true);
#endif
    blend += x, session += x, n -= x;
    if (g == 0) {
        std::memcpy(session, blend, n);
        return;
    }
    if (g == 255) {  // b + 255 - floor(255 b / 256) is never below 255
        std::memset(session, 255, n);
        return;
    }
    x = 0;
#if defined(__x86_64__)
    if (umbrix::kernels::vectorSupport().avx512Full) x = gradientSegmentAvx512(blend, session, n, nullptr, g, false);
#endif
#if defined(__SSE2__)
    const __m128i vg = _mm_set1_epi16(static_cast<short>(g)), full = _mm_set1_epi16(255);
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= n; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blend + x));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        const __m128i outLo =
            _mm_min_epi16(full, _mm_sub_epi16(_mm_add_epi16(lo, vg), _mm_srli_epi16(_mm_mullo_epi16(lo, vg), 8)));
        const __m128i outHi =
            _mm_min_epi16(full, _mm_sub_epi16(_mm_add_epi16(hi, vg), _mm_srli_epi16(_mm_mullo_epi16(hi, vg), 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(session + x), _mm_packus_epi16(outLo, outHi));
    }
#endif
    for (; x < n; ++x) {
        const int b = blend[x];
        session[x] = static_cast<std::uint8_t>(std::min(255, b + g - ((g * b) >> 8)));
    }
}

// One whole gradient row: where the ramp is saturated (g constant, which is
// most of a row unless the ramp runs along it) the constant form, the
// per-pixel form only across the ramp, two pixels wider on each side.
void gradientFullRow(const std::uint8_t* blend, std::uint8_t* session, std::size_t n, float rowTerm, float sinA,
                     float cx, float L, float inv, float opScale, bool hard, bool stream) {
    auto gAt = [&](std::size_t x) {
        return static_cast<int>(gradientValue(rowTerm, sinA, cx, L, inv, hard, float(x)) * opScale + 0.5f);
    };
    // The ramp runs where 0 < (rowTerm - sinA (x - cx) + L) / (2L) < 1.
    double lo = 0, hi = double(n);
    if (sinA != 0.0f) {
        const double width = hard ? 0.0 : 2.0 * double(L);
        const double xa = double(cx) + (double(rowTerm) + double(L)) / double(sinA);
        const double xb = double(cx) + (double(rowTerm) + double(L) - width) / double(sinA);
        lo = std::clamp(std::floor(std::min(xa, xb)) - 2.0, 0.0, double(n));
        hi = std::clamp(std::ceil(std::max(xa, xb)) + 2.0, lo, double(n));
    } else {
        lo = hi = double(n);  // the same value along the whole row
    }
    const auto a = static_cast<std::size_t>(lo), b = static_cast<std::size_t>(hi);
    if (a > 0) gradientConstant(blend, session, a, gAt(0), stream);
    if (b > a)
        gradientRow(blend + a, session + a, b - a, rowTerm, sinA, cx - float(a), L, inv, opScale, hard, stream);
    if (n > b) gradientConstant(blend + b, session + b, n - b, gAt(n - 1), stream);
}

// Gradients over masks of this many bytes or more write with streaming stores.
constexpr std::size_t kStreamedGradientBytes = std::size_t(16) << 20;

// Rows handed to one task: about 16 KiB of a dab or 64 KiB of the mask.
int rowGrain(std::size_t width, std::size_t bytes) {
    return static_cast<int>(std::max<std::size_t>(1, bytes / std::max<std::size_t>(width, 1)));
}

std::once_flag gSmartBrushBuilt;

}  // namespace

// Everything one dab of a stroke needs; the same for every dab of one input point.
struct QBMask::Dab {
    std::int32_t table[256] = {};  // falloff
    std::shared_ptr<const BrushStamp> stamp;
    float outer = 0;
    float k = 0;  // 255 / outer: distance to falloff index
    int op = 0;   // opacity byte
    bool erase = false;
    // Smart mode: the hue weights and the picture they apply to.
    const float* weights = nullptr;
    const float* pixels = nullptr;
};

void QBMask::updateAtRelativePoint(Point p, double brushScale, double pressure) {
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    double relR = brushRadius() / double(std::min(w, h));
    double op = opacity();
    if (penAdjustOpacity()) op *= pressure;
    if (!(brushScale > 0) || !std::isfinite(brushScale)) return;
    relR /= brushScale;
    if (penAdjustRadius()) relR *= pressure;
    if (!(relR > 0) || !std::isfinite(relR)) return;
    std::weak_ptr<QBMask> weak = weak_from_this();
    umbrix::imageProcessingQueue().async([weak, p, relR, op] {
        if (auto mask = weak.lock()) mask->updateAtRelativePointWithRadius(p, relR, op);
    });
}

void QBMask::updateAtRelativePointWithRadius(Point p, double relR, double opacity) {
    runSynchronouslyOnImageProcessingQueue([&] {
        lastUpdateDabs_.store(0);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kMaxRelativeReach ||
            std::abs(p.y) > kMaxRelativeReach || !(relR > 0) || !std::isfinite(relR))
            return;
        // Dabs outside an open change still need the work buffers; a mask
        // that cannot get them places no dab.
        if (!makeWorkBuffers(true, true)) return;
        const double w = double(width_), h = double(height_);

        // Dab geometry.
        const double px = std::floor(p.x * w), py = std::floor(p.y * h);
        const double r = std::max(std::floor(std::min(w, h) * relR), 1.0);
        const double s = std::clamp(std::isfinite(softness()) ? softness() : 0.0, 0.0, 1.0);
        const double inner = (1.0 - s) * r;
        const double outer = 2.0 * r - inner;
        auto dab = std::make_unique<Dab>();
        dab->outer = static_cast<float>(outer);
        dab->k = (1.0f / dab->outer) * 255.0f;
        const double op = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
        dab->op = static_cast<std::uint8_t>(static_cast<int>(op * 255.0));
        dab->erase = eraseMode();
        dab->stamp = createLookup(dab->table, static_cast<float>(inner), dab->outer);
        if (!dab->stamp) return;  // a stamp that cannot be allocated places no dab
        const float spacingF = 0.30000001192092896f * dab->outer;
        const double spacing = spacingF > 1.0f ? std::floor(spacingF) : 1.0;

        // Smart mode: the weights of the hue under the centre.
        float weights[MAX_ANGLE] = {};
        std::shared_ptr<QBImage> image;
        if (smartMode()) {
            image = originalImage();
            if (image && image->hasData() && image->imageWidth() == width_ && image->imageHeight() == height_) {
                std::call_once(gSmartBrushBuilt, initializeSmartBrush);
                const double col = std::max(0.0, std::min(w - 1, px));
                const double row = std::max(0.0, std::min(h - 1, h - py - 1));
                const float* pixel = image->data() + (std::size_t(row) * width_ + std::size_t(col)) * 4;
                float hue = PXPixelF2H(pixel);
                if (!(hue < float(MAX_ANGLE))) hue = 0.0f;
#ifndef NDEBUG
                std::fprintf(stderr, "center h = %f\n", double(hue));
#endif
                updateSmartBrush({weights, &hue, 1});
                dab->weights = weights;
                dab->pixels = image->data();
            }
        }

        // Dabs along the drag, spaced from the last placed one.
        std::size_t placed = 0;
        if (lastPoint_ == Point{}) {
            placeDab(px, py, *dab);
            placed = 1;
        } else {
            const double n = std::trunc(std::hypot(lastPoint_.x - px, lastPoint_.y - py));
            if (n < spacing) return;
            const double m = std::ceil(n / spacing);
            const double stepX = (px - lastPoint_.x) / m, stepY = (py - lastPoint_.y) / m;
            for (double i = 0; i < m; ++i) placeDab(px - i * stepX, py - i * stepY, *dab);
            placed = static_cast<std::size_t>(m);
        }
        lastUpdateDabs_.store(placed);
        const DirtyRect d = dirty_;
        const Rect rect = d.isEmpty() ? Rect{}
                                      : Rect(double(d.minX), double(d.minY), double(d.maxX - d.minX),
                                             double(d.maxY - d.minY));
        postDidChange(rect);
        lastPoint_ = Point{px, py};
    });
}

void QBMask::placeDab(double x, double y, const Dab& dab) {
    const auto w = static_cast<std::int64_t>(width_), h = static_cast<std::int64_t>(height_);
    const auto side = static_cast<std::int64_t>(dab.stamp->side);
    // Rounded down, not toward zero, so that a dab crossing the left or top
    // edge sits where the same dab inside would.
    const auto x0 = static_cast<std::int64_t>(std::floor(x - double(dab.outer)));
    const auto y0 = static_cast<std::int64_t>(std::floor(double(h) - y - double(dab.outer)));
    const std::int64_t x1 = std::max<std::int64_t>(0, std::min(w, x0 + side));
    const std::int64_t y1 = std::max<std::int64_t>(0, std::min(h, y0 + side));
    const std::int64_t xs = std::min(std::max<std::int64_t>(x0, 0), x1);
    const std::int64_t ys = std::min(std::max<std::int64_t>(y0, 0), y1);
    includeInDirtyRect({static_cast<std::int32_t>(xs), static_cast<std::int32_t>(ys), static_cast<std::int32_t>(x1),
                        static_cast<std::int32_t>(y1)});
    if (xs >= x1 || ys >= y1) return;

    const std::size_t n = static_cast<std::size_t>(x1 - xs);
    noteChange(DirtyRect{static_cast<std::int32_t>(xs), static_cast<std::int32_t>(ys), static_cast<std::int32_t>(x1),
                         static_cast<std::int32_t>(y1)});
    std::uint8_t* session = sessionBuffer();
    const std::uint8_t* committed = data_.bytes();
    std::uint8_t* blend = blendBuffer();
    const std::uint8_t* stamp = dab.stamp->bytes.get();
    const std::size_t stride = width_;

    if (!dab.weights) {
        umbrix::parallelForRows(
            static_cast<int>(ys), static_cast<int>(y1),
            [&](int r0, int r1) {
                for (int row = r0; row < r1; ++row) {
                    const std::size_t at = std::size_t(row) * stride + std::size_t(xs);
                    strokeRow(stamp + std::size_t(row - y0) * std::size_t(side) + std::size_t(xs - x0),
                              session + at, committed + at, blend + at, n, dab.op, dab.erase);
                }
            },
            rowGrain(n, 16384));
        return;
    }

    // Smart dab: the falloff by distance from the centre, weighed by the hue
    // of each pixel; the stroke byte is not kept at least at its old value.
    // The centre: column and row floor(outer) of the square.
    const double cx = double(x0) + std::floor(double(dab.outer));
    const double cy = double(y0) + std::floor(double(dab.outer));
    umbrix::parallelForRows(
        static_cast<int>(ys), static_cast<int>(y1),
        [&](int r0, int r1) {
            for (int row = r0; row < r1; ++row) {
                const float dy = static_cast<float>(cy - row);
                const std::size_t at = std::size_t(row) * stride;
                for (std::int64_t col = xs; col < x1; ++col) {
                    const std::size_t i = at + std::size_t(col);
                    const float hue = PXPixelF2H(dab.pixels + 4 * i);
                    const int degree = hue >= 0.0f && hue < float(MAX_ANGLE) ? static_cast<int>(hue) : 0;
                    const float dx = static_cast<float>(cx - double(col));
                    const float dist = std::floor(std::sqrt(dx * dx + dy * dy) * dab.k);
                    const int E = dab.table[dist < 255.0f ? static_cast<int>(dist) : 255];
                    const int V = static_cast<int>(float(E) * dab.weights[degree]);
                    const int ns = std::max(0, std::min(dab.op, screen(V, session[i])));
                    session[i] = static_cast<std::uint8_t>(ns);
                    blend[i] = static_cast<std::uint8_t>(blendByte(ns, committed[i], dab.erase));
                }
            }
        },
        rowGrain(n, 4096));
}

// ---------------------------------------------------------------------------
// Gradient

void QBMask::generateGradientAtRelativePoint(Point centre, double tilt, double length, double opacity) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(tilt) || !std::isfinite(length) ||
        !std::isfinite(opacity) || std::abs(centre.x) > 1e6 || std::abs(centre.y) > 1e6)
        return;
    const double w = double(width_), h = double(height_);
    const double L = length * h;
    const double a = 6.283185307179586 - tilt;
    beginGrouping();
    runSynchronouslyOnImageProcessingQueue([&] {
        gradientMode_.store(true);
        const float cx = static_cast<float>(std::floor((w - 1) * centre.x));
        const float cy = static_cast<float>(std::floor((h - 1) * centre.y));
        const float cosA = static_cast<float>(std::cos(a)), sinA = static_cast<float>(std::sin(a));
        const float Lf = static_cast<float>(L);
        const float inv = 1.0f / (2.0f * Lf);
        // A zero length (1/(2L) would not be finite) is a hard edge on the line.
        const bool hard = !std::isfinite(inv);
        const float opScale = static_cast<float>(std::clamp(opacity, 0.0, 1.0) * 255.0);
        const std::uint8_t* blend = blendBytes();
        std::uint8_t* session = sessionBytes();
        const std::size_t width = width_;
        const auto height = static_cast<float>(height_);
        // A mask far larger than the caches is written past them: nothing
        // reads it before it has left them anyway, and the writes then need
        // no reads of the old bytes.
        const bool stream = count_ >= kStreamedGradientBytes;
        umbrix::parallelForRows(
            0, static_cast<int>(height_),
            [&](int r0, int r1) {
                for (int y = r0; y < r1; ++y) {
                    const float yy = (height - float(y)) - cy;
                    gradientFullRow(blend + std::size_t(y) * width, session + std::size_t(y) * width, width,
                                    cosA * yy, sinA, cx, Lf, inv, opScale, hard, stream);
                }
            },
            rowGrain(width, 65536));
    });
    postDidChange();
}

void QBMask::applyGradient() {
    runSynchronouslyOnImageProcessingQueue([this] {
        if (!gradientMode_.load()) return;
        dirty_ = {0, 0, static_cast<std::int32_t>(std::min<std::size_t>(width_, INT32_MAX)),
                  static_cast<std::int32_t>(std::min<std::size_t>(height_, INT32_MAX))};
        const std::uint8_t* session = sessionBytes();
        std::uint8_t* blend = blendBytes();
        const std::size_t n = count_;
        constexpr std::size_t kChunk = std::size_t(1) << 18;
        umbrix::parallelFor((n + kChunk - 1) / kChunk, [&](std::size_t c) {
            const std::size_t b = c * kChunk, e = std::min(n, b + kChunk);
            std::memcpy(blend + b, session + b, e - b);
        });
        // The blend buffer now shows what the session did.
        gradientMode_.store(false);
        endGrouping();
    });
}

void QBMask::discardGradient() {
    bool discarded = false;
    runSynchronouslyOnImageProcessingQueue([&] {
        if (!gradientMode_.load()) return;
        discarded = true;
        gradientMode_.store(false);
        abandonGrouping();
        const std::size_t n = count_;
        std::uint8_t* session = sessionBytes();
        constexpr std::size_t kChunk = std::size_t(1) << 18;
        umbrix::parallelFor((n + kChunk - 1) / kChunk, [&](std::size_t c) {
            const std::size_t b = c * kChunk, e = std::min(n, b + kChunk);
            std::memset(session + b, 0, e - b);
        });
        sessionWritten_.store(false);
        // The gradient never wrote the blend buffer: the buffers agree again.
        takeUnsettledRect();
    });
    if (!discarded) return;
    if (firstLayerMode()) {
        // The opening emptied the committed mask; it was full.
        runNoUndoBlock([this] { fillMask(); });
    } else {
        postDidChange();
    }
}
