#pragma once
// Span loops of the blend modes, one compiled loop per mode (no per-pixel
// dispatch). Internal to the blend kernels.
#include <cstddef>
#include <cstdint>

namespace umbrix::blend::detail {

// Pixels handled per step by the row loops: small enough that the inputs,
// the blended span and the output of one step stay in the first-level cache.
inline constexpr std::size_t kSpanPixels = 256;

// Blends `count` pixels into `out` (all four lanes: R, G, B blended, alpha
// copied from `layer`). `out` must not overlap `base` or `layer`.
using SpanFunction = void (*)(const float* base, const float* layer, float* out, std::size_t count);

// The span loop of `mode`; null for Normal and for modes outside 0..20 (the
// blend is the layer itself).
SpanFunction spanFunction(std::int32_t mode);

}  // namespace umbrix::blend::detail
