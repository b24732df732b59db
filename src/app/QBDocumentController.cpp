/*
 * Runs the program around one main window: it opens pictures and documents, shows them, asks about
 * unsaved work, saves, quits and answers the menus. An open request makes a document and hands it
 * to showDocumentAndCloseOther, whose timer later calls showDocument; that puts the document in
 * the window and closes the others. Unsaved changes are settled either before opening, through
 * askSaveQuestion and its stored callback, or just before showing, through closeOthersAsking. Menu
 * actions come in through onMenuAction, and validateMenuItem decides whether their items are
 * enabled. Dialogs, saving, link opening and exit can each be replaced by a function member, which
 * is tried first.
 */
#include "app/QBDocumentController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <cmath>
#include <iostream>

#include "app/QBDocumentPrinting.h"
#include "app/QBHostModeRun.h"
#include "app/QBMenuValidation.h"
#include "app/QBOverlayWindow.h"
#include "app/QBPictureWindowController.h"
#include "app/QBTipsWindow.h"
#include "app/QuitEventSource.h"
#include "document/QBDocument.h"
#include "document/QBDocumentRules.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UndoContext.h"
#include "platform/services/QBApplicationNotifications.h"
#include "platform/services/QBLaunchTab.h"
#include "platform/services/QBPushNotification.h"
#include "platform/services/QBSPluginModeManager.h"
#include "platform/services/QBServiceUtils.h"
#include "platform/services/QBStatistics.h"
#include "ui/common/ModalSession.h"
#include "ui/common/QBAbstractButton.h"
#include "ui/common/QBSAboutWindow.h"
#include "ui/common/QBSOpenWindow.h"

namespace {

// Set by the constructor and cleared by the destructor, so shared() is null outside the
// controller's lifetime.
QBDocumentController* gShared = nullptr;

QString controllerText(const char* key) { return QString::fromStdString(umbrix::localized(key)); }

bool isPluginMode() { return QBSPluginModeManager::sharedManager().isPluginMode(); }

// A missing path becomes an empty string, which callers test with isEmpty.
QString pathOf(const std::optional<std::filesystem::path>& p) {
    return p ? QString::fromStdString(p->string()) : QString();
}

// The primary subtag of a language name: "en" of "en_US.UTF-8", "de" of "de-DE".
QString primarySubtag(const QString& language) {
    QString tag = language;
    // Without a separator indexOf gives -1 and the whole name is kept, so "C" becomes "c". The
    // lower case lets callers compare with "en" directly.
    const qsizetype end = tag.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    if (end >= 0) tag.truncate(end);
    return tag.toLower();
}

}  // namespace

// Registers the controller as shell context, user interaction, language source and undo source.
// The lambdas capture this, so the destructor has to withdraw them before the object is gone.
QBDocumentController::QBDocumentController(QObject* parent)
    : DocumentControllerBase(parent), mainMenu_(std::make_unique<QBMainMenu>()) {
    gShared = this;
    previousShell_ = QBShellContext::setCurrent(this);
    QBUserInteraction::setCurrent(this);
    // The services' language is the one the Help menu decides by.
    QBServiceUtils::setPreferredLanguagesProvider([this] {
        std::vector<std::string> languages;
        for (const QString& l : preferredLanguages()) languages.push_back(l.toStdString());
        return languages;
    });
    // The document is looked up when the undo manager is asked for, not now, so the answer follows
    // whatever the window shows at that time. It is null when there is no window or no document.
    umbrix::UndoContext::setProvider([this]() -> umbrix::UndoManager* {
        auto document = currentDocument();
        return document ? undoManagerOf(document.get()) : nullptr;
    });
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowDocumentDelayMs);
    connect(&showTimer_, &QTimer::timeout, this, [this] {
        // The local copy is needed: showDocument takes a reference and resets lastShowedDocument_
        // early, so passing the member itself would turn its own argument null halfway through.
        if (DocumentRef document = lastShowedDocument_) showDocument(document);
    });
    openWindowTimer_.setSingleShot(true);
    openWindowTimer_.setInterval(kOpenAfterOpenWindowDelayMs);
    // The path travels in pendingOpenPath_, which runCustomOpenDialog fills before it starts this
    // timer.
    connect(&openWindowTimer_, &QTimer::timeout, this, [this] { openWithURL(pendingOpenPath_); });
    customOpenTimer_.setSingleShot(true);
    // An interval of 0 means the next pass of the event loop, so the dialog does not run inside
    // the call that asked for it.
    customOpenTimer_.setInterval(0);
    connect(&customOpenTimer_, &QTimer::timeout, this, [this] { runCustomOpenDialog(); });
    connectMenus();
    // The cast fails under a plain QCoreApplication, which has no activation state to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationDidBecomeActive();
            else if (state == Qt::ApplicationInactive) applicationWillResignActive();
        });
    }
}

QBDocumentController::~QBDocumentController() {
    showTimer_.stop();
    // The window goes while the undo provider, user interaction and shell context are still
    // installed, so its teardown can still reach them. After that they are withdrawn one by one.
    mainWindowController_.reset();
    umbrix::UndoContext::setProvider(nullptr);
    QBServiceUtils::setPreferredLanguagesProvider(nullptr);
    QBUserInteraction::setCurrent(nullptr);
    // Puts back the context that was current before this controller was made, rather than clearing
    // it.
    QBShellContext::setCurrent(previousShell_);
    // A controller made later has already replaced the pointer; it must not be cleared by the
    // older one.
    if (gShared == this) gShared = nullptr;
}

