// umbrix-cli document paste / document luminosity: the layers panel's copy
// and paste of layer settings and masks, and its luminosity mask, on a
// document, which is then saved.
//
//   document paste DOC --from N --to M --settings|--mask
//       --settings: every parameter of layer N (also those a preset never
//       holds, such as the opacity) onto its partner in layer M;
//       --mask: layer M gets a copy of layer N's mask.
//   document luminosity DOC LAYER [--out MASK.png]
//       fills the layer's mask from the luminosity of the picture it works
//       on (the document image for a layer on the original source, otherwise
//       the uncropped full-size render of the layers up to it) behind a
//       "Processing..." progress sheet on standard error; --out also writes
//       the mask as an 8-bit gray picture.
//
// Standard output: the layer's settings as document info shows them.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "ConsoleShell.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "MaskImageFile.h"
#include "document/QBLayerController.h"
#include "document/QBLayerCoordinator.h"
#include "document/QBMask.h"
#include "document/QBProgress.h"
#include "platform/dispatch/GlobalQueue.h"

namespace {

using umbrix::cli::DocumentSession;
using umbrix::cli::usageError;

// Saves DOC and prints the layer as document info shows it.
int saveAndShow(DocumentSession& session, const std::string& path, QBLayer& layer) {
    const std::int64_t index = session.controller().indexOfLayer(&layer);
    if (int code = session.save(path); code >= 0) return code;
    std::cout << "  " << index << "\t" << umbrix::cli::describeLayer(layer) << "\n";
    std::cout << "saved " << path << "\n";
    return 0;
}

int runPaste(const std::vector<std::string>& args) {
    const std::string command = "document paste";
    std::vector<std::string> positional;
    std::optional<std::string> from, to;
    bool settings = false, mask = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--from" || a == "--to") {
            if (i + 1 >= args.size()) return usageError(command + ": " + a + " needs a layer index");
            (a == "--from" ? from : to) = args[++i];
        } else if (a == "--settings") {
            settings = true;
        } else if (a == "--mask") {
            mask = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(command + ": unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1 || !from || !to || settings == mask)
        return usageError(command + ": expected DOC --from N --to M and one of --settings, --mask");
    const std::string& path = positional[0];

    DocumentSession session(command);
    if (!umbrix::cli::looksLikeDocument(path)) return session.usageError("'" + path + "' is not a document");
    if (int code = session.open(path); code >= 0) return code;
    const QBLayerRef source = session.layerAt(*from, "--from");
    if (!source) return 2;
    const QBLayerRef target = session.layerAt(*to, "--to");
    if (!target) return 2;

    umbrix::cli::DocumentCoordinatorScope coordinator;
    if (settings) {
        QBLayerCoordinator::copyLayerParametersFromLayer(source);
        QBLayerCoordinator::pasteLayerParametersIntoLayer(target);
    } else {
        QBLayerCoordinator::copyLayerMaskFromLayer(source);
        if (!QBLayerCoordinator::canPasteMask()) return session.failure("layer " + *from + " has no mask");
        QBLayerCoordinator::pasteLayerMaskIntoLayer(target);
    }
    session.endTurn();
    return saveAndShow(session, path, *target);
}

int runLuminosity(const std::vector<std::string>& args) {
    const std::string command = "document luminosity";
    std::vector<std::string> positional;
    std::optional<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--out") {
            if (i + 1 >= args.size()) return usageError(command + ": --out needs a file");
            out = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError(command + ": unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usageError(command + ": expected DOC LAYER [--out MASK.png]");
    const std::string& path = positional[0];

    DocumentSession session(command);
    if (!umbrix::cli::looksLikeDocument(path)) return session.usageError("'" + path + "' is not a document");
    if (int code = session.open(path); code >= 0) return code;
    const QBLayerRef layer = session.layerAt(positional[1], "LAYER");
    if (!layer) return 2;

    umbrix::cli::DocumentCoordinatorScope coordinator;
    umbrix::cli::ConsoleShell shell;
    QBScopedShellContext installed(shell);
    const auto previousSheets = QBProgress::setSheetFactory(std::make_shared<QBConsoleProgressSheetFactory>(
        stderr, "umbrix-cli: " + command + ": ", std::chrono::milliseconds(0)));
    std::optional<bool> filled;
    QBLayerCoordinator::generateLuminanceMaskForLayer(layer, session.document().layerController(),
                                                      [&](bool ok) { filled = ok; });
    // The render, then the sheet's end and the answer on the main queue.
    umbrix::GlobalQueue::waitUntilIdle();
    for (int turn = 0; turn < 4 && !filled; ++turn) session.endTurn();
    session.endTurn();
    QBProgress::setSheetFactory(previousSheets);
    if (!filled || !*filled) return session.failure("the luminosity mask was not made");

    if (int code = saveAndShow(session, path, *layer); code != 0) return code;
    if (out) {
        std::string error;
        if (!umbrix::cli::writeMaskImage(*out, *layer->mask(), error))
            return session.failure("cannot write '" + *out + "': " + error);
        std::cout << "mask " << *out << "\n";
    }
    return 0;
}

umbrix::cli::CliRegistrar pasteRegistrar(
    {"document paste", "DOC --from N --to M --settings|--mask",
     "Copies the settings (every parameter, the opacity included) or the mask of layer N of document DOC into "
     "layer M, as the layers panel's copy and paste do, and saves the document.",
     runPaste});

umbrix::cli::CliRegistrar luminosityRegistrar(
    {"document luminosity", "DOC LAYER [--out MASK.png]",
     "Fills the mask of layer LAYER of document DOC from the luminosity of the picture the layer works on (the "
     "layers above it ignored), saves the document and, with --out, writes the mask as a gray picture.",
     runLuminosity});

}  // namespace
