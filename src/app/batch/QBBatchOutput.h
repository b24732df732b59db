#pragma once
// Where and how a batch writes its pictures: the output formats, the output
// name of each source, and the one call that writes a picture (through the
// atomic writer, with the source's properties and the picture's profile).
//
// Output names are the source's base name with the format's extension;
// sources sharing a base name get " 2", " 3", ... in the order given, so
// that no output of a batch overwrites another.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/ImageWriteOptions.h"

namespace umbrix {
struct PlatformBitmap;
class ImageProperties;
}  // namespace umbrix

enum class QBBatchFormat { JPEG, TIFF, PNG };

struct QBBatchOutputOptions {
    std::filesystem::path folder;
    QBBatchFormat format = QBBatchFormat::JPEG;
    int depth = 8;          // 8 or 16 (JPEG holds 8 only); 0: the picture's own, within the format
    int quality = 92;       // JPEG, 1 ... 100
    bool replace = false;   // replace existing files (never by default)
};

namespace QBBatchOutput {

// "jpeg", "tiff", "png" (also "jpg", "tif"; any case).
std::optional<QBBatchFormat> formatNamed(std::string_view name);
const char* formatName(QBBatchFormat format);
// ".jpg", ".tif", ".png".
const char* extension(QBBatchFormat format);
// 8 for JPEG, 16 for the others.
int maximumDepth(QBBatchFormat format);

// Whether a file's extension is one of a picture the batch reads (what a
// folder given to a batch stands for).
bool isPictureFile(const std::filesystem::path& path);

// The output path of each source, in order.
std::vector<std::filesystem::path> outputPaths(const std::vector<std::filesystem::path>& sources,
                                               const std::filesystem::path& folder, QBBatchFormat format);

// The depth written for a picture whose own export depth is `pictureDepth`.
int depthToWrite(const QBBatchOutputOptions& options, int pictureDepth);

// Writes `bitmap` to `path` through the export's writer, as `options.format`
// at the bitmap's depth, atomically (a temporary file beside it, then a
// rename): the old file, if any, stays whole unless the new one was written
// completely. Answers false with a reason in `error`.
bool write(const umbrix::PlatformBitmap& bitmap, const std::filesystem::path& path,
           const umbrix::ImageProperties* properties, const QBBatchOutputOptions& options, std::string* error);

}  // namespace QBBatchOutput
