/*
 * Moves masks between QBMask and one-channel 8-bit picture files through OpenImageIO. Writing
 * encodes to an AtomicFile temporary and commits it only once the encoder has closed without
 * error. Reading decodes into a plain buffer and then hands that to a new mask of the same size.
 * Both report trouble through the error string.
 */
#include "MaskImageFile.h"

#include <OpenImageIO/imageio.h>

#include <vector>

#include "document/QBMask.h"
#include "platform/files/AtomicFile.h"

namespace umbrix::cli {

bool writeMaskImage(const std::string& path, const QBMask& mask, std::string& error) {
    umbrix::AtomicFile file(path);
    if (!file.ok()) {
        error = file.error();
        return false;
    }
    // The encoder writes the temporary beside the target (same extension).
    const std::string temporary = file.temporaryPath().string();
    // The format is picked from the final path, though the bytes go to the temporary.
    auto out = OIIO::ImageOutput::create(path);
    if (!out) {
        error = OIIO::geterror();
        file.fail(error);
        return false;
    }
    const OIIO::ImageSpec spec(static_cast<int>(mask.width()), static_cast<int>(mask.height()), 1,
                               OIIO::TypeDesc::UINT8);
    // Closing is part of the test because an encoder may write its last data only then.
    if (!out->open(temporary, spec) || !out->write_image(OIIO::TypeDesc::UINT8, mask.data()) || !out->close()) {
        error = out->geterror();
        file.fail(error);
        return false;
    }
    if (!file.commit()) {
        error = file.error();
        return false;
    }
    return true;
}

std::shared_ptr<QBMask> readMaskImage(const std::string& path, std::string& error) {
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        error = OIIO::geterror();
        return nullptr;
    }
    const OIIO::ImageSpec& spec = in->spec();
    // The limit keeps both sides within int32 and the pixel count at 65536 x 65536 = 2^32 at most.
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 65536 || spec.height > 65536) {
        error = "not a picture of a usable size";
        return nullptr;
    }
    const auto w = static_cast<std::size_t>(spec.width), h = static_cast<std::size_t>(spec.height);
    std::vector<std::uint8_t> bytes(w * h);
    // The channel range 0 to 1 excludes its end, so one byte per pixel arrives, as the buffer
    // expects.
    if (!in->read_image(0, 0, 0, 1, OIIO::TypeDesc::UINT8, bytes.data())) {
        error = in->geterror();
        return nullptr;
    }
    auto mask = QBMask::create({double(w), double(h)});
    if (!mask) {
        error = "no memory for a mask of that size";
        return nullptr;
    }
    // Loading the bytes should not itself become an undo step.
    mask->runNoUndoBlock([&] {
        mask->setUndoData(std::move(bytes), {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
    });
    return mask;
}

}  // namespace umbrix::cli
