/*
 * Blends a layer with the base and mixes the result back over the base by an opacity or by
 * per-pixel mask weights. compositeLayer picks the best instruction set and passes on to
 * compositeLayerWith, which runs a fused loop if there is one and otherwise falls back to
 * compositeWithSpans. compositeLayerRect repeats the masked work for part of the picture, using
 * the same span grid. Rows are split among parallel calls that share only the inputs and write
 * separate rows, with scratch buffers local to each call. When out is layer the source is
 * overwritten, so compositing the same pixels twice mixes them twice.
 */
#include "imaging/blend/LayerComposite.h"

#include <algorithm>

#include "imaging/blend/BlendSpans.h"
#include "imaging/blend/CompositeKernels.h"
#include "platform/dispatch/ParallelFor.h"

namespace umbrix::blend {
namespace {

using detail::kSpanPixels;

inline float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// O = clamp(B + (S - B) w) over n floats. Kept out of line so each is
// vectorised on its own, with its restrict promises intact.
[[gnu::noinline]] void mixUniform(const float* __restrict b, const float* __restrict s, float* __restrict o, std::size_t n, float w) {
    // With b = 0.2, s = 0.8 and w = 0.5 the result is 0.2 + 0.6 * 0.5 = 0.5. A weight of 0 gives
    // the base, still clamped to 0..1.
    for (std::size_t j = 0; j < n; ++j) o[j] = clamp01(b[j] + (s[j] - b[j]) * w);
}
// Here o is both the source and the destination. Passing the same pointer as s and o of mixUniform
// would break its restrict promise, so the aliased case needs its own loop.
[[gnu::noinline]] void mixUniformInPlace(const float* __restrict b, float* __restrict o, std::size_t n, float w) {
    for (std::size_t j = 0; j < n; ++j) o[j] = clamp01(b[j] + (o[j] - b[j]) * w);
}

// The same with one weight a pixel, on its four lanes.
[[gnu::noinline]] void mixWeighted(const float* __restrict b, const float* __restrict s, float* __restrict o,
                 const float* __restrict w, std::size_t count) {
    // The alpha lane is mixed with the same weight as the colours.
    for (std::size_t i = 0; i < count; ++i) {
        const float wi = w[i];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = 4 * i + k;
            o[j] = clamp01(b[j] + (s[j] - b[j]) * wi);
        }
    }
}
[[gnu::noinline]] void mixWeightedInPlace(const float* __restrict b, float* __restrict o, const float* __restrict w,
                        std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float wi = w[i];
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = 4 * i + k;
            o[j] = clamp01(b[j] + (o[j] - b[j]) * wi);
        }
    }
}

// The portable path: the blend of a span into an L1-resident buffer, then the
// mix. Used where no fused loop is compiled (processors other than x86-64).
void compositeWithSpans(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
                        std::size_t height, float opacity, const MaskSampler* mask, const float* weights) {
    // A null span means the blend is the layer itself, so the mix then reads the layer directly.
    const detail::SpanFunction span = detail::spanFunction(mode);
    const std::size_t rowFloats = width * 4;
    umbrix::parallelForRows(0, int(height), [&](int y0, int y1) {
        // The buffers live inside the lambda so that concurrent calls never share them.
        alignas(64) float blended[kSpanPixels * 4];
        alignas(64) float w[kSpanPixels];
        alignas(64) std::uint8_t k[kSpanPixels];
        for (int y = y0; y < y1; ++y) {
            const std::size_t row = std::size_t(y) * rowFloats;
            for (std::size_t x = 0; x < width; x += kSpanPixels) {
                // The last span of a row may be short: a width of 600 gives spans of 256, 256 and
                // 88 pixels.
                const std::size_t n = std::min(kSpanPixels, width - x);
                const std::size_t off = row + x * 4;
                const float* b = base + off;
                const float* s = layer + off;
                float* o = out + off;
                // Once s points at the buffer it can no longer equal o. The in-place mixes below
                // are therefore reached only without a span function and with out equal to layer.
                if (span) {
                    span(b, s, blended, n);
                    s = blended;
                }
                if (mask) {
                    mask->sampleRow(y, std::int32_t(x), std::int32_t(n), k);
                    // The mask byte selects one of 256 weights, which takes the place of opacity.
                    for (std::size_t i = 0; i < n; ++i) w[i] = weights[k[i]];
                    if (s == o)
                        mixWeightedInPlace(b, o, w, n);
                    else
                        mixWeighted(b, s, o, w, n);
                } else if (s == o) {
                    mixUniformInPlace(b, o, n * 4, opacity);
                } else {
                    mixUniform(b, s, o, n * 4, opacity);
                }
            }
        }
    }, 2);
}

}  // namespace

