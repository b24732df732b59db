#pragma once
// A bitmap image passed between the filter and the application exchange:
// interleaved samples of 8 or 16 bits (unsigned, native byte order) or 32-bit
// floats, 1 to 4 components a pixel, with the ICC profile of its colour
// space (none = sRGB).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ImageBuffer.h"

namespace umbrix::plugin {

// Bitmap-info bits describing how the components are stored.
enum HostImageInfo : std::uint32_t {
    kHostImageAlphaNone = 0,
    kHostImageAlphaPremultipliedLast = 1,
    kHostImageAlphaLast = 3,
    kHostImageAlphaNoneSkipLast = 5,  // a fourth component is present and ignored
    kHostImageAlphaMask = 0x1F,
    kHostImageFloat = 0x100,
    kHostImageByteOrder16Little = 0x1000,
    kHostImageByteOrder32Little = 0x2000,
};

class HostImage {
public:
    // A zero-filled image, or null when the size overflows or memory runs
    // out. bitsPerComponent is 8, 16 or 32 (32 = float when kHostImageFloat
    // is in `info`); channels 1..4.
    static std::unique_ptr<HostImage> create(int width, int height, int bitsPerComponent,
                                             int channels, std::uint32_t info);
    // The same with samples left unset, for a caller that writes them all.
    static std::unique_ptr<HostImage> createUninitialised(int width, int height, int bitsPerComponent,
                                                          int channels, std::uint32_t info);
    // An image that takes `pixels` (rows of width * channels * bytes, packed).
    static std::unique_ptr<HostImage> adopt(int width, int height, int bitsPerComponent,
                                            int channels, std::uint32_t info, ImageBuffer pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    int bitsPerComponent() const { return bitsPerComponent_; }
    int bytesPerComponent() const { return bitsPerComponent_ / 8; }
    int channels() const { return channels_; }
    std::uint32_t info() const { return info_; }
    bool isFloat() const { return (info_ & kHostImageFloat) != 0; }
    std::size_t rowBytes() const { return rowBytes_; }
    std::size_t byteCount() const { return rowBytes_ * std::size_t(height_); }

    std::uint8_t* row(int y) { return pixels_.bytes() + rowBytes_ * std::size_t(y); }
    const std::uint8_t* row(int y) const { return pixels_.bytes() + rowBytes_ * std::size_t(y); }
    std::uint8_t* bytes() { return pixels_.bytes(); }
    const std::uint8_t* bytes() const { return pixels_.bytes(); }

    // ICC bytes of the colour space; empty = sRGB.
    const std::vector<std::uint8_t>& iccProfile() const { return iccProfile_; }
    void setIccProfile(std::vector<std::uint8_t> bytes) { iccProfile_ = std::move(bytes); }

    // A deep copy, or null when memory runs out.
    std::unique_ptr<HostImage> clone() const;

    // Whether the layout (size, depth, channels, float flag) is one this
    // class describes.
    static bool validLayout(int width, int height, int bitsPerComponent, int channels,
                            std::uint32_t info, std::size_t* rowBytes, std::size_t* total);

private:
    HostImage() = default;

    int width_ = 0;
    int height_ = 0;
    int bitsPerComponent_ = 8;
    int channels_ = 0;
    std::uint32_t info_ = 0;
    std::size_t rowBytes_ = 0;
    ImageBuffer pixels_;
    std::vector<std::uint8_t> iccProfile_;
};

}  // namespace umbrix::plugin
