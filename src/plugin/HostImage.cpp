/*
 * Builds images whose size fields and pixel buffer agree. The factories all finish in adopt, which
 * checks the layout and the buffer's size before it fills in the fields; create adds zeroing on
 * top of createUninitialised, and clone hands adopt a copy of the samples. Failure shows only as a
 * null pointer.
 */
#include "plugin/HostImage.h"

#include <cstring>

#include "platform/dispatch/ParallelFor.h"

namespace umbrix::plugin {

bool HostImage::validLayout(int width, int height, int bitsPerComponent, int channels,
                            std::uint32_t info, std::size_t* rowBytes, std::size_t* total) {
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return false;
    const bool isFloat = (info & kHostImageFloat) != 0;
    // 32-bit samples must carry the float flag, and the flag allows no other depth.
    if (isFloat ? bitsPerComponent != 32 : (bitsPerComponent != 8 && bitsPerComponent != 16))
        return false;
    std::size_t r = 0, t = 0;
    // Both products are checked for overflow: 100 pixels of 4 channels at 16 bits give 800 bytes a
    // row, and 50 rows give 40000. The outputs are written only on success.
    if (!checkedMultiply(std::size_t(width), std::size_t(channels) * std::size_t(bitsPerComponent / 8), &r) ||
        !checkedMultiply(r, std::size_t(height), &t))
        return false;
    if (rowBytes) *rowBytes = r;
    if (total) *total = t;
    return true;
}

std::unique_ptr<HostImage> HostImage::createUninitialised(int width, int height, int bitsPerComponent,
                                                          int channels, std::uint32_t info) {
    std::size_t total = 0;
    if (!validLayout(width, height, bitsPerComponent, channels, info, nullptr, &total)) return nullptr;
    ImageBuffer pixels = ImageBuffer::tryAllocate(total);
    if (!pixels) return nullptr;
    return adopt(width, height, bitsPerComponent, channels, info, std::move(pixels));
}

std::unique_ptr<HostImage> HostImage::create(int width, int height, int bitsPerComponent, int channels,
                                             std::uint32_t info) {
    auto image = createUninitialised(width, height, bitsPerComponent, channels, info);
    if (image) {
        const std::size_t rowBytes = image->rowBytes();
        std::uint8_t* base = image->bytes();
        parallelForRows(0, height, [=](int y0, int y1) {
            std::memset(base + rowBytes * std::size_t(y0), 0, rowBytes * std::size_t(y1 - y0));
        }, 64);
    }
    return image;
}

std::unique_ptr<HostImage> HostImage::adopt(int width, int height, int bitsPerComponent, int channels,
                                            std::uint32_t info, ImageBuffer pixels) {
    std::size_t rowBytes = 0, total = 0;
    if (!validLayout(width, height, bitsPerComponent, channels, info, &rowBytes, &total)) return nullptr;
    // A larger buffer is accepted; byteCount and clone still cover only the bytes of the layout.
    if (pixels.size() < total) return nullptr;
    std::unique_ptr<HostImage> image(new HostImage());
    image->width_ = width;
    image->height_ = height;
    image->bitsPerComponent_ = bitsPerComponent;
    image->channels_ = channels;
    image->info_ = info;
    image->rowBytes_ = rowBytes;
    image->pixels_ = std::move(pixels);
    return image;
}

std::unique_ptr<HostImage> HostImage::clone() const {
    ImageBuffer copy = ImageBuffer::tryAllocate(byteCount());
    if (!copy) return nullptr;
    std::memcpy(copy.data(), pixels_.data(), byteCount());
    auto image = adopt(width_, height_, bitsPerComponent_, channels_, info_, std::move(copy));
    // adopt does not take a profile, so it is copied here; without it the clone would count as
    // sRGB.
    if (image) image->iccProfile_ = iccProfile_;
    return image;
}

}  // namespace umbrix::plugin
