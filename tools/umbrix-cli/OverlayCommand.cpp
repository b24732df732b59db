// umbrix-cli overlay IN OUT [--zones LIST] [--mask MASK --rect x,y,w,h
//                   [--crop x,y,w,h [--angle RAD]]] [--clip-limit V | --clipping highlights|shadows|both]
//
// Draws the preview overlays over a picture taken as a finished preview, in
// the preview's order: the hatching of the listed intensity zones (0..10, in
// the zone picker's eleven colours), the red tint of a mask, then the
// clip-limit map or the clipping warnings.
//
// The mask is a gray picture at the size of the uncropped image; --rect is the
// part of the cropped working image the picture shows (pixels, origin
// bottom-left), --crop and --angle the crop and its straightening angle
// (radians, counter-clockwise) in pixels of the uncropped image.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliGrayImage.h"
#include "CliNumbers.h"
#include "CliRegistry.h"
#include "CliZonePalette.h"
#include "document/QBShowMaskEffect.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "imaging/QBMaskSource.h"

using umbrix::cli::failure;
using umbrix::cli::usageError;

namespace {

// A mask read from a gray picture.
class GrayMask : public QBMaskSource {
public:
    // The bytes are taken by value and moved in, so the mask owns them. They must hold width x
    // height values, row after row, as size() is all a reader has to go by.
    GrayMask(std::vector<std::uint8_t> bytes, int width, int height)
        : bytes_(std::move(bytes)), width_(width), height_(height) {}
    umbrix::Size size() const override { return {double(width_), double(height_)}; }
    const std::uint8_t* data() const override { return bytes_.data(); }
    // A mask from a file has no gradient kept apart, so both accessors answer the same bytes. The
    // pointers hold as long as this object lives.
    const std::uint8_t* nonGradientData() const override { return bytes_.data(); }

private:
    std::vector<std::uint8_t> bytes_;
    int width_, height_;
};

// Values stay as text until all arguments are read, so that the checks between options can tell an
// absent option from a bad value.
struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> zones, mask, rect, crop, angle, clipLimit, clipping;
};

