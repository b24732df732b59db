/*
 * Writes a bitmap in memory to an image file. writeToFile() checks the layout, fills an
 * OpenImageIO spec, moves a leading alpha to the end in a copy if needed, and leaves the encoding
 * to writeImageFile(). The bitmap itself stays unchanged. The spec is filled in a fixed order
 * (properties, ICC bytes, encoder options), since a later attribute replaces an earlier one of the
 * same name.
 */
#include "imaging/PlatformBitmap.h"

#include <OpenImageIO/imageio.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "imaging/ImageFileOutput.h"
#include "imaging/ImageProperties.h"

namespace umbrix {

namespace {

// Format-specific encoder settings.
void applyWriteOptions(OIIO::ImageSpec& spec, const std::string& format, const ImageWriteOptions& o) {
    // Formats not listed here, and an empty name, get no settings and keep the encoder's defaults.
    if (format == "tiff") {
        spec.attribute("compression", tiffCompressionName(o.tiffCompression));
        if (o.tiffCompression == TiffCompression::Zip) spec.attribute("tiff:zipquality", std::clamp(o.zipLevel, 1, 9));
    } else if (format == "png") {
        spec.attribute("png:compressionLevel", std::clamp(o.pngLevel, 0, 9));
    } else if (format == "jpeg" || format == "webp") {
        // A quality of 120 becomes 100 and goes out twice: as the number 100 and inside a string
        // such as "jpeg:100".
        const int q = std::clamp(o.jpegQuality, 1, 100);
        spec.attribute("CompressionQuality", q);
        spec.attribute("compression", (format == "jpeg" ? "jpeg:" : "webp:") + std::to_string(q));
    }
}

}  // namespace

bool PlatformBitmap::writeToFile(const std::string& path, const ImageProperties* properties, std::string* error,
                                 const ImageWriteOptions& options) const {
    // Answers false itself so that a check can report and leave in one statement; a null error
    // just drops the text.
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
    // Rows may be padded but not short: 100 RGB pixels of 16 bits need 6 * 100 = 600 bytes.
    if (bytesPerRow < pixelBytes * width) return fail("row stride too small");

    OIIO::TypeDesc fmt = bitsPerComponent == 8    ? OIIO::TypeDesc::UINT8
                         : bitsPerComponent == 16 ? OIIO::TypeDesc::UINT16
                                                  : OIIO::TypeDesc::FLOAT;
    if (bitsPerComponent == 32 && !isFloat) fmt = OIIO::TypeDesc::UINT32;

    try {
        // The format's name for its encoder options.
        std::string format;
        // This encoder is created only to learn its format name, so that an extension such as
        // "tif" resolves to "tiff". If none is found the name stays empty.
        if (auto probe = OIIO::ImageOutput::create(options.formatName.empty() ? path : options.formatName))
            format = probe->format_name();
        (void)OIIO::geterror();
        // The file's depth: the bitmap's own unless asked (the encoder converts).
        OIIO::TypeDesc fileFormat = fmt;
        // Only the file's side changes; fmt goes on describing the samples in memory. Any other
        // depth value keeps the bitmap's own.
        if (options.depth == 8) fileFormat = OIIO::TypeDesc::UINT8;
        else if (options.depth == 16) fileFormat = OIIO::TypeDesc::UINT16;
        OIIO::ImageSpec spec(static_cast<int>(width), static_cast<int>(height), components, fileFormat);
        // Index 3 holds for alpha-first bitmaps too, because their alpha is moved to the end
        // before writing.
        if (alpha != AlphaPosition::None && components == 4) spec.alpha_channel = 3;
        if (properties) properties->applyTo(spec);
        if (!icc.empty())
            spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())),
                           icc.data());
        applyWriteOptions(spec, format, options);

        // The file wants R, G, B, A: alpha-first pixels are rotated into a
        // staging copy, on all cores.
        const std::uint8_t* pixels = bytes.bytes();
        std::size_t stride = bytesPerRow;
        // Declared outside the branch because pixels may point into it until writeImageFile() has
        // returned.
        ImageBuffer staging;
        if (alpha == AlphaPosition::First && components == 4) {
            staging = ImageBuffer::tryAllocate(pixelBytes * width * height);
            if (!staging) return fail("out of memory");
            // Each task writes only its own rows of the copy, so no locking is needed.
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height), [&](const tbb::blocked_range<std::size_t>& r) {
                for (std::size_t y = r.begin(); y != r.end(); ++y) {
                    const std::uint8_t* src = row(y);
                    std::uint8_t* dst = staging.bytes() + y * pixelBytes * width;
                    for (std::size_t x = 0; x < width; ++x) {
                        const std::uint8_t* s = src + x * pixelBytes;
                        std::uint8_t* d = dst + x * pixelBytes;
                        // With 16-bit samples, bytes 2..7 (R, G, B) move to 0..5, then bytes 0..1
                        // (alpha) go to 6..7.
                        std::memcpy(d, s + sampleBytes, 3 * sampleBytes);
                        std::memcpy(d + 3 * sampleBytes, s, sampleBytes);
                    }
                }
            });
            pixels = staging.bytes();
            // The copy is packed, so the bitmap's own row padding no longer applies.
            stride = pixelBytes * width;
        }

        return writeImageFile(path, std::move(spec), fmt, pixels, static_cast<OIIO::stride_t>(stride), error,
                              options.formatName);
    } catch (const std::exception& e) {
        return fail(std::string("the encoder failed: ") + e.what());
    }
}

}  // namespace umbrix
