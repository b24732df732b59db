/*
 * Runs one exchange with the external application: writes the picture twice, starts the
 * application on the first copy, waits in a modal session, then compares the copies and reads the
 * result. The launch comes from a timer and the process's end from a watched descriptor, so both
 * run inside runModal while the window can still take Cancel. A failed launch, a cancel and the
 * process's end all leave the wait through endWait, which acts once. Nothing resets the outcome
 * flags, so a controller serves a single run.
 */
#include "plugin/QBFilterController_292B1519B7C54EF8AB4E53719E157E0C.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/services/Workspace.h"
#include "plugin/ApplicationLocator.h"
#include "plugin/ExchangeFiles.h"
#include "plugin/ExchangeFolder.h"
#include "plugin/ModalRunLoop.h"
#include "plugin/PluginHooks.h"

#ifndef UMBRIX_BUNDLE_NAME
// Used when the build defines no name; it appears in the window title and the error messages.
#define UMBRIX_BUNDLE_NAME "Umbrix RW"
#endif

namespace fs = std::filesystem;

namespace umbrix::plugin {

using Controller = QBFilterController_292B1519B7C54EF8AB4E53719E157E0C;

namespace {

// The controller's address and the processor time used so far vary the name between runs; the
// suffix keeps the two copies apart.
std::string exchangeName(const void* controller, const char* suffix) {
    char name[128];
    std::snprintf(name, sizeof name, "QuillbeckPlugin-%p-%li%s.tiff", controller, long(std::clock()), suffix);
    return name;
}

void showError(const std::string& message) {
    windowPresenter().alert(AlertBox{"Error", message, "OK"});
}

}  // namespace

Controller::QBFilterController_292B1519B7C54EF8AB4E53719E157E0C() = default;

Controller::~QBFilterController_292B1519B7C54EF8AB4E53719E157E0C() {
    // The timer and watch callbacks capture this object, so whatever is still registered must go
    // before it does.
    ModalRunLoop& loop = ModalRunLoop::shared();
    if (launchTimer_) loop.cancelTimer(launchTimer_);
    if (killTimer_) loop.cancelTimer(killTimer_);
    stopWatching();
}

std::unique_ptr<Controller> Controller::controller() {
    std::unique_ptr<Controller> c(new Controller());
    // The waiting window: a status line and Cancel.
    WindowControl info;
    info.kind = WindowControl::Kind::TextField;
    info.tag = kInfoFieldTag;
    WindowControl cancel;
    cancel.kind = WindowControl::Kind::Button;
    cancel.tag = kCancelButtonTag;
    cancel.text = "Cancel";
    Controller* self = c.get();
    cancel.action = [self] { self->cancel(); };
    // The controls must be in place before windowDidLoad, which looks the status field up by its
    // tag.
    c->window_.contentView.subviews = {std::move(info), std::move(cancel)};
    c->windowDidLoad();
    return c;
}

const char* Controller::appName() { return UMBRIX_BUNDLE_NAME; }

void Controller::windowDidLoad() {
    window_.title = appName();
    WindowControl* control = controlWithTag(kInfoFieldTag);
    // Stays null when the tag is missing or belongs to another kind of control; the status text is
    // then skipped.
    infoField_ = control && control->kind == WindowControl::Kind::TextField ? control : nullptr;
}

// Each option and value is an element of its own. An automatic run without an image name gives the
// work path, -QBPhotoshopPluginOwner, -QBPluginMode, -QBPresetPath, the preset path and
// -QBShouldProcessAutomatically. An empty preset path is still passed, so the option before it
// keeps its value.
std::vector<std::string> Controller::launchArguments(const std::string& workPath, const std::string& presetPath,
                                                     bool shouldDisplayDialog,
                                                     const std::optional<std::string>& originalImageName) {
    std::vector<std::string> args{workPath, "-QBPhotoshopPluginOwner", "-QBPluginMode", "-QBPresetPath", presetPath};
    if (!shouldDisplayDialog) args.push_back("-QBShouldProcessAutomatically");
    if (originalImageName) {
        args.push_back("-QBPluginOriginalImageName");
        args.push_back(*originalImageName);
    }
    return args;
}

std::unique_ptr<HostImage> Controller::newFilteredImageFromImage(const HostImage& image,
                                                                 const ImageProperties& properties,
                                                                 const std::string& presetPath,
                                                                 bool shouldDisplayDialog,
                                                                 const std::optional<std::string>& originalImageName) {
    // The run's private folder is the preset file's; without one the
    // pictures get a folder of their own, removed again at the end.
    fs::path folder = fs::path(presetPath).parent_path();
    // Set only when the folder is made here, which is what lets the cleanup remove it; the
    // preset's folder is left alone.
    std::optional<fs::path> ownFolder;
    if (presetPath.empty() || !isExchangeFolder(folder)) {
        std::string error;
        ownFolder = makeExchangeFolder(&error);
        if (!ownFolder) {
            pluginLog("Unable to make the exchange folder: %s", error.c_str());
            showError("Could not write the picture for " + std::string(appName()) + ".");
            return nullptr;
        }
        folder = *ownFolder;
    }
    // Runs on every return below, early ones included. The files go before the folder, and removal
    // errors are ignored because the outcome is settled by then.
    struct Cleanup {
        fs::path work, original;
        std::optional<fs::path> folder;
        ~Cleanup() {
            std::error_code ec;
            if (!work.empty()) fs::remove(work, ec);
            if (!original.empty()) fs::remove(original, ec);
            if (folder) removeExchangeFolder(*folder);
        }
    } cleanup;
    cleanup.folder = ownFolder;

    // 1-2. The picture, encoded once and written twice.
    const fs::path work = folder / exchangeName(this, "");
    const fs::path original = folder / exchangeName(this, "-original");
    // Recorded before the write, so that a partly written file is removed too.
    cleanup.work = work;
    cleanup.original = original;
    std::string error;
    if (!writeExchangePictures(image, properties, work, original, &error)) {
        pluginLog("Unable to write the exchange pictures: %s", error.c_str());
        showError("Could not write the picture for " + std::string(appName()) + ".");
        return nullptr;
    }
    pluginLog("Exchange: the pictures are written.");

    // 4. The application.
    const ExchangeSettings& settings = exchangeSettings();
    // A folder given in the settings takes the place of the plug-in library folder.
    const fs::path pathFolder = settings.pathFileFolder ? *settings.pathFileFolder : pluginLibraryFolder();
    std::string why;
    auto app = locateApplication(settings.bundleIdentifier, pathFolder, &why);
    if (!app) {
        pluginLog("Application not found: %s", why.c_str());
        showError("Could not find " + std::string(appName()) + " on your computer.");
        return nullptr;
    }
    command_ = app->command;
    const std::vector<std::string> args =
        launchArguments(work.string(), presetPath, shouldDisplayDialog, originalImageName);
    // The located application's own command comes first, followed by the exchange arguments.
    command_.insert(command_.end(), args.begin(), args.end());
    workingFolder_ = app->workingFolder;

    // 5-8. The delayed launch and the modal wait.
    ModalRunLoop& loop = ModalRunLoop::shared();
    // Timers fire only from the loop's turns, so the launch waits until the window is shown and
    // runModal is running. The id is zeroed before launch() so that cancel() no longer takes the
    // launch for pending.
    launchTimer_ = loop.addTimer(settings.launchDelay, [this] {
        launchTimer_ = 0;
        launch();
    });
    WindowPresenter& presenter = windowPresenter();
    presenter.orderFront(window_);
    if (infoField_) {
        infoField_->text = shouldDisplayDialog ? "Plugin started..." : "Plugin started in automatic mode...";
        presenter.update(window_);
    }
    // Blocks until endWait; launch(), cancel() and applicationDidTerminate() are called from
    // within it.
    loop.runModal(&window_);
    presenter.orderOut(window_);
    stopWatching();
    // The process may end before the kill delay is over. A timer left behind would send SIGKILL to
    // an id the system may have given to another process.
    if (killTimer_) {
        loop.cancelTimer(killTimer_);
        killTimer_ = 0;
    }

    // 9-10. Applied or not, and the result.
    if (cancelled_ || launchFailed_) return nullptr;
    pluginLog("Exchange: the application has ended.");
    // Both files came from one encoding, so equal bytes are taken to mean that the application
    // saved no change.
    if (filesHaveEqualContents(work, original)) {
        pluginLog("The picture came back unchanged: nothing was applied.");
        return nullptr;
    }
    pluginLog("Exchange: the pictures are compared.");
    auto result = readExchangePicture(work, &error);
    if (!result) pluginLog("Unable to read the result: %s", error.c_str());
    else pluginLog("Exchange: the result is read.");
    return result;
}

void Controller::launch() {
    if (ended_) return;
    std::string error;
    auto pid = Workspace::spawn(command_, workingFolder_, &error);
    if (!pid) {
        pluginLog("Unable to start the application: %s", error.c_str());
        // Set before the wait ends, so that newFilteredImageFromImage returns null instead of
        // comparing the pictures.
        launchFailed_ = true;
        showError("Could not start " + std::string(appName()) + ".");
        endWait();
        return;
    }
    processID_ = *pid;
    pluginLog("Exchange: the application runs as process %d.", int(processID_));
    watchFd_ = Workspace::terminationDescriptor(processID_);
    if (watchFd_ < 0) {
        pluginLog("Unable to watch the application's process.");
        return;
    }
    // Captured by value, so the callback names the process it was set up for and
    // applicationDidTerminate can turn down any other.
    const pid_t launched = processID_;
    watch_ = ModalRunLoop::shared().watchReadable(watchFd_, [this, launched] {
        // Unwatched first, since a descriptor that stays readable would fire on every turn. The
        // loop runs a copy of this callback, so removing the watch does not destroy it mid-call.
        stopWatching();
        applicationDidTerminate(launched);
    });
}

void Controller::applicationDidTerminate(pid_t pid) {
    if (pid != processID_ || processID_ == 0 || ended_) return;
    endWait();
}

void Controller::cancel() {
    if (ended_) return;
    cancelled_ = true;
    ModalRunLoop& loop = ModalRunLoop::shared();
    if (launchTimer_) {  // nothing started yet
        loop.cancelTimer(launchTimer_);
        launchTimer_ = 0;
        endWait();
        return;
    }
    // With no process, or one that cannot be signalled, there is no exit to wait for.
    if (processID_ == 0 || !Workspace::signalProcess(processID_, SIGTERM)) {
        endWait();
        return;
    }
    // The wait ends with the process; one that ignores the request is killed.
    const pid_t pid = processID_;
    // SIGTERM lets the application close by itself; the window stays up meanwhile, and the watch
    // on the process ends the wait.
    killTimer_ = loop.addTimer(exchangeSettings().killDelay, [this, pid] {
        killTimer_ = 0;
        Workspace::signalProcess(pid, SIGKILL);
    });
}

void Controller::endWait() {
    if (ended_) return;
    // Set before the aborts, so later calls from cancel() or the process's end cannot abort a
    // session that is not this one's.
    ended_ = true;
    ModalRunLoop& loop = ModalRunLoop::shared();
    // Another modal loop on top (an alert of the host) is ended first.
    if (loop.currentModalWindow() != &window_) loop.abortModal();
    // With an alert on top, the call above marks the alert's session and this one marks the
    // waiting window's; runModal for the window returns after the alert's has unwound. Without an
    // alert this is the only abort.
    loop.abortModal();
}

void Controller::stopWatching() {
    // Unwatched before the close, so poll is never given a closed or reused descriptor. The resets
    // make repeated calls harmless: the callback, the end of the wait and the destructor all come
    // here.
    if (watch_) ModalRunLoop::shared().unwatch(watch_);
    watch_ = 0;
    if (watchFd_ >= 0) ::close(watchFd_);
    watchFd_ = -1;
}

std::unique_ptr<HostImage> CreateFilteredImage(const HostImage& image, const ImageProperties& properties,
                                               const std::string& presetPath, std::int8_t shouldDisplayDialog,
                                               const std::optional<std::string>& originalImageName) {
    // A fresh controller for each call starts with clear flags and is destroyed on return, while
    // the picture passes to the caller.
    auto controller = Controller::controller();
    return controller->newFilteredImageFromImage(image, properties, presetPath, shouldDisplayDialog != 0,
                                                 originalImageName);
}

}  // namespace umbrix::plugin
