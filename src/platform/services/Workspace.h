#pragma once
// Other programs on this desktop: finding an application by its bundle
// identifier, starting it on files, and opening URLs.
//
// Applications are desktop entries ("applications/*.desktop", subfolders
// included) under $XDG_DATA_HOME (else ~/.local/share) and then each folder of
// $XDG_DATA_DIRS (else /usr/local/share:/usr/share); an entry earlier in that
// order hides a later one with the same desktop-file ID. An entry serves a
// bundle identifier when
//   - the setting "WorkspaceApplication.<identifier>" names it (a desktop-file
//     ID such as "org.example.Editor.desktop", or an absolute path to an
//     entry), which lets the user map any installed program; or
//   - its key X-QB-BundleIdentifier lists the identifier (";"-separated).
// Only [Desktop Entry] groups of Type=Application with an Exec key count;
// Hidden=true hides the entry, and an entry whose TryExec program is missing
// counts as not installed.
//
// Launching never runs a shell. The Exec line is split by the desktop-entry
// quoting rules; a field code that stands alone as an unquoted argument
// becomes whole arguments (a file path, however many spaces, quotes or ";" it
// holds, is one argument); inside quotes nothing is expanded. %f and %u with
// several files start one instance per file; an Exec line without a file code
// gets the files appended. %i, %c and %k give the icon, the name and the
// entry's path; the deprecated codes vanish; an unknown code, or a list code
// inside a longer word, makes the entry unusable. The program starts in its
// own session with default signal handling, stdin from /dev/null and the
// entry's Path as working folder.
//
// Started programs are our children: a waiter thread reaps each one, so a
// caller can ask whether (and how) it ended. Each one's pidfd is kept until
// it is reaped: a caller's event loop can watch a program's end, and a signal
// always reaches the program we started, never a later one that reuses its
// pid. Thread-safe.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace umbrix {

class Settings;

class Workspace {
public:
    struct Application {
        std::string bundleIdentifier;
        std::string desktopFileId;           // "org.example.Editor.desktop"
        std::filesystem::path desktopFile;   // the entry's file
        std::string name;                    // Name=
        std::string icon;                    // Icon=
        std::string exec;                    // Exec= (string escapes resolved)
        std::filesystem::path workingFolder; // Path= (empty: ours)
    };

    // Reads the settings from `settings` (null: no settings are consulted).
    explicit Workspace(Settings* settings);
    // The process-wide workspace over Settings::standard().
    static Workspace& shared();

    // The application serving `bundleIdentifier`, or none.
    std::optional<Application> applicationForBundleIdentifier(std::string_view bundleIdentifier) const;
    bool isInstalled(std::string_view bundleIdentifier) const {
        return applicationForBundleIdentifier(bundleIdentifier).has_value();
    }

    // The argument vectors `application` runs for `files` (one vector per
    // instance, see above); none with the reason in `error` when its Exec
    // line is malformed.
    static std::optional<std::vector<std::vector<std::string>>> commandLines(
        const Application& application, const std::vector<std::string>& files, std::string* error = nullptr);

    // Starts `application` on `files` without waiting for it. Answers the
    // process id of the (first) instance, or none with the reason in `error`.
    std::optional<pid_t> launchApplication(const Application& application, const std::vector<std::string>& files,
                                           std::string* error = nullptr);
    // Starts the application of `bundleIdentifier` on the file `path`.
    std::optional<pid_t> openFile(const std::filesystem::path& path, std::string_view bundleIdentifier,
                                  std::string* error = nullptr);
    // Opens `url` with the desktop's default handler (xdg-open, one
    // argument). A URL needs a scheme ("https:", "mailto:"...); an absolute
    // path becomes a file URL; anything else is refused.
    std::optional<pid_t> openURL(std::string_view url, std::string* error = nullptr);
    // Shows the folder holding `path` in the desktop's file viewer.
    std::optional<pid_t> revealInFileViewer(const std::filesystem::path& path, std::string* error = nullptr);

    // Starts `arguments` (the program found through PATH unless it holds a
    // "/") as above. The primitive under every launch.
    static std::optional<pid_t> spawn(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& workingFolder = {}, std::string* error = nullptr);

    // A started program's wait status once it has ended; none while it runs
    // (or for a process we did not start).
    static std::optional<int> terminationStatus(pid_t pid);
    // Waits at most `timeout` for it to end; its wait status, or none.
    static std::optional<int> waitForTermination(pid_t pid, std::chrono::milliseconds timeout);
    // Called on the waiter's thread with the pid and wait status of every
    // started program that ends. Answers a token for removeTerminationObserver.
    static int addTerminationObserver(std::function<void(pid_t, int)> observer);
    static void removeTerminationObserver(int token);
    // A new descriptor (close-on-exec; the caller closes it) that polls
    // readable once the started program `pid` has ended, at once when it
    // already has; -1 for a process we did not start.
    static int terminationDescriptor(pid_t pid);
    // Sends `signal` to the started program `pid` while it has not been
    // reaped. False for any other process, or when it has already ended.
    static bool signalProcess(pid_t pid, int signal);

    // The folders searched for entries, in order ("…/applications").
    static std::vector<std::filesystem::path> applicationFolders();
    // "file://" and the path, percent-encoded.
    static std::string fileURL(const std::filesystem::path& path);

private:
    Settings* settings_;
};

}  // namespace umbrix
