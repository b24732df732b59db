// umbrix-make-sample OUT.jpg [WIDTHxHEIGHT]: the bundled sample picture: the
// procedural colour scene (the one the built-in presets' pictures come from)
// as a camera JPEG would hold it: sRGB-tagged, with the usual EXIF fields.
// Default 6000 x 4000 (24 megapixels).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/IccProfile.h"
#include "imaging/ImageProperties.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "presets/QBPresetScene.h"

// Returns 2 for a wrong command line, 1 when the picture cannot be made or written, and 0 on
// success. Each failure prints its reason to stderr.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: umbrix-make-sample OUT.jpg [WIDTHxHEIGHT]\n");
        return 2;
    }
    unsigned long width = 6000, height = 4000;
    // Both numbers must be read before they are tested, so the sscanf count comes first.
    // 10000x10000 is exactly 100 million pixels and passes, while 10001x10000 is refused.
    if (argc == 3 && (std::sscanf(argv[2], "%lux%lu", &width, &height) != 2 || width == 0 || height == 0 ||
                      width * height > 100'000'000UL)) {
        std::fprintf(stderr, "umbrix-make-sample: the size must be WIDTHxHEIGHT, at most 100 megapixels\n");
        return 2;
    }
    const auto scene = QBPresetScene::make(width, height);
    scene->setRestoreAlpha(false);
    // The depth is set before the bitmap is made, because it applies to that conversion. JPEG
    // output needs 8 bits a channel.
    scene->setExportDepth(8);
    auto bitmap = scene->newCGImageForExport();
    if (!bitmap) {
        std::fprintf(stderr, "umbrix-make-sample: the scene could not be converted\n");
        return 1;
    }
    bitmap->icc = umbrix::workingProfileBytes();

    // All values are constants, so repeated runs carry the same camera data. The exposure is 0.004
    // seconds, and ColorSpace 1 is the EXIF code for sRGB, in keeping with the profile attached
    // above.
    umbrix::ImageProperties properties;
    properties.set("{TIFF}", "Make", std::string("Umbrix"));
    properties.set("{TIFF}", "Model", std::string("Procedural Scene"));
    properties.set("{TIFF}", "Software", std::string("umbrix-make-sample"));
    properties.set("{TIFF}", "DateTime", std::string("2024:05:18 16:42:10"));
    properties.set("{Exif}", "DateTimeOriginal", std::string("2024:05:18 16:42:10"));
    properties.set("{Exif}", "ExposureTime", 1.0 / 250.0);
    properties.set("{Exif}", "FNumber", 8.0);
    properties.set("{Exif}", "ISOSpeedRatings", std::int64_t(200));
    properties.set("{Exif}", "FocalLength", 35.0);
    properties.set("{Exif}", "ColorSpace", std::int64_t(1));

    std::string error;
    umbrix::ImageWriteOptions options;
    options.jpegQuality = 90;
    if (!bitmap->writeToFile(argv[1], &properties, &error, options)) {
        std::fprintf(stderr, "umbrix-make-sample: cannot write '%s': %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