QBDocumentController* QBDocumentController::shared() { return gShared; }

// ---- Application delegate ---------------------------------------------------

void QBDocumentController::applicationWillFinishLaunching() {
    QBServiceUtils::setProVersionSuffix("RW");
    // Caches are left alone in plugin mode and cleared only when the program runs by itself.
    if (!isPluginMode()) QBDocument::clearCaches();
    // The test keeps a second call from making another source, which would connect handleQuitEvent
    // again.
    if (!quitSource_) {
        quitSource_ = std::make_unique<QuitEventSource>();
        connect(quitSource_.get(), &QuitEventSource::quitRequested, this, &QBDocumentController::handleQuitEvent);
    }
    QBStatistics::start();
    if (isPluginMode()) QBStatistics::openedInPluginMode();
    // No updater: nothing is ever fetched, so the item stays hidden.
    mainMenu_->checkForUpdatesItem()->setVisible(false);
    renameHelpMenuItems();
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
}

// Meant to run once: configureHelpMenu adds its links without looking for earlier ones, so a
// second call would show them twice.
void QBDocumentController::applicationDidFinishLaunching() {
    QBPushNotification::start();
    QBLaunchTab::start();
    QBAbstractButton::setDefaultTextOffset(QPointF(0, 2));
    configureHelpMenu();
}

void QBDocumentController::applicationWillResignActive() {
    if (mainWindowController_) mainWindowController_->turnOffCompare();
}

void QBDocumentController::applicationDidBecomeActive() {
    umbrix::NotificationCenter::defaultCenter().post(kQBApplicationDidBecomeActiveNotification);
}

// Clears the way for the new file by closing the open window and rejecting a visible open panel.
// In plugin mode the given paths are ignored and the host's own picture is used instead.
void QBDocumentController::applicationOpenFiles(const QStringList& paths) {
    QBSOpenWindow::closeShown();
    if (QFileDialog* panel = doesOpenPanelPresent()) panel->reject();
    if (isPluginMode()) {
        openUntitledDocumentAndDisplay(true);
        return;
    }
    // Deferred so that the windows just dismissed can finish closing. continueOpeFiles gives up
    // while a modal session or modal widget is active, so a direct call could drop the paths.
    QTimer::singleShot(0, this, [this, paths] { continueOpeFiles(paths); });
}

// ---- Main window and current document ----------------------------------------

QBMainWindowControllerBase* QBDocumentController::mainWindowController() {
    // Made on first use: the registry is asked by name, and QBPictureWindowController serves when
    // it has nothing to offer. Code that only wants to look reads the member instead, so that a
    // question does not create a window.
    if (!mainWindowController_) {
        mainWindowController_ = QBWindowControllerRegistry::make(QString::fromLatin1(kMainWindowControllerName));
        if (!mainWindowController_) mainWindowController_ = std::make_unique<QBPictureWindowController>();
    }
    return mainWindowController_.get();
}

// Whatever the main window holds. A document that is made but still waiting for the show timer is
// not current yet.
std::shared_ptr<QBDocument> QBDocumentController::currentDocument() const {
    return mainWindowController_ ? mainWindowController_->document() : nullptr;
}

// ---- Making documents -----------------------------------------------------------

DocumentControllerBase::DocumentRef QBDocumentController::makeUntitledDocumentOfType(const std::string& type,
                                                                                    QString* error) {
    DocumentRef document = DocumentControllerBase::makeUntitledDocumentOfType(type, error);
    auto& manager = QBSPluginModeManager::sharedManager();
    // The picture to start with: the host's picture in plugin mode, otherwise, or when the host
    // named none, the most recent file.
    QString candidate;
    if (manager.isPluginMode()) {
        // The host's preset data is taken over only for owner 1, and before setURL loads the
        // picture.
        if (manager.pluginOwner() == 1)
            if (auto data = manager.smartPressetData()) document->setDocumentData(*data);
        candidate = pathOf(manager.imagePath());
    }
    if (candidate.isEmpty()) {
        const QStringList recent = recentDocumentURLs();
        if (!recent.isEmpty()) candidate = recent.front();
    }
    // Outside plugin mode the setting can ask for the open dialog instead of the last picture. In
    // plugin mode the setting has no effect.
    const bool useDefault = manager.isPluginMode() ||
                            !umbrix::Settings::standard().boolValue(kShouldOpenCustomOpenDialog, false);
    // Native documents are skipped because setURL takes a picture. The suffix is lower-cased
    // first, so upper-case endings are recognised too.
    if (!candidate.isEmpty() && useDefault &&
        QFileInfo(candidate).suffix().toLower() != QLatin1String(kNativeExtension)) {
        std::string why;
        if (document->setURL(candidate.toStdString(), &why)) return document;
        // The file is gone or unreadable: say so, forget it, and offer the open window.
        mainWindowController()->showBrokenImageAlertWithImagePath(candidate);
        removeLastRecentURL(candidate);
    }
    // Tells openUntitledDocumentAndDisplay that the returned document has no picture and that the
    // user must choose one. The pointer alone would not show this, since it is returned in both
    // cases.
    createNewDocument_ = true;
    return document;
}

