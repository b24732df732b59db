// The layer stack's renders from the command line, each over an opened
// document (or a photo, edited with its default layer):
//
//   document preview DOC OUT --size WxH [--rect x,y,w,h] [--active N]
//            [--clipping highlights|shadows|both] [--zones LIST] [--show-mask] [--save]
//       One preview request answered through the main queue, as the canvas
//       asks it: the visible region (default: the whole working image) cut
//       at the size, the layers up to the active one (default: the top one)
//       and the overlays. --save stores the rendered thumbnail in DOC, as
//       saving after viewing does.
//   document render DOC OUT [--depth 8|16] [--quality ..] [--compression ..] [--png-level ..] [--uncropped]
//       Every enabled layer at full size, in export mode; --uncropped renders
//       the uncropped image.
//   document tile DOC OUT --rect x,y,w,h --size WxH [--original]
//       A canvas tile: the region of the working image (the uncropped image
//       with --original) at the size, developed and gray, no layer effects.
//
// Rectangles are in pixels of the working image, origin bottom-left.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliNumbers.h"
#include "CliRegistry.h"
#include "CliZonePalette.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "RenderOutputOptions.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"

namespace {

using umbrix::cli::DocumentSession;

// Cuts the text at its first 'x' and reads each half through the list parser, so "800x600" becomes
// "800" and "600". No value is returned when the 'x' is missing, a half does not parse, a half
// holds more than one number, or a side is outside 1 ... 65535.
std::optional<umbrix::Size> parseSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto w = umbrix::cli::parseIntegers(text.substr(0, x));
    const auto h = umbrix::cli::parseIntegers(text.substr(x + 1));
    // The order of the tests matters: both lists must exist and hold exactly one entry before
    // entry 0 may be read.
    if (!w || !h || w->size() != 1 || h->size() != 1 || (*w)[0] < 1 || (*h)[0] < 1 || (*w)[0] > 65535 ||
        (*h)[0] > 65535)
        return std::nullopt;
    return umbrix::Size{double((*w)[0]), double((*h)[0])};
}

