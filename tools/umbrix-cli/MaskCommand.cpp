// umbrix-cli mask luminosity: the luminosity mask of a picture, written as an
// 8-bit gray image (optionally inverted).
#include <memory>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "MaskImageFile.h"
#include "document/QBMask.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/ManualMainQueue.h"

namespace {

using umbrix::cli::failure;
using umbrix::cli::usageError;

// Options may stand before, between or after the two paths, since each argument is sorted on its
// own.
int runLuminosity(const std::vector<std::string>& args) {
    bool invert = false;
    std::vector<std::string> positional;
    for (const std::string& a : args) {
        if (a == "--invert") invert = true;
        else if (a.size() > 1 && a[0] == '-') return usageError("mask luminosity: unknown option '" + a + "'");
        else positional.push_back(a);
    }
    if (positional.size() != 2) return usageError("mask luminosity: expected FILE [--invert] OUT");

    // The mask posts its notifications to a main queue; this one is drained below.
    umbrix::ManualMainQueue main;
    // Must be in place before the mask exists, and as a later local than the queue it is destroyed
    // first.
    umbrix::ScopedMainQueue installed(main);

    auto image = QBImage::imageWithPath(positional[0]);
    if (!image || !image->hasData()) return usageError("mask luminosity: cannot open '" + positional[0] + "'");
    // The mask is made at the picture's own pixel size, one mask value for each pixel.
    auto mask = QBMask::create({double(image->imageWidth()), double(image->imageHeight())});
    if (!mask) return failure("mask luminosity: no memory for a mask of that size");
    // The source has to be set before generateLuminanceMask, which takes no picture of its own.
    mask->setOriginalImage(image);
    if (!mask->generateLuminanceMask()) return failure("mask luminosity: the mask could not be made");
    // Inverting works on the finished mask, so it has to follow the generation and come before the
    // write.
    if (invert) mask->invert();
    main.runOnce();

    std::string error;
    if (!umbrix::cli::writeMaskImage(positional[1], *mask, error))
        return failure("mask luminosity: cannot write '" + positional[1] + "': " + error);
    return 0;
}

// Built during static initialisation, which is how the handler is registered without a call here.
umbrix::cli::CliRegistrar registrar(
    {"mask luminosity", "FILE [--invert] OUT",
     "Writes the luminosity mask of a picture (0.299 R + 0.587 G + 0.114 B, 0..255) as an 8-bit gray image.",
     runLuminosity});

}  // namespace
