// Preset previews from the command line, as the preset browser asks them:
//
//   document previews DOC OUTDIR --size WxH [--active N] PRESET.qbp...
//       The active layer (default: the top one) and the preview size set on
//       the document's layer stack, then one preview a preset, each written
//       as OUTDIR/<preset name>.png (8 bits a channel). Prints the crop of the
//       working image the previews show (x,y,w,h, origin bottom-left) and the
//       face point it was moved towards.
//
// Exit 2 for bad usage or a preset that cannot be read (nothing written),
// 1 when no preview can be made (nothing written) or a file cannot be written.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliParse.h"
#include "CliRegistry.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBImage.h"
#include "presets/QBPreset.h"

namespace {

namespace fs = std::filesystem;
using umbrix::cli::DocumentSession;

std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

int runPreviews(const std::vector<std::string>& args) {
    const std::string command = "document previews";
    std::vector<std::string> positional;
    std::optional<std::string> sizeText, active;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--size" || a == "--active") {
            if (i + 1 >= args.size()) return umbrix::cli::usageError(command + ": " + a + " needs a value");
            (a == "--size" ? sizeText : active) = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return umbrix::cli::usageError(command + ": unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() < 3) return umbrix::cli::usageError(command + ": expected DOC OUTDIR PRESET.qbp...");
    std::size_t w = 0, h = 0;
    if (!sizeText) return umbrix::cli::usageError(command + ": --size WxH is needed");
    if (!umbrix::cli::parseSize(*sizeText, &w, &h))
        return umbrix::cli::usageError(command + ": --size wants WxH, got '" + *sizeText + "'");
    const fs::path outDir = positional[1];

    // Every preset is read before anything is rendered; two of one name
    // would write one file.
    std::vector<std::shared_ptr<QBPreset>> presets;
    std::map<std::string, std::string> files;
    for (std::size_t i = 2; i < positional.size(); ++i) {
        const std::string& path = positional[i];
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return umbrix::cli::usageError(command + ": cannot read the preset '" + path + "'");
        std::shared_ptr<QBPreset> preset = QBPreset::initWithPath(path);
        if (!preset) return umbrix::cli::usageError(command + ": '" + path + "' is not a readable preset");
        const std::string& name = preset->name();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return umbrix::cli::usageError(command + ": the preset '" + path + "' has no usable name");
        if (auto [at, added] = files.emplace(name, path); !added)
            return umbrix::cli::usageError(command + ": '" + path + "' and '" + at->second + "' are both named '" +
                                           name + "'");
        presets.push_back(std::move(preset));
    }
    std::error_code ec;
    if (fs::exists(outDir, ec) && !fs::is_directory(outDir, ec))
        return umbrix::cli::usageError(command + ": '" + outDir.string() + "' is not a folder");

    DocumentSession session(command);
    umbrix::cli::DocumentCoordinatorScope coordinator;
    if (int code = session.open(positional[0]); code >= 0) return code;
    QBLayerController& stack = session.controller();
    const std::vector<QBLayerRef> layers = stack.layers();
    QBLayerRef layer = active ? session.layerAt(*active, "--active") : layers.back();
    if (!layer) return 2;
    QBLayerCoordinator::activateLayer(layer);
    stack.setPresetPreviewSize({double(w), double(h)});
    session.endTurn();

    const std::int64_t a = stack.indexOfLayer(layer.get());
    bool anyEnabled = false;
    for (std::int64_t i = 0; i <= a; ++i) anyEnabled = anyEnabled || layers[std::size_t(i)]->enabled();
    if (!anyEnabled)
        return session.failure(a == 0 ? "no preview: layer 0 is disabled"
                                      : "no preview: layers 0 ... " + std::to_string(a) + " are all disabled");
    if (!stack.presetPreviewLayer()) return session.failure("no preview: the preview layer could not be made");
    const umbrix::Rect crop = stack.presetPreviewRect();
    const umbrix::Point face = stack.preferedFacePoint();
    std::cout << "crop " << number(crop.minX()) << "," << number(crop.minY()) << "," << number(crop.width()) << ","
              << number(crop.height()) << "\n"
              << "face point "
              << (face == umbrix::Point{} ? std::string("none") : number(face.x) + "," + number(face.y)) << "\n";

    // All asked at once, as the browser's cells do; the answers come in order.
    std::vector<std::shared_ptr<QBImage>> pictures(presets.size());
    std::size_t answered = 0;
    for (std::size_t i = 0; i < presets.size(); ++i)
        stack.getThumbnailPreviewForPreset(presets[i], [&, i](std::shared_ptr<QBImage> image, std::shared_ptr<QBImage>) {
            pictures[i] = std::move(image);
            ++answered;
        });
    session.mainQueue().runUntil([&] { return answered == presets.size(); }, std::chrono::hours(1));
    if (answered != presets.size()) return session.failure("the previews were not all answered");

    fs::create_directories(outDir, ec);
    if (ec) return session.failure("cannot make the folder '" + outDir.string() + "': " + ec.message());
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const std::string out = (outDir / (presets[i]->name() + ".png")).string();
        QBImage* picture = pictures[i].get();
        if (!picture) return session.failure("the preview of '" + presets[i]->name() + "' was not rendered");
        picture->setRestoreAlpha(false);
        picture->setExportDepth(8);
        const auto bitmap = picture->newCGImageForExport();
        std::string error;
        if (!bitmap || !bitmap->writeToFile(out, picture->imageProperties().get(), &error))
            return session.failure("cannot write '" + out + "': " + (bitmap ? error : "no bitmap"));
        std::cout << out << ": " << picture->imageWidth() << " x " << picture->imageHeight() << "\n";
    }
    return 0;
}

umbrix::cli::CliRegistrar previewsRegistrar(
    {"document previews", "DOC OUTDIR --size WxH [--active N] PRESET.qbp...",
     "Renders a preview of document DOC with each preset applied to the active layer (default: the top one), as the "
     "preset browser shows them, and writes OUTDIR/<preset name>.png for each.",
     runPreviews});

}  // namespace
