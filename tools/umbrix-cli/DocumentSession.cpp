/*
 * Keeps one document open for the length of a command: reads a photo or native document, waits for
 * its image, looks up and describes layers, and saves the result. The constructor puts
 * process-wide hooks in place for errors and progress, and the destructor takes them down, so one
 * session should live at a time. Background work answers through the main queue, which moves only
 * when load or endTurn runs it; code that edits layers therefore calls endTurn before relying on
 * the outcome. A successful open has to come before layerAt, image and save.
 */
#include "DocumentSession.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "CliRegistry.h"
#include "document/QBLayerController.h"
#include "document/QBMask.h"
#include "document/QBProgress.h"
#include "imaging/QBImage.h"
#include "imaging/QBMD5.h"
#include "imaging/blend/PX_Blend.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/ProcessingQueues.h"

namespace umbrix::cli {
namespace {

// Errors the document shows the user go to standard error, named by command.
struct ConsoleInteraction : QBUserInteraction {
    std::string command;
    void presentError(const std::string& message) override {
        std::cerr << "umbrix-cli: " << command << ": " << message << "\n";
    }
};

// Static because QBUserInteraction keeps a pointer to it; each new session overwrites the command
// name it prints.
ConsoleInteraction gConsole;

// The terminal stands for the window that shows the progress sheet.
const char kTerminal[] = "terminal";

// Default stream format drops trailing zeros: 0.5 gives "0.5", where std::to_string would give
// "0.500000".
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

std::string describeLayer(QBLayer& layer) {
    std::string mask = "none";
    // The lambda writes to the local mask, which works because the call returns only once the hash
    // is done. The length counts one byte per pixel, so a 4 x 3 mask hashes 12 bytes.
    if (auto m = layer.currentMask())
        runSynchronouslyOnImageProcessingQueue(
            [&] { mask = umbrix::MD5OfData(m->nonGradientData(), m->width() * m->height()); });
    // A layer without a name yields an empty first field, so the later columns keep their places.
    return layer.name().value_or("") + "\t" + (layer.enabled() ? "enabled" : "disabled") + "\t" +
           (layer.useOriginalSource() ? "original" : "below") + "\tblend " + std::to_string(layer.blendMode()) +
           " " + PX_BlendName(layer.blendMode()) + "\topacity " + number(layer.opacity()) + "\tmask " + mask;
}

bool looksLikeDocument(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[8] = {};
    // A missing file or one shorter than eight bytes fails the read and counts as no document. The
    // explicit length is needed because magic has no terminating zero.
    return in.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "bplist00";
}

DocumentSession::DocumentSession(std::string command) : _command(std::move(command)) {
    _undo.setLevelsOfUndo(50);
    _undoContext.emplace(&_undo);
    gConsole.command = _command;
    QBUserInteraction::setCurrent(&gConsole);
    _previousSheets = QBProgress::setSheetFactory(
        std::make_shared<QBConsoleProgressSheetFactory>(stderr, "umbrix-cli: " + _command + ": "));
    // Created last, so that the document starts life with the undo context, error output and
    // progress sheets already in place.
    _document = QBDocument::create();
}

DocumentSession::~DocumentSession() {
    // Nothing may still be writing the working copy when it is removed.
    umbrix::GlobalQueue::waitUntilIdle();
    // The work just waited for may have posted to the main queue; deliver that while the document
    // is still open.
    endTurn();
    _document->close();
    QBProgress::endProgressForWindow(kTerminal);
    QBProgress::setSheetFactory(_previousSheets);
    QBUserInteraction::setCurrent(nullptr);
}

QBLayerController& DocumentSession::controller() { return *_document->layerController(); }

void DocumentSession::endTurn() {
    // Two rounds, because a main-queue block may queue more image work. If A posts M, M queues B
    // and B posts N, the first round runs A and M, the second B and N.
    for (int i = 0; i < 2; ++i) {
        umbrix::imageProcessingQueue().sync([] {});
        _main.runOnce();
    }
}

int DocumentSession::usageError(const std::string& message) const {
    // The qualified name is required: a bare usageError would find this member and recurse.
    return umbrix::cli::usageError(_command + ": " + message);
}

int DocumentSession::failure(const std::string& message) const {
    return umbrix::cli::failure(_command + ": " + message);
}

int DocumentSession::open(const std::string& path) {
    QBProgress::beginProgressForWindow(kTerminal, "opening " + path);
    const std::string problem = load(path);
    QBProgress::endProgressForWindow(kTerminal);
    if (!problem.empty()) return usageError(problem);
    return -1;
}

std::string DocumentSession::load(const std::string& path) {
    std::string error;
    _openedDocument = looksLikeDocument(path);
    const bool read = _openedDocument ? _document->readFromPath(path, &error) : _document->setURL(path, &error);
    if (!read) return error.empty() ? "cannot open '" + path + "'" : error;
    // A separate flag, since a null image is also an answer: it means that decoding failed, not
    // that the wait should go on.
    bool loaded = false;
    std::shared_ptr<QBImage> image;
    _document->load([&](std::shared_ptr<QBImage> decoded) {
        image = std::move(decoded);
        loaded = true;
    });
    _main.runUntil([&] { return loaded; }, std::chrono::hours(1));
    endTurn();
    if (!image) {
        // The decoder's reason stayed on the loading thread: ask again here.
        std::string why;
        if (auto location = _document->originalImageLocation()) {
            // The returned image is dropped; the call is repeated here only so that lastLoadError
            // has a reason on this thread.
            QBImage::imageWithPath(location->string());
            why = QBImage::lastLoadError();
        }
        return "cannot open the image of '" + path + "'" + (why.empty() ? std::string() : ": " + why);
    }
    _image = image;
    return {};
}

int DocumentSession::save(const std::string& path) {
    // Edits may still have work queued; finish it so that the written file includes it.
    endTurn();
    std::string error;
    QBProgress::beginProgressForWindow(kTerminal, "saving " + path);
    const bool saved = _document->writeToPath(path, &error);
    QBProgress::endProgressForWindow(kTerminal);
    if (!saved) return failure(error);
    return -1;
}

QBLayerRef DocumentSession::layerAt(const std::string& text, const std::string& what) {
    const auto list = controller().layers();
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // With three layers "2" is accepted, while "3", "2x" and "-1" are refused. Empty text needs
    // its own test because strtol stops at its terminator, as it does after a full number. A
    // number too large for long comes back as LONG_MAX and fails the size test.
    if (text.empty() || *end != '\0' || n < 0 || std::size_t(n) >= list.size()) {
        usageError(what + " expects a layer index 0 ... " + std::to_string(list.size() - 1) + ", got '" + text + "'");
        return nullptr;
    }
    return list[std::size_t(n)];
}

}  // namespace umbrix::cli
