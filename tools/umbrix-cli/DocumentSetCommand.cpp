// umbrix-cli document set DOC LAYER [OPTION]...: changes one layer of a
// document and saves it (to DOC, or to --save OUT).
//
//   render's layer options: --set IDENTIFIER=VALUE, --off GROUPCLASS,
//     --frame N, --curve, --centre, --texture, --blend, --opacity, --mask
//     (RenderSettingOptions.h), --load-layer FILE (the layer's chain and
//     mask replaced by a stored layer, before the other options), --save-layer
//     FILE (the layer as set), --threads N
//   --name NAME, --enable, --disable, --source original|below
//   --save OUT   write the document to OUT instead of DOC
//
// Standard output shows the layer's settings afterwards (as document info).
#include <tbb/global_control.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "DocumentSession.h"
#include "RenderChainOptions.h"
#include "RenderSettingOptions.h"
#include "document/QBLayerController.h"

namespace {

// What the command line asked for. An empty optional means the option was absent, and run then
// leaves that setting of the layer alone.
struct Options {
    std::vector<std::string> positional;
    umbrix::cli::SettingOptions setup;
    umbrix::cli::ChainOptions chain;
    std::optional<std::string> name;
    std::optional<bool> enabled;
    std::optional<bool> originalSource;
    std::optional<std::string> save;
};

int parse(const std::vector<std::string>& args, Options& o) {
    using umbrix::cli::usageError;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Fetches the option's value and moves i onto it, so the loop's own increment then passes
        // both. The reference a still names the option, which the message relies on. Null means
        // the error has been reported.
        auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                usageError("document set: " + a + " needs " + what);
                return nullptr;
            }
            return &args[++i];
        };
        // The shared parsers get the first look: 0 means the argument is not theirs, 2 that it was
        // theirs but wrong, and another value that it has been dealt with.
        if (const int taken = umbrix::cli::takeSettingOption(args, i, o.setup); taken != 0) {
            if (taken == 2) return 2;
        } else if (a == "--dump-stages" || a == "--timings") {
            // Has to be tested before takeChainOption, so that these two are refused here whatever
            // that parser would make of them.
            return usageError("document set: " + a + " is for render");
        } else if (const int taken = umbrix::cli::takeChainOption(args, i, o.chain); taken != 0) {
            if (taken == 2) return 2;
        } else if (a == "--name") {
            const std::string* v = value("a name");
            if (!v) return 2;
            o.name = *v;
        } else if (a == "--enable" || a == "--disable") {
            // One field serves both switches, so with "--enable --disable" the last one wins.
            o.enabled = a == "--enable";
        } else if (a == "--source") {
            const std::string* v = value("original or below");
            if (!v) return 2;
            if (*v != "original" && *v != "below")
                return usageError("document set: --source expects original or below, got '" + *v + "'");
            o.originalSource = *v == "original";
        } else if (a == "--save") {
            const std::string* v = value("a file name");
            if (!v) return 2;
            o.save = *v;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is let through as a positional argument, but "-1" given as LAYER ends
            // here as an unknown option and never reaches layerAt.
            return usageError("document set: unknown option '" + a + "'");
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.positional.size() != 2) return usageError("document set: expected DOC LAYER");
    return -1;
}

