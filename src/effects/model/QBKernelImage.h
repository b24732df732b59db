#pragma once
// Whether an image can go through the effects' pixel kernels: it has pixels,
// packed as float A,R,G,B (16 bytes a pixel, rows back to back), and its
// sizes fit the kernels' 32-bit arithmetic (4 floats a pixel per row).
// Effects hand any other image to the base class's plain copy or leave it.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "imaging/QBImage.h"

inline bool QBIsKernelImage(const QBImage& image) {
    const std::size_t w = image.imageWidth();
    const std::size_t h = image.imageHeight();
    return image.hasData() && w > 0 && h > 0 && w <= std::size_t(std::numeric_limits<int32_t>::max() / 4) &&
           h <= std::size_t(std::numeric_limits<int32_t>::max()) && image.bytesPerRow() == w * 16 &&
           image.dataSize() > 0;
}
