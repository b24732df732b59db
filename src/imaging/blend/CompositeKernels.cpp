/*
 * Compiles one kernel source three times, for 16, 32 and 64 byte vectors, and hands out the loop
 * that fits a blend mode and instruction set. Each inclusion sits in its own namespace, so the
 * equally named kComposite tables do not collide. Callers pick a set with bestCompositeIsa, fetch
 * a loop with compositeFunction, and call finishStreamingStores on each thread that streamed.
 */
#include "imaging/blend/CompositeKernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "imaging/blend/PX_Blend.h"
#include "imaging/kernels/VectorSupport.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define UMBRIX_COMPOSITE_X86 1
#if !defined(__clang__)
// GCC's AVX-512 intrinsics start from an "undefined" vector, which its
// uninitialised-use analysis reports once they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace umbrix::blend::detail {

#if defined(UMBRIX_COMPOSITE_X86)

namespace baseline {
#define UB_BYTES 16
#define UB_TARGET
#include "imaging/blend/CompositeKernels.inc"
#undef UB_TARGET
#undef UB_BYTES
}  // namespace baseline

namespace avx2 {
#define UB_BYTES 32
// The attribute raises the instruction set of these functions alone; the rest of the file stays
// runnable on a baseline processor.
#define UB_TARGET __attribute__((target("avx2")))
#include "imaging/blend/CompositeKernels.inc"
#undef UB_TARGET
#undef UB_BYTES
}  // namespace avx2

namespace avx512 {
#define UB_BYTES 64
#define UB_TARGET __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))
#include "imaging/blend/CompositeKernels.inc"
#undef UB_TARGET
#undef UB_BYTES
}  // namespace avx512

void finishStreamingStores() { _mm_sfence(); }

// A set counts as supported only if the processor reports it, since running its loops elsewhere
// would fault on an illegal instruction.
bool compositeIsaSupported(CompositeIsa isa) {
    switch (isa) {
    case CompositeIsa::kBaseline:
        return true;
    case CompositeIsa::kAvx2:
        return umbrix::kernels::vectorSupport().avx2;
    case CompositeIsa::kAvx512:
        return umbrix::kernels::vectorSupport().avx512Full;
    }
    return false;
}

CompositeIsa bestCompositeIsa() {
    // A function-local static is initialised once, even when several threads arrive together.
    static const CompositeIsa best = compositeIsaSupported(CompositeIsa::kAvx512) ? CompositeIsa::kAvx512
                                     : compositeIsaSupported(CompositeIsa::kAvx2) ? CompositeIsa::kAvx2
                                                                                  : CompositeIsa::kBaseline;
    return best;
}

CompositeFunction compositeFunction(std::int32_t mode, CompositeIsa isa) {
    if (!compositeIsaSupported(isa)) return nullptr;
    // An invalid mode becomes Normal before it is used as a table index.
    const std::size_t m = std::size_t(PX_BlendModeIsValid(mode) ? mode : kPXBlendNormal);
    switch (isa) {
    case CompositeIsa::kBaseline:
        return baseline::kComposite[m];
    case CompositeIsa::kAvx2:
        return avx2::kComposite[m];
    case CompositeIsa::kAvx512:
        return avx512::kComposite[m];
    }
    return nullptr;
}

#else

// Other processors use the portable span loops (LayerComposite.cpp).
void finishStreamingStores() {}
// Even the baseline is refused here, so every lookup gives null and callers take the span loops.
bool compositeIsaSupported(CompositeIsa) { return false; }
CompositeIsa bestCompositeIsa() { return CompositeIsa::kBaseline; }
CompositeFunction compositeFunction(std::int32_t, CompositeIsa) { return nullptr; }

#endif

}  // namespace umbrix::blend::detail