DocumentControllerBase::DocumentRef QBDocumentController::openUntitledDocumentAndDisplay(bool, QString* error) {
    // With a document already open no new one is made; the last in the list is returned as it is.
    if (!documents().empty()) return documents().back();
    // Cleared first because makeUntitledDocumentOfType only ever sets it; an old true would be
    // taken for this call's result.
    createNewDocument_ = false;
    DocumentRef document = makeUntitledDocumentOfType(QBDocument::kDocumentType, error);
    if (createNewDocument_) {
        // An open panel already on screen lets the user choose, so a second dialog is not queued.
        // The empty document is closed and returned without having been added to the list or
        // shown.
        if (!doesOpenPanelPresent()) customOpenTimer_.start();
        document->close();
        createNewDocument_ = false;
        return document;
    }
    addDocument(document);
    showDocumentAndCloseOther(document);
    return document;
}

// A picture becomes the source of a fresh untitled document, while other types are read by the
// base class. Success schedules the showing; failure raises the broken-image alert and returns
// null.
DocumentControllerBase::DocumentRef QBDocumentController::makeDocumentWithContentsOfURL(const QString& path,
                                                                                       const std::string& type,
                                                                                       QString* error) {
    DocumentRef document;
    if (type == kImageType) {
        // Remembered before the load is tried, so the next open panel starts in this folder even
        // if the file proves unreadable.
        lastOpenedFileDirectory_ = QFileInfo(path).absolutePath();
        document = DocumentControllerBase::makeUntitledDocumentOfType(QBDocument::kDocumentType, error);
        std::string why;
        if (!document->setURL(path.toStdString(), &why)) {
            document.reset();
            if (error) *error = QString::fromStdString(why);
        } else if (!isPluginMode()) {
            // Files handled for a host stay out of the recent list.
            noteNewRecentDocumentURL(path);
        }
    } else {
        document = DocumentControllerBase::makeDocumentWithContentsOfURL(path, type, error);
    }
    if (!document) {
        mainWindowController()->showBrokenImageAlertWithImagePath(path);
        // An image's failure is reported by the alert alone.
        if (type == kImageType && error) error->clear();
    } else {
        // Only starts the show timer; the document is not in the window yet when this method
        // returns.
        showDocumentAndCloseOther(document);
    }
    return document;
}

DocumentControllerBase::DocumentRef QBDocumentController::makeDocumentForURL(const QString& path,
                                                                            const QString& contentsPath,
                                                                            const std::string& type, QString* error) {
    DocumentRef document = DocumentControllerBase::makeDocumentForURL(path, contentsPath, type, error);
    // A failure is left to the caller through error; no alert is raised here, unlike in
    // makeDocumentWithContentsOfURL.
    if (document) showDocumentAndCloseOther(document);
    return document;
}

// Takes one of three ways: with no current document it opens at once, with unsaved changes it asks
// first, otherwise it opens directly.
void QBDocumentController::openDocumentWithContentsOfURL(const QString& path, bool display,
                                                         OpenCompletion completion) {
    if (isPluginMode()) return;
    QBSOpenWindow::closeShown();
    if (!mainWindowController_ || !mainWindowController_->document()) {
        // A controller without a document is thrown away, and mainWindowController makes a fresh
        // one when it is next needed.
        mainWindowController_.reset();
        baseOpenDocumentWithContentsOfURL(path, display, std::move(completion));
        return;
    }
    if (hasUnautosavedChanges(mainWindowController_->document())) {
        askSaveQuestion([this, path, display] { baseOpenDocumentWithContentsOfURL(path, display, nullptr); });
        // The caller is told right away that nothing was opened, since the answer to the question
        // may come much later. The postponed open therefore passes a null completion, which keeps
        // this one from being called twice.
        if (completion) completion(nullptr, false, {});
        return;
    }
    baseOpenDocumentWithContentsOfURL(path, display, std::move(completion));
}

void QBDocumentController::reopenDocumentForURL(const QString& path, const QString& contentsPath, bool display,
                                                OpenCompletion completion) {
    if (isPluginMode()) return;
    DocumentControllerBase::reopenDocumentForURL(path, contentsPath, display, std::move(completion));
}

void QBDocumentController::beginOpenPanel(QFileDialog* panel, const QStringList& extensions,
                                          std::function<void(int)> completion) {
    // Only a plain QFileDialog is placed and given a folder. A subclass has its own meta object
    // and keeps the geometry and folder it set itself.
    if (panel->metaObject() == &QFileDialog::staticMetaObject) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect frame = screen->geometry();
            // Half the screen's height, 1.6 times as wide, centred. On a 1920 x 1080 screen this
            // gives 540 high and 864 wide, at x = (1920 - 864) / 2 = 528 and y = 270.
            const int height = int(std::floor(frame.height() * 0.5));
            const int width = int(std::floor(height * 1.6));
            const int x = int(std::floor((frame.width() - width) * 0.5));
            const int y = int(std::floor((frame.height() - height) * 0.5));
            // The frame's origin is added because the primary screen need not start at 0, 0 on a
            // desktop with several screens.
            panel->setGeometry(frame.x() + x, frame.y() + y, width, height);
        }
        if (!lastOpenedFileDirectory_.isEmpty()) panel->setDirectory(lastOpenedFileDirectory_);
    }
    // The panel may be deleted before its completion runs; the guard is then null and the folder
    // is simply not remembered.
    QPointer<QFileDialog> guard(panel);
    DocumentControllerBase::beginOpenPanel(panel, extensions,
                                           [this, guard, completion = std::move(completion)](int result) {
                                               // Result 1 is an accepted panel. A cancelled one
                                               // leaves the remembered folder unchanged.
                                               if (result == 1 && guard)
                                                   lastOpenedFileDirectory_ = guard->directory().absolutePath();
                                               if (completion) completion(result);
                                           });
}

