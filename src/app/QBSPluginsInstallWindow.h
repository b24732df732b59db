#pragma once
// The installer of the host plug-ins: puts the built filter plug-in
// (libquillbeck_filter.so), its manifest (quillbeck_filter.json) and a
// one-line file "umbrix-rw.path" holding the absolute path of this running
// program into the plug-in folder the filter host scans,
// $XDG_DATA_HOME/umbrix-filter-host/plug-ins (~/.local/share when unset).
// The plug-in reads umbrix-rw.path to find the program it starts.
//
// It installs for this user only, asks for no password and copies nothing
// until the user presses "Install". Every file is written through the atomic
// writer. Where the built plug-in is: $UMBRIX_FILTER_PLUGIN_DIR, else the
// build tree's plug-in folder, else <program folder>/../lib/umbrix-rw.
//
// Main thread only (the window); the static file operations are plain.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class QBSPluginsInstallWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kPluginFileName = "libquillbeck_filter.so";
    static constexpr const char* kManifestFileName = "quillbeck_filter.json";
    static constexpr const char* kPathFileName = "umbrix-rw.path";

    // `productName` names this program, `pluginApplicationName` the plug-in
    // ("Umbrix"); `installerUUID` identifies this installer. The window
    // deletes itself once it has closed.
    QBSPluginsInstallWindow(const QString& productName, const QString& pluginApplicationName,
                            const QString& installerUUID, QWidget* parent = nullptr);

    QString installerUUID() const { return uuid_; }

    // Shows the window over `window`; `completion` runs once it has closed
    // (installed or not).
    void startForWindow(QWidget* window, std::function<void()> completion);
    // Checks an earlier installation: when one is there but older than the
    // built plug-in (or names another program), the window is shown so the
    // user can install again; otherwise nothing shows and the window goes.
    void chekAndReinstallPluginsIfNeedsForWindow(QWidget* window);

    // ---- The files ----
    enum class State { kMissing, kCurrent, kOutdated };
    static std::filesystem::path pluginSourceFolder();
    static std::filesystem::path pluginFolder();
    // This program's own absolute path.
    static std::filesystem::path executablePath();
    // What `to` holds compared with the plug-in in `from` and `executable`.
    static State installationState(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const std::filesystem::path& executable);
    // Copies the plug-in and its manifest from `from` into `to` (made when
    // missing) and writes the path file naming `executable`. False, with
    // `error`, when a file is missing or a write fails.
    static bool install(const std::filesystem::path& from, const std::filesystem::path& to,
                        const std::filesystem::path& executable, std::string* error);

    QPushButton* installButton() const { return installButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* messageLabel() const { return message_; }

private:
    void installClicked();

    QString uuid_;
    QLabel* message_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::function<void()> completion_;
};
