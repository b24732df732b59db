#pragma once
// The exchange pictures: the host's picture as a TIFF file the application
// opens and writes its result over, its untouched copy, the comparison that
// tells a result from a cancel, and the reading of the result.
#include <filesystem>
#include <memory>
#include <string>

#include "plugin/FilterExchange.h"
#include "plugin/HostImage.h"

namespace umbrix::plugin {

// Encodes `image` once as an uncompressed one-image TIFF with the resolution
// of `properties` and its colour profile, into `work`, then writes the same
// bytes into `original`. Both names are created exclusively (an existing
// file or link there is an error) and written through the atomic writer.
bool writeExchangePictures(const HostImage& image, const ImageProperties& properties,
                           const std::filesystem::path& work, const std::filesystem::path& original,
                           std::string* error);

// Whether both regular files hold the same bytes: read side by side in 1 MiB
// blocks, stopping at the first difference. False when either is unreadable.
bool filesHaveEqualContents(const std::filesystem::path& a, const std::filesystem::path& b);

// The first image of the picture file at `path` (8 or 16-bit, or float,
// samples; 1 to 4 components; its embedded profile), or null with the reason.
std::unique_ptr<HostImage> readExchangePicture(const std::filesystem::path& path, std::string* error);

}  // namespace umbrix::plugin