// Needs exactly four numbers. The origin may be negative, since it is not compared with any image
// here; the picture is not open yet at this point.
std::optional<umbrix::Rect> parseRect(const std::string& text) {
    const auto v = umbrix::cli::parseNumbers(text, 4);
    // Written as !(v > 0) rather than v <= 0, so that a NaN width or height is refused along with
    // zero and negative ones.
    if (!v || !((*v)[2] > 0) || !((*v)[3] > 0)) return std::nullopt;
    return umbrix::Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

// Takes --size WxH and --rect x,y,w,h for the preview and tile commands:
// 1 when `name` is one of them and its value is good, 0 for another option,
// 2 after reporting a bad value.
int takeSizeOrRect(const std::string& command, const std::string& name, const std::string& value,
                   std::optional<umbrix::Size>& size, std::optional<umbrix::Rect>& rect) {
    // The callers recognise a bad value only by the answer 2, so this relies on usageError
    // returning 2. Any other code would make them treat the bad option as one still to be handled.
    if (name == "--size") {
        // A repeated option replaces the earlier value: with --size 100x100 --size 200x200 the
        // second one counts.
        size = parseSize(value);
        if (!size) return umbrix::cli::usageError(command + ": --size wants WxH, got '" + value + "'");
        return 1;
    }
    if (name == "--rect") {
        rect = parseRect(value);
        if (!rect)
            return umbrix::cli::usageError(command + ": --rect wants x,y,w,h with a positive size, got '" + value +
                                           "'");
        return 1;
    }
    return 0;
}

// Writes a preview or tile at 8 bits a channel.
int writePreview(DocumentSession& session, QBImage& image, const std::string& path) {
    // Both settings go onto the image before the bitmap is made from it. They change the caller's
    // image, not a copy.
    image.setRestoreAlpha(false);
    image.setExportDepth(8);
    const auto bitmap = image.newCGImageForExport();
    // The conversion gives no error text, so it gets a message of its own; only the write below
    // fills `error`.
    if (!bitmap) return session.failure("the picture could not be converted for writing");
    std::string error;
    if (!bitmap->writeToFile(path, image.imageProperties().get(), &error))
        return session.failure("cannot write '" + path + "': " + error);
    // As with split, -1 means carry on: callers return at once on any code >= 0, because 0 would
    // already be an exit code.
    return -1;
}

// Splits the arguments into positional ones and option values; `flags` take
// no value. Answers an exit code or -1.
int split(const std::string& command, const std::vector<std::string>& args, const std::vector<std::string>& valued,
          const std::vector<std::string>& flags, std::vector<std::string>& positional,
          std::vector<std::pair<std::string, std::string>>& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Exact comparison with the whole argument, so a form such as --size=800x600 matches no
        // list and ends as an unknown option.
        const auto is = [&](const std::vector<std::string>& list) {
            for (const auto& name : list)
                if (a == name) return true;
            return false;
        };
        if (is(flags)) {
            options.emplace_back(a, "");
        } else if (is(valued)) {
            if (i + 1 >= args.size()) return umbrix::cli::usageError(command + ": " + a + " needs a value");
            // The value is taken as it stands, even when it begins with '-'. That is what lets
            // --rect -10,0,50,50 through instead of reporting -10,0,50,50 as an unknown option.
            // The increment keeps the loop from meeting the value again.
            options.emplace_back(a, args[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is one character long and therefore counts as positional.
            return umbrix::cli::usageError(command + ": unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    // Callers index positional[0] and positional[1] without a check of their own and depend on
    // this one.
    if (positional.size() != 2) return umbrix::cli::usageError(command + ": expected DOC OUT");
    return -1;
}

int runPreview(const std::vector<std::string>& args) {
    const std::string command = "document preview";
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    // A name added to these lists also needs a branch in the loop below, which passes over names
    // it does not know without a message.
    if (int code = split(command, args, {"--size", "--rect", "--active", "--clipping", "--zones"},
                         {"--show-mask", "--save"}, positional, options);
        code >= 0)
        return code;
    std::optional<umbrix::Size> size;
    std::optional<umbrix::Rect> rect;
    std::optional<std::string> active;
    bool highlights = false, shadows = false, showMask = false, save = false;
    std::vector<int> zones;
    // Options are handled in the order given. Later values of --active and --zones replace earlier
    // ones, but --clipping only ever switches on: highlights followed by shadows has the same
    // effect as both.
    for (const auto& [name, value] : options) {
        const int taken = takeSizeOrRect(command, name, value, size, rect);
        if (taken == 2) return taken;
        if (taken == 1) continue;
        if (name == "--active") {
            active = value;
        } else if (name == "--clipping") {
            if (value == "highlights") highlights = true;
            else if (value == "shadows") shadows = true;
            else if (value == "both") highlights = shadows = true;
            else
                return umbrix::cli::usageError(command + ": --clipping wants highlights, shadows or both, got '" +
                                               value + "'");
        } else if (name == "--zones") {
            const auto list = umbrix::cli::parseIntegers(value);
            if (!list)
                return umbrix::cli::usageError(command + ": --zones wants zone numbers 0..10 separated by commas, got '" +
                                               value + "'");
            zones = *list;
        } else if (name == "--show-mask") {
            showMask = true;
        } else if (name == "--save") {
            save = true;
        }
    }
    if (!size) return umbrix::cli::usageError(command + ": --size WxH is needed");

    const std::string& path = positional[0];
    DocumentSession session(command);
    umbrix::cli::DocumentCoordinatorScope coordinator;
    // Tested before opening because the save at the end writes to the path that was opened; for a
    // photo that would put a document in place of the picture.
    if (save && !umbrix::cli::looksLikeDocument(path))
        return session.usageError("--save stores the thumbnail in a document; '" + path + "' is not one");
    if (int code = session.open(path); code >= 0) return code;
    QBLayerController& stack = session.controller();
    // The list runs from bottom to top, so its last entry is the top layer.
    QBLayerRef layer = active ? session.layerAt(*active, "--active") : stack.layers().back();
    if (!layer) return 2;
    const std::shared_ptr<QBImage> source = stack.sourceImage();
    // The default region has to wait until the picture is open, as it comes from its size: a
    // working image of 6000 x 4000 gives 0,0,6000,4000.
    if (!rect) rect = umbrix::Rect{0, 0, double(source->imageWidth()), double(source->imageHeight())};

    // Everything from here to setProcessRect sets up the stack and must come before
    // getOutputImages, which takes no arguments describing the picture wanted.
    QBLayerCoordinator::activateLayer(layer);
    stack.setShowHighlightsClipping(highlights);
    stack.setShowShadowsClipping(shadows);
    stack.setShowMask(showMask);
    // Without --zones neither the palette nor the zone list is touched.
    if (!zones.empty()) {
        stack.setIntensityZoneColors(umbrix::cli::zonePalette());
        stack.setVisibleIntensityZones(zones);
    }
    stack.setProcessRect(*rect, *size);
    // Ends the main-loop turn in which the settings were made, before the request goes out.
    session.endTurn();

    // Kept apart from `preview` because an answer may carry no image. Waiting for `preview` itself
    // would then last until the time limit instead of failing at once.
    bool answered = false;
    std::shared_ptr<QBImage> preview, thumbnail;
    // The callback captures these locals by reference, so the function must stay here until it has
    // been called.
    stack.getOutputImages([&](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage> thumb) {
        preview = std::move(image);
        thumbnail = std::move(thumb);
        answered = true;
    });
    // Drives the main queue until the answer is in, for an hour at most. After a timeout `preview`
    // is still null and the next line reports it like an empty answer.
    session.mainQueue().runUntil([&] { return answered; }, std::chrono::hours(1));
    if (!preview) return session.failure("nothing was rendered (the region is outside the picture?)");
    // OUT is written before DOC is saved, so a failed write leaves the document as it was.
    if (int code = writePreview(session, *preview, positional[1]); code >= 0) return code;
    // The range ends at the active layer's index: with layer 2 active it reads "layers 0 ... 2".
    std::cout << positional[1] << ": " << preview->imageWidth() << " x " << preview->imageHeight()
              << ", layers 0 ... " << stack.indexOfLayer(layer.get()) << ", thumbnail "
              << (thumbnail ? std::to_string(thumbnail->imageWidth()) + " x " + std::to_string(thumbnail->imageHeight())
                            : std::string("none"))
              << "\n";
    if (save) {
        if (int code = session.save(path); code >= 0) return code;
        std::cout << "saved " << path << " with the thumbnail\n";
    }
    return 0;
}

// Parses in two passes: the output options and --uncropped are picked out first, then split gets
// the rest with no options allowed, so whatever is left that looks like an option is refused
// there.
int runRender(const std::vector<std::string>& args) {
    const std::string command = "document render";
    std::vector<std::string> rest;
    umbrix::cli::OutputOptions output;
    bool uncropped = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Caught by name ahead of takeOutputOption, so the message can say which command the
        // option belongs to.
        if (args[i] == "--chart") return umbrix::cli::usageError(command + ": --chart is for render");
        if (args[i] == "--uncropped") {
            uncropped = true;
            continue;
        }
        const int taken = umbrix::cli::takeOutputOption(args, i, output);
        if (taken == 2) return 2;
        if (taken == 0) rest.push_back(args[i]);
    }
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> none;
    if (int code = split(command, rest, {}, {}, positional, none); code >= 0) return code;
    const std::string &path = positional[0], &out = positional[1];
    // Checked before the document is opened, so a bad combination costs no full-size render.
    if (int code = umbrix::cli::checkOutput(path, out, output); code >= 0) return code;

    DocumentSession session(command);
    umbrix::cli::DocumentCoordinatorScope coordinator;
    if (int code = session.open(path); code >= 0) return code;
    QBLayerController& stack = session.controller();
    std::string error;
    // Unlike the preview, this returns its result directly, and a failure explains itself in
    // `error`.
    const std::shared_ptr<QBImage> result = stack.getFullsizeOutputImage(uncropped, &error);
    // Runs before the result is tested, so the turn is ended on failure as well.
    session.endTurn();
    if (!result) return session.failure(error);
    // The depth is worked out from the options, the export depth of the session's image and the
    // output path, where previews and tiles use a fixed 8.
    const int depth = umbrix::cli::outputDepth(output, int(session.image()->exportDepth()), out);
    result->setRestoreAlpha(false);
    result->setExportDepth(depth);
    const auto bitmap = result->newCGImageForExport();
    if (!bitmap) return session.failure("the result could not be converted for writing");
    if (!bitmap->writeToFile(out, result->imageProperties().get(), &error, output.write))
        return session.failure("cannot write '" + out + "': " + error);
    std::cout << out << ": " << result->imageWidth() << " x " << result->imageHeight() << ", " << depth
              << " bits a channel, " << stack.layerCount() << " layers" << (uncropped ? ", uncropped" : "") << "\n";
    return 0;
}

// Asks the stack for the tile directly: no active layer is chosen, no coordinator scope is set up
// and there is no callback to wait for.
int runTile(const std::vector<std::string>& args) {
    const std::string command = "document tile";
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    if (int code = split(command, args, {"--rect", "--size"}, {"--original"}, positional, options); code >= 0)
        return code;
    std::optional<umbrix::Size> size;
    std::optional<umbrix::Rect> rect;
    bool original = false;
    for (const auto& [name, value] : options) {
        const int taken = takeSizeOrRect(command, name, value, size, rect);
        if (taken == 2) return taken;
        // Holds only while --original is the sole option besides --rect and --size that split lets
        // through here. A second one would have to be told apart by name.
        if (taken == 0) original = true;  // the one flag
    }
    // Neither has a default here, whereas the preview falls back to the whole image when --rect is
    // left out.
    if (!size || !rect) return umbrix::cli::usageError(command + ": --rect x,y,w,h and --size WxH are needed");
    DocumentSession session(command);
    if (int code = session.open(positional[0]); code >= 0) return code;
    const std::shared_ptr<QBImage> tile = session.controller().previewTileForRect(*rect, *size, original);
    if (!tile) return session.failure("nothing was cut (the region is outside the picture?)");
    if (int code = writePreview(session, *tile, positional[1]); code >= 0) return code;
    std::cout << positional[1] << ": " << tile->imageWidth() << " x " << tile->imageHeight() << "\n";
    return 0;
}

// The registrars are namespace-scope objects, so the commands are registered by their constructors
// during static initialisation. The usage text is separate from the lists given to split and has
// to be kept in step by hand.
umbrix::cli::CliRegistrar previewRegistrar(
    {"document preview",
     "DOC OUT --size WxH [--rect x,y,w,h] [--active N] [--clipping highlights|shadows|both] [--zones LIST] "
     "[--show-mask] [--save]",
     "Renders one preview of document DOC as the canvas asks it (the layers up to the active one, with the "
     "overlays) and writes it to OUT; --save stores its thumbnail in DOC.",
     runPreview});

umbrix::cli::CliRegistrar renderRegistrar(
    {"document render",
     "DOC OUT [--depth 8|16] [--quality 1..100] [--compression none|zip|lzw] [--png-level 0..9] [--uncropped]",
     "Renders every enabled layer of document DOC at full size and writes OUT.", runRender});

umbrix::cli::CliRegistrar tileRegistrar(
    {"document tile", "DOC OUT --rect x,y,w,h --size WxH [--original]",
     "Writes a canvas tile of document DOC: the region developed and gray, without layer effects.", runTile});

}  // namespace