// The layer at `layer`'s place replaced by the stored one, which keeps the
// name, switch and source of the layer it replaces.
int replaceWithStoredLayer(umbrix::cli::DocumentSession& session, QBLayerRef& layer,
                           const umbrix::cli::ChainOptions& chain) {
    std::shared_ptr<QBLayer> stored;
    // The stored layer is made before the document is touched, so a bad layer file leaves the
    // stack as it was.
    if (int code = umbrix::cli::makeLayer(chain, stored); code >= 0) return code;
    QBLayerController& controller = session.controller();
    const std::int64_t at = controller.indexOfLayer(layer.get());
    // The stored layer goes in before the old one comes out, so even a document with a single
    // layer is never left without one. Each step is followed by endTurn to let its queued work
    // settle.
    controller.insertLayer(stored, layer, false);
    controller.moveLayer(stored, at - 1);
    session.endTurn();
    controller.removeLayer(layer);
    session.endTurn();
    // Checks the outcome and not the single steps: the stored layer must sit at the old index, and
    // the old layer must no longer be found, which shows as a negative index.
    if (controller.indexOfLayer(stored.get()) != at || controller.indexOfLayer(layer.get()) >= 0)
        return session.failure("the stored layer could not take the layer's place");
    // The removed layer can still be read, because the caller's reference keeps it alive.
    stored->setName(layer->name());
    stored->setEnabled(layer->enabled());
    stored->setUseOriginalSource(layer->useOriginalSource());
    // The parameter is a reference, so from here on run edits, describes and stores the new layer
    // instead of the removed one.
    layer = stored;
    return -1;
}

int run(const std::vector<std::string>& args) {
    Options o;
    if (int code = parse(args, o); code >= 0) return code;
    // The limit holds as long as this object lives. Declared before the session, it is destroyed
    // after it and so also covers the session's closing work.
    std::unique_ptr<tbb::global_control> threadLimit;
    if (o.chain.threads)
        threadLimit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                            std::size_t(*o.chain.threads));
    const std::string& path = o.positional[0];
    umbrix::cli::DocumentSession session("document set");
    // open would accept a photo as well, so the content is tested first; this command only changes
    // existing documents.
    if (!umbrix::cli::looksLikeDocument(path)) return session.usageError("'" + path + "' is not a document");
    if (int code = session.open(path); code >= 0) return code;
    QBLayerRef layer = session.layerAt(o.positional[1], "LAYER");
    // layerAt has already printed the reason, so only the exit code is left to return.
    if (!layer) return 2;
    // Taken before any replacement. It stays right for the final output because
    // replaceWithStoredLayer fails unless the new layer has the same index.
    const std::int64_t index = session.controller().indexOfLayer(layer.get());
    if (o.chain.loadLayer)
        if (int code = replaceWithStoredLayer(session, layer, o.chain); code >= 0) return code;
    // Runs after the replacement, so the options change the stored layer's settings. The image can
    // be dereferenced because a successful open has set it.
    if (int code = umbrix::cli::applySettingOptions(*layer, o.setup, *session.image()); code >= 0) return code;
    // Applied after the replacement, which copies the old name, switch and source; set earlier,
    // these values would go to the layer that is removed only if a stored one follows.
    if (o.name) layer->setName(*o.name);
    if (o.enabled) layer->setEnabled(*o.enabled);
    if (o.originalSource) layer->setUseOriginalSource(*o.originalSource);
    session.endTurn();
    // The layer file is written before the document, so a failure here leaves the document on disk
    // unchanged.
    if (int code = umbrix::cli::saveLayer(o.chain, *layer); code >= 0) return code;
    const std::string out = o.save ? *o.save : path;
    if (int code = session.save(out); code >= 0) return code;
    // Reached only after a successful save, so the printed settings are those of a document that
    // was written.
    std::cout << "  " << index << "\t" << umbrix::cli::describeLayer(*layer) << "\n";
    std::cout << "saved " << out << "\n";
    return 0;
}

umbrix::cli::CliRegistrar registrar(
    {"document set",
     "DOC LAYER [--set IDENTIFIER=VALUE]... [--off GROUPCLASS]... [--frame N] [--curve CURVE] "
     "[--centre vignette|lens X,Y] [--texture ID[:MODE]] [--blend MODE] [--opacity 0..100] [--mask MASK] "
     "[--load-layer FILE] [--save-layer FILE] [--threads N] [--name NAME] [--enable|--disable] "
     "[--source original|below] [--save OUT]",
     "Changes layer LAYER of the document DOC with render's layer options and the layer's name, switch and source, "
     "and saves the document (to DOC, or to OUT).",
     run});

}  // namespace
