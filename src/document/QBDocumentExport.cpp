// QBDocument: the export image, printing, the saving rules, the menu rules,
// the name and closing. Main thread unless said otherwise.
#include <cstdio>
#include <new>

#include "document/QBDocument.h"
#include "document/QBShellContext.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Settings.h"
#include "platform/services/QBSPluginModeManager.h"
#include "platform/services/QBStatistics.h"

namespace {

// The whole text is handed to umbrix::localized, so a change of wording here also changes what is
// looked up there.
constexpr const char* kSaveWarningText =
    "\"Save As...\" will save your image as .qbd (Umbrix native format). This will save the progress, all layers "
    "separately and will let you continue editing the same image.\n\nIf you are finished with editing and want to "
    "keep the file as it is, go to \"Export\" and save image in traditional format (.png, .tiff, .jpeg, etc).";

}  // namespace

// ---------------------------------------------------------------------------
// Export image

void QBDocument::generateImageForExport(ExportCallback callback) { generateImageForExport(std::move(callback), false); }

// With no failure callback, a failed render is told to the user by the alert alone and the caller
// hears nothing.
void QBDocument::generateImageForExport(ExportCallback callback, bool silent) {
    generateImageForExport(std::move(callback), silent, nullptr);
}

// Works in three stages: the held image is tried on the calling thread, a miss renders on the
// global queue, and finishExport closes the job on the main queue. The callback can therefore run
// before this method returns or well after it, and callers must cope with both.
void QBDocument::generateImageForExport(ExportCallback callback, bool silent, FailureCallback failed) {
    auto controller = layerController();
    std::shared_ptr<const umbrix::PlatformBitmap> held;
    std::uint64_t generation = 0;
    {
        // Image and generation are read under one lock so they belong together. If 4 is read here
        // and a crop change raises the counter to 5 during the render, finishExport sees 4 against
        // 5 and hands the bitmap on without holding it.
        std::lock_guard lock(_lock);
        held = _exportImage;
        generation = _exportGeneration;
    }
    if (held) {
        const auto image = controller->image();
        std::int64_t depth = 0;
        {
            std::lock_guard lock(_lock);
            depth = _exportImageDepth;
        }
        // A held image made at depth 8 is passed over once the document image asks for 16, and a
        // new render follows. Without a document image there is nothing to compare with, so the
        // held one is not used either.
        if (image && image->exportDepth() == depth) {
            if (callback) callback(held);
            return;
        }
    }

    QBShellContext* shell = QBShellContext::current();
    const bool showSheet = !silent && shell && !shell->isLibraryExtension();
    // A null window stands for every case without a sheet: silent, no shell, or a library
    // extension. The same handle travels with the job, so the sheet is ended on the window where
    // it began.
    const QBWindowHandle window = showSheet ? shell->mainWindow() : nullptr;
    if (window) QBProgress::beginProgressForWindow(window, umbrix::localized(QBProgress::kDefaultTitle));

    // The depth asked for is the document image's; the working image the
    // render starts from was cut from it earlier and may still carry another.
    const auto documentImage = controller->image();
    // Zero means there is no document image; the rendered result then keeps its own depth.
    const std::int64_t depth = documentImage ? documentImage->exportDepth() : 0;
    // Keeps the document alive until the queued work is done. It needs a document owned by a
    // shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    umbrix::GlobalQueue::async(umbrix::GlobalQueue::Priority::High, [self, controller, generation, silent, window, depth,
                                                                     callback = std::move(callback),
                                                                     failed = std::move(failed)]() mutable {
        std::string error;
        std::shared_ptr<const umbrix::PlatformBitmap> bitmap;
        try {
            // A null result may come with or without a text; the fallback sentence further down
            // makes sure the alert has a reason to show.
            std::shared_ptr<QBImage> result = controller->getFullsizeOutputImage(false, &error);
            if (result) {
                // Depth and alpha handling are set before newCGImageForExport, which makes the
                // bitmap from the result.
                if (depth) result->setExportDepth(depth);
                // In host mode the export keeps the original's alpha layout and depth.
                result->setRestoreAlpha(QBSPluginModeManager::sharedInstance().isPluginMode());
                bitmap = result->newCGImageForExport();
                if (!bitmap) error = "the picture could not be converted for export";
            } else if (error.empty()) {
                error = "the picture could not be rendered";
            }
        } catch (const std::bad_alloc&) {
            // finishExport tells failure by the null bitmap alone, so it is cleared here along
            // with setting the text.
            bitmap.reset();
            error = "there is not enough memory to make the export image";
        }
        // The render may have moved the document image out of memory.
        if (auto image = controller->image()) image->load();
        umbrix::postToMainQueue([self, bitmap = std::move(bitmap), depth, error = std::move(error), generation, silent,
                                 window, callback = std::move(callback), failed = std::move(failed)]() mutable {
            self->finishExport(std::move(bitmap), depth, std::move(error), generation, silent, window,
                               std::move(callback), std::move(failed));
        });
    });
}