namespace detail {

void compositeLayerWith(CompositeIsa isa, CompositeStores stores, std::int32_t mode, const float* base,
                        const float* layer, float* out, std::size_t width, std::size_t height, float opacity,
                        const MaskSampler* mask, const float* weights) {
    // A missing picture or an empty size leaves out untouched.
    if (!base || !layer || !out || width == 0 || height == 0) return;
    // A mask that cannot be used is dropped, and the whole picture is then mixed with the plain
    // opacity.
    if (mask && (!mask->valid() || !weights)) mask = nullptr;
    const CompositeFunction fused = compositeFunction(mode, isa);
    // No fused loop exists for an instruction set that this build or processor lacks; the span
    // loops need none.
    if (!fused) {
        compositeWithSpans(mode, base, layer, out, width, height, opacity, mask, weights);
        return;
    }
    // Pictures far larger than the caches are written around them: the
    // output is not read again before it has left them, and the stores then
    // do not read every output line first.
    const bool stream = stores == CompositeStores::kStreaming ||
                        (stores == CompositeStores::kAutomatic && width * height * 16 >= kStreamingBytes);
    const std::size_t rowFloats = width * 4;
    if (!mask) {
        // Rows are packed: a block of rows is one run of pixels.
        umbrix::parallelForRows(0, int(height), [&](int y0, int y1) {
            const std::size_t off = std::size_t(y0) * rowFloats;
            fused(base + off, layer + off, out + off, std::size_t(y1 - y0) * width, opacity, nullptr, stream);
            if (stream) finishStreamingStores();
        }, 2);
        return;
    }
    // With a mask the work goes span by span, because the weights have to be looked up into a
    // fixed buffer of kSpanPixels before each fused call.
    umbrix::parallelForRows(0, int(height), [&](int y0, int y1) {
        alignas(64) float w[kSpanPixels];
        alignas(64) std::uint8_t k[kSpanPixels];
        for (int y = y0; y < y1; ++y) {
            const std::size_t row = std::size_t(y) * rowFloats;
            for (std::size_t x = 0; x < width; x += kSpanPixels) {
                const std::size_t n = std::min(kSpanPixels, width - x);
                const std::size_t off = row + x * 4;
                mask->sampleRow(y, std::int32_t(x), std::int32_t(n), k);
                for (std::size_t i = 0; i < n; ++i) w[i] = weights[k[i]];
                // Since w is given, the loop takes its weights from there and not from opacity.
                fused(base + off, layer + off, out + off, n, opacity, w, stream);
            }
        }
        // A fence orders only the stores of the thread that issues it, so it belongs inside the
        // lambda. One after the last row covers every span written by this call.
        if (stream) finishStreamingStores();
    }, 2);
}

}  // namespace detail

void compositeLayer(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
                    std::size_t height, float opacity, const MaskSampler* mask, const float* weights) {
    detail::compositeLayerWith(detail::bestCompositeIsa(), detail::CompositeStores::kAutomatic, mode, base, layer,
                               out, width, height, opacity, mask, weights);
}

void compositeLayerRect(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
                        std::size_t height, float opacity, const MaskSampler* mask, const float* weights,
                        std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
    // Without usable weights the rectangle is ignored and the full picture is done.
    if (!mask || !mask->valid() || !weights) {
        compositeLayer(mode, base, layer, out, width, height, opacity, mask, weights);
        return;
    }
    if (!base || !layer || !out || width == 0 || height == 0) return;
    // Only the upper ends need cutting, as the coordinates are unsigned.
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    // The spans of the whole-picture loops start at multiples of kSpanPixels.
    x0 -= x0 % kSpanPixels;
    // An x0 of 300 has become 256 by now. An empty or inverted rectangle ends here, before any row
    // is dispatched.
    if (x0 >= x1 || y0 >= y1) return;
    const detail::CompositeFunction fused = detail::compositeFunction(mode, detail::bestCompositeIsa());
    // The span function is looked up only for the fallback; it may still be null there, for
    // Normal.
    const detail::SpanFunction span = fused ? nullptr : detail::spanFunction(mode);
    // The size of the whole picture decides, not that of the rectangle, so the choice matches
    // compositeLayer. At 16 bytes a pixel, 2048 x 2048 reaches the limit exactly.
    const bool stream = width * height * 16 >= detail::kStreamingBytes;
    const std::size_t rowFloats = width * 4;
    umbrix::parallelForRows(int(y0), int(y1), [&](int r0, int r1) {
        alignas(64) float blended[kSpanPixels * 4];
        alignas(64) float w[kSpanPixels];
        alignas(64) std::uint8_t k[kSpanPixels];
        for (int y = r0; y < r1; ++y) {
            const std::size_t row = std::size_t(y) * rowFloats;
            for (std::size_t x = x0; x < x1; x += kSpanPixels) {
                // The length is bounded by width and not by x1, to keep the spans of the full
                // loop. With x0 = 256, x1 = 300 and width = 1000, columns 256 to 511 are written.
                const std::size_t n = std::min(kSpanPixels, width - x);
                const std::size_t off = row + x * 4;
                mask->sampleRow(y, std::int32_t(x), std::int32_t(n), k);
                for (std::size_t i = 0; i < n; ++i) w[i] = weights[k[i]];
                if (fused) {
                    fused(base + off, layer + off, out + off, n, opacity, w, stream);
                    continue;
                }
                const float* s = layer + off;
                if (span) {
                    span(base + off, s, blended, n);
                    s = blended;
                }
                // Equal pointers mean that no blend buffer was used and out is layer, so the
                // aliased form is required.
                if (s == out + off)
                    mixWeightedInPlace(base + off, out + off, w, n);
                else
                    mixWeighted(base + off, s, out + off, w, n);
            }
        }
        // The portable mixes use ordinary stores and need no fence.
        if (fused && stream) detail::finishStreamingStores();
    }, 2);
}

}  // namespace umbrix::blend
