/*
 * Turns a type identifier and a property dictionary into encoder options, and writes a bitmap with
 * them. encoderProperties builds such a dictionary from a picture's metadata; writeImageOfType
 * takes one, has exportWriteOptions read the settings out of it, then strips the quality and
 * compression keys from a copy that goes to the bitmap's writer as metadata. Settings and metadata
 * thus share one dictionary until the write, and a type or compression code that is refused stops
 * the export before the writer is called.
 */
#include "imaging/ImageExport.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/ImageWriteOptions.h"
#include "imaging/PlatformBitmap.h"

namespace umbrix {

namespace {

// The size test must come first: std::equal is given no end for `b` and would read past a shorter
// one. The casts matter because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<ImageWriteOptions> exportWriteOptions(std::string_view typeIdentifier,
                                                    const ImageProperties& properties, std::string* error) {
    auto fail = [&](const std::string& m) -> std::optional<ImageWriteOptions> {
        if (error) *error = m;
        return std::nullopt;
    };
    ImageWriteOptions options;
    options.formatName = formatNameForTypeIdentifier(typeIdentifier);
    // An empty name means the type is unknown; raw and psd have names but are refused as output.
    if (options.formatName.empty() || options.formatName == "raw" || options.formatName == "psd")
        return fail("cannot write pictures of type \"" + std::string(typeIdentifier) + "\"");
    // Any depth above 8 becomes 16, so 10 gives 16; without the key the option keeps its default.
    if (const auto depth = properties.integer(kImagePropertyDepth)) options.depth = *depth > 8 ? 16 : 8;
    // The fraction becomes a whole percentage: 0.85 gives 85, 1.7 is cut to 1.0 and gives 100, and
    // 0.0 is raised to 1.
    if (const auto quality = properties.number(kImageDestinationLossyCompressionQuality))
        options.jpegQuality = std::clamp(static_cast<int>(std::lround(std::clamp(*quality, 0.0, 1.0) * 100.0)), 1, 100);
    if (const auto code = properties.integer(kImagePropertyTIFFDictionary, kImagePropertyTIFFCompression)) {
        switch (*code) {
            case kTIFFCompressionNone: options.tiffCompression = TiffCompression::None; break;
            case kTIFFCompressionLZW: options.tiffCompression = TiffCompression::Lzw; break;
            case kTIFFCompressionDeflate:
            case 32946:  // the older deflate code
                options.tiffCompression = TiffCompression::Zip;
                break;
            case kTIFFCompressionPackBits: options.tiffCompression = TiffCompression::PackBits; break;
            default: return fail("unknown TIFF compression " + std::to_string(*code));
        }
    }
    return options;
}

ImageProperties encoderProperties(const ImageProperties* metadata, int depth, std::optional<double> quality,
                                  std::optional<int> tiffCompression) {
    ImageProperties properties = metadata ? *metadata : ImageProperties();
    properties.set(kImagePropertyDepth, std::int64_t(depth > 8 ? 16 : 8));
    // Both keys go first, so that a value inherited from `metadata` cannot act as a setting when
    // the caller passes none.
    properties.remove(kImageDestinationLossyCompressionQuality);
    properties.remove(kImagePropertyTIFFDictionary, kImagePropertyTIFFCompression);
    if (quality) properties.set(kImageDestinationLossyCompressionQuality, *quality);
    if (tiffCompression)
        properties.set(kImagePropertyTIFFDictionary, kImagePropertyTIFFCompression, std::int64_t(*tiffCompression));
    return properties;
}

bool writeImageOfType(const PlatformBitmap& bitmap, const std::string& path, std::string_view typeIdentifier,
                      const ImageProperties& properties, std::string* error) {
    // Read from the untouched `properties`, since the keys removed below are the ones this call
    // needs.
    const std::optional<ImageWriteOptions> options = exportWriteOptions(typeIdentifier, properties, error);
    if (!options) return false;
    // What is left is metadata: the encoder settings and any compression the
    // source file named stay out of it.
    ImageProperties metadata = properties;
    metadata.remove(kImageDestinationLossyCompressionQuality);
    metadata.remove(kImagePropertyTIFFDictionary, kImagePropertyTIFFCompression);
    // erase returns the following entry, so the iterator steps forward only when nothing was
    // removed.
    for (auto it = metadata.topLevel().begin(); it != metadata.topLevel().end();)
        it = equalsIgnoringCase(it->first, "compression") ? metadata.topLevel().erase(it) : std::next(it);
    return bitmap.writeToFile(path, &metadata, error, *options);
}

}  // namespace umbrix