void QBDocumentController::closeDocument(const DocumentRef& document) {
    if (!document) return;
    // The window lets go of the document before the base class closes it, so it does not go on
    // showing a closed one.
    detachFromMainWindow(document);
    if (lastShowedDocument_ == document && !showTimer_.isActive()) lastShowedDocument_.reset();
    DocumentControllerBase::closeDocument(document);
}

// Menu items and this controller get the file panel; other senders get the start document, or the
// one already open.
void QBDocumentController::openDocument(Sender sender) {
    if (sender == Sender::kOther) openUntitledDocumentAndDisplay(true);
    else runOpenPanel();
}

void QBDocumentController::newDocument() { openUntitledDocumentAndDisplay(true); }

// ---- Showing --------------------------------------------------------------------

void QBDocumentController::showDocumentAndCloseOther(const DocumentRef& document) {
    // Restarting the timer folds a burst of requests into one. If A is scheduled and B follows
    // before the delay is over, only B is shown.
    showTimer_.stop();
    lastShowedDocument_ = document;
    showTimer_.start();
}

void QBDocumentController::detachFromMainWindow(const DocumentRef& document) {
    // A document that is not in the window must not empty it; showDocument relies on this when it
    // closes the others.
    if (mainWindowController_ && mainWindowController_->document() == document)
        mainWindowController_->setDocument(nullptr);
}

// Settles unsaved work but closes nothing itself. True means that no document other than keep
// still has unsaved changes; false means the user cancelled or a save failed, and the caller must
// not go on.
bool QBDocumentController::closeOthersAsking(const DocumentRef& keep) {
    // Works on a copy, because the alert and the save run while the loop is going and the live
    // list could change under it.
    for (const DocumentRef& other : std::vector<DocumentRef>(documents())) {
        if (other == keep || !hasUnautosavedChanges(other)) continue;
        QBAlert alert{umbrix::localized("Would you like to save changes?"), "",
                      {umbrix::localized("Yes"), umbrix::localized("No"), umbrix::localized("Cancel")}};
        // The answer is a button index: 0 Yes, 1 No, 2 Cancel. Dismissing the alert without a
        // click also gives 2, the last index, and so counts as Cancel.
        const std::size_t answer = runModalAlert(alert);
        if (answer == 0) {
            bool saved = false;
            // Writes to a local by reference, so a saver has to call it before returning. A saver
            // that has not called it by then counts as a failed save.
            auto done = [&saved](bool ok) { saved = ok; };
            if (documentSaver_) documentSaver_(other, done);
            else saveGivenDocument(other, false, done);
            if (!saved) return false;
            markDocumentClean(other);
        } else if (answer == 1) {
            markDocumentClean(other);
        } else {
            return false;
        }
    }
    return true;
}

// The order matters: the picture is checked first, then unsaved work is settled, and only then
// does the window change. A failure before that point closes the new document and leaves the old
// one in place.
void QBDocumentController::showDocument(const DocumentRef& document) {
    if (!document) return;
    if (lastShowedDocument_ == document) lastShowedDocument_.reset();
    // A host naming a preset may ask for a run without any window; when it
    // cannot run (the reason is logged) the window comes up as usual.
    auto& manager = QBSPluginModeManager::sharedManager();
    if (manager.isPluginMode() && manager.pluginOwner() == 0 && manager.isHideWindow() && !hiddenRunTried_) {
        // Set before the attempt, so that a run that could not start is not tried again for the
        // next document.
        hiddenRunTried_ = true;
        if (QBHostModeRun::startHiddenRun(document, [this](int status) {
                hiddenRunDocument_.reset();
                terminateWithStatus(status);
            })) {
            // This member keeps the document alive during the run, since no window and perhaps no
            // list holds it. The end callback releases it and then quits with the run's status.
            hiddenRunDocument_ = document;
            return;
        }
    }
    QBMainWindowControllerBase* controller = mainWindowController();
    if (!document->canReadOriginalImage()) {
        const QString file = pathOf(document->filePath());
        controller->showBrokenImageAlertWithImagePath(file);
        closeDocument(document);
        // An unreadable file leaves the recent list, so it is not offered as the start picture
        // next time.
        removeLastRecentURL(file);
        return;
    }
    // Work with unsaved changes is never dropped without asking.
    if (!closeOthersAsking(document)) {
        closeDocument(document);
        return;
    }
    if (!controller->isWindowVisible()) controller->showWindow();
    if (!containsDocument(document)) addDocument(document);
    // Comes before the closing loop: closeDocument empties the window only if it shows the
    // document being closed, so the new one has to be there already.
    controller->setDocument(document);
    // Copied because closing a document can change the list being walked.
    for (const DocumentRef& other : std::vector<DocumentRef>(documents()))
        if (other != document) closeDocument(other);
    if (QWidget* w = controller->window()) {
        w->raise();
        w->activateWindow();
    }
    if (!isPluginMode()) {
        // The picture's path comes first; the document's own path serves when there is no picture
        // path. With neither, nothing is noted.
        const QString file = document->filePath() ? pathOf(document->filePath()) : pathOf(document->documentPath());
        if (!file.isEmpty()) noteNewRecentDocumentURL(file);
    }
}

void QBDocumentController::openWithURL(const QString& path) {
    // A start dialog still waiting to run is called off, or it would appear over the file being
    // opened.
    customOpenTimer_.stop();
    if (path.isEmpty()) return;
    baseOpenDocumentWithContentsOfURL(path, true, nullptr);
}