// Runs on the main queue for success and failure alike. The order matters: the held image is
// settled first, then the sheet ends, and only then may the alert appear, so it does not come up
// while the progress sheet is still open.
void QBDocument::finishExport(std::shared_ptr<const umbrix::PlatformBitmap> bitmap, std::int64_t depth,
                              std::string error, std::uint64_t generation, bool silent, QBWindowHandle window,
                              ExportCallback callback, FailureCallback failed) {
    {
        std::lock_guard lock(_lock);
        // The old image goes even when the render failed, so exportImage() then answers none
        // instead of a picture from before.
        _exportImage.reset();
        // Held only when nothing changed while it was made; the caller still gets it.
        if (bitmap && generation == _exportGeneration) {
            _exportImage = bitmap;
            _exportImageDepth = depth;
        }
    }
    if (!silent && window) QBProgress::endProgressForWindow(window);
    if (!bitmap) {
        QBUserInteraction::current().presentError("The export image could not be made: " + error);
        if (failed) failed(error);
        return;
    }
    // The lambda owns the bitmap, so the callback gets a valid one even if a change drops the held
    // image before that turn comes.
    umbrix::postToMainQueue([bitmap = std::move(bitmap), callback = std::move(callback)] {
        if (callback) callback(bitmap);
    });
}

// The returned pointer shares ownership, so a caller can go on using the bitmap after a later
// drop.
std::shared_ptr<const umbrix::PlatformBitmap> QBDocument::exportImage() const {
    std::lock_guard lock(_lock);
    return _exportImage;
}

void QBDocument::stateChanged(const umbrix::Notification&) { dropExportImage(); }

void QBDocument::dropExportImage() {
    std::lock_guard lock(_lock);
    _exportImage.reset();
    // Raised even when nothing is held, because a render may be under way and must not be held
    // when it ends.
    ++_exportGeneration;
}

// ---------------------------------------------------------------------------
// Printing

void QBDocument::printDocument(std::function<void()> runPrinting) {
    // The bitmap passed in is ignored, since printOperationWithSettings fetches the held one
    // itself. After a failed render runPrinting is not called.
    generateImageForExport([runPrinting = std::move(runPrinting)](std::shared_ptr<const umbrix::PlatformBitmap>) {
        if (runPrinting) runPrinting();
    });
}

// Renders nothing itself, so an export must have been made and still be held. A change between the
// render and this call leads to the error.
std::optional<QBPrintOperation> QBDocument::printOperationWithSettings(const QBPrintInfo& page, QBError* error) {
    auto image = exportImage();
    if (!image) {
        if (error) *error = QBError{kErrorDomain, -1, umbrix::localized("Print error")};
        return std::nullopt;
    }
    QBPrintOperation operation;
    // The layout reads the bitmap's width and height, so it must come before the move below, which
    // leaves image empty.
    operation.layout = QBDocumentRules::printLayout(page.paperSize, page.imageableRect,
                                                    umbrix::Size{double(image->width), double(image->height)});
    operation.image = std::move(image);
    return operation;
}

