#pragma once
// The reading side of a layer mask, as the pixel kernels see it: one byte a
// pixel at the full pixel size of the uncropped image, rows top first, where
// 0 hides the layer's result and 255 lets all of it through.
//
// The layer's mask class (document library) implements it, so the imaging and
// effects libraries read a mask without depending on the document library.
// Readers may call from any thread; the byte pointers stay valid for the life
// of the mask.
#include <cstdint>
#include <optional>

#include "platform/foundation/Geometry.h"

class QBMaskSource {
public:
    virtual ~QBMaskSource() = default;

    // Pixel size of the mask; width and height are the truncated integer
    // parts, and each buffer below holds width x height bytes.
    virtual umbrix::Size size() const = 0;
    // What the preview shows: the mask with a running stroke or a pending
    // gradient.
    virtual const std::uint8_t* data() const = 0;
    // The mask without a pending gradient (full-size output).
    virtual const std::uint8_t* nonGradientData() const = 0;
    // The one value of every byte of both buffers when the mask is held as
    // that value rather than as bytes (nothing otherwise). Readers that can
    // use it avoid making the bytes; data() and nonGradientData() still
    // answer them, made on first use.
    virtual std::optional<std::uint8_t> uniformValue() const { return std::nullopt; }
};