// Ends in one of three ways: a chosen path is opened after a short delay, closing without a path
// or a cancel leads to the file panel, and a cancel does nothing more.
void QBDocumentController::runCustomOpenDialog() {
    QStringList images;
    // The open window is offered pictures only; native documents in the recent list are left out.
    for (const QString& p : recentDocumentURLs())
        if (QFileInfo(p).suffix().toLower() != QLatin1String(kNativeExtension)) images << p;
    std::optional<QString> path;
    bool canceled = false;
    QBSOpenWindow::runWithReturnURL(images, &path, &canceled);
    if (path) {
        pendingOpenPath_ = *path;
        openWindowTimer_.start();
    } else if (!canceled) {
        openDocument(Sender::kController);
    }
}

QFileDialog* QBDocumentController::doesOpenPanelPresent() const {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* panel = qobject_cast<QFileDialog*>(w);
        // Save dialogs are QFileDialogs too, so the accept mode is checked; otherwise a save in
        // progress would be taken for an open panel.
        if (panel && panel->isVisible() && panel->acceptMode() == QFileDialog::AcceptOpen) return panel;
    }
    return nullptr;
}

void QBDocumentController::removeLastRecentURL(const QString& path) { removeRecentDocumentURL(path); }

// Opens the first path only; the others are ignored.
void QBDocumentController::continueOpeFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // A request arriving during a modal session, a modal dialog or an open save question is
    // dropped, not queued. A sheet on the window has the same effect.
    if (ModalSession::isRunning() || QApplication::activeModalWidget() || saveQuestionShown_) return;
    if (mainWindowController_ && mainWindowController_->hasSheet()) return;
    const QString first = paths.front();
    DocumentRef current = currentDocument();
    // Without unsaved changes the file opens at once. Otherwise opening becomes the callback of
    // the save question and runs only after a No or a successful save.
    if (!current || !hasUnautosavedChanges(current)) {
        openWithURL(first);
        return;
    }
    askSaveQuestion([this, first] { openWithURL(first); });
}

// ---- The save question ---------------------------------------------------------

void QBDocumentController::askSaveQuestion(std::function<void()> callback) {
    // There is one slot for the pending action, so a new question replaces the action of an
    // earlier one.
    saveCallback_ = std::move(callback);
    QBAlert alert{umbrix::localized("Would you like to save changes?"), "",
                  {umbrix::localized("Yes"), umbrix::localized("No"), umbrix::localized("Cancel")}};
    saveQuestionShown_ = true;
    // Codes here are 1 for Yes, 0 for No and -1 for Cancel, unlike the button indices in
    // closeOthersAsking, where Yes is 0.
    auto end = [this](int code) {
        saveQuestionShown_ = false;
        alertDidEnd(code);
    };
    if (saveQuestionRunner_) {
        saveQuestionRunner_(alert, end);
        return;
    }
    QWidget* window = mainWindowController_ ? mainWindowController_->window() : nullptr;
    auto* box = new QMessageBox(window);
    // The box is shown with open(), which returns at once, so it has to outlive this method and
    // delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(QString::fromStdString(alert.messageText));
    QPushButton* yes = box->addButton(QString::fromStdString(alert.buttons[0]), QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(QString::fromStdString(alert.buttons[1]), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QString::fromStdString(alert.buttons[2]), QMessageBox::RejectRole);
    box->setDefaultButton(yes);
    box->setEscapeButton(cancel);
    // With a main window the question blocks only that window; without one it blocks the whole
    // program.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [box, yes, no, end](int) {
        QAbstractButton* clicked = box->clickedButton();
        // Escape, or any end without a click on Yes or No, gives -1 and so leaves the document
        // untouched.
        end(clicked == yes ? 1 : clicked == no ? 0 : -1);
    });
    box->open();
}

void QBDocumentController::alertDidEnd(int returnCode) {
    if (returnCode == 1) {
        // Saving may open a dialog of its own, so it is posted to run after the question box has
        // finished. The current document is therefore looked up again at that time.
        umbrix::postToMainQueue([this] {
            DocumentRef current = currentDocument();
            auto done = [this](bool ok) { documentDidSave(ok); };
            if (!current) {
                // Counts as a failed save, which drops the pending action.
                documentDidSave(false);
            } else if (documentSaver_) {
                documentSaver_(current, done);
            } else {
                saveGivenDocument(current, false, done);
            }
        });
    } else if (returnCode == 0) {
        // Marking the document clean discards its changes as far as later checks go. Without this,
        // closeOthersAsking would ask about it again when the next document is shown.
        if (DocumentRef current = currentDocument()) markDocumentClean(current);
        // The slot is emptied before the call, because the action may itself ask a new question
        // and store its own callback there.
        std::function<void()> callback = std::move(saveCallback_);
        saveCallback_ = nullptr;
        if (callback) callback();
    } else {
        saveCallback_ = nullptr;
    }
}

// Ends a Yes answer. After a failed or cancelled save the pending action is forgotten, so the
// unsaved work stays open.
void QBDocumentController::documentDidSave(bool didSave) {
    std::function<void()> callback = std::move(saveCallback_);
    saveCallback_ = nullptr;
    if (didSave) {
        if (DocumentRef current = currentDocument()) markDocumentClean(current);
        if (callback) callback();
    }
}

void QBDocumentController::saveDocument(bool saveAs, std::function<void(bool)> done) {
    saveGivenDocument(currentDocument(), saveAs, std::move(done));
}

