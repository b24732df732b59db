// umbrix-cli document export DOC OUT [--depth 8|16] [--silent] [encoder options]
//
// The document's own export image (every enabled layer at full size,
// cropped), made as the application makes it for export, sharing and
// printing: behind a "Processing..." progress sheet (printed on standard
// error as it begins and ends; none with --silent), then written to OUT with
// the picture's properties through the atomic writer. --depth sets the
// document image's export depth first (default: the picture's own).
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "CliRegistry.h"
#include "ConsoleShell.h"
#include "DocumentCoordinatorScope.h"
#include "DocumentSession.h"
#include "RenderOutputOptions.h"
#include "document/QBDocument.h"
#include "document/QBProgress.h"
#include "document/QBShellContext.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"

namespace {

using umbrix::cli::ConsoleShell;
using umbrix::cli::DocumentSession;

int runExport(const std::vector<std::string>& args) {
    const std::string command = "document export";
    umbrix::cli::OutputOptions output;
    bool silent = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--silent") {
            silent = true;
            continue;
        }
        if (args[i] == "--chart") return umbrix::cli::usageError(command + ": --chart is for render");
        const int taken = umbrix::cli::takeOutputOption(args, i, output);
        if (taken == 2) return 2;
        if (taken == 1) continue;
        if (args[i].size() > 1 && args[i][0] == '-')
            return umbrix::cli::usageError(command + ": unknown option '" + args[i] + "'");
        positional.push_back(args[i]);
    }
    if (positional.size() != 2) return umbrix::cli::usageError(command + ": expected DOC OUT");
    const std::string &path = positional[0], &out = positional[1];
    if (int code = umbrix::cli::checkOutput(path, out, output); code >= 0) return code;

    DocumentSession session(command);
    umbrix::cli::DocumentCoordinatorScope coordinator;
    if (int code = session.open(path); code >= 0) return code;
    const std::shared_ptr<QBImage> image = session.image();
    image->setExportDepth(umbrix::cli::outputDepth(output, int(image->exportDepth()), out));

    ConsoleShell shell;
    QBScopedShellContext installed(shell);
    // The sheet's begin and end are printed at once, however quick the render.
    const auto previousSheets = QBProgress::setSheetFactory(std::make_shared<QBConsoleProgressSheetFactory>(
        stderr, "umbrix-cli: " + command + ": ", std::chrono::milliseconds(0)));
    std::shared_ptr<const umbrix::PlatformBitmap> bitmap;
    bool answered = false;
    session.document().generateImageForExport(
        [&](std::shared_ptr<const umbrix::PlatformBitmap> made) {
            bitmap = std::move(made);
            answered = true;
        },
        silent);
    // The render, its hand-over on the main queue and the callback's turn.
    umbrix::GlobalQueue::waitUntilIdle();
    for (int turn = 0; turn < 4 && !answered; ++turn) session.endTurn();
    QBProgress::setSheetFactory(previousSheets);
    if (!answered || !bitmap) return session.failure("no export image was made");

    std::string error;
    if (!bitmap->writeToFile(out, image->imageProperties().get(), &error, output.write))
        return session.failure("cannot write '" + out + "': " + error);
    std::cout << out << ": " << bitmap->width << " x " << bitmap->height << ", " << bitmap->bitsPerComponent
              << " bits a channel, " << session.controller().layerCount() << " layers\n";
    return 0;
}

umbrix::cli::CliRegistrar exportRegistrar(
    {"document export",
     "DOC OUT [--depth 8|16] [--silent] [--quality 1..100] [--compression none|zip|lzw] [--png-level 0..9]",
     "Makes the export image of document DOC (every enabled layer at full size, cropped) behind a progress "
     "sheet (none with --silent) and writes it to OUT with the picture's properties.",
     runExport});

}  // namespace
