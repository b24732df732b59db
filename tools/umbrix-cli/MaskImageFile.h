#pragma once
// Masks as 8-bit gray image files for the mask commands.
#include <string>

#include <memory>

class QBMask;

namespace umbrix::cli {

// Writes what the mask shows (data()) as an 8-bit gray image; the type
// follows the extension.
bool writeMaskImage(const std::string& path, const QBMask& mask, std::string& error);

// A mask of the image's size whose committed bytes are the image's first
// channel as 8 bits; null with `error` when it cannot be read.
std::shared_ptr<QBMask> readMaskImage(const std::string& path, std::string& error);

}  // namespace umbrix::cli
