#pragma once
// The engine's 8-bit drawing surface: four bytes a pixel in memory order
// A (or unused X), R, G, B, rows top-down, 4 x width bytes a row. Used for
// mask snapshots, document thumbnails and the photo-frame renderer.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/ImageBuffer.h"

namespace umbrix {

struct Bitmap8 {
    enum class Layout {
        XRGB,               // alpha first, skipped (opaque)
        ARGBPremultiplied,  // alpha first, colours premultiplied by alpha
    };

    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t bytesPerRow = 0;
    Layout layout = Layout::XRGB;
    ImageBuffer pixels;  // height x bytesPerRow bytes

    std::uint8_t* row(std::size_t y) { return pixels.bytes() + y * bytesPerRow; }
    const std::uint8_t* row(std::size_t y) const { return pixels.bytes() + y * bytesPerRow; }
    std::uint8_t* pixel(std::size_t x, std::size_t y) { return row(y) + 4 * x; }
    const std::uint8_t* pixel(std::size_t x, std::size_t y) const { return row(y) + 4 * x; }
};

}  // namespace umbrix

// CreateARGBBitmapContextAlphaSkip(width, height, true).
std::shared_ptr<umbrix::Bitmap8> CreateARGBBitmapContext(std::size_t width, std::size_t height);
// A zero-filled 8-bit surface, X,R,G,B when `skip`, premultiplied A,R,G,B
// otherwise. Null, after writing "Context not created!" to standard error,
// when the surface cannot be made (empty or too large sizes, no memory).
// Callers must handle null.
std::shared_ptr<umbrix::Bitmap8> CreateARGBBitmapContextAlphaSkip(std::size_t width,
                                                                  std::size_t height, bool skip);

// A new surface of `image` turned about its centre by `angle` degrees
// (counter-clockwise for positive angles). fmod(angle, 360) = 0 answers
// `image` itself; quarter turns swap width and height (exact pixel moves), a
// half turn keeps them, other angles give a square of max(w, h) + 20 with the
// uncovered area transparent. Null when `image` is null or cannot be drawn.
std::shared_ptr<umbrix::Bitmap8> imageRotated(const std::shared_ptr<umbrix::Bitmap8>& image,
                                              float angle);