// Calls done once on each path, with false for a missing document, a cancelled dialog or a write
// error. The document is marked clean only after a successful save.
void QBDocumentController::saveGivenDocument(const DocumentRef& document, bool saveAs, std::function<void(bool)> done) {
    if (!document) {
        if (done) done(false);
        return;
    }
    bool saved = false;
    // Uses this method's locals by reference, so the document has to run it before saveDocument or
    // saveDocumentAs returns; it must not be kept for later.
    auto standardSave = [&] {
        // Left empty for Save As and for a document that has no file yet; both then need a path
        // from the user.
        QString path = (!saveAs && document->documentPath()) ? pathOf(document->documentPath()) : QString();
        if (path.isEmpty()) {
            const QString proposed =
                QString::fromStdString(QBDocument::prepareSavePanelName(document->displayName()));
            if (savePathChooser_) {
                path = savePathChooser_(proposed);
            } else {
                QFileDialog dialog(mainWindowController_ ? mainWindowController_->window() : nullptr,
                                   controllerText("Save"));
                dialog.setOption(QFileDialog::DontUseNativeDialog, true);
                dialog.setAcceptMode(QFileDialog::AcceptSave);
                dialog.setDefaultSuffix(QString::fromLatin1(kNativeExtension));
                dialog.setNameFilter(controllerText("Documents") + QStringLiteral(" (*.qbd)"));
                if (!lastSavedFileDirectory_.isEmpty()) dialog.setDirectory(lastSavedFileDirectory_);
                dialog.selectFile(proposed + QStringLiteral(".qbd"));
                if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                    path = dialog.selectedFiles().front();
            }
        }
        // A cancelled dialog is not an error: saved stays false and no message appears.
        if (path.isEmpty()) return;
        std::string error;
        saved = document->saveToPath(path.toStdString(), QBDocument::kDocumentType, &error);
        if (!saved) presentError(error.empty() ? umbrix::localized("The document could not be saved.") : error);
    };
    if (saveAs) document->saveDocumentAs(standardSave);
    else document->saveDocument(standardSave);
    if (saved) markDocumentClean(document);
    if (done) done(saved);
}

// ---- Quitting --------------------------------------------------------------------

void QBDocumentController::exitApp() {
    // Observers are told first, while the window and documents still exist. The modal session is
    // ended next, and terminate only then arranges the exit.
    umbrix::NotificationCenter::defaultCenter().post(kQBApplicationWillTerminateNotification);
    Q_EMIT willTerminate();
    ModalSession::abortModal();
    terminate();
}

// The counterpart of exitApp for quit requests from outside; here the modal session is ended
// before observers are told.
void QBDocumentController::handleQuitEvent() {
    ModalSession::abortModal();
    umbrix::NotificationCenter::defaultCenter().post(kQBApplicationWillTerminateNotification);
    Q_EMIT willTerminate();
    terminate();
}

void QBDocumentController::terminateWithStatus(int status) {
    // Kept in a member because terminate passes it to the event loop's exit; an ordinary quit uses
    // the value already there.
    exitStatus_ = status;
    terminate();
}

void QBDocumentController::terminate() {
    // A replacement ends the matter here: the event loop is not told to exit and the status is not
    // passed on.
    if (terminator_) {
        terminator_();
        return;
    }
    // After the running loops have unwound: every loop ends, the main one with
    // the exit status (0 unless a host-mode run failed).
    QTimer::singleShot(0, QCoreApplication::instance(), [status = exitStatus_] { QCoreApplication::exit(status); });
}

// ---- Help and links -------------------------------------------------------------

QStringList QBDocumentController::systemPreferredLanguages() {
    // Lists languages from most to least specific source. With LANGUAGE "de:en" and only LANG set
    // to "fr_FR.UTF-8", the result begins "de", "en", "fr_FR.UTF-8", followed by Qt's own list.
    // Duplicates are kept.
    QStringList out;
    const QString language = qEnvironmentVariable("LANGUAGE");
    for (const QString& l : language.split(QLatin1Char(':'), Qt::SkipEmptyParts)) out << l;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString v = qEnvironmentVariable(name);
        if (!v.isEmpty()) {
            out << v;
            // Only the first of the three that is set counts, so LC_ALL hides LC_MESSAGES and
            // LANG.
            break;
        }
    }
    out << QLocale::system().uiLanguages();
    return out;
}

QStringList QBDocumentController::preferredLanguages() const {
    // An explicitly set list wins even when it is empty, which renameHelpMenuItems then treats as
    // not English.
    return preferredLanguages_ ? *preferredLanguages_ : systemPreferredLanguages();
}

void QBDocumentController::renameHelpMenuItems() {
    QAction* top = mainMenu_->itemWithTag(QBMainMenu::kHelpMenuTag);
    QMenu* help = top ? top->menu() : nullptr;
    if (!help) return;
    QAction* helpItem = QBMainMenu::itemWithTag(help, QBMainMenu::kHelpItemTag);
    QAction* welcome = QBMainMenu::itemWithTag(help, QBMainMenu::kWelcomeItemTag);
    const QStringList languages = preferredLanguages();
    // Only the first language decides: "en_GB" followed by "de" is English, "de" followed by "en"
    // is not.
    const bool english = !languages.isEmpty() && primarySubtag(languages.front()) == QLatin1String("en");
    const QString name = QCoreApplication::applicationName();
    if (welcome && !english) {
        help->removeAction(welcome);
        delete welcome;
        // Cleared after the delete so that the title code below skips the item instead of touching
        // freed memory.
        welcome = nullptr;
    }
    if (helpItem)
        helpItem->setText(QString::fromStdString(umbrix::localized("%@ Help", "Help menu item format in help menu"))
                              .replace(QStringLiteral("%@"), name));
    if (welcome)
        welcome->setText(
            QString::fromStdString(umbrix::localized("Welcome to %@", "Welcome menu item format in help menu"))
                .replace(QStringLiteral("%@"), name));
}

