// umbrix-cli image cut  FILE --rect x,y,w,h --fit W,H OUT
// umbrix-cli image crop FILE --rect x,y,w,h --angle RAD OUT
//
// Rectangles are in image pixels with the origin at the bottom-left corner
// (y counts upwards). "cut" scales the cut-out down (never up) to fit W x H;
// "crop" cuts the rectangle turned counter-clockwise by RAD about its centre.
#include "CliRegistry.h"
#include "CliNumbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "imaging/QBImage.h"
#include "platform/foundation/Geometry.h"

using umbrix::cli::failure;
using umbrix::cli::parseNumbers;
using umbrix::cli::usageError;

namespace {

// The options stay as text here, so that run can tell a missing option from a malformed one and
// word the error to match.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> rect, fit, angle;
};

// Splits options (each taking one value) from positional arguments.
std::optional<Arguments> splitArguments(const std::vector<std::string>& args, std::string* error) {
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        // Points at the field the current option fills; it stays null for a positional argument.
        std::optional<std::string>* slot = nullptr;
        if (s == "--rect") slot = &a.rect;
        else if (s == "--fit") slot = &a.fit;
        else if (s == "--angle") slot = &a.angle;
        else if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
            *error = "unknown option " + s;
            return std::nullopt;
        }
        // Only words longer than two characters that begin with "--" are treated as options, so
        // "-5" and a bare "--" arrive here as positional arguments.
        if (!slot) {
            a.positional.push_back(s);
            continue;
        }
        // The next argument is taken as the value whatever it looks like, which lets "--angle
        // -0.5" work. A repeated option overwrites its earlier value.
        if (i + 1 >= args.size()) {
            *error = s + " needs a value";
            return std::nullopt;
        }
        *slot = args[++i];
    }
    return a;
}

// Last step of both commands. Trouble here is a failure and not a usage error, since the input has
// been read by then.
int writeImage(const QBImage& image, const std::string& path) {
    const std::shared_ptr<umbrix::PlatformBitmap> bitmap = image.newCGImageForExport();
    if (!bitmap) return failure("could not convert the result for export");
    std::string error;
    if (!bitmap->writeToFile(path, image.imageProperties().get(), &error))
        return failure("could not write " + path + ": " + error);
    // Reports the size of the result, which can differ from the width and height given to --rect.
    std::cout << path << ": " << image.imageWidth() << " x " << image.imageHeight() << "\n";
    return 0;
}

// Both commands share this path; crop decides which of --angle and --fit is required. All
// arguments are checked before the image is loaded, so a typing error costs no decoding.
int run(const std::vector<std::string>& args, bool crop) {
    std::string error;
    const std::optional<Arguments> a = splitArguments(args, &error);
    if (!a) return usageError(error);
    if (a->positional.size() != 2) return usageError("expected an input FILE and an output OUT");
    if (!a->rect) return usageError("--rect x,y,w,h is required");
    const auto rect = parseNumbers(*a->rect, 4);
    if (!rect) return usageError("--rect wants four numbers x,y,w,h");
    // Only the size is restricted. A negative x or y passes, and a rectangle that yields nothing
    // is reported after the cut.
    if ((*rect)[2] <= 0 || (*rect)[3] <= 0) return usageError("--rect wants a positive width and height");

    // Exactly one of the two is filled, according to crop; the unchecked dereferences further down
    // rely on that.
    std::optional<std::vector<double>> fit, angle;
    if (crop) {
        // An option of the sister command is refused instead of ignored, so the user learns that
        // it would have had no effect.
        if (a->fit) return usageError("--fit belongs to 'image cut'");
        if (!a->angle) return usageError("--angle RAD is required");
        angle = parseNumbers(*a->angle, 1);
        // Zero and negative angles are accepted; unlike the --fit sizes, the number has no range
        // check.
        if (!angle) return usageError("--angle wants one number (radians)");
    } else {
        if (a->angle) return usageError("--angle belongs to 'image crop'");
        if (!a->fit) return usageError("--fit W,H is required");
        fit = parseNumbers(*a->fit, 2);
        // The null test has to come first, as the other two read the parsed numbers.
        if (!fit || (*fit)[0] <= 0 || (*fit)[1] <= 0)
            return usageError("--fit wants two positive numbers W,H");
    }

    const std::string& input = a->positional[0];
    const std::shared_ptr<QBImage> image = QBImage::imageWithPath(input);
    if (!image || !image->hasData()) return usageError("cannot read image " + input);

    // The numbers go in as typed, without flipping y: "10,20,300,200" starts 10 pixels from the
    // left and 20 from the bottom.
    const umbrix::Rect r((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]);
    std::shared_ptr<QBImage> result;
    if (crop) {
        result = image->cropByRect(r, (*angle)[0]);
        // The arguments were well formed but produced no picture, hence a failure and not a usage
        // error.
        if (!result) return failure("the crop rectangle gives no pixels");
    } else {
        result = image->QBImageFromRect(r, umbrix::Size{(*fit)[0], (*fit)[1]}, true);
        if (!result) return failure("the rectangle does not meet the picture");
    }
    return writeImage(*result, a->positional[1]);
}

// The registered function takes only the arguments, so a small lambda supplies the crop flag:
// false here, true for the crop command below.
umbrix::cli::CliRegistrar cutRegistrar(
    {"image cut", "FILE --rect x,y,w,h --fit W,H OUT",
     "Cuts a rectangle (pixels, origin bottom-left) out of an image, scaled down to fit W x H.",
     [](const std::vector<std::string>& args) { return run(args, false); }});

umbrix::cli::CliRegistrar cropRegistrar(
    {"image crop", "FILE --rect x,y,w,h --angle RAD OUT",
     "Cuts a rectangle turned counter-clockwise by RAD radians about its centre.",
     [](const std::vector<std::string>& args) { return run(args, true); }});

}  // namespace
