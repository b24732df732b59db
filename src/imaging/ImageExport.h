#pragma once
// Writing a picture as a file of a chosen type with the encoder properties
// the export options make: the picture's own metadata (EXIF, TIFF, GPS ...
// groups) plus the depth, the lossy quality and the TIFF compression. Every
// export, hand-over copy and batch result goes through here, and from here
// through the one atomic writer: a failure leaves the old file untouched and
// no temporary behind.
#include <optional>
#include <string>
#include <string_view>

#include "imaging/ImageProperties.h"

namespace umbrix {

struct ImageWriteOptions;
struct PlatformBitmap;

// Encoder property keys (besides the top-level "Depth", 8 or 16 bits a channel).
// Top level: the lossy compression quality, 0.0 ... 1.0 (JPEG, WebP).
inline constexpr const char* kImageDestinationLossyCompressionQuality = "LossyCompressionQuality";
// Inside "{TIFF}": the TIFF compression code (1 none, 5 LZW, 8 deflate, 32773 PackBits).
inline constexpr const char* kImagePropertyTIFFCompression = "Compression";

// TIFF compression codes.
enum : int {
    kTIFFCompressionNone = 1,
    kTIFFCompressionLZW = 5,
    kTIFFCompressionDeflate = 8,
    kTIFFCompressionPackBits = 32773,
};

// The writer's options for `typeIdentifier` and the encoder properties;
// none (with a reason in `error`) for a type or TIFF code we cannot write.
std::optional<ImageWriteOptions> exportWriteOptions(std::string_view typeIdentifier,
                                                    const ImageProperties& properties, std::string* error);

// The encoder properties for writing a picture `depth` bits a channel deep
// as it is: a copy of `metadata` (none: empty) with that depth and, when
// given, the lossy quality (0.0 ... 1.0) and the TIFF compression code. The
// writers that pick no options in a panel (batch results, hand-over copies)
// build their properties here and write through writeImageOfType.
ImageProperties encoderProperties(const ImageProperties* metadata, int depth, std::optional<double> quality = {},
                                  std::optional<int> tiffCompression = {});

// Writes `bitmap` to `path` as `typeIdentifier` (the encoder of the type,
// whatever the path's extension), with `properties` as metadata and encoder
// settings. False with a readable reason in `error` on any failure.
bool writeImageOfType(const PlatformBitmap& bitmap, const std::string& path, std::string_view typeIdentifier,
                      const ImageProperties& properties, std::string* error);

}  // namespace umbrix
