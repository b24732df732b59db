/*
 * Prepares a rendered picture for export, converts it to a bitmap and writes that, reporting a
 * failure of either step under the calling command's name.
 */
#include "PresetPictureFile.h"

#include "CliRegistry.h"
#include "imaging/QBImage.h"

namespace umbrix::cli {

int writePresetPicture(QBImage& picture, const std::string& path, int depth, const std::string& command,
                       const umbrix::ImageWriteOptions& options, const umbrix::ImageProperties* properties) {
    // Changes the caller's picture; both settings must come before the conversion.
    picture.setRestoreAlpha(false);
    picture.setExportDepth(depth);
    const auto bitmap = picture.newCGImageForExport();
    if (!bitmap) return failure(command + ": the picture could not be converted for writing");
    std::string error;
    if (!bitmap->writeToFile(path, properties, &error, options))
        return failure(command + ": cannot write '" + path + "': " + error);
    return -1;
}

}  // namespace umbrix::cli
