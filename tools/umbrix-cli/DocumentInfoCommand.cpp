// umbrix-cli document info DOC [--layer N]: what a document holds.
//
//   document <path>
//   image: <extension>, <bytes> bytes, <W> x <H>
//   orientation: <1 ... 8>
//   crop: <x>,<y>,<w>,<h> angle <degrees>     (pixels of the image, y up)
//   thumbnail: <W> x <H> | none
//   layers: <count>
//     <index>\t<name>\t<enabled|disabled>\t<original|below>\tblend <mode> <name>\topacity <V>\tmask <md5|none>
//
// With --layer N, then the parameters of layer N that differ from their
// defaults and its groups that are off:
//   layer <N> modified:
//     <group>\t<identifier>\t<value>\tdefault <value>   (a value parameter)
//     <group>\t<identifier>\tchanged                   (a curve or other cell)
//     <group>\toff
//
// With --preset-form N, then what a user preset made from layer N would
// store (the layer made the active one, its settings in preset form):
//   layer <N> preset form:
//     <group>\t<identifier>\t<value>   (a value parameter as stored: temperature in kelvin)
//     <group>\t<identifier>\tchanged   (a curve or other cell)
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "RenderSettingOptions.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "imaging/QBCropDescription.h"
#include "imaging/QBImage.h"
#include "platform/archive/PropertyList.h"

namespace {

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

void printModified(std::size_t index, QBLayer& l) {
    std::cout << "layer " << index << " modified:\n";
    for (const QBGroupRef& g : l.groups()) {
        if (!g->enabled()) std::cout << "  " << g->identifier() << "\toff\n";
        for (const QBEffectRef& e : g->effects())
            for (const QBParameterRef& p : e->parameters()) {
                if (!p->identifier() || p->identifier()->empty()) continue;
                if (umbrix::cli::isSliderParameter(*p)) {
                    if (p->value() == p->defaultValue()) continue;
                    std::cout << "  " << g->identifier() << "\t" << *p->identifier() << "\t" << number(p->value())
                              << "\tdefault " << number(p->defaultValue()) << "\n";
                } else if (p->isModified()) {
                    std::cout << "  " << g->identifier() << "\t" << *p->identifier() << "\tchanged\n";
                }
            }
    }
}

void printPresetForm(std::size_t index, const QBLayerRef& layer) {
    umbrix::cli::DocumentCoordinatorScope coordinator;
    QBLayerCoordinator::activateLayer(layer);
    std::cout << "layer " << index << " preset form:\n";
    for (const auto& [group, parameters] : QBLayerCoordinator::preparePresetParameters())
        for (const auto& [identifier, p] : parameters) {
            std::cout << "  " << group << "\t" << identifier << "\t";
            if (umbrix::cli::isSliderParameter(*p)) std::cout << number(p->value()) << "\n";
            else std::cout << "changed\n";
        }
}

int run(const std::vector<std::string>& args) {
    std::string path;
    std::optional<std::string> layerText, presetFormText;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--layer") {
            if (i + 1 >= args.size()) return umbrix::cli::usageError("document info: --layer needs a layer index");
            layerText = args[++i];
        } else if (a == "--preset-form") {
            if (i + 1 >= args.size())
                return umbrix::cli::usageError("document info: --preset-form needs a layer index");
            presetFormText = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return umbrix::cli::usageError("document info: unknown option '" + a + "'");
        } else if (path.empty()) {
            path = a;
        } else {
            return umbrix::cli::usageError("document info: expected one DOC, got '" + a + "' as well");
        }
    }
    if (path.empty()) return umbrix::cli::usageError("document info: expected DOC");

    umbrix::cli::DocumentSession session("document info");
    if (!umbrix::cli::looksLikeDocument(path)) return session.usageError("'" + path + "' is not a document");
    if (int code = session.open(path); code >= 0) return code;
    QBLayerController& controller = session.controller();
    QBLayerRef chosen;
    if (layerText && !(chosen = session.layerAt(*layerText, "--layer"))) return 2;
    QBLayerRef formLayer;
    if (presetFormText && !(formLayer = session.layerAt(*presetFormText, "--preset-form"))) return 2;

    // What the stack does not keep: the stored bytes and the thumbnail's size.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    auto plist = umbrix::archive::FlatPlist::fromBinary(file);
    if (!plist) return session.failure("cannot read '" + path + "' again");
    const auto* original = plist->data("QBArchiveOriginalImageKey");
    const std::string* extension = plist->string("QBArchiveExtentionKey");
    const std::string* imageSize = plist->string("imageSize");

    auto image = session.image();
    std::cout << "document " << path << "\n";
    std::cout << "image: " << (extension ? *extension : std::string()) << ", "
              << (original ? original->size() : 0) << " bytes, " << image->imageWidth() << " x "
              << image->imageHeight() << "\n";
    std::cout << "orientation: " << controller.orientation() << "\n";
    if (auto crop = controller.cropDescription()) {
        const umbrix::Rect r = crop->cropRect();
        std::cout << "crop: " << number(r.origin.x) << "," << number(r.origin.y) << "," << number(r.size.width)
                  << "," << number(r.size.height) << " angle " << number(crop->rotation() * 180.0 / M_PI) << "\n";
    } else {
        std::cout << "crop: none\n";
    }
    if (plist->data("thumbnail") && imageSize) {
        std::string size = *imageSize;  // "{W, H}"
        for (char& c : size)
            if (c == '{' || c == '}' || c == ',') c = ' ';
        std::istringstream s(size);
        long w = 0, h = 0;
        s >> w >> h;
        std::cout << "thumbnail: " << w << " x " << h << "\n";
    } else {
        std::cout << "thumbnail: none\n";
    }
    const auto layers = controller.layers();
    std::cout << "layers: " << layers.size() << "\n";
    for (std::size_t i = 0; i < layers.size(); ++i)
        std::cout << "  " << i << "\t" << umbrix::cli::describeLayer(*layers[i]) << "\n";
    if (chosen) printModified(std::size_t(controller.indexOfLayer(chosen.get())), *chosen);
    if (formLayer) printPresetForm(std::size_t(controller.indexOfLayer(formLayer.get())), formLayer);
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"document info", "DOC [--layer N] [--preset-form N]",
     "Shows what the document DOC holds: image, orientation, crop, thumbnail and each layer's settings with the MD5 "
     "of its mask; --layer N adds the parameters of layer N that differ from their defaults; "
     "--preset-form N what a user preset made from layer N would store.",
     run});

}  // namespace
