#pragma once
// The application's document controller and delegate: start-up, which
// document the application starts with (the host's picture, the most recent
// picture, or the open window), every picture opened becoming an untitled
// native document, one document shown at a time in the main window, the
// save question before a file replaces changed work, the recent list kept
// free of files that failed, quitting, the Help and links menus.
//
// It is the shell the document reaches (QBShellContext) and where the engine
// talks to the user (QBUserInteraction: message boxes). The panels reach the
// current document and the main window controller through shared().
//
// Main thread only.
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/DocumentControllerBase.h"
#include "app/QBMainMenu.h"
#include "app/QBMainWindowControllerBase.h"
#include "document/QBShellContext.h"
#include "document/QBUserInteraction.h"

class QuitEventSource;

class QBDocumentController : public DocumentControllerBase, public QBShellContext, public QBUserInteraction {
    Q_OBJECT
public:
    // User default: while true the start-up shows the open window instead of the most recent file.
    static constexpr const char* kShouldOpenCustomOpenDialog = "kShouldOpenCustomOpenDialog";
    // The window factory name of the main window.
    static constexpr const char* kMainWindowControllerName = "QBMainWindowController";
    // Settings keys of the web pages the links menu and help open (https only).
    static constexpr const char* kHelpURLKey = "QBHelpURL";
    static constexpr const char* kWelcomeURLKey = "QBWelcomeURL";
    static constexpr const char* kProductPageURLKey = "QBProductPageURL";
    static constexpr const char* kVideoTutorialsURLKey = "QBVideoTutorialsURL";
    static constexpr const char* kSupportURLKey = "QBSupportURL";
    // Delays of the deferred steps.
    static constexpr int kShowDocumentDelayMs = 500;
    static constexpr int kOpenAfterOpenWindowDelayMs = 10;

    // Installs itself as the shared controller, the document's shell and the
    // engine's user interaction; the destructor takes them back.
    explicit QBDocumentController(QObject* parent = nullptr);
    ~QBDocumentController() override;

    static QBDocumentController* shared();

    // ---- Application delegate ---------------------------------------------
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Closing the last window leaves the application running.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationOpenFiles(const QStringList& paths);

    // ---- The main window and the current document -------------------------
    QBMainWindowControllerBase* mainWindowController();
    bool hasMainWindowController() const { return mainWindowController_ != nullptr; }
    std::shared_ptr<QBDocument> currentDocument() const;
    QBMainMenu& mainMenu() { return *mainMenu_; }

    // ---- Document-controller overrides ------------------------------------
    DocumentRef makeUntitledDocumentOfType(const std::string& type, QString* error) override;
    DocumentRef makeDocumentWithContentsOfURL(const QString& path, const std::string& type, QString* error) override;
    DocumentRef makeDocumentForURL(const QString& path, const QString& contentsPath, const std::string& type,
                                   QString* error) override;
    void openDocumentWithContentsOfURL(const QString& path, bool display, OpenCompletion completion) override;
    void reopenDocumentForURL(const QString& path, const QString& contentsPath, bool display,
                              OpenCompletion completion) override;
    void beginOpenPanel(QFileDialog* panel, const QStringList& extensions, std::function<void(int)> completion) override;
    void closeDocument(const DocumentRef& document) override;
    // The start-up document (also the new-document action): the last open
    // document when there is one; else the most recent picture, or the open
    // window scheduled (then the answer is a closed document).
    DocumentRef openUntitledDocumentAndDisplay(bool display, QString* error = nullptr);
    // Who asks for the open: buttons, menu items and this controller get the
    // open panel, anything else the start-up document.
    enum class Sender { kOther, kButton, kMenuItem, kController };
    void openDocument(Sender sender);
    void newDocument();
    bool validateMenuItem(const QAction* item) const;
    // Validates every item of `menu` (and the submenus below it).
    void validateMenu(QMenu* menu) const;

    // ---- Own operations ---------------------------------------------------
    void showDocumentAndCloseOther(const DocumentRef& document);
    void showDocument(const DocumentRef& document);
    void openWithURL(const QString& path);
    void runCustomOpenDialog();
    // The open panel shown now; null when none is.
    QFileDialog* doesOpenPanelPresent() const;
    // Drops `path` from the recent list wherever it stands; the others keep their order.
    void removeLastRecentURL(const QString& path);
    void continueOpeFiles(const QStringList& paths);
    // The answer to the save question: 1 Yes, 0 No, -1 Cancel.
    void alertDidEnd(int returnCode);
    void documentDidSave(bool didSave);
    void exitApp();
    void handleQuitEvent();
    void renameHelpMenuItems();
    void configureHelpMenu();
    void showRavenwoodSetHelp();
    void showWatchVideoTutorials();
    void showCustomerSupport();
    // Opens the https page of the setting `key` (`fallback` when unset); any
    // other address is refused.
    void openURLSetting(const char* key, const char* fallback);
    // Saves the current document through the save warning and the save dialog.
    void saveDocument(bool saveAs, std::function<void(bool)> done = {});
    void saveGivenDocument(const DocumentRef& document, bool saveAs, std::function<void(bool)> done = {});
    void showAbout();
    // The tips window over the main window (Help > Tips…).
    void showTips();

