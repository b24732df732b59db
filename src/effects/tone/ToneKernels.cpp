/*
 * Carries each row call from a public entry point to one of three loops: plain C++, AVX2 or
 * AVX-512. The plain loops call the per-pixel functions directly, while the vector loops come from
 * one shared body included twice, once for each instruction set. Thin wrappers with a matching
 * target attribute connect those bodies to the entry points. The only lasting state is the math
 * tables and the chosen instruction set, each worked out on first use and constant afterwards.
 */
#include "effects/tone/ToneKernels.h"

#include <cmath>

#include "effects/tone/ToneSimd.h"
#include "imaging/kernels/VectorSupport.h"

// GCC 12 flags the deliberately undefined pass-through operand inside its own
// AVX-512 intrinsics as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace umbrix::tone {

#if UMBRIX_TONE_SIMD
// Builds the tables on the first call; initialisation of a function-local static is thread-safe,
// so rows running at once may all ask for them.
const simd::MathTables& simd::mathTables() {
    static const MathTables tables = [] {
        MathTables t{};
        for (int i = 0; i < 32; ++i) {
            // Fractional powers of two in steps of 1/32: entry 0 is 1, entry 16 is the square root
            // of 2.
            t.exp2[i] = std::exp2(double(i) / 32.0);
            // Splits 1..2 into 32 equal bins and stores the reciprocal of each bin's centre. Bin 0
            // has its centre at 65/64 and stores 64/65, so a value from 1 to 33/32 times its entry
            // stays within 1/65 of 1.
            t.inverse[i] = 1.0 / (1.0 + (double(i) + 0.5) / 32.0);
            // Taken from the rounded reciprocal rather than from the bin centre, so the two
            // entries match: log(m) equals this entry plus log(m * inverse[i]). Bin 0 holds about
            // 0.0155.
            t.logOfInverse[i] = -std::log(t.inverse[i]);
        }
        return t;
    }();
    return tables;
}
#endif

namespace {

// The curve arguments 0.9 and 0.5 are the scale and the centre. Index x counts floats, not pixels,
// which is why it steps by 4; lane x + 0 is A and is skipped.
void plainExposureRow(const ExposureCurve& curve, const float* in, float* out, std::size_t count, float a) {
    for (std::size_t x = 0; x < count * 4; x += 4) {
        const float r = curve.apply(in[x + 1], a, 0.9f, 0.5f);
        const float g = curve.apply(in[x + 2], a, 0.9f, 0.5f);
        const float b = curve.apply(in[x + 3], a, 0.9f, 0.5f);
        out[x + 1] = r;
        out[x + 2] = g;
        out[x + 3] = b;
    }
}

void plainWhitesBlacksRow(const ExposureCurve& curve, const float* in, float* out, std::size_t count, float wf,
                          float bf) {
    for (std::size_t i = 0; i < count * 4; i += 4) {
        // Works on local copies that whitesBlacksPixel changes in place, so all three lanes are
        // read before one is stored and the row may be its own output.
        float r = in[i + 1], g = in[i + 2], b = in[i + 3];
        whitesBlacksPixel(curve, r, g, b, wf, bf);
        out[i + 1] = r;
        out[i + 2] = g;
        out[i + 3] = b;
    }
}

void plainMidtonesMapRow(const float* in, float* values, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x)
        values[x] = midtonesMapValue(luma(in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]));
}

// The column table lets a map of another width serve this row: with columns 0, 0, 1, 1 the third
// pixel reads mapRow[1]. The indices are not checked here, so each must lie inside mapRow.
void plainRangeRow(const float* in, float* out, std::size_t count, const float* mapRow, const int32_t* columns,
                   float t0) {
    for (std::size_t x = 0; x < count; ++x)
        rangePixel(in + 4 * x, out + 4 * x, mapRow[columns ? columns[x] : int32_t(x)], t0);
}

// Uses the same map lookup as plainRangeRow, but passes on a strength and a gain that the caller
// has already computed.
void plainShadowsRow(const float* in, float* out, std::size_t count, const float* mapRow, const int32_t* columns,
                     float s, float k) {
    for (std::size_t x = 0; x < count; ++x)
        shadowsPixel(in + 4 * x, out + 4 * x, mapRow[columns ? columns[x] : int32_t(x)], s, k);
}

}  // namespace

#if UMBRIX_TONE_SIMD
namespace simd::avx2 {
// The shared body marks its functions with this macro, so the same text is compiled here for AVX2
// with FMA. The enclosing namespace keeps its names apart from those of the AVX-512 copy.
#define UMBRIX_TONE_KFN [[gnu::always_inline, gnu::target("avx2,fma")]] inline
#include "effects/tone/ToneKernelsBody.inc"
#undef UMBRIX_TONE_KFN
}  // namespace simd::avx2
namespace simd::avx512 {
// Names no separate fma feature, since AVX-512F has its own fused multiply-add instructions.
#define UMBRIX_TONE_KFN [[gnu::always_inline, gnu::target("avx512f")]] inline
#include "effects/tone/ToneKernelsBody.inc"
#undef UMBRIX_TONE_KFN
}  // namespace simd::avx512