void QBDocumentController::configureHelpMenu() {
    QAction* top = mainMenu_->itemWithTag(QBMainMenu::kLinksMenuTag);
    QMenu* links = top ? top->menu() : nullptr;
    if (!links) return;
    // The last argument is the action name that onMenuAction compares against, so the two
    // spellings must stay the same.
    QBMainMenu::addItem(links, QStringLiteral("Ravenwood Set Help\u2026"), QStringLiteral("showRavenwoodSetHelp:"));
    QBMainMenu::addItem(links, QStringLiteral("Watch Video Tutorials\u2026"), QStringLiteral("showWatchVideoTutorials:"));
    QBMainMenu::addItem(links, QStringLiteral("Contact Customer Support\u2026"), QStringLiteral("showCustomerSupport:"));
}

void QBDocumentController::openURLSetting(const char* key, const char* fallback) {
    // The fallback address applies when the setting has no value. It goes through the same check
    // as a stored one.
    const QUrl url(QString::fromStdString(umbrix::Settings::standard().stringValue(key, fallback)));
    // Only web pages are opened from these settings, never files or programs.
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
        std::cerr << "umbrix-rw: not an https address in the setting " << key << "\n";
        return;
    }
    if (urlOpener_) urlOpener_(url);
    else QDesktopServices::openUrl(url);
}

void QBDocumentController::showRavenwoodSetHelp() { openURLSetting(kProductPageURLKey, "https://umbrix-rw.org/"); }
void QBDocumentController::showWatchVideoTutorials() {
    openURLSetting(kVideoTutorialsURLKey, "https://umbrix-rw.org/tutorials");
}
void QBDocumentController::showCustomerSupport() { openURLSetting(kSupportURLKey, "https://umbrix-rw.org/support"); }

void QBDocumentController::showTips() {
    QBOverlayWindow::registerWindows();
    QBAbstractOverlayWindow::showInWindow<QBTipsWindow>(mainWindowController_ ? mainWindowController_->window()
                                                                              : nullptr);
}

void QBDocumentController::showAbout() {
    QBSAboutWindow::showInWindow(mainWindowController_ ? mainWindowController_->window() : nullptr);
}

// ---- Menus ------------------------------------------------------------------------

namespace {
// Validates the whole main menu before a key press can fire a shortcut, so a
// shortcut works exactly when its item would be enabled.
class ShortcutValidation : public QObject {
public:
    // Made a child of the controller, which deletes it along with itself, so the raw pointer needs
    // no guard.
    explicit ShortcutValidation(QBDocumentController* controller) : QObject(controller), controller_(controller) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends this event before it matches a key press to a shortcut, and a disabled action
        // does not fire. Returning false below lets the key press carry on as usual.
        if (event->type() == QEvent::ShortcutOverride)
            for (QMenu* menu : controller_->mainMenu().menus()) controller_->validateMenu(menu);
        return false;
    }

private:
    QBDocumentController* controller_;
};
}  // namespace

