#pragma once
// The compositing of a layer's result onto the picture of the layers below:
//   1. blend: O = the mode's blend of the base B and the layer I (PX_Blend.h;
//      Normal and modes outside 0..20: I itself; the alpha lane keeps I's);
//   2. mix, all four lanes: O = min(1, max(0, B + (O - B) w)), with w the
//      opacity, or, with a mask, w = weights[k] for the pixel's mask byte k.
// Both steps run fused in one pass over rows (concurrently; each pixel is read
// once and written once, with the widest vector instructions the processor
// has, see CompositeKernels.h); nothing is allocated per pixel. Pictures of
// 64 MB and more are written with streaming stores.
#include <cstddef>
#include <cstdint>

#include "imaging/blend/MaskSampler.h"

namespace umbrix::blend {

// `base`, `layer` and `out` hold width x height float A, R, G, B pixels, rows
// packed. `out` may be `layer`, not `base`. `weights` (256 entries, see
// fillMaskWeights) is read when `mask` is given and valid. Returns when every
// row is done.
void compositeLayer(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
                    std::size_t height, float opacity, const MaskSampler* mask = nullptr,
                    const float* weights = nullptr);


// compositeLayer for the pixels of columns x0 <= x < x1 of rows y0 <= y < y1
// only, each exactly as the whole-picture call makes it (columns are taken
// out to whole spans of the whole-picture loop); the rest of `out` is left as
// it is. Without a valid `mask` the whole picture is composited.
void compositeLayerRect(std::int32_t mode, const float* base, const float* layer, float* out, std::size_t width,
                        std::size_t height, float opacity, const MaskSampler* mask, const float* weights,
                        std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1);

}  // namespace umbrix::blend
