/*
 * Tones a row of A,R,G,B pixels: each is tinted at its own lightness once per tone, the two
 * results are mixed by luma, the source luma is put back and the change is faded in. toneRow is
 * the entry: for a vector form it turns the factors into a Plan and passes that to the row
 * function of the chosen width, otherwise chunkedRow works from the factors directly. Three
 * namespaces wrap registers of 4, 8 and 16 floats in the same small set of operations, and each
 * includes the same kernel body. Constants derived here exist in both paths and must change
 * together.
 */
#include "effects/splittoning/SplitToningKernel.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "effects/splittoning/SplitToningSteps.h"
#include "imaging/kernels/VectorSupport.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define UMBRIX_SPLITTONING_X86 1
// GCC 12 flags the deliberately undefined pass-through operand inside its own
// AVX-512 intrinsics as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#else
#define UMBRIX_SPLITTONING_X86 0
#endif

namespace umbrix::splittoning {

namespace {

// The portable form.
void chunkedRow(const float* input, float* output, std::size_t count, const QBSplitToningEffect::Factors& f) {
    // The highlight tint is made with 1.5 times the saturation, so the top value 0.75 becomes
    // 1.125, while the mix back towards the source uses plain hS.
    const float hS15 = 1.5f * f.hS;
    const float oneMinusHS = 1.0f - f.hS, oneMinusSS = 1.0f - f.sS;
    const float protectK = (1.0f - f.hP) * f.hS;
    const bool tintH = hS15 != 0.0f, tintS = f.sS != 0.0f, protect = f.hP < 1.0f;

    // Chunks of pixels as planes, each step a plain loop of selects and
    // arithmetic (which vectorises); the same operations as tonePixel.
    constexpr std::size_t kChunk = 64;
    alignas(64) float A[kChunk], c[3][kChunk], s[kChunk], l[kChunk], Y[kChunk], hw[kChunk];
    alignas(64) float th[3][kChunk], ts[3][kChunk], m[3][kChunk], X[3][kChunk];
    for (std::size_t x0 = 0; x0 < count; x0 += kChunk) {
        const std::size_t n = count - x0 < kChunk ? count - x0 : kChunk;
        const float* in = input + 4 * x0;
        // The whole chunk is read into planes before any of it is written, which lets output be
        // the same buffer as input.
        for (std::size_t j = 0; j < n; ++j) {
            A[j] = in[4 * j];
            for (int k = 0; k < 3; ++k) {
                const float v = in[4 * j + 1 + k];
                // NaN fails the comparison just as infinity does, so both become 0; alpha is
                // passed on unchecked.
                c[k][j] = std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
            }
        }
        // Unused lanes get defined values because the loops below run over all 64 lanes whatever n
        // is. A needs none, being read only below n.
        for (std::size_t j = n; j < kChunk; ++j) c[0][j] = c[1][j] = c[2][j] = 0.0f;
        for (std::size_t j = 0; j < kChunk; ++j) {
            const float R = c[0][j], G = c[1][j], B = c[2][j];
            const float mx = std::fmax(R, std::fmax(G, B));
            const float mn = std::fmin(R, std::fmin(G, B));
            const float lj = (mx + mn) * 0.5f;
            // For 0.8, 0.6, 0.4 the lightness is 0.6, so the denominator is 2 - 1.2 = 0.8 and the
            // saturation 0.4 / 0.8 = 0.5.
            const float den = lj > 0.5f ? 2.0f - mx - mn : mx + mn;
            const float sj = (mx - mn) / den;
            l[j] = lj;
            // The division has already run, so black has produced 0 / 0 here; the tests throw such
            // a quotient away.
            s[j] = (mx != mn && den > 0.0f && sj <= std::numeric_limits<float>::max()) ? sj : 0.0f;
            Y[j] = 0.299f * R + 0.587f * G + 0.114f * B;
            // Weight of the highlight tone. With bal 0.5 it climbs from 0 at luma 1/6 to 1 at luma
            // 5/6; bal 0.7 adds 0.4, so luma 0.5 gets 0.9 instead of 0.5.
            hw[j] = clampUnit(1.5f * (Y[j] - 0.5f) + 0.5f + (2.0f * f.bal - 1.0f));
        }
        // With saturation 0, p and q would both equal the lightness, so the off case writes it
        // straight into the three channels.
        auto tint = [&](bool on, float hue, float sat, float (&t)[3][kChunk]) {
            if (!on) {
                for (int k = 0; k < 3; ++k)
                    for (std::size_t j = 0; j < kChunk; ++j) t[k][j] = l[j];
                return;
            }
            for (std::size_t j = 0; j < kChunk; ++j) {
                const float L = l[j];
                // At hue 0, lightness 0.5 and saturation 0.5, q is 0.75 and p is 0.25, giving a
                // red of 0.75 with green and blue at about 0.25.
                const float q = L < 0.5f ? L * (1.0f + sat) : L + sat - L * sat;
                const float p = 2.0f * L - q;
                t[0][j] = hueLane(p, q, hue + kOneThird);
                t[1][j] = hueLane(p, q, hue);
                t[2][j] = hueLane(p, q, hue - kOneThird);
            }
        };
        tint(tintH, f.hH, hS15, th);
        tint(tintS, f.sH, f.sS, ts);
        for (int k = 0; k < 3; ++k)
            for (std::size_t j = 0; j < kChunk; ++j) {
                const float ck = c[k][j];
                // Gray pixels (s = 0) take the tint fully and saturated ones keep their own
                // colour. The next line then mixes the source back in: for a gray 0.5, a tint of
                // 0.75 and hS 0.5, the result is 0.625. With hS 0 the source value returns.
                float ch = th[k][j] + (ck - th[k][j]) * s[j];
                ch = ch + (ck - ch) * oneMinusHS;
                float cs = ts[k][j] + (ck - ts[k][j]) * s[j];
                cs = cs + (ck - cs) * oneMinusSS;
                m[k][j] = cs + (ch - cs) * hw[j];
            }
        for (std::size_t j = 0; j < kChunk; ++j) {
            // Only the chroma of the mix is used. The rebuild below takes Y from the source pixel,
            // so brightness shifts caused by the tints drop out.
            const float Cb = -0.1687f * m[0][j] - 0.3313f * m[1][j] + 0.5f * m[2][j];
            const float Cr = 0.5f * m[0][j] - 0.4187f * m[1][j] - 0.0813f * m[2][j];
            X[0][j] = Y[j] + 1.402f * Cr;
            X[1][j] = Y[j] - 0.34414f * Cb - 0.71414f * Cr;
            X[2][j] = Y[j] + 1.772f * Cb;
        }
        if (protect)
            for (int k = 0; k < 3; ++k) {
                // The target is the pure colour weakened by hS: a channel of 0 at hS 0.5 gives
                // 0.5. With hP 0 protectK is then 0.5, so luma 1 moves half of the way to it and
                // luma 0.5 only an eighth.
                const float pk = 1.0f + (f.pure[k] - 1.0f) * f.hS;
                for (std::size_t j = 0; j < kChunk; ++j) X[k][j] += (pk - X[k][j]) * Y[j] * Y[j] * protectK;
            }
        float* out = output + 4 * x0;
        for (std::size_t j = 0; j < n; ++j) {
            out[4 * j] = A[j];
            // The fade starts from the cleaned planes, not the raw input, so even at amt 0 the
            // channels come out within 0..1 and non-finite ones as 0.
            for (int k = 0; k < 3; ++k) out[4 * j + 1 + k] = clampUnit(c[k][j] + (X[k][j] - c[k][j]) * f.amt);
        }
    }
}

#if UMBRIX_SPLITTONING_X86

// Which branch of the hue-to-channel step a tint channel takes (fixed by the
// hue): p + (q - p) * a * b (rising: a = 6, b = t; falling: a = 2/3 - t,
// b = 6), q, p, or the lightness itself when the tint is off.
enum class LaneMode { kLerp, kQ, kP, kLightness };

// Constants of one row for the vector forms. A channel's mode depends on the hue alone, so one
// choice holds for every pixel and the selects of hueLane are not needed per pixel.
struct Plan {
    struct Tint {
        bool on = false;
        float sat = 0, onePlusSat = 1;
        LaneMode mode[3] = {LaneMode::kLightness, LaneMode::kLightness, LaneMode::kLightness};
        float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    };
    Tint highlight, shadow;
    float oneMinusHS = 1, oneMinusSS = 1, balK = 0, amt = 1, protectK = 0;
    float pk[3] = {1, 1, 1};
    bool protect = false;
};

// Resolves hueLane ahead of the pixels. For hue 0.25, red sits at 0.583 and falls with a = 0.083,
// b = 6 (halfway between p and q), green at 0.25 is q, and blue wraps from -0.083 to 0.917 and is
// p.
Plan::Tint tintPlan(float hue, float sat) {
    Plan::Tint t;
    t.on = sat != 0.0f;
    if (!t.on) return t;
    t.sat = sat;
    t.onePlusSat = 1.0f + sat;
    const float offsets[3] = {hue + kOneThird, hue, hue - kOneThird};
    for (int i = 0; i < 3; ++i) {
        // The same wrap and the same comparisons as hueLane.
        float u = offsets[i];
        u = u < 0.0f ? u + 1.0f : u;
        u = u > 1.0f ? u - 1.0f : u;
        if (u < kOneSixth) {
            t.mode[i] = LaneMode::kLerp;
            // The factors a and b stay separate, in hueLane's order of multiplication, because
            // multiplying them together first could round differently and change the bits.
            t.a[i] = 6.0f;
            t.b[i] = u;
        } else if (u < 0.5f) {
            t.mode[i] = LaneMode::kQ;
        } else if (u < kTwoThirds) {
            t.mode[i] = LaneMode::kLerp;
            t.a[i] = kTwoThirds - u;
            t.b[i] = 6.0f;
        } else {
            t.mode[i] = LaneMode::kP;
        }
    }
    return t;
}

Plan planFor(const QBSplitToningEffect::Factors& f) {
    Plan k;
    // The 1.5 must match hS15 in chunkedRow, or the vector forms drift from the portable one.
    k.highlight = tintPlan(f.hH, 1.5f * f.hS);
    k.shadow = tintPlan(f.sH, f.sS);
    k.oneMinusHS = 1.0f - f.hS;
    k.oneMinusSS = 1.0f - f.sS;
    k.balK = 2.0f * f.bal - 1.0f;
    k.amt = f.amt;
    k.protect = f.hP < 1.0f;
    k.protectK = (1.0f - f.hP) * f.hS;
    for (int i = 0; i < 3; ++i) k.pk[i] = 1.0f + (f.pure[i] - 1.0f) * f.hS;
    return k;
}

// x86-64 always has SSE2: the baseline vector form.
namespace sse2 {
constexpr std::size_t kLanes = 4;
#define KFN [[gnu::always_inline]] inline
// A struct is needed because operators cannot be overloaded for the bare register type; it also
// keeps the operators of the three widths apart.
struct V {
    __m128 v;
};
using M = __m128;
KFN V operator+(V a, V b) { return {_mm_add_ps(a.v, b.v)}; }
KFN V operator-(V a, V b) { return {_mm_sub_ps(a.v, b.v)}; }
KFN V operator*(V a, V b) { return {_mm_mul_ps(a.v, b.v)}; }
KFN V operator/(V a, V b) { return {_mm_div_ps(a.v, b.v)}; }
KFN V set1(float x) { return {_mm_set1_ps(x)}; }
KFN V loadu(const float* p) { return {_mm_loadu_ps(p)}; }
KFN void storeu(float* p, V a) { _mm_storeu_ps(p, a.v); }
// When either operand is NaN, the instruction returns the second one, unlike std::fmax, so the
// operands cannot be swapped freely. vmin behaves the same way.
KFN V vmax(V a, V b) { return {_mm_max_ps(a.v, b.v)}; }
KFN V vmin(V a, V b) { return {_mm_min_ps(a.v, b.v)}; }
// -0.0f has only the sign bit set, so and-not clears the sign and keeps the rest.
KFN V absv(V a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
KFN M lt(V a, V b) { return _mm_cmplt_ps(a.v, b.v); }
KFN M gt(V a, V b) { return _mm_cmpgt_ps(a.v, b.v); }
KFN M le(V a, V b) { return _mm_cmple_ps(a.v, b.v); }
KFN M ne(V a, V b) { return _mm_cmpneq_ps(a.v, b.v); }
KFN M both(M a, M b) { return _mm_and_ps(a, b); }
// Takes a where the mask is set and b elsewhere. Each mask lane must be all ones or all zeros, as
// the comparisons above produce.
KFN V sel(M m, V a, V b) { return {_mm_or_ps(_mm_and_ps(m, a.v), _mm_andnot_ps(m, b.v))}; }
KFN void transpose4(V& a, V& b, V& c, V& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }
#include "effects/splittoning/SplitToningKernelBody.inc"
#undef KFN
}  // namespace sse2

namespace avx2 {
constexpr std::size_t kLanes = 8;
// The target names AVX2 without FMA: a fused multiply-add rounds once instead of twice and would
// break bit identity.
#define KFN [[gnu::always_inline, gnu::target("avx2")]] inline
struct V {
    __m256 v;
};
using M = __m256;
KFN V operator+(V a, V b) { return {_mm256_add_ps(a.v, b.v)}; }
KFN V operator-(V a, V b) { return {_mm256_sub_ps(a.v, b.v)}; }
KFN V operator*(V a, V b) { return {_mm256_mul_ps(a.v, b.v)}; }
KFN V operator/(V a, V b) { return {_mm256_div_ps(a.v, b.v)}; }
KFN V set1(float x) { return {_mm256_set1_ps(x)}; }
KFN V loadu(const float* p) { return {_mm256_loadu_ps(p)}; }
KFN void storeu(float* p, V a) { _mm256_storeu_ps(p, a.v); }
KFN V vmax(V a, V b) { return {_mm256_max_ps(a.v, b.v)}; }
KFN V vmin(V a, V b) { return {_mm256_min_ps(a.v, b.v)}; }
KFN V absv(V a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
KFN M lt(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ); }
KFN M gt(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ); }
KFN M le(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ); }
// The unordered form is true for NaN, like != in C++, while the ordered comparisons above are
// false for it.
KFN M ne(V a, V b) { return _mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ); }
KFN M both(M a, M b) { return _mm256_and_ps(a, b); }
// The blend picks its second argument where the mask is set, hence b before a.
KFN V sel(M m, V a, V b) { return {_mm256_blendv_ps(b.v, a.v, m)}; }
// Works within each 128-bit half. Eight pixels loaded in sequence give an alpha register of pixels
// 0, 2, 4, 6, 1, 3, 5, 7; a second call restores the packed order, so lanes must not be taken as
// consecutive pixels.
KFN void transpose4(V& a, V& b, V& c, V& d) {
    const __m256 t0 = _mm256_unpacklo_ps(a.v, b.v), t1 = _mm256_unpackhi_ps(a.v, b.v);
    const __m256 t2 = _mm256_unpacklo_ps(c.v, d.v), t3 = _mm256_unpackhi_ps(c.v, d.v);
    a.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
#include "effects/splittoning/SplitToningKernelBody.inc"
#undef KFN
}  // namespace avx2

namespace avx512 {
constexpr std::size_t kLanes = 16;
#define KFN [[gnu::always_inline, gnu::target("avx512f")]] inline
struct V {
    __m512 v;
};
using M = __mmask16;
KFN V operator+(V a, V b) { return {_mm512_add_ps(a.v, b.v)}; }
KFN V operator-(V a, V b) { return {_mm512_sub_ps(a.v, b.v)}; }
KFN V operator*(V a, V b) { return {_mm512_mul_ps(a.v, b.v)}; }
KFN V operator/(V a, V b) { return {_mm512_div_ps(a.v, b.v)}; }
KFN V set1(float x) { return {_mm512_set1_ps(x)}; }
KFN V loadu(const float* p) { return {_mm512_loadu_ps(p)}; }
KFN void storeu(float* p, V a) { _mm512_storeu_ps(p, a.v); }
KFN V vmax(V a, V b) { return {_mm512_max_ps(a.v, b.v)}; }
KFN V vmin(V a, V b) { return {_mm512_min_ps(a.v, b.v)}; }
KFN V absv(V a) { return {_mm512_abs_ps(a.v)}; }
KFN M lt(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ); }
KFN M gt(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ); }
KFN M le(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ); }
KFN M ne(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_NEQ_UQ); }
// Masks here are 16-bit integers with one bit per lane; & promotes them to int, hence the cast.
KFN M both(M a, M b) { return static_cast<M>(a & b); }
KFN V sel(M m, V a, V b) { return {_mm512_mask_blend_ps(m, b.v, a.v)}; }
// The same scheme over four 128-bit parts: alpha comes out as pixels 0, 4, 8, 12, then 1, 5, 9, 13
// and so on, and a second call undoes it.
KFN void transpose4(V& a, V& b, V& c, V& d) {
    const __m512 t0 = _mm512_unpacklo_ps(a.v, b.v), t1 = _mm512_unpackhi_ps(a.v, b.v);
    const __m512 t2 = _mm512_unpacklo_ps(c.v, d.v), t3 = _mm512_unpackhi_ps(c.v, d.v);
    a.v = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    b.v = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c.v = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    d.v = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
#include "effects/splittoning/SplitToningKernelBody.inc"
#undef KFN
}  // namespace avx512

