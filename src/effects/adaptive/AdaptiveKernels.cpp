/*
 * Reshapes rows of float A, R, G, B pixels: it reads lanes as finite, optionally inverted values,
 * finds a row's luma and lowest lane, and rescales colour from each pixel's luma and a matching
 * base value. gainRow takes the floor, luma and base as inputs, so these must be ready before it
 * runs. gainRow, lumaRow, floorRow and clampRow choose an AVX-512, AVX2 or plain form at run time
 * where the vector forms are built, and use the plain form otherwise.
 */
#include "effects/adaptive/AdaptiveKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/tone/ToneSimd.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace umbrix::adaptive {

namespace {

// Pixels whose luma or base is not above this skip the gain, so its divisions never see zero, a
// denormal or NaN.
constexpr float kSmallestNormal = std::numeric_limits<float>::min();  // 1.1754944e-38

// A lane as the operation reads it: NaN and -inf as 0, +inf as 1.
inline float finiteLane(float v) { return std::isfinite(v) ? v : (v > 0.0f ? 1.0f : 0.0f); }

// The working copy's lane: the lane, or 1 minus it on the inverted picture.
inline float workingLane(float v, bool invert) {
    // Made finite before inverting: NaN becomes 0 and then 1 on the inverted picture, +inf becomes
    // 1 and then 0.
    const float f = finiteLane(v);
    return invert ? 1.0f - f : f;
}

struct Gain {
    Mode mode;
    float a;  // strength
    float k;  // brightness: 1 - 0.65|a|

    // c: the three working lanes minus the floor; out: their new values.
    void operator()(const float c[3], float lin, float base, float out[3]) const {
        if (mode == Mode::Brightness) {
            // The exponent runs from k at base 0 to 1 at base 1, so with k below 1 dark areas are
            // lifted most and a base of 1 keeps its value. With a = 0.5, k = 0.675 and base 0.25:
            // 0.25^0.756 = 0.35, a factor of about 1.4.
            const float f = powf(base, (1.0f - k) * base + k) / base;
            if (a < 0.0f) {
                // Only the luma is scaled; Cb and Cr keep their values, so differences between
                // lanes stay nearly the same. The other branch scales all three lanes, which keeps
                // their ratios.
                const float Y = (0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]) * f;
                const float Cb = -0.1687f * c[0] - 0.3313f * c[1] + 0.5f * c[2];
                const float Cr = 0.5f * c[0] - 0.4187f * c[1] - 0.0813f * c[2];
                out[0] = Y + 1.402f * Cr;
                out[1] = Y - 0.34414f * Cb - 0.71414f * Cr;
                out[2] = Y + 1.772f * Cb;
            } else {
                for (int l = 0; l < 3; ++l) out[l] = c[l] * f;
            }
        } else {
            // d is the lane rescaled so that the pixel's luma becomes the base. With all lanes and
            // lin at 0.4 and base 0.6, d = 0.6, o = 2 x 0.4 x 0.6 = 0.48, and a = 0.5 gives 0.44.
            const float f = base / lin;
            for (int l = 0; l < 3; ++l) {
                const float d = c[l] * f;
                // Both formulas give d at c = 0.5, so there is no step where they meet.
                const float o = c[l] < 0.5f ? 2.0f * c[l] * d : 1.0f - 2.0f * (1.0f - c[l]) * (1.0f - d);
                out[l] = c[l] + (o - c[l]) * a;
            }
        }
    }
};

// The minimum starts at 0, so the returned floor is never positive: a lane of 1.3 read inverted
// gives -0.3. The luma is written before any floor is removed; lumaOverFloorRow is the form that
// takes one off.
float lumaRowPlain(const float* in, float* luma, std::size_t count, bool invert) {
    float m = 0.0f;
    for (std::size_t x = 0; x < count; ++x) {
        const float r = workingLane(in[x * 4 + 1], invert);
        const float g = workingLane(in[x * 4 + 2], invert);
        const float b = workingLane(in[x * 4 + 3], invert);
        m = std::min(m, std::min(r, std::min(g, b)));
        luma[x] = 0.299f * r + 0.587f * g + 0.114f * b;
    }
    return m;
}

