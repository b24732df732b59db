// umbrix-cli image convert FILE --depth 8|16 OUT
//
// Loads FILE as the application does and writes the loaded buffer at 8 or 16
// bits a channel to OUT (format from OUT's extension), tagged with the working
// space and carrying the loaded properties.
#include "CliRegistry.h"

#include <iostream>
#include <string>
#include <vector>

#include "imaging/QBImage.h"

using umbrix::cli::failure;
using umbrix::cli::usageError;

namespace {

int run(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    int depth = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--depth") {
            if (i + 1 >= args.size()) return usageError("image convert: --depth needs 8 or 16");
            const std::string& v = args[++i];
            if (v == "8") depth = 8;
            else if (v == "16") depth = 16;
            else return usageError("image convert: --depth must be 8 or 16");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2 || depth == 0) return usageError("image convert: expected FILE --depth 8|16 OUT");
    auto image = QBImage::imageWithPath(positional[0]);
    if (!image) return usageError("image convert: cannot open '" + positional[0] + "'");
    image->setRestoreAlpha(false);
    image->setExportDepth(depth);
    auto bitmap = image->newCGImageForExport();
    if (!bitmap) return failure("image convert: nothing to write");
    std::string error;
    if (!bitmap->writeToFile(positional[1], image->imageProperties().get(), &error))
        return failure("image convert: cannot write '" + positional[1] + "': " + error);
    return 0;
}

umbrix::cli::CliRegistrar registrar({"image convert", "FILE --depth 8|16 OUT",
                                     "Loads an image or camera raw and writes it at 8 or 16 bits a channel.",
                                     run});

}  // namespace
