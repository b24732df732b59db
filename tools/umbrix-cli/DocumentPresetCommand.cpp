// umbrix-cli document preset / document reset: one layer of a document
// changed through the layer coordinator, as the preset browser and the
// adjustment panel's reset do, then the document saved (to DOC, or to OUT).
//
//   document preset DOC LAYER FILE.qbp [--amount 0..100] [--save OUT]
//       the layer made the active one, the preset recorded for it and applied
//       (every parameter a preset may hold takes the stored value or its
//       default, every group on), then the amount (default: the preset's own,
//       100) given to the layer as its opacity
//   document reset DOC LAYER [--save OUT]
//       every parameter of the layer back to its default; no preset recorded
//
// Standard output: for a preset its name and identifier, then the layer's
// settings as document info shows them.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "CliRegistry.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "presets/QBPreset.h"

namespace {

using umbrix::cli::usageError;

struct Options {
    std::vector<std::string> positional;
    std::optional<double> amount;
    std::optional<std::string> save;
};

// Parses POSITIONAL... [--save OUT] and, when `takesAmount`, [--amount 0..100].
int parse(const std::string& command, const std::vector<std::string>& args, bool takesAmount, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--save" || (takesAmount && a == "--amount")) {
            if (i + 1 >= args.size()) return usageError(command + ": " + a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--save") {
                o.save = v;
                continue;
            }
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(d) || d < 0 || d > 100)
                return usageError(command + ": --amount expects 0 ... 100, got '" + v + "'");
            o.amount = d;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(command + ": unknown option '" + a + "'");
        } else {
            o.positional.push_back(a);
        }
    }
    return -1;
}

// Opens DOC, makes LAYER the coordinator's active layer, runs `edit` on it in
// one main-loop turn, saves and prints the layer. Nothing is saved when the
// document or the layer cannot be had.
int editLayer(const std::string& command, const Options& o, const std::function<void(const QBLayerRef&)>& edit) {
    const std::string& path = o.positional[0];
    umbrix::cli::DocumentSession session(command);
    if (!umbrix::cli::looksLikeDocument(path)) return session.usageError("'" + path + "' is not a document");
    if (int code = session.open(path); code >= 0) return code;
    QBLayerRef layer = session.layerAt(o.positional[1], "LAYER");
    if (!layer) return 2;
    const std::int64_t index = session.controller().indexOfLayer(layer.get());

    umbrix::cli::DocumentCoordinatorScope coordinator;
    QBLayerCoordinator::activateLayer(layer);
    edit(layer);
    session.endTurn();

    const std::string out = o.save ? *o.save : path;
    if (int code = session.save(out); code >= 0) return code;
    std::cout << "  " << index << "\t" << umbrix::cli::describeLayer(*layer) << "\n";
    std::cout << "saved " << out << "\n";
    return 0;
}

int runPreset(const std::vector<std::string>& args) {
    Options o;
    if (int code = parse("document preset", args, true, o); code >= 0) return code;
    if (o.positional.size() != 3) return usageError("document preset: expected DOC LAYER FILE.qbp");
    const std::string& presetPath = o.positional[2];

    // A missing file would read as a new, empty preset: here it is an error.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(presetPath, ec))
        return usageError("document preset: cannot read the preset '" + presetPath + "'");
    QBPresetRef preset = QBPreset::initWithPath(presetPath);
    if (!preset) return usageError("document preset: '" + presetPath + "' is not a readable preset");
    if (o.amount) preset->setAmount(*o.amount);

    return editLayer("document preset", o, [&](const QBLayerRef& layer) {
        std::cout << "preset " << preset->name() << "\t" << preset->presetID() << "\n";
        QBLayerCoordinator::activatePreset(preset);
        layer->setOpacity(float(preset->amount()));
    });
}

int runReset(const std::vector<std::string>& args) {
    Options o;
    if (int code = parse("document reset", args, false, o); code >= 0) return code;
    if (o.positional.size() != 2) return usageError("document reset: expected DOC LAYER");
    return editLayer("document reset", o, [](const QBLayerRef&) { QBLayerCoordinator::resetActiveParameters(); });
}

umbrix::cli::CliRegistrar presetRegistrar(
    {"document preset", "DOC LAYER FILE.qbp [--amount 0..100] [--save OUT]",
     "Applies the preset FILE.qbp to layer LAYER of the document DOC as the preset browser does (its amount, "
     "default 100, as the layer's opacity) and saves the document (to DOC, or to OUT).",
     runPreset});

umbrix::cli::CliRegistrar resetRegistrar({"document reset", "DOC LAYER [--save OUT]",
                                          "Resets every parameter of layer LAYER of the document DOC to its default "
                                          "and saves the document (to DOC, or to OUT).",
                                          runReset});

}  // namespace