float floorRowPlain(const float* in, std::size_t count) {
    float m = 0.0f;
    for (std::size_t x = 0; x < count; ++x)
        for (int l = 1; l < 4; ++l) m = std::min(m, workingLane(in[x * 4 + l], false));
    return m;
}

// Subtracting and re-adding m rounds as an untouched lane does in gainRowPlain without inversion,
// so dropping the pair could change the last bit.
void clampRowPlain(const float* in, float* out, std::size_t count, float m) {
    for (std::size_t x = 0; x < count; ++x)
        for (int l = 1; l < 4; ++l) out[x * 4 + l] = std::clamp((workingLane(in[x * 4 + l], false) - m) + m, 0.0f, 1.0f);
}

}  // namespace

// Takes m off each lane first, as the gain does, so that luma and lanes are measured from the same
// zero.
void lumaOverFloorRow(const float* in, float* luma, std::size_t count, bool invert, float m) {
    for (std::size_t x = 0; x < count; ++x) {
        const float r = workingLane(in[x * 4 + 1], invert);
        const float g = workingLane(in[x * 4 + 2], invert);
        const float b = workingLane(in[x * 4 + 3], invert);
        luma[x] = 0.299f * (r - m) + 0.587f * (g - m) + 0.114f * (b - m);
    }
}

namespace {

void gainRowPlain(Mode mode, const float* in, float* out, std::size_t count, const float* L, const float* B,
                  float m, bool invert, float a, float k) {
    const Gain gain{mode, a, k};
    for (std::size_t x = 0; x < count; ++x) {
        // All three lanes are read before any is written, so this form can run with out equal to
        // in. It does not write alpha.
        const float c[3] = {workingLane(in[x * 4 + 1], invert) - m, workingLane(in[x * 4 + 2], invert) - m,
                            workingLane(in[x * 4 + 3], invert) - m};
        float o[3] = {c[0], c[1], c[2]};
        if (L[x] > kSmallestNormal && B[x] > kSmallestNormal) {
            gain(c, L[x], B[x], o);
            // A lane that is no longer finite falls back to its input. This has to precede the
            // clamp, which would turn infinity into 0 or 1 and let NaN through.
            for (int l = 0; l < 3; ++l)
                if (!std::isfinite(o[l])) o[l] = c[l];
        }
        // Back over the floor, clamped, re-inverted.
        for (int l = 0; l < 3; ++l) {
            const float v = std::clamp(o[l] + m, 0.0f, 1.0f);
            out[x * 4 + 1 + l] = invert ? 1.0f - v : v;
        }
    }
}

}  // namespace

#if UMBRIX_TONE_SIMD
namespace simd_avx2 {
using namespace umbrix::tone::simd::avx2;
using umbrix::tone::simd::MathTables;
using umbrix::tone::simd::mathTables;
// The body is compiled once in each namespace, against that namespace's vector helpers, so the
// .inc file must allow repeated inclusion.
#define UMBRIX_TONE_KFN [[gnu::always_inline, gnu::target("avx2,fma")]] inline
#include "effects/adaptive/AdaptiveKernelsBody.inc"
#undef UMBRIX_TONE_KFN
}  // namespace simd_avx2
namespace simd_avx512 {
using namespace umbrix::tone::simd::avx512;
using umbrix::tone::simd::MathTables;
using umbrix::tone::simd::mathTables;
#define UMBRIX_TONE_KFN [[gnu::always_inline, gnu::target("avx512f")]] inline
#include "effects/adaptive/AdaptiveKernelsBody.inc"
#undef UMBRIX_TONE_KFN
}  // namespace simd_avx512