// ---------------------------------------------------------------------------
// Saving

void QBDocument::saveDocument(const std::function<void()>& standardSave) {
    // The warning is asked first, so it appears and is marked as shown even when standardSave is
    // empty. After a "Cancel" this save is skipped, but the next one runs without asking.
    if (showAlertBeforeSaving() && standardSave) standardSave();
}

void QBDocument::saveDocumentAs(const std::function<void()>& standardSave) {
    if (showAlertBeforeSaving() && standardSave) standardSave();
}

bool QBDocument::showAlertBeforeSaving() {
    umbrix::Settings& settings = umbrix::Settings::standard();
    if (settings.boolValue(kSaveWarningWasShowKey)) return true;
    // Stored first: the warning is shown once per user, even when cancelled.
    if (!settings.set(kSaveWarningWasShowKey, true))
        std::fprintf(stderr, "umbrix: the settings file \"%s\" could not be written\n", settings.file().c_str());
    // A failed write of the flag is only logged; the alert still runs.
    QBAlert alert;
    alert.messageText = umbrix::localized("Important notice!");
    alert.informativeText = umbrix::localized(kSaveWarningText);
    alert.buttons = {umbrix::localized("Continue"), umbrix::localized("Cancel")};
    // Zero is the position of "Continue" in alert.buttons, so reordering the buttons would turn
    // the answer round.
    return QBUserInteraction::current().runModalAlert(alert) == 0;
}

bool QBDocument::saveToPath(const std::filesystem::path& path, std::string_view type, std::string* error) {
    // Counted before the write, so a native save that then fails is in the statistics too.
    if (type == kDocumentType) QBStatistics::savedToDocument();
    return writeToPath(path, error);
}

std::string QBDocument::prepareSavePanelName(std::string_view proposedName) {
    return QBDocumentRules::proposedSaveName(proposedName);
}

// ---------------------------------------------------------------------------
// Menus, name, closing

bool QBDocument::validateMenuItem(const QBDocumentMenuItem& item) const {
    QBMenuState state;
    state.hostMode = QBSPluginModeManager::sharedInstance().isPluginMode();
    // Without a shell the crop and gradient flags keep the defaults of QBMenuState.
    if (QBShellContext* shell = QBShellContext::current()) {
        state.cropMode = shell->isCropMode();
        state.gradientMode = shell->isGradientMode();
    }
    return QBDocumentRules::isMenuItemEnabled(item, state);
}

std::string QBDocument::displayName() const {
    const auto& manager = QBSPluginModeManager::sharedInstance();
    const auto path = documentPath();
    // Only gathers the inputs; the choice between them is made in QBDocumentRules. A document
    // without a path passes nullopt, not an empty string.
    return QBDocumentRules::displayName(path ? std::optional<std::string>(path->string()) : std::nullopt,
                                        manager.pluginOwner(), manager.originalImageName(),
                                        umbrix::localized("Untitled"));
}

void QBDocument::canCloseDocument(const std::function<void()>& standardClose) {
    if (!QBSPluginModeManager::sharedInstance().isPluginMode()) {
        if (standardClose) standardClose();
        return;
    }
    // Closed before the application is ended, so that the working copy is removed while the
    // process still runs. Without a shell the document closes and nothing else happens;
    // standardClose is not called in host mode.
    close();
    if (QBShellContext* shell = QBShellContext::current()) shell->terminate();
}

bool QBDocument::canReadOriginalImage() const {
    const auto path = filePath();
    // Without a file path there is no separate image file to test, so the answer is true without
    // touching the disk.
    if (!path) return true;
    return QBImage::canReadImageAtURL(*path);
}