// Ties validation to the moment a menu opens, since nothing else here refreshes the items when the
// program's state changes. The application-wide filter does the same for shortcuts, which open no
// menu.
void QBDocumentController::connectMenus() {
    for (QMenu* menu : mainMenu_->menus())
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    connect(mainMenu_->openRecentMenu(), &QMenu::aboutToShow, this, [this] {
        // The list is rebuilt first, so that validation covers the items just made rather than the
        // old ones.
        mainMenu_->setRecentPaths(recentDocumentURLs());
        validateMenu(mainMenu_->openRecentMenu());
    });
    connect(mainMenu_.get(), &QBMainMenu::itemTriggered, this, [this](QAction* item) { onMenuAction(item); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new ShortcutValidation(this));
}

void QBDocumentController::onMenuAction(QAction* item) {
    const QString action = QBMainMenu::actionOf(item);
    if (QBMenuValidation::ownerOf(action) == QBMenuValidation::Owner::WindowController) {
        // The window has the first say over its own actions. If it is missing or declines, only
        // the About item still has an effect.
        if (mainWindowController_ && mainWindowController_->performMenuAction(item)) return;
        if (action == QLatin1String("onAbout:")) showAbout();
        return;
    }
    if (action == QLatin1String("openDocument:")) openDocument(Sender::kMenuItem);
    else if (action == QLatin1String("newDocument:")) newDocument();
    else if (action == QLatin1String("openRecentDocument:")) openDocumentWithContentsOfURL(item->data().toString(), true, nullptr);
    else if (action == QLatin1String("clearRecentDocuments:")) clearRecentDocuments();
    else if (action == QLatin1String("terminate:")) exitApp();
    else if (action == QLatin1String("orderFrontStandardAboutPanel:")) showAbout();
    else if (action == QLatin1String("showHelp:")) openURLSetting(kHelpURLKey, "https://umbrix-rw.org/help");
    else if (action == QLatin1String("showWelcome:")) openURLSetting(kWelcomeURLKey, "https://umbrix-rw.org/welcome");
    else if (action == QLatin1String("showRavenwoodSetHelp:")) showRavenwoodSetHelp();
    else if (action == QLatin1String("showWatchVideoTutorials:")) showWatchVideoTutorials();
    else if (action == QLatin1String("showTips:")) showTips();
    else if (action == QLatin1String("showCustomerSupport:")) showCustomerSupport();
    else if (action == QLatin1String("saveDocument:")) saveDocument(false);
    else if (action == QLatin1String("saveDocumentAs:")) saveDocument(true);
    else if (action == QLatin1String("runPageLayout:"))
        QBDocumentPrinting::runPageLayout(mainWindowController_ ? mainWindowController_->window() : nullptr);
    else if (action == QLatin1String("printDocument:"))
        QBDocumentPrinting::printDocument(currentDocument(),
                                          mainWindowController_ ? mainWindowController_->window() : nullptr);
    else if (action == QLatin1String("performClose:")) {
        // Goes through the widget's close(), so the window receives its normal close event and can
        // refuse.
        if (mainWindowController_ && mainWindowController_->window()) mainWindowController_->window()->close();
    }
}

bool QBDocumentController::validateMenuItem(const QAction* item) const {
    QMenu* menu = QBMainMenu::menuOf(item);
    QMenu* file = mainMenu_->fileMenu();
    bool inFile = false;
    // Climbs through the parent menus, so an item in a submenu of File counts as a File item too.
    for (const QMenu* m = menu; m && !inFile; m = qobject_cast<const QMenu*>(m->parentWidget())) inFile = m == file;
    const QString action = QBMainMenu::actionOf(item);
    auto* controller = mainWindowController_.get();
    // Each item is answered by the owner of its action.
    switch (QBMenuValidation::ownerOf(action)) {
        case QBMenuValidation::Owner::WindowController:
            // Without a window its actions have nothing to act on, so their items are disabled.
            return controller && controller->validateMenuItem(const_cast<QAction*>(item));
        case QBMenuValidation::Owner::Document: {
            const DocumentRef document = currentDocument();
            if (!document) return false;
            QBDocumentMenuItem asked;
            // The document is told where the item sits as well as what it does, so its answer can
            // depend on the menu.
            asked.inFileMenu = inFile;
            if (action == QLatin1String("saveDocument:")) asked.action = QBDocumentAction::SaveDocument;
            else if (action == QLatin1String("saveDocumentAs:")) asked.action = QBDocumentAction::SaveDocumentAs;
            else if (action == QLatin1String("runPageLayout:")) asked.action = QBDocumentAction::RunPageLayout;
            else asked.action = QBDocumentAction::PrintDocument;
            return document->validateMenuItem(asked);
        }
        // The controller's own actions are judged by the rules that follow; the other two owners
        // have already returned.
        case QBMenuValidation::Owner::DocumentController: break;
    }
    const bool isOpen = action == QLatin1String("openDocument:");
    const bool inRecent = menu == mainMenu_->openRecentMenu();
    // During crop or gradient editing the controller's File items are disabled, except Open and
    // the recent files.
    if (controller && (controller->isGradientMode() || controller->isCropMode()) && inFile && !isOpen && !inRecent)
        return false;
    // Mirrors the conditions under which continueOpeFiles drops a request, so Open is not offered
    // while another dialog is waiting for an answer.
    if (isOpen && (ModalSession::isRunning() || QApplication::activeModalWidget() || saveQuestionShown_ ||
                   (controller && controller->hasSheet())))
        return false;
    // A host chooses the picture in plugin mode, so this controller's File items, Open included,
    // are disabled.
    if (isPluginMode() && inFile) return false;
    return true;
}

void QBDocumentController::validateMenu(QMenu* menu) const {
    if (!menu) return;
    for (QAction* a : menu->actions()) {
        // Items without an action look after themselves (submenu holders,
        // items that run their own handler).
        if (a->isSeparator()) continue;
        if (!QBMainMenu::actionOf(a).isEmpty()) a->setEnabled(validateMenuItem(a));
        // Works down through submenus. The recent menu is left out because it is refilled and
        // validated when it opens.
        if (a->menu() && a->menu() != mainMenu_->openRecentMenu()) validateMenu(a->menu());
    }
}

// ---- Shell and user interaction ----------------------------------------------------

QBWindowHandle QBDocumentController::mainWindow() {
    // Null until the window has been made; asking does not create it.
    return mainWindowController_ ? static_cast<QBWindowHandle>(mainWindowController_->window()) : nullptr;
}

bool QBDocumentController::isCropMode() { return mainWindowController_ && mainWindowController_->isCropMode(); }

bool QBDocumentController::isGradientMode() {
    return mainWindowController_ && mainWindowController_->isGradientMode();
}

void QBDocumentController::presentError(const std::string& message) {
    // Blocks until the message is dismissed, or goes to the alert replacement if one is set.
    runModalAlert(QBAlert{message, "", {umbrix::localized("OK")}});
}

// Shows the alert and returns the index of the clicked button within alert.buttons, so the order
// of the titles is part of each caller's logic.
std::size_t QBDocumentController::runModalAlert(const QBAlert& alert) {
    if (alertRunner_) return alertRunner_(alert);
    QMessageBox box(mainWindowController_ ? mainWindowController_->window() : nullptr);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(QString::fromStdString(alert.messageText));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QPushButton*> buttons;
    // An alert without buttons gets a single OK, which also guarantees that buttons.front() below
    // exists.
    const std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{umbrix::localized("OK")}
                                                                  : alert.buttons;
    for (const std::string& title : titles)
        buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    box.setDefaultButton(buttons.front());
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return i;
    // Reached when the box was closed without a click. The last button is taken as the answer: 2
    // for Yes, No, Cancel, and 0 for a lone OK. Callers should therefore put the harmless choice
    // last.
    return titles.size() > 1 ? titles.size() - 1 : 0;
}
