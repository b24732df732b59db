#pragma once
// The returned picture rendered into the document's colour space: four
// components a pixel in the layout of its component size c (bytes):
//   c = 4: 32-bit float R, G, B, A, each within 0..1;
//   c = 2: 16-bit unsigned R, G, B, A;
//   c = 1: 8-bit unsigned A, R, G, B.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ImageBuffer.h"
#include "plugin/HostImage.h"

namespace umbrix::plugin {

class RenderedBitmap {
public:
    // Renders `image` from its own profile (none = sRGB) into `targetProfile`
    // (empty = sRGB); no conversion when both are the same. Null when the
    // image's component size is not 1, 2 or 4 bytes or memory runs out.
    // When the image already is in the rendered layout and colour space, the
    // bitmap reads the image's own pixels: `image` must then outlive it.
    static std::unique_ptr<RenderedBitmap> render(const HostImage& image,
                                                  const std::vector<std::uint8_t>& targetProfile);

    int width() const { return width_; }
    int height() const { return height_; }
    int componentBytes() const { return c_; }
    std::size_t rowBytes() const { return rowBytes_; }
    const std::uint8_t* row(int y) const { return base_ + rowBytes_ * std::size_t(y); }
    // Whether the pixels are the image's own (no copy was made).
    bool borrowsImage() const { return !owned_; }

private:
    RenderedBitmap() = default;

    int width_ = 0;
    int height_ = 0;
    int c_ = 0;
    std::size_t rowBytes_ = 0;
    const std::uint8_t* base_ = nullptr;
    ImageBuffer owned_;
};

}  // namespace umbrix::plugin