    QString lastSavedFileDirectoryURL() const { return lastSavedFileDirectory_; }
    void setLastSavedFileDirectoryURL(const QString& dir) { lastSavedFileDirectory_ = dir; }
    QString lastOpenedFileDirectoryURL() const { return lastOpenedFileDirectory_; }
    void setLastOpenedFileDirectoryURL(const QString& dir) { lastOpenedFileDirectory_ = dir; }
    const std::function<void()>& saveCallback() const { return saveCallback_; }
    void setSaveCallback(std::function<void()> callback) { saveCallback_ = std::move(callback); }
    DocumentRef lastShowedDocument() const { return lastShowedDocument_; }
    bool isShowPending() const { return showTimer_.isActive(); }

    // ---- QBShellContext -----------------------------------------------------
    QBWindowHandle mainWindow() override;
    bool isCropMode() override;
    bool isGradientMode() override;
    void terminate() override;
    // Ends the application with `status` as the program's exit status.
    void terminateWithStatus(int status);
    int exitStatus() const { return exitStatus_; }
    // The document of a run without a window (host mode), while it runs.
    DocumentRef hiddenRunDocument() const { return hiddenRunDocument_; }

    // ---- QBUserInteraction --------------------------------------------------
    void presentError(const std::string& message) override;
    std::size_t runModalAlert(const QBAlert& alert) override;

    // ---- Seams for the tests and the hosts ----------------------------------
    // Runs an alert and answers the index of the button; default: a message box.
    using AlertRunner = std::function<std::size_t(const QBAlert&)>;
    void setAlertRunner(AlertRunner runner) { alertRunner_ = std::move(runner); }
    // Asks the save question as a sheet; calls back with 1, 0 or -1.
    using SaveQuestionRunner = std::function<void(const QBAlert&, std::function<void(int)>)>;
    void setSaveQuestionRunner(SaveQuestionRunner runner) { saveQuestionRunner_ = std::move(runner); }
    // Saves a document; calls back whether it was saved. Default: saveDocument.
    using DocumentSaver = std::function<void(const DocumentRef&, std::function<void(bool)>)>;
    void setDocumentSaver(DocumentSaver saver) { documentSaver_ = std::move(saver); }
    // Asks where to save (the proposed name without extension); empty: cancelled.
    using SavePathChooser = std::function<QString(const QString& proposedName)>;
    void setSavePathChooser(SavePathChooser chooser) { savePathChooser_ = std::move(chooser); }
    // Ends the application; default: quit the main loop with status 0.
    void setTerminator(std::function<void()> terminator) { terminator_ = std::move(terminator); }
    // The user's preferred languages, first first ("en_US.UTF-8", "de-DE"...).
    static QStringList systemPreferredLanguages();
    void setPreferredLanguages(QStringList languages) { preferredLanguages_ = std::move(languages); }
    QStringList preferredLanguages() const;
    // Opens a web page; default: the desktop's browser.
    void setURLOpener(std::function<void(const QUrl&)> opener) { urlOpener_ = std::move(opener); }
    // The main window's sheet question (the save question) is up.
    bool isSaveQuestionShown() const { return saveQuestionShown_; }

Q_SIGNALS:
    // Posted just before the application terminates (with the notification).
    void willTerminate();

private:
    void connectMenus();
    void onMenuAction(QAction* item);
    void askSaveQuestion(std::function<void()> callback);
    bool closeOthersAsking(const DocumentRef& keep);
    void detachFromMainWindow(const DocumentRef& document);

    std::unique_ptr<QBMainMenu> mainMenu_;
    std::unique_ptr<QBMainWindowControllerBase> mainWindowController_;
    std::unique_ptr<QuitEventSource> quitSource_;
    QBShellContext* previousShell_ = nullptr;
    bool createNewDocument_ = false;
    QString lastSavedFileDirectory_;
    QString lastOpenedFileDirectory_;
    std::function<void()> saveCallback_;
    DocumentRef lastShowedDocument_;
    QTimer showTimer_;
    QTimer openWindowTimer_;
    QTimer customOpenTimer_;
    QString pendingOpenPath_;
    AlertRunner alertRunner_;
    SaveQuestionRunner saveQuestionRunner_;
    DocumentSaver documentSaver_;
    SavePathChooser savePathChooser_;
    std::function<void()> terminator_;
    std::optional<QStringList> preferredLanguages_;
    std::function<void(const QUrl&)> urlOpener_;
    bool saveQuestionShown_ = false;
    bool terminating_ = false;
    int exitStatus_ = 0;
    bool hiddenRunTried_ = false;
    DocumentRef hiddenRunDocument_;
};
