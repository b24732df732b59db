/*
 * Carries an edit from the host's input file to a written TIFF. Starting an edit makes the view if
 * needed, gives a new document to the embedded main window and leaves loaded_ unknown until
 * pictureDidLoad sets it; a finish that comes earlier is parked in pendingFinish_. finishLoaded
 * then hands the rendered bitmap to a worker for writing, and complete brings the answer back to
 * the main thread. The main window controller and the undo manager are also reachable
 * process-wide, so teardown follows a fixed order.
 */
#include "extension/PhotoEditingViewController.h"

#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "app/QBMainWindowController.h"
#include "document/QBDocument.h"
#include "document/QBLayerController.h"
#include "document/QBUserInteraction.h"
#include "extension/QBExtensionEnvironment.h"
#include "imaging/ImageExport.h"
#include "imaging/ImageProperties.h"
#include "imaging/ImageTypes.h"
#include "imaging/PlatformBitmap.h"
#include "imaging/QBImage.h"
#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/UndoManager.h"

#ifndef UMBRIX_EXTENSION_IDENTIFIER
// This has to be a string literal, because adjustmentFormatIdentifier passes it to QStringLiteral.
#define UMBRIX_EXTENSION_IDENTIFIER "org.umbrix.rw.extension"
#endif

namespace {

// A QPointer turns null by itself when the controller is destroyed, so the destructor has no need
// to clear it.
QPointer<QBMainWindowController> gMainWindowController;

// Hands the output (or none) to the completion on the main thread, once.
void complete(std::shared_ptr<ContentEditingController::Completion> completion,
              std::unique_ptr<ContentEditingOutput> output) {
    umbrix::postToMainQueue([completion = std::move(completion), output = std::shared_ptr<ContentEditingOutput>(
                                                                     std::move(output))]() mutable {
        // Several callbacks share this completion. The first to run empties it before calling it,
        // so a later one finds nothing to call and returns.
        if (!*completion) return;
        const ContentEditingController::Completion c = std::exchange(*completion, nullptr);
        // The lambda holds the output in a shared_ptr to stay copyable, while the completion takes
        // a unique_ptr, hence the copy.
        c(output ? std::make_unique<ContentEditingOutput>(*output) : nullptr);
    });
}

}  // namespace

QString PhotoEditingViewController::adjustmentFormatIdentifier() {
    return QStringLiteral(UMBRIX_EXTENSION_IDENTIFIER);
}

PhotoEditingViewController::PhotoEditingViewController(QWidget* parent) : parent_(parent) {
    // Comes first, so that the main queue, fonts and shell are in place before viewDidLoad builds
    // the main window.
    QBExtensionEnvironment::install();
    // Single shot, because hideWindow itself starts the next wait for as long as it needs one.
    hideWindowTimer_.setSingleShot(true);
    hideWindowTimer_.setInterval(kHideWindowIntervalMs);
    connect(&hideWindowTimer_, &QTimer::timeout, this, [this] { hideWindow(); });
}

PhotoEditingViewController::~PhotoEditingViewController() {
    hideWindowTimer_.stop();
    if (mainWindowController_) {
        // The observer captures this, so it is removed before the document is taken away;
        // otherwise a load answer could reach a controller that is being destroyed.
        mainWindowController_->setLoadObserver(nullptr);
        mainWindowController_->setDocument(nullptr);
        // The content goes back into its window, which the controller deletes
        // with everything in it, as in the program.
        if (QWidget* content = mainWindowController_->contentView(); content && mainWindowController_->window()) {
            content->setParent(mainWindowController_->window());
        }
        mainWindowController_.reset();
    }
    if (document_) document_->close();
    // A newer edit in another controller may have installed its own undo manager. Only this
    // controller's is taken out, before the member that owns it is destroyed.
    if (undoManager_ && QBExtensionEnvironment::undoManager() == undoManager_.get())
        QBExtensionEnvironment::setUndoManager(nullptr);
    // The QPointer is null when the host's parent widget has already deleted the view, and
    // deleting null does nothing.
    delete view_.data();
}

QWidget* PhotoEditingViewController::view() {
    if (!view_) viewDidLoad();
    return view_;
}

QBMainWindowController* PhotoEditingViewController::mainWindowController() { return gMainWindowController; }

void PhotoEditingViewController::viewDidLoad() {
    // 1. The controller's own view, with the container filling it.
    view_ = new QWidget(parent_);
    view_->setObjectName(QStringLiteral("PhotoEditingView"));
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    containerView_ = new QWidget(view_);
    containerView_->setObjectName(QStringLiteral("containerView"));
    layout->addWidget(containerView_);

    // 2. The main window controller, composed as the program's (its
    // extension variant), and the process-wide reference.
    mainWindowController_ = std::make_unique<QBMainWindowController>();
    mainWindowController_->awakeFromNib();
    gMainWindowController = mainWindowController_.get();
    mainWindowController_->setLoadObserver([this](bool loaded) { pictureDidLoad(loaded); });

    // 3. The window's whole content, pinned to the container's four edges.
    QWidget* window = mainWindowController_->window();
    QWidget* content = mainWindowController_->contentView();
    // The window's layout lets go of the content first, so that only the container's layout
    // arranges it from here on.
    if (window && window->layout()) window->layout()->removeWidget(content);
    auto* pin = new QVBoxLayout(containerView_);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->setSpacing(0);
    content->setParent(containerView_);
    pin->addWidget(content);
    content->show();

    // 4.
    windowChecks_ = 0;
    hideWindow();
}

