#pragma once
// Small helpers shared by the per-pixel kernels: NaN-safe clamps, float to
// index conversions that never leave their range, and a parallel row copy.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/kernels/KernelParallel.h"
#include "imaging/kernels/PixelViews.h"

namespace umbrix::kernels {

// clamp(v, 0, 1); NaN gives 0. Written with comparisons the compiler turns
// into vector min/max.
inline float unitClamp(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// clamp(v, lo, hi); NaN gives lo.
inline float clampF(float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

// trunc(v) clamped to lo..hi before the cast; NaN gives lo.
inline int64_t truncClamp(double v, int64_t lo, int64_t hi) noexcept {
    if (!(v > double(lo))) return lo;
    if (v >= double(hi)) return hi;
    return static_cast<int64_t>(v);
}

// Copies src to dst row block by row block on all cores (nothing when they
// are the same buffer).
template <typename A, typename B, int L>
void copyRows(const PackedView<A, L>& dst, const PackedView<B, L>& src) {
    if (static_cast<const void*>(dst.data()) == static_cast<const void*>(src.data())) return;
    forEachRowBlock(src.height(), 256, [&](int32_t y0, int32_t y1) {
        std::memcpy(dst.row(y0), src.row(y0), src.rowBytes() * std::size_t(y1 - y0));
    });
}

}  // namespace umbrix::kernels