// Settles every argument before it opens a picture, then draws the overlays into the one loaded
// image and writes that out. A bad option therefore ends the run before any file is read or
// written.
int run(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Points to the option the argument names; null means the argument is positional. For
        // "--zones 1,2" it points to o.zones and the next argument is stored there. A repeated
        // option overwrites the earlier value.
        std::optional<std::string>* slot = nullptr;
        if (a == "--zones") slot = &o.zones;
        else if (a == "--mask") slot = &o.mask;
        else if (a == "--rect") slot = &o.rect;
        else if (a == "--crop") slot = &o.crop;
        else if (a == "--angle") slot = &o.angle;
        else if (a == "--clip-limit") slot = &o.clipLimit;
        else if (a == "--clipping") slot = &o.clipping;
        else if (a.size() > 1 && a[0] == '-') return usageError("overlay: unknown option '" + a + "'");
        if (!slot) {
            o.positional.push_back(a);
            continue;
        }
        // The value is taken whatever it looks like, so a negative angle or limit is not mistaken
        // for an option.
        if (i + 1 >= args.size()) return usageError("overlay: " + a + " needs a value");
        *slot = args[++i];
    }
    if (o.positional.size() != 2) return usageError("overlay: expected an input IN and an output OUT");

    // Zones.
    std::vector<int> zones;
    if (o.zones) {
        const auto list = umbrix::cli::parseIntegers(*o.zones);
        if (!list) return usageError("overlay: --zones wants zone numbers 0..10 separated by commas, got '" +
                                     *o.zones + "'");
        zones = *list;
        // A zone outside 0..10 only causes a warning on stderr; the list goes on to the drawing
        // call unchanged.
        for (const int z : zones)
            if (z < 0 || z > 10) std::cerr << "umbrix-cli: warning: overlay: zone " << z << " is not 0..10; ignored\n";
    }

    // Mask, visible rectangle and crop.
    if (!o.mask && (o.rect || o.crop || o.angle)) return usageError("overlay: --rect, --crop and --angle need --mask");
    // Together with its neighbours this sets the chain of needs: --angle needs --crop, --crop
    // needs --mask, and --mask and --rect need each other. The drawing code below relies on it
    // when it dereferences rect.
    if (o.angle && !o.crop) return usageError("overlay: --angle needs --crop");
    if (o.mask && !o.rect) return usageError("overlay: --mask needs --rect x,y,w,h");
    std::optional<std::vector<double>> rect, cropRect;
    double angle = 0;
    if (o.rect) {
        // The four numbers are x, y, width and height. Only the size is limited; x and y may take
        // any value here. So "0,0,0.5,10" is refused for its width, while "-5,0,1,10" passes.
        rect = umbrix::cli::parseNumbers(*o.rect, 4);
        if (!rect || (*rect)[2] < 1 || (*rect)[3] < 1)
            return usageError("overlay: --rect wants x,y,w,h with w and h at least 1, got '" + *o.rect + "'");
    }
    if (o.crop) {
        cropRect = umbrix::cli::parseNumbers(*o.crop, 4);
        // Written as not greater than zero so that a NaN is refused too, which a plain <= 0 would
        // let through.
        if (!cropRect || !((*cropRect)[2] > 0) || !((*cropRect)[3] > 0))
            return usageError("overlay: --crop wants x,y,w,h with a positive width and height, got '" + *o.crop + "'");
    }
    if (o.angle) {
        const auto v = umbrix::cli::parseNumber(*o.angle);
        if (!v) return usageError("overlay: --angle wants one number (radians), got '" + *o.angle + "'");
        angle = *v;
    }

    // Clip-limit map or warnings.
    if (o.clipLimit && o.clipping) return usageError("overlay: --clip-limit and --clipping exclude each other");
    std::optional<float> clipLimit;
    bool highlights = false, shadows = false;
    if (o.clipLimit) {
        const auto v = umbrix::cli::parseNumber(*o.clipLimit);
        if (!v) return usageError("overlay: --clip-limit wants a number, got '" + *o.clipLimit + "'");
        clipLimit = float(*v);
    }
    if (o.clipping) {
        // The two flags stay false when --clipping is absent; "both" sets them together.
        if (*o.clipping == "highlights") highlights = true;
        else if (*o.clipping == "shadows") shadows = true;
        else if (*o.clipping == "both") highlights = shadows = true;
        else return usageError("overlay: --clipping wants highlights, shadows or both, got '" + *o.clipping + "'");
    }

    const std::string& input = o.positional[0];
    // The overlays change this image in place, so there is no copy of the untouched picture later
    // on.
    const std::shared_ptr<QBImage> image = QBImage::imageWithPath(input);
    if (!image || !image->hasData()) return usageError("overlay: cannot read image '" + input + "'");

    std::unique_ptr<GrayMask> mask;
    std::shared_ptr<QBCropDescription> description;
    if (o.mask) {
        int w = 0, h = 0;
        std::string error;
        std::vector<std::uint8_t> gray = umbrix::cli::readGray(*o.mask, w, h, error);
        // An empty buffer is the sign of failure; the reason comes back in error.
        if (gray.empty()) return usageError("overlay: cannot read mask '" + *o.mask + "': " + error);
        mask = std::make_unique<GrayMask>(std::move(gray), w, h);
        // Without --crop the description stays null, and showMask is given a null pointer.
        if (cropRect) {
            // Built for the mask's size, since the mask covers the uncropped image and the crop
            // rectangle is given in those pixels.
            description = QBCropDescription::descriptionForImageSize({double(w), double(h)});
            description->setCropRect({(*cropRect)[0], (*cropRect)[1], (*cropRect)[2], (*cropRect)[3]});
            description->setRotation(angle);
        }
    }

    // The order of the three steps matters because each draws on the same image. The clip step
    // comes last and is handed a picture that already carries the hatching and the tint.
    if (!zones.empty()) QBShowMaskEffect::showIntensityLevels(*image, zones, umbrix::cli::zonePalette());
    // The mask's own size also serves as the size of the uncropped image. The rectangle was
    // checked to be present whenever --mask is.
    if (mask)
        QBShowMaskEffect::showMask(*mask, *image, mask->size(),
                                   umbrix::Rect((*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]), description.get());
    // The argument types pick the overload: one float draws the map, two flags the warnings. With
    // neither option the second is still called, with both flags false.
    if (clipLimit) QBShowMaskEffect::showClippedValues(*image, *clipLimit);
    else QBShowMaskEffect::showClippedValues(*image, highlights, shadows);

    // The conversion comes after the last overlay, so the bitmap to be written holds all of them.
    const std::shared_ptr<umbrix::PlatformBitmap> bitmap = image->newCGImageForExport();
    if (!bitmap) return failure("overlay: could not convert the result for writing");
    std::string error;
    const std::string& output = o.positional[1];
    // The properties of the input picture are passed along with the bitmap to the writer.
    if (!bitmap->writeToFile(output, image->imageProperties().get(), &error))
        return failure("overlay: cannot write '" + output + "': " + error);
    // Reached only after a successful write; the line goes to stdout, apart from the zone warnings
    // on stderr.
    std::cout << output << ": " << image->imageWidth() << " x " << image->imageHeight() << "\n";
    return 0;
}

// Built during static initialisation, so the command needs no call from here. The usage text
// mirrors the option chain that run checks and has to change with it.
umbrix::cli::CliRegistrar registrar(
    {"overlay",
     "IN OUT [--zones LIST] [--mask MASK --rect x,y,w,h [--crop x,y,w,h [--angle RAD]]] "
     "[--clip-limit V | --clipping highlights|shadows|both]",
     "Draws the preview overlays over a picture: zone hatching, the mask tint, then the clip-limit map or the "
     "clipping warnings.",
     run});

}  // namespace
