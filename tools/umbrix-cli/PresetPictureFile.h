#pragma once
// Writes a rendered picture for the preset commands (atomically, format
// from the extension): `depth` bits a channel, without the source's alpha,
// with the colour profile and `properties` (may be null: then equal pixels
// always give equal bytes). Answers an exit code (1) after reporting, or -1.
#include <string>

#include "imaging/ImageWriteOptions.h"

class QBImage;
namespace umbrix {
class ImageProperties;
}

namespace umbrix::cli {

int writePresetPicture(QBImage& picture, const std::string& path, int depth, const std::string& command,
                       const umbrix::ImageWriteOptions& options = {},
                       const umbrix::ImageProperties* properties = nullptr);

}  // namespace umbrix::cli