namespace {
// Generates the five wrappers for one instruction set. ISA serves both as the namespace to call
// into and as the name suffix that the dispatch macro pastes together, so the two spellings must
// agree.
#define UMBRIX_TONE_ROWS(ISA, TARGET)                                                                           \
    [[gnu::target(TARGET)]] void exposure_##ISA(const ExposureCurve& c, const float* in, float* out,          \
                                                 std::size_t n, float a) {                                     \
        simd::ISA::exposureRowImpl(c, in, out, n, a);                                                           \
    }                                                                                                           \
    [[gnu::target(TARGET)]] void whitesBlacks_##ISA(const ExposureCurve& c, const float* in, float* out,      \
                                                     std::size_t n, float wf, float bf) {                      \
        simd::ISA::whitesBlacksRowImpl(c, in, out, n, wf, bf);                                                  \
    }                                                                                                           \
    [[gnu::target(TARGET)]] void midtonesMap_##ISA(const float* in, float* values, std::size_t n) {            \
        simd::ISA::midtonesMapRowImpl(in, values, n);                                                           \
    }                                                                                                           \
    [[gnu::target(TARGET)]] void range_##ISA(const float* in, float* out, std::size_t n, const float* mapRow,  \
                                              const int32_t* columns, float t0) {                               \
        simd::ISA::rangeRowImpl(in, out, n, mapRow, columns, t0);                                               \
    }                                                                                                           \
    [[gnu::target(TARGET)]] void shadows_##ISA(const float* in, float* out, std::size_t n, const float* mapRow, \
                                                const int32_t* columns, float s, float k) {                     \
        simd::ISA::shadowsRowImpl(in, out, n, mapRow, columns, s, k);                                           \
    }
// The target string has to cover the one given to the body functions above: they are
// always_inline, and the compiler refuses to inline them into a function lacking their features.
UMBRIX_TONE_ROWS(avx2, "avx2,fma")
UMBRIX_TONE_ROWS(avx512, "avx512f")
#undef UMBRIX_TONE_ROWS
}  // namespace
#endif

// Answers both for the build and for the processor: without SIMD support compiled in, only Plain
// is available.
bool rowIsaAvailable(RowIsa isa) {
    switch (isa) {
        case RowIsa::Plain: return true;
#if UMBRIX_TONE_SIMD
        // AVX2 and FMA are separate processor features, and the AVX2 loops are compiled with both,
        // so both must be present.
        case RowIsa::Avx2: return umbrix::kernels::vectorSupport().avx2 && __builtin_cpu_supports("fma");
        case RowIsa::Avx512: return umbrix::kernels::vectorSupport().avx512f;
#else
        default: return false;
#endif
    }
    return false;
}

// Tries the widest form first and keeps the answer in a static, so later calls skip the tests.
RowIsa bestRowIsa() {
    static const RowIsa best = rowIsaAvailable(RowIsa::Avx512) ? RowIsa::Avx512
                               : rowIsaAvailable(RowIsa::Avx2) ? RowIsa::Avx2
                                                               : RowIsa::Plain;
    return best;
}

// Each entry point runs the form asked for; a form the processor lacks falls
// back to the plain one.
#if UMBRIX_TONE_SIMD
#define UMBRIX_TONE_DISPATCH(NAME, ...)                                                   \
    switch (rowIsaAvailable(isa) ? isa : RowIsa::Plain) {                                 \
        case RowIsa::Avx512: return NAME##_avx512(__VA_ARGS__);                           \
        case RowIsa::Avx2: return NAME##_avx2(__VA_ARGS__);                               \
        case RowIsa::Plain: break;                                                        \
    }
#else
// Without vector forms the macro only marks isa as used, and control goes on to the plain loop
// after it.
#define UMBRIX_TONE_DISPATCH(NAME, ...) (void)isa;
#endif

void exposureRow(RowIsa isa, const ExposureCurve& curve, const float* in, float* out, std::size_t count, float a) {
    // A vector case returns from the whole function inside the macro, so the line below runs only
    // when the plain form was chosen.
    UMBRIX_TONE_DISPATCH(exposure, curve, in, out, count, a)
    plainExposureRow(curve, in, out, count, a);
}

void whitesBlacksRow(RowIsa isa, const ExposureCurve& curve, const float* in, float* out, std::size_t count,
                     float wf, float bf) {
    UMBRIX_TONE_DISPATCH(whitesBlacks, curve, in, out, count, wf, bf)
    plainWhitesBlacksRow(curve, in, out, count, wf, bf);
}

// Only the midtones map has a row kernel; the highlights map is filled pixel by pixel in
// processTonalRange.
void midtonesMapRow(RowIsa isa, const float* in, float* values, std::size_t count) {
    UMBRIX_TONE_DISPATCH(midtonesMap, in, values, count)
    plainMidtonesMapRow(in, values, count);
}

// The wrapper names are built from the first macro argument, so range becomes range_avx2 or
// range_avx512.
void rangeRow(RowIsa isa, const float* in, float* out, std::size_t count, const float* mapRow,
              const int32_t* columns, float t0) {
    UMBRIX_TONE_DISPATCH(range, in, out, count, mapRow, columns, t0)
    plainRangeRow(in, out, count, mapRow, columns, t0);
}

// The form is checked again on each call, so a caller may pass an isa that did not come from
// bestRowIsa.
void shadowsRow(RowIsa isa, const float* in, float* out, std::size_t count, const float* mapRow,
                const int32_t* columns, float s, float k) {
    UMBRIX_TONE_DISPATCH(shadows, in, out, count, mapRow, columns, s, k)
    plainShadowsRow(in, out, count, mapRow, columns, s, k);
}

}  // namespace umbrix::tone
