#pragma once
// The one float-to-byte conversion of the canvas: previews, tiles and the
// navigator thumbnail all go through it, so the same colour never shows as
// two different bytes when one picture hands over to another.
//
// Each lane is multiplied by 255, rounded to nearest with ties to even and
// limited to 0..255. NaN gives 0, infinities clamp.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/ImageBuffer.h"

class QBImage;

namespace umbrix {

// `lanes` floats to `lanes` bytes, in the same order.
void floatsToBytes(const float* src, std::uint8_t* dst, std::size_t lanes);

// A w x h picture of four floats a pixel (rows `srcBytesPerRow` apart) into
// w x h x 4 packed bytes, rows in parallel; returns when every row is done.
void pixelsToBytes(const float* src, std::size_t width, std::size_t height, std::size_t srcBytesPerRow,
                   std::uint8_t* dst);

// The 8-bit copy of a picture, bytes in the picture's own lane order
// (A, R, G, B). The buffer is kept while the size stays the same.
class PreviewBytes {
public:
    // Converts `image` (null or without pixels: the copy is dropped). Answers
    // false when the buffer cannot be allocated (the copy is then empty).
    bool assign(const QBImage* image);
    // Converts only the pixels of columns x0 <= x < x1 of rows y0 <= y < y1
    // (rows from the top) of `image`, which has the size of the copy; false,
    // with nothing done, when the copy is empty or of another size.
    bool assignRect(const QBImage* image, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1);
    void clear();

    const std::uint8_t* data() const { return buffer_.bytes(); }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    bool empty() const { return buffer_.empty(); }
    // How many buffers were allocated so far (reuse shows as no change).
    int allocations() const { return allocations_; }

private:
    ImageBuffer buffer_;
    std::size_t width_ = 0, height_ = 0;
    int allocations_ = 0;
};

}  // namespace umbrix
