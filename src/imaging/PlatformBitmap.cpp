#include "imaging/PlatformBitmap.h"

#include <OpenImageIO/imageio.h>

#include <cstring>

#include "imaging/ImageProperties.h"

namespace umbrix {

bool PlatformBitmap::writeToFile(const std::string& path, const ImageProperties* properties,
                                 std::string* error) const {
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    if (!bytes || width == 0 || height == 0 || components < 1 || components > 4)
        return fail("empty or malformed bitmap");
    if (bitsPerComponent != 8 && bitsPerComponent != 16 && bitsPerComponent != 32)
        return fail("unsupported sample depth");
    const std::size_t sampleBytes = static_cast<std::size_t>(bitsPerComponent / 8);
    const std::size_t pixelBytes = sampleBytes * static_cast<std::size_t>(components);
    if (bytesPerRow < pixelBytes * width) return fail("row stride too small");

    OIIO::TypeDesc fmt = bitsPerComponent == 8    ? OIIO::TypeDesc::UINT8
                         : bitsPerComponent == 16 ? OIIO::TypeDesc::UINT16
                                                  : OIIO::TypeDesc::FLOAT;
    if (bitsPerComponent == 32 && !isFloat) fmt = OIIO::TypeDesc::UINT32;

    auto out = OIIO::ImageOutput::create(path);
    if (!out) return fail("no encoder for " + path + ": " + OIIO::geterror());

    OIIO::ImageSpec spec(static_cast<int>(width), static_cast<int>(height), components, fmt);
    if (alpha != AlphaPosition::None && components == 4) spec.alpha_channel = 3;
    if (properties) properties->applyTo(spec);
    if (!icc.empty())
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())),
                       icc.data());

    // The file wants R, G, B, A: rotate alpha-first pixels into a staging row.
    const bool reorder = alpha == AlphaPosition::First && components == 4;
    if (!out->open(path, spec)) return fail(out->geterror());
    std::vector<std::uint8_t> staging(reorder ? pixelBytes * width : 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = row(y);
        if (reorder) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* s = src + x * pixelBytes;
                std::uint8_t* d = staging.data() + x * pixelBytes;
                std::memcpy(d, s + sampleBytes, 3 * sampleBytes);
                std::memcpy(d + 3 * sampleBytes, s, sampleBytes);
            }
            src = staging.data();
        }
        if (!out->write_scanline(static_cast<int>(y), 0, fmt, src))
            return fail(out->geterror());
    }
    if (!out->close()) return fail(out->geterror());
    return true;
}

}  // namespace umbrix
