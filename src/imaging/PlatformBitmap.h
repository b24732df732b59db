#pragma once
// The platform image of the engine: a plain interleaved bitmap with its
// layout, owned bytes and the ICC bytes of its colour space. Exports, the
// display and the decoders exchange pixels in this form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ImageBuffer.h"
#include "imaging/ImageWriteOptions.h"

namespace umbrix {

class ImageProperties;

// Alpha-info codes of the platform's bitmap layouts.
enum : std::uint32_t {
    kAlphaInfoNone = 0,
    kAlphaInfoPremultipliedLast = 1,
    kAlphaInfoPremultipliedFirst = 2,
    kAlphaInfoLast = 3,
    kAlphaInfoFirst = 4,
    kAlphaInfoNoneSkipLast = 5,
    kAlphaInfoNoneSkipFirst = 6,
    kAlphaInfoOnly = 7,
};

// True for the codes whose alpha (or skipped) slot comes first: 2, 4 and 6.
inline bool alphaInfoIsFirst(std::uint32_t info) {
    return info == kAlphaInfoPremultipliedFirst || info == kAlphaInfoFirst ||
           info == kAlphaInfoNoneSkipFirst;
}

enum class ColorModel { Monochrome, RGB, CMYK, Lab, Indexed, DeviceN, Pattern, Unknown };

struct PlatformBitmap {
    enum class AlphaPosition { None, First, Last };

    std::size_t width = 0;
    std::size_t height = 0;
    int components = 3;          // samples a pixel, alpha included (exports: 3 or 4)
    int bitsPerComponent = 8;    // 8, 16 or 32
    bool isFloat = false;        // 32-bit float samples
    AlphaPosition alpha = AlphaPosition::None;
    std::uint32_t alphaInfo = kAlphaInfoNone;  // the layout flags' alpha code
    bool littleEndian = true;    // 16/32-bit samples are host (little) endian
    ColorModel colorModel = ColorModel::RGB;
    std::size_t bytesPerRow = 0;
    ImageBuffer bytes;                // height x bytesPerRow bytes
    std::vector<std::uint8_t> icc;    // colour space; empty when untagged

    PlatformBitmap() = default;
    PlatformBitmap(PlatformBitmap&&) = default;
    PlatformBitmap& operator=(PlatformBitmap&&) = default;

    int bitsPerPixel() const { return components * bitsPerComponent; }
    std::uint8_t* row(std::size_t y) { return bytes.bytes() + y * bytesPerRow; }
    const std::uint8_t* row(std::size_t y) const { return bytes.bytes() + y * bytesPerRow; }

    // Writes the bitmap with OpenImageIO to `path` (format from
    // options.formatName, else from the extension; depth options.depth, else
    // the bitmap's), atomically: the old file stays whole unless the new one was
    // written completely. Alpha-first layouts are reordered to the file's
    // R,G,B,A; the ICC bytes are embedded; `properties` (may be null) become
    // metadata. Answers false with a message in `error` on failure.
    bool writeToFile(const std::string& path, const ImageProperties* properties, std::string* error,
                     const ImageWriteOptions& options = {}) const;
};

}  // namespace umbrix