// The target attribute lets the always-inline AVX2 operations expand here while code outside keeps
// the baseline instruction set. Call it only after isaAvailable has confirmed support; avx512Row
// needs the same.
[[gnu::target("avx2")]] void avx2Row(const float* in, float* out, std::size_t count, const Plan& k) {
    avx2::toneRowImpl(in, out, count, k);
}
[[gnu::target("avx512f")]] void avx512Row(const float* in, float* out, std::size_t count, const Plan& k) {
    avx512::toneRowImpl(in, out, count, k);
}

#endif

}  // namespace

bool isaAvailable(Isa isa) {
    switch (isa) {
        case Isa::Chunked: return true;
        case Isa::Sse2: return UMBRIX_SPLITTONING_X86 != 0;
        case Isa::Avx2: return umbrix::kernels::vectorSupport().avx2;
        case Isa::Avx512: return umbrix::kernels::vectorSupport().avx512f;
    }
    return false;
}

Isa bestIsa() {
    // Tested from widest to narrowest, so the first hit is the choice.
    return isaAvailable(Isa::Avx512) ? Isa::Avx512
           : isaAvailable(Isa::Avx2) ? Isa::Avx2
           : isaAvailable(Isa::Sse2) ? Isa::Sse2
                                     : Isa::Chunked;
}

const char* isaName(Isa isa) {
    switch (isa) {
        case Isa::Sse2: return "sse2";
        case Isa::Avx2: return "avx2";
        case Isa::Avx512: return "avx512f";
        case Isa::Chunked: break;
    }
    return "chunked";
}

void toneRow(Isa isa, const float* input, float* output, std::size_t count, const QBSplitToningEffect::Factors& f) {
    if (!input || !output || count == 0) return;
#if UMBRIX_SPLITTONING_X86
    // Availability is tested again here, so a caller may pass any form without risking an illegal
    // instruction.
    if (isa != Isa::Chunked && isaAvailable(isa)) {
        const Plan k = planFor(f);
        switch (isa) {
            case Isa::Avx512: return avx512Row(input, output, count, k);
            case Isa::Avx2: return avx2Row(input, output, count, k);
            // Only Sse2 reaches this among the named forms, as Chunked was ruled out above.
            default: return sse2::toneRowImpl(input, output, count, k);
        }
    }
#endif
    chunkedRow(input, output, count, f);
}

}  // namespace umbrix::splittoning