void PhotoEditingViewController::hideWindow() {
    QWidget* window = mainWindowController_ ? mainWindowController_->window() : nullptr;
    if (!window) return;
    // The count includes this check and sets the limit: check 249 gives 249 x 20 = 4980 and starts
    // the timer again, check 250 gives 5000 and does not. A visible window is closed and ends the
    // checks at once.
    ++windowChecks_;
    if (window->isVisible()) {
        window->close();
        return;
    }
    // The window of this build never shows itself: the check stops after 5 s.
    if (windowChecks_ * kHideWindowIntervalMs < kHideWindowLimitMs) hideWindowTimer_.start();
}

bool PhotoEditingViewController::canHandleAdjustmentData(const AdjustmentData&) { return false; }

void PhotoEditingViewController::startContentEditing(const ContentEditingInput& input, const QImage&) {
    // Makes the main window if the host has not asked for the view yet; setDocument below needs
    // it.
    view();
    // 1. A new document of the input's file, with an undo manager of its own.
    auto previous = document_;
    document_ = QBDocument::create();
    undoManager_ = std::make_unique<umbrix::UndoManager>();
    undoManager_->setLevelsOfUndo(50);
    QBExtensionEnvironment::setUndoManager(undoManager_.get());
    // 2.
    input_ = input;
    // Cleared before setDocument, so that an answer arriving during that call is kept and a finish
    // until then counts as still loading.
    loaded_.reset();
    pendingFinish_ = nullptr;
    std::string error;
    const bool read = document_->setURL(std::filesystem::path(input.fullSizeImageURL.toLocalFile().toStdString()), &error);
    // 3. The main window resets its tools and loads the picture; the load's
    // answer reaches pictureDidLoad.
    mainWindowController_->setDocument(read ? document_ : nullptr);
    if (previous) previous->close();
    // With no document to load, the failure is reported from here. It sets loaded_ to false, so a
    // later finish gets an empty answer instead of waiting.
    if (!read) {
        QBUserInteraction::current().presentError(error);
        pictureDidLoad(false);
    }
}

// loaded_ is set before the host is told, so a finish called from the host's observer goes
// straight on. The parked completion is taken out before use and therefore runs for one load only.
void PhotoEditingViewController::pictureDidLoad(bool loaded) {
    loaded_ = loaded;
    contentEditingDidLoad(loaded);
    if (Completion waiting = std::exchange(pendingFinish_, nullptr)) finishLoaded(std::move(waiting));
}

void PhotoEditingViewController::finishContentEditing(Completion completion) {
    // This tests whether an answer exists, not what it is: a failed load (false) goes on to
    // finishLoaded, which answers with no output. So does a finish without any edit started.
    if (input_ && document_ && !loaded_) {
        // Still loading: finish once the picture is there (or is not).
        pendingFinish_ = std::move(completion);
        return;
    }
    finishLoaded(std::move(completion));
}

void PhotoEditingViewController::finishLoaded(Completion completion) {
    // The failure callback, the bitmap callback and the worker all hold this one completion, which
    // lets complete call it a single time.
    auto once = std::make_shared<Completion>(std::move(completion));
    if (!input_ || !document_ || !loaded_.value_or(false)) {
        complete(once, nullptr);
        return;
    }
    // 1.-2. The output and its record.
    auto output = std::make_shared<ContentEditingOutput>(*input_);
    output->setAdjustmentData(AdjustmentData{adjustmentFormatIdentifier(), QString::fromLatin1(kAdjustmentFormatVersion),
                                             QByteArray(kAdjustmentDataText)});
    const std::string path = output->renderedContentURL().toLocalFile().toStdString();
    // toLocalFile gives an empty string for a URL that is not a local file, and then there is
    // nowhere to write.
    if (path.empty()) {
        complete(once, nullptr);
        return;
    }
    // The source's properties go with the picture.
    std::shared_ptr<const umbrix::ImageProperties> properties;
    if (QBMainWindowController* c = mainWindowController())
        if (auto layers = c->layerController())
            if (auto image = layers->image()) properties = image->imageProperties();
    // 3. The export image, on the main thread (no sheet in this build).
    document_->generateImageForExport(
        [once, output, path, properties](std::shared_ptr<const umbrix::PlatformBitmap> bitmap) {
            if (!bitmap) {
                complete(once, nullptr);
                return;
            }
            // 4. Encoded and written atomically on a worker.
            umbrix::GlobalQueue::async(umbrix::GlobalQueue::Priority::Default, [once, output, path, properties, bitmap] {
                // The worker's lambda holds everything it uses by value or shared pointer and not
                // this, so the controller may be deleted while the file is being written.
                std::string error;
                // Used when no image, or no properties with it, were found above.
                const umbrix::ImageProperties none;
                const bool written = umbrix::writeImageOfType(*bitmap, path, umbrix::kTypeTIFF,
                                                              properties ? *properties : none, &error);
                if (!written) {
                    std::fprintf(stderr, "extension: the edit could not be written to %s: %s\n", path.c_str(),
                                 error.c_str());
                    complete(once, nullptr);
                    return;
                }
                complete(once, std::make_unique<ContentEditingOutput>(*output));
            });
        },
        false, [once](const std::string&) { complete(once, nullptr); });
}