namespace {
// The target here must cover the one on the always_inline body functions, or GCC refuses to inline
// them. Setting it per function leaves the plain forms at the build's base instruction set.
#define UMBRIX_ADAPTIVE_FORMS(ISA, SUFFIX, TARGET)                                                              \
    [[gnu::target(TARGET)]] void gainRow##SUFFIX(Mode mode, const float* in, float* out, std::size_t count,     \
                                                 const float* L, const float* B, float m, bool invert, float a, \
                                                 float k) {                                                    \
        ISA::gainRowImpl(mode, in, out, count, L, B, m, invert, a, k);                                         \
    }                                                                                                          \
    [[gnu::target(TARGET)]] float floorRow##SUFFIX(const float* in, std::size_t count) {                       \
        return ISA::floorRowImpl(in, count);                                                                   \
    }                                                                                                          \
    [[gnu::target(TARGET)]] void clampRow##SUFFIX(const float* in, float* out, std::size_t count, float m) {  \
        ISA::clampRowImpl(in, out, count, m);                                                                  \
    }                                                                                                          \
    [[gnu::target(TARGET)]] float lumaRow##SUFFIX(const float* in, float* luma, std::size_t count,            \
                                                  bool invert) {                                               \
        return ISA::lumaRowImpl(in, luma, count, invert);                                                      \
    }
// The suffixes must match those the dispatch macro pastes onto the function names.
UMBRIX_ADAPTIVE_FORMS(simd_avx2, Avx2, "avx2,fma")
UMBRIX_ADAPTIVE_FORMS(simd_avx512, Avx512, "avx512f")
#undef UMBRIX_ADAPTIVE_FORMS
}  // namespace
#endif

// Each entry point runs the form asked for; a form the processor lacks falls
// back to the plain one.
#if UMBRIX_TONE_SIMD
#define UMBRIX_ADAPTIVE_DISPATCH(NAME, ...)                                                 \
    switch (umbrix::tone::rowIsaAvailable(isa) ? isa : umbrix::tone::RowIsa::Plain) {       \
        case umbrix::tone::RowIsa::Avx512: return NAME##Avx512(__VA_ARGS__);                \
        case umbrix::tone::RowIsa::Avx2: return NAME##Avx2(__VA_ARGS__);                    \
        case umbrix::tone::RowIsa::Plain: break;                                            \
    }                                                                                       \
    return NAME##Plain(__VA_ARGS__);
#else
// isa stays in the signatures, so callers are the same in both builds; the cast only silences the
// unused-parameter warning.
#define UMBRIX_ADAPTIVE_DISPATCH(NAME, ...) \
    (void)isa;                              \
    return NAME##Plain(__VA_ARGS__);
#endif

void gainRow(umbrix::tone::RowIsa isa, Mode mode, const float* in, float* out, std::size_t count,
             const float* luma, const float* base, float floor, bool invert, float a, float k) {
    UMBRIX_ADAPTIVE_DISPATCH(gainRow, mode, in, out, count, luma, base, floor, invert, a, k)
}

// The result covers this row only; a floor for several rows is the minimum of their results.
float lumaRow(umbrix::tone::RowIsa isa, const float* in, float* luma, std::size_t count, bool invert) {
    UMBRIX_ADAPTIVE_DISPATCH(lumaRow, in, luma, count, invert)
}

// Reads the lanes without inversion, so it matches lumaRow's result only when invert is off.
float floorRow(umbrix::tone::RowIsa isa, const float* in, std::size_t count) {
    UMBRIX_ADAPTIVE_DISPATCH(floorRow, in, count)
}

void clampRow(umbrix::tone::RowIsa isa, const float* in, float* out, std::size_t count, float floor) {
    UMBRIX_ADAPTIVE_DISPATCH(clampRow, in, out, count, floor)
}

}  // namespace umbrix::adaptive
