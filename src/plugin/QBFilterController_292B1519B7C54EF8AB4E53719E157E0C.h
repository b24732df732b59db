#pragma once
// The exchange with the application: the host's picture goes to a TIFF work
// file and an untouched copy, the application starts as a new process on the
// work file, a small waiting window runs modally until that process ends (or
// its Cancel button ends it), and the result is read back from the work
// file. A work file still equal to its copy means nothing was applied.
//
// The class name carries a fixed suffix: plug-ins of one host share its
// process, and ours must never meet another's class of the same name.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/FilterExchange.h"
#include "plugin/FilterWindow.h"
#include "plugin/HostImage.h"

#ifndef UMBRIX_APP_BUNDLE_ID
#define UMBRIX_APP_BUNDLE_ID "org.umbrix-rw.UmbrixRW"
#endif

namespace umbrix::plugin {

// How the exchange finds and waits for the application.
struct ExchangeSettings {
    std::string bundleIdentifier = UMBRIX_APP_BUNDLE_ID;
    // Where the installer's path file is looked for; none: beside the
    // plug-in library.
    std::optional<std::filesystem::path> pathFileFolder;
    // The launch runs this long after the waiting window has come up.
    std::chrono::milliseconds launchDelay{500};
    // After Cancel, an application that has not ended by then is killed.
    std::chrono::milliseconds killDelay{5000};
};

class QBFilterController_292B1519B7C54EF8AB4E53719E157E0C {
public:
    static constexpr int kInfoFieldTag = 1;
    static constexpr int kCancelButtonTag = 2;

    // A new controller with its waiting window loaded.
    static std::unique_ptr<QBFilterController_292B1519B7C54EF8AB4E53719E157E0C> controller();
    ~QBFilterController_292B1519B7C54EF8AB4E53719E157E0C();
    QBFilterController_292B1519B7C54EF8AB4E53719E157E0C(const QBFilterController_292B1519B7C54EF8AB4E53719E157E0C&) = delete;
    QBFilterController_292B1519B7C54EF8AB4E53719E157E0C& operator=(const QBFilterController_292B1519B7C54EF8AB4E53719E157E0C&) = delete;

    // "Umbrix RW".
    static const char* appName();

    // The arguments after the program: the work file, the owner and mode
    // flags, the preset path, then the automatic flag when no dialog is to
    // be shown and the title when there is one.
    static std::vector<std::string> launchArguments(const std::string& workPath, const std::string& presetPath,
                                                    bool shouldDisplayDialog,
                                                    const std::optional<std::string>& originalImageName);

    // The whole exchange; the edited picture, or null for a cancel or a
    // failure (the user has been told of failures).
    std::unique_ptr<HostImage> newFilteredImageFromImage(const HostImage& image, const ImageProperties& properties,
                                                         const std::string& presetPath, bool shouldDisplayDialog,
                                                         const std::optional<std::string>& originalImageName);

    // A started application ended; anything but the one launched here is
    // ignored.
    void applicationDidTerminate(pid_t pid);
    // The waiting window's Cancel: ends the application (or the launch not
    // yet made) and with it the wait; the exchange then returns null.
    void cancel();

    WindowControl* controlWithTag(int tag) { return window_.controlWithTag(tag); }
    FilterWindow& window() { return window_; }
    WindowControl* infoField() { return infoField_; }
    pid_t processID() const { return processID_; }

private:
    QBFilterController_292B1519B7C54EF8AB4E53719E157E0C();
    void windowDidLoad();
    void launch();
    void endWait();
    void stopWatching();

    FilterWindow window_;
    WindowControl* infoField_ = nullptr;
    pid_t processID_ = 0;
    bool ended_ = false;
    bool cancelled_ = false;
    bool launchFailed_ = false;
    int launchTimer_ = 0;
    int killTimer_ = 0;
    int watch_ = 0;
    int watchFd_ = -1;
    std::vector<std::string> command_;
    std::filesystem::path workingFolder_;
};

// Start's way into the exchange: one new controller for this picture.
std::unique_ptr<HostImage> CreateFilteredImage(const HostImage& image, const ImageProperties& properties,
                                               const std::string& presetPath, std::int8_t shouldDisplayDialog,
                                               const std::optional<std::string>& originalImageName);

}  // namespace umbrix::plugin
