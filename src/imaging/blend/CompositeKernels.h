#pragma once
// The fused blend-and-mix loops of layer compositing, compiled once per
// instruction set (AVX-512, AVX2 and the x86-64 baseline) and chosen once at
// run time from what the processor supports. Every variant performs the same
// single- and double-precision operations, in the same order, as the lane
// formulas (BlendFormulas.h) and the mix step (LayerComposite.h), so results
// are bit-identical whatever the machine. Internal to the blend kernels.
#include <cstddef>
#include <cstdint>

namespace umbrix::blend::detail {

enum class CompositeIsa { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };

// O = clamp(B + (blend(B, I) - B) w) over `count` pixels, all four lanes (the
// blend's alpha lane is the layer's). w is `opacity`, or weights[i] for pixel
// i when `weights` is given. `out` may be `layer`, not `base`. With `stream`,
// the output is written around the caches (for pictures much larger than
// them); the results are the same, and the thread must call
// finishStreamingStores() before others may read them.
using CompositeFunction = void (*)(const float* base, const float* layer, float* out, std::size_t count,
                                   float opacity, const float* weights, bool stream);

// Orders this thread's streaming stores before its later stores.
void finishStreamingStores();

// Whether this build and processor can run `isa`.
bool compositeIsaSupported(CompositeIsa isa);
// The widest supported instruction set (detected once).
CompositeIsa bestCompositeIsa();

// The loop of `mode` (a mode outside 0..20 is Normal) for `isa`; null when
// `isa` is not supported.
CompositeFunction compositeFunction(std::int32_t mode, CompositeIsa isa);

// How compositeLayer writes its output: streaming stores when the output is
// at least kStreamingBytes (automatic), or always one kind.
enum class CompositeStores { kAutomatic, kCached, kStreaming };
inline constexpr std::size_t kStreamingBytes = std::size_t(64) << 20;

}  // namespace umbrix::blend::detail

namespace umbrix::blend {
class MaskSampler;
}

namespace umbrix::blend::detail {

// compositeLayer (LayerComposite.h) with a chosen instruction set and kind of
// store, for tests and benchmarks; an unsupported `isa` takes the portable
// span loops.
void compositeLayerWith(CompositeIsa isa, CompositeStores stores, std::int32_t mode, const float* base,
                        const float* layer, float* out, std::size_t width, std::size_t height, float opacity,
                        const MaskSampler* mask, const float* weights);

}  // namespace umbrix::blend::detail
